// Construction, termination and ResetContent of the message object.
#include "MessageTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

namespace util_KvornXML {
namespace {

// Checks what a message object holds after construction and after ResetContent, and that a cloned
// node outlives its object. The largest test runs a table of member calls on pairs of new objects,
// one of which has had its text read beforehand. Each call is reduced to one string made of its
// result or error and the message text afterwards, and the strings of a pair must match in modes 1
// to 4. A follow-up write and read on the same pair then looks for differences that the text alone
// would not show.
TEST(MessageState, NewObjectHoldsTheEmptyMessage) {
  auto m = KvornXml::Create();
  EXPECT_EQ(m->GetXML(), u"<KvornMSG/>");
  auto root = m->cloneNode();
  EXPECT_EQ(root->nodeName(), u"KvornMSG");
  EXPECT_FALSE(root->hasChildNodes());
  EXPECT_EQ(KvornXml::Create()->GetXML(), u"<KvornMSG/>") << "objects share nothing";
}

TEST(MessageState, ResetContentBuildsANewEmptyMessage) {
  // The three starting points are content placed below the root, malformed text that leaves an
  // empty document, and a top element whose name merely begins with KvornMSG.
  const std::u16string_view before[] = {u"<A>1</A>", u"<a><b></a>", u"<KvornMSGX/>"};
  for (auto text : before) {
    auto m = KvornXml::Create();
    m->loadXML(text);
    m->ResetContent();
    EXPECT_EQ(m->GetXML(), u"<KvornMSG/>") << testing::U8(text);
    // The root is checked through cloneNode as well as through the text, because the object holds
    // its root separately from the document and a reset has to renew both.
    EXPECT_EQ(m->cloneNode()->nodeName(), u"KvornMSG");
  }
}

TEST(MessageState, NodesHandedOutSurviveTheObject) {
  auto m = KvornXml::Create();
  m->loadXML(u"<A>1</A>");
  // The clone has to keep the text it had at this point, through a reset, another load and the
  // release of the object that made it.
  auto clone = m->cloneNode();
  m->ResetContent();
  m->loadXML(u"<B/>");
  m = nullptr;
  EXPECT_EQ(clone->xml(), u"<KvornMSG><A>1</A></KvornMSG>");
}

// Every member on a new object, in every mode, against the same member on a new object whose
// empty message was asked for first (its text read): result, error and the message after agree,
// whether the member reads the empty message, writes to it or replaces it.
TEST(MessageState, EveryMemberActsOnANewObjectAsOnItsEmptyMessage) {
  using Member = std::function<std::u16string(_KvornXml&)>;
  const auto number = [](auto v) { return automation::FromUtf8(std::to_string(v)); };
  // Each call builds its own source message, so a member that moves or changes nodes of its
  // argument cannot influence the other object of the pair.
  const auto other = [] {
    auto o = KvornXml::Create();
    o->loadXML(u"<KvornMSG><S><Line><A>1</A></Line></S></KvornMSG>");
    return o;
  };
  // Each entry makes its call with fixed arguments and returns what is to be compared; calls
  // without a result return an empty string, so only their error and their effect on the message
  // count. Some lambdas capture number and other by reference, which is why those two are declared
  // first. A new member needs an entry here to be covered.
  const std::pair<const char*, Member> members[] = {
      {"ResetContent",
       [](_KvornXml& m) {
         m.ResetContent();
         return std::u16string();
       }},
      {"SetIntStatus",
       [](_KvornXml& m) {
         m.SetIntStatus(4);
         return std::u16string();
       }},
      {"MoveNext",
       [](_KvornXml& m) {
         m.MoveNext();
         return std::u16string();
       }},
      {"MovePrev",
       [](_KvornXml& m) {
         m.MovePrev();
         return std::u16string();
       }},
      {"MoveFirst",
       [](_KvornXml& m) {
         m.MoveFirst();
         return std::u16string();
       }},
      {"MoveLast",
       [](_KvornXml& m) {
         m.MoveLast();
         return std::u16string();
       }},
      {"AddNew",
       [](_KvornXml& m) {
         m.AddNew();
         return std::u16string();
       }},
      {"Edit",
       [](_KvornXml& m) {
         m.Edit();
         return std::u16string();
       }},
      {"Update",
       [](_KvornXml& m) {
         m.Update();
         return std::u16string();
       }},
      {"IsEOF", [&](_KvornXml& m) { return number(m.IsEOF()); }},
      {"IsBOF", [&](_KvornXml& m) { return number(m.IsBOF()); }},
      {"GetCount", [&](_KvornXml& m) { return number(m.GetCount()); }},
      {"Generate",
       [](_KvornXml& m) {
         m.Generate(u"A", u"1");
         return std::u16string();
       }},
      {"Generate path",
       [](_KvornXml& m) {
         m.Generate(u"H/D", u"d");
         return std::u16string();
       }},
      {"GenerateElement",
       [](_KvornXml& m) {
         auto e = m.GenerateElement(u"A", u"1");
         // A null element becomes the word none, so that a missing result is compared like any
         // other instead of being dereferenced.
         return e ? e->xml() : std::u16string(u"none");
       }},
      {"GenerateAttribute",
       [](_KvornXml& m) {
         m.GenerateAttribute(u"A", u"id", u"1");
         return std::u16string();
       }},
      {"SetAttribute",
       [](_KvornXml& m) {
         m.SetAttribute(u"", u"id", u"1", true);
         return std::u16string();
       }},
      {"Revise",
       [](_KvornXml& m) {
         m.Revise(u"A", u"1");
         return std::u16string();
       }},
      {"Delete",
       [](_KvornXml& m) {
         // The tag is passed as a variable and returned, so a change the call makes to it is
         // compared too.
         std::u16string tag = u"A";
         m.Delete(tag);
         return tag;
       }},
      {"Query", [](_KvornXml& m) { return m.Query(u"A"); }},
      {"QueryInt", [&](_KvornXml& m) { return number(m.QueryInt(u"A")); }},
      {"QueryLng", [&](_KvornXml& m) { return number(m.QueryLng(u"A")); }},
      {"QueryDbl", [&](_KvornXml& m) { return number(m.QueryDbl(u"A")); }},
      {"QueryDte", [&](_KvornXml& m) { return number(m.QueryDte(u"A").serial); }},
      {"QueryAttribute", [](_KvornXml& m) { return m.QueryAttribute(u"", u"id"); }},
      {"ExtractMRS",
       [](_KvornXml& m) {
         // Here the result joins the tag as it stands after the call with the text of the
         // extracted message, or none if there is no such message.
         std::u16string tag = u"S";
         auto x = m.ExtractMRS(tag);
         return tag + u"|" + (x ? x->GetXML() : u"none");
       }},
      {"ExtractMsg",
       [](_KvornXml& m) {
         std::u16string tag = u"S";
         auto x = m.ExtractMsg(tag);
         return tag + u"|" + (x ? x->GetXML() : u"none");
       }},
      {"MergeMRS",
       [&](_KvornXml& m) {
         m.MergeMRS(u"S", other());
         return std::u16string();
       }},
      {"MergeMsg",
       [&](_KvornXml& m) {
         m.MergeMsg(u"S", other());
         return std::u16string();
       }},
      {"cloneNode", [](_KvornXml& m) { return m.cloneNode()->xml(); }},
      {"GetCore", [](_KvornXml& m) { return m.GetCore(); }},
      {"SetCore",
       [](_KvornXml& m) {
         m.SetCore(u"<A>1</A>");
         return std::u16string();
       }},
      {"loadXML",
       [](_KvornXml& m) {
         m.loadXML(u"<KvornMSG a='1'/>");
         return std::u16string();
       }},
      {"loadXML refused",
       [](_KvornXml& m) {
         // The element is never closed, so the text does not parse; the entry compares what a
         // failed load leaves behind.
         m.loadXML(u"<a>");
         return std::u16string();
       }},
      {"CopyXML",
       [](_KvornXml& m) {
         m.CopyXML(u"S", u"<S><Line/></S>");
         return std::u16string();
       }},
      {"XML", [](_KvornXml& m) { return m.XML(); }},
      {"XML set",
       [](_KvornXml& m) {
         m.XML(u"<B/>");
         return std::u16string();
       }},
      {"PrettyXML", [](_KvornXml& m) { return m.PrettyXML(); }},
      {"AppendMsg",
       [](_KvornXml& m) {
         m.AppendMsg(u"<A>1</A>");
         return std::u16string();
       }},
      {"AppendSibling",
       [&](_KvornXml& m) {
         m.AppendSibling(other());
         return std::u16string();
       }},
      {"AppendChild",
       [&](_KvornXml& m) {
         m.AppendChild(u"", other());
         return std::u16string();
       }},
      {"GetMRSCount", [](_KvornXml& m) { return m.GetMRSCount(u"S").ToString(); }},
      {"GetTailTag", [](_KvornXml& m) { return m.GetTailTag(u"A/B"); }},
      {"PrcsPathTag", [](_KvornXml& m) { return m.PrcsPathTag(u"A/B"); }},
      {"Load",
       [](_KvornXml& m) {
         m.Load(u"/nonexistent/kvorn.xml");
         return std::u16string();
       }},
      {"CopyRootAttrs",
       [](_KvornXml& m) {
         m.CopyRootAttrs(u"<x a='1'/>");
         return std::u16string();
       }},
      {"Tags", [](_KvornXml& m) { return m.Tags(0); }},
      {"TagsCount", [&](_KvornXml& m) { return number(m.TagsCount()); }},
      {"RevisePath",
       [](_KvornXml& m) {
         m.RevisePath(u"A", u"B");
         return std::u16string();
       }},
      {"ReFormat",
       [](_KvornXml& m) {
         m.ReFormat();
         return std::u16string();
       }},
  };
  // Turns one call into a comparable string. ResetContent, for example, returns nothing and leaves
  // the empty message, which gives " | <KvornMSG/>". Errors become part of the string, so two
  // objects that fail in the same way count as equal. Exceptions of other types are not caught and
  // fail the test.
  const auto outcome = [](_KvornXml& m, const Member& member) {
    std::u16string out;
    try {
      out = member(m);
    } catch (const automation::Error& e) {
      out = u"error " + automation::FromUtf8(std::to_string(e.Number())) + u": " + e.Description();
    }
    std::u16string after;
    try {
      // Reading the text has its own try block, because it may raise after the member has run; the
      // result gathered above is then kept and the error number stands in for the text.
      after = m.GetXML();
    } catch (const automation::Error& e) {
      after = u"no message " + automation::FromUtf8(std::to_string(e.Number()));
    }
    return out + u" | " + after;
  };
  for (const int16_t mode : {1, 2, 3, 4}) {
    for (const auto& [name, member] : members) {
      // A new pair for every member and mode keeps the effects of one call out of the next
      // comparison.
      auto fresh = KvornXml::Create();
      auto built = KvornXml::Create();
      (void)built->GetXML();
      // The mode is set only after the text of the second object was read, and in the same way on
      // both, so that early read stays the one difference between them.
      fresh->SetIntStatus(mode);
      built->SetIntStatus(mode);
      EXPECT_EQ(testing::U8(outcome(*fresh, member)), testing::U8(outcome(*built, member)))
          << name << " in mode " << mode;
      // Once the member ran, the two objects stay alike.
      const Member next = [](_KvornXml& m) {
        // In some modes this write or read may raise; outcome turns that into text, and both
        // objects must then raise alike.
        m.Generate(u"Z", u"z");
        return m.Query(u"Z");
      };
      EXPECT_EQ(testing::U8(outcome(*fresh, next)), testing::U8(outcome(*built, next)))
          << name << " in mode " << mode;
    }
  }
}

} // namespace
} // namespace util_KvornXML
