// The failures of the class, one row per place that raises them, each with its number, source
// and description: the class's own errors, the run-time failures (5, 6, 9, 13, 91) where the
// members meet them, and the DOM failures that pass through. A row also says what the message
// looks like afterwards, so that "nothing was changed" is checked where it is promised.
#include "MessageTestSupport.h"

#include "xmldom/DomErrors.h"

#include <unistd.h>

#include <functional>
#include <string>

namespace util_KvornXML {
namespace {

using testing::ErrorRaisedBy;
using testing::MessageFrom;
using testing::Obj;
using testing::U8;

// Expected wherever 91 is the plain run-time failure. Tags raises the same number with a text of
// its own, so the number alone does not tell the two apart.
constexpr char16_t kObjectNotSet[] = u"Object variable or With block variable not set";

// Builds one element with numbered attributes, since XML forbids two of the same name:
// Attributes(2) gives <Src a0="v" a1="v"/>.
std::u16string Attributes(int count) {
  std::u16string text = u"<Src";
  for (int i = 0; i < count; ++i)
    text += u" a" + automation::AsciiToUtf16(std::to_string(i)) + u"=\"v\"";
  return text + u"/>";
}

// One expected failure. `setup` makes a fresh message and must not raise, because it runs outside
// the error capture; `action` is the step whose error is compared.
struct Row {
  const char* name;
  std::function<Obj()> setup;
  std::function<void(_KvornXml&)> action;
  int32_t number;
  std::u16string source;
  std::u16string description; // exact, or the start of it when `prefix`
  bool prefix;
  const char16_t* after; // the message text afterwards; null: not checked
};

TEST(ErrorCatalogue, EveryFailureCarriesItsNumberSourceAndDescription) {
  const std::u16string kThree = u"<Line><Id>1</Id></Line><Line><Id>2</Id></Line><Line/>";
  const auto plain = [] { return KvornXml::Create(); };
  const auto three = [&] { return MessageFrom(kThree); };
  const auto pastLast = [&] {
    Obj m = MessageFrom(kThree);
    m->SetIntStatus(stsRecordSet);
    m->MoveFirst();
    m->MoveLast();
    m->MoveNext();
    return m;
  };
  const auto beforeFirst = [&] {
    Obj m = MessageFrom(kThree);
    m->SetIntStatus(stsRecordSet);
    m->MoveFirst();
    m->MovePrev();
    return m;
  };
  const auto editWithoutRecord = [] {
    Obj m = KvornXml::Create();
    m->Edit();
    return m;
  };
  // 32,769 comments and then the element: 32,770 top-level nodes, one more than the 16-bit
  // loop of Load can count.
  const std::string manyTopLevelNodes =
      ::testing::TempDir() + "kvorn-toplevel-" + std::to_string(getpid()) + ".xml";
  {
    std::string text;
    for (int i = 0; i < 32769; ++i)
      text += "<!---->";
    text += "<Order><Id>5</Id></Order>";
    std::FILE* f = std::fopen(manyTopLevelNodes.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  const std::u16string source = kClassSource;
  const std::u16string runtime = kRuntimeSource;
  const std::u16string createNode = u"KvornXML.CreateNode()";
  const std::u16string appendChild = u"KvornXML.AppendChild()";
  const std::u16string dom = xmldom::kDomSource;

  const Row rows[] = {
      // The class's own errors.
      {"MoveNext outside the record set", plain, [](_KvornXml& m) { m.MoveNext(); }, kErrEOF,
       source, u"Error: Already in the EOF!", false, u"<KvornMSG/>"},
      {"Query past the last record", pastLast, [](_KvornXml& m) { m.Query(u"Id"); }, kErrEOF,
       source, u"Error: Already in the EOF!", false, nullptr},
      {"ExtractMRS before the first record", beforeFirst, [](_KvornXml& m) { m.ExtractMRS(u"Id"); },
       kErrBOF, source, u"Error: Already in the BOF!", false, nullptr},
      {"Update before the first record", beforeFirst,
       [](_KvornXml& m) {
         m.AddNew();
         m.SetIntStatus(stsRecordSet);
         m.Update();
       },
       kErrBOF, source, u"Error: Already in the BOF!", false, nullptr},
      {"index that allows no new position", plain,
       [](_KvornXml& m) { m.Generate(u"Item[3]/Qty", u"1"); }, kErrAccessPattern, createNode,
       u"Invalid access pattern:/KvornMSG/Item[3]/Qty", false, u"<KvornMSG/>"},
      {"AppendChild below a missing element", plain,
       [](_KvornXml& m) { m.AppendChild(u"Header/Items", KvornXml::Create()); },
       kErrElementNotFound, appendChild, u"Element no found:/KvornMSG/Header/Items", false,
       u"<KvornMSG/>"},
      {"RevisePath of a missing node", plain,
       [](_KvornXml& m) { m.RevisePath(u"Missing/Path", u"X"); }, kErrNodeNotFound, source,
       u"Node no found:/KvornMSG/Missing/Path", false, u"<KvornMSG/>"},
      {"Tags beyond the children", three, [](_KvornXml& m) { m.Tags(3); }, 91, u"KvornXML.Tags()",
       u"Tag Index out of range!", false, nullptr},
      {"TagsCount past the last record", pastLast, [](_KvornXml& m) { m.TagsCount(); }, 91,
       u"KvornXML.TagsCount()", kObjectNotSet, false, nullptr},

      // Overflow (6).
      {"Load of a file with more top-level nodes than a 16-bit count", plain,
       [&](_KvornXml& m) { m.Load(automation::AsciiToUtf16(manyTopLevelNodes)); }, 6, runtime,
       u"Overflow", false, u"<KvornMSG/>"},
      {"CopyRootAttrs of 40,000 attributes copies none", plain,
       [&](_KvornXml& m) { m.CopyRootAttrs(Attributes(40'000)); }, 6, runtime, u"Overflow", false,
       u"<KvornMSG/>"},
      {"QueryInt beyond 16 bits", [] { return MessageFrom(u"<N>40000</N>"); },
       [](_KvornXml& m) { m.QueryInt(u"N"); }, 6, runtime, u"Overflow", false, nullptr},

      // Type mismatch (13).
      {"index that is not a number", plain,
       [](_KvornXml& m) { m.Generate(u"Item[@id='7']/Qty", u"1"); }, 13, createNode,
       u"Type mismatch", false, u"<KvornMSG/>"},
      {"attribute on a text node", [] { return MessageFrom(u"<A>x</A>"); },
       [](_KvornXml& m) { m.GenerateAttribute(u"A/text()", u"id", u"1"); }, 13, runtime,
       u"Type mismatch", false, u"<KvornMSG><A>x</A></KvornMSG>"},
      {"QueryDte of text that is no date", [] { return MessageFrom(u"<D>soon</D>"); },
       [](_KvornXml& m) { m.QueryDte(u"D"); }, 13, runtime, u"Type mismatch", false, nullptr},

      // Object not set (91).
      {"field write with no record being built", editWithoutRecord,
       [](_KvornXml& m) { m.Generate(u"Id", u"1"); }, 91, runtime, kObjectNotSet, false,
       u"<KvornMSG/>"},
      {"Query with no record being built", editWithoutRecord, [](_KvornXml& m) { m.Query(u"Id"); },
       91, runtime, kObjectNotSet, false, nullptr},
      {"Delete of an attribute", [] { return MessageFrom(u"<A id=\"1\"/>"); },
       [](_KvornXml& m) { m.Delete(u"A/@id"); }, 91, runtime, kObjectNotSet, false,
       u"<KvornMSG><A id=\"1\"/></KvornMSG>"},
      {"creation below a root that is not the message's",
       [] { return MessageFrom(u"<KvornMSGX/>"); }, [](_KvornXml& m) { m.Generate(u"A/B", u"1"); },
       91, createNode, kObjectNotSet, false, u"<KvornMSGX/>"},
      {"operation on the root after a text that does not parse", [] { return MessageFrom(u"<A>"); },
       [](_KvornXml& m) { m.Generate(u"A", u"1"); }, 91, runtime, kObjectNotSet, false, u""},
      {"GetCount in the record set with no list held", plain,
       [](_KvornXml& m) {
         m.SetIntStatus(stsRecordSet);
         m.GetCount();
       },
       91, runtime, kObjectNotSet, false, u"<KvornMSG/>"},
      {"AppendSibling of no object", plain, [](_KvornXml& m) { m.AppendSibling(nullptr); }, 91,
       runtime, kObjectNotSet, false, u"<KvornMSG/>"},
      {"AppendMsg of a text with another root", plain,
       [](_KvornXml& m) { m.AppendMsg(u"<A><KvornMSG/></A>"); }, 91, runtime, kObjectNotSet, false,
       u"<KvornMSG/>"},
      {"AppendChild from a source that does not parse", plain,
       [](_KvornXml& m) {
         Obj broken = MessageFrom(u"<A>");
         m.AppendChild(u"KvornMSG", broken);
       },
       91, appendChild, kObjectNotSet, false, u"<KvornMSG/>"},

      // Subscript out of range (9) and the DOM's failures passing through.
      {"MergeMsg with the root name alone", plain,
       [](_KvornXml& m) { m.MergeMsg(u"/KvornMSG", KvornXml::Create()); }, 9, runtime,
       u"MergeMsg: subscript out of range", true, u"<KvornMSG/>"},
      {"'[' without ']' is refused by the lookup before any creation", plain,
       [](_KvornXml& m) { m.Generate(u"A/B[", u"1"); }, xmldom::kErrDomInvalidPattern, dom,
       u"Invalid pattern '/KvornMSG/A/B['", true, u"<KvornMSG/>"},
      {"bare tag that is no element name", plain, [](_KvornXml& m) { m.Generate(u"1x", u"1"); },
       xmldom::kErrDomInvalidName, dom, u"", true, u"<KvornMSG/>"},
      {"Update with no record being built", three, [](_KvornXml& m) { m.Update(); },
       xmldom::kErrDomNullArgument, dom, u"", true, nullptr},
      {"dissolving the root into the document", three,
       [](_KvornXml& m) { m.RevisePath(u"/KvornMSG", u""); }, xmldom::kErrDomHierarchy, dom, u"",
       true, nullptr},
  };
  for (const Row& row : rows) {
    Obj m = row.setup();
    const automation::Error e = ErrorRaisedBy([&] { row.action(*m); });
    EXPECT_EQ(e.Number(), row.number) << row.name << ": " << e.what();
    EXPECT_EQ(U8(e.Source()), U8(row.source)) << row.name;
    EXPECT_FALSE(e.Description().empty()) << row.name;
    if (row.prefix) {
      EXPECT_EQ(U8(e.Description().substr(0, row.description.size())), U8(row.description))
          << row.name << ": " << e.what();
    } else {
      EXPECT_EQ(U8(e.Description()), U8(row.description)) << row.name;
    }
    if (row.after) {
      EXPECT_EQ(U8(m->GetXML()), U8(row.after)) << row.name;
    }
  }
  std::remove(manyTopLevelNodes.c_str());
}

} // namespace
} // namespace util_KvornXML
