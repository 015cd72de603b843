// Taking whole messages in and out: text, fragments, files, re-parsing, serializing, cloning.
#include "MessageTestSupport.h"

#include "xmldom/Dom.h"

#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <vector>

namespace util_KvornXML {
namespace {

using testing::ErrorRaisedBy;
using testing::U8;

// One row of the table: text goes into a loader, xml is what must come out.
struct LoadCase {
  const char* name;
  std::u16string_view text;
  std::u16string_view xml; // GetXML afterwards
  // Kept apart from xml because a document can have text and still no root: <KvornMSGX/> loads
  // unchanged, yet cloneNode finds nothing to copy.
  bool hasRoot;            // a "KvornMSG" root was found
};

// Test names show the label of the case.
void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name;
}

// The rows follow one rule: text containing "<KvornMSG" is loaded as it stands, other text is put
// between the root's tags first. So <KvornMSGX/> stays unwrapped while <kvornmsg/> is wrapped. A
// declaration wrapped this way ends up inside the root element, where XML does not allow it, and
// the document stays empty.
const LoadCase kLoadCases[] = {
    {"empty text is the empty message", u"", u"<KvornMSG/>", true},
    {"one field is wrapped", u"<A>1</A>", u"<KvornMSG><A>1</A></KvornMSG>", true},
    {"two fields side by side are wrapped", u"<A>1</A><B>2</B>",
     u"<KvornMSG><A>1</A><B>2</B></KvornMSG>", true},
    {"text without markup becomes the root's content", u"plain", u"<KvornMSG>plain</KvornMSG>",
     true},
    {"the root search is case-sensitive", u"<kvornmsg/>", u"<KvornMSG><kvornmsg/></KvornMSG>",
     true},
    {"a whole message is loaded unchanged", u"<KvornMSG a=\"1\"><X>y</X></KvornMSG>",
     u"<KvornMSG a=\"1\"><X>y</X></KvornMSG>", true},
    {"a declaration without root is wrapped behind it and does not parse",
     u"<?xml version=\"1.0\"?><A/>", u"", false},
    {"a longer name starting with the root name is loaded unchanged", u"<KvornMSGX/>",
     u"<KvornMSGX/>", false},
    {"the root name inside another element is no root", u"<A><KvornMSG/></A>",
     u"<A><KvornMSG/></A>", false},
    {"ill-formed text leaves the document empty", u"<A><B></A>", u"", false},
};

class LoadXmlCases : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadXmlCases, EveryLoaderGivesTheSameMessage) {
  const LoadCase& c = GetParam();
  using Loader = void (*)(_KvornXml&, std::u16string_view);
  // Lambdas without captures convert to the plain function pointer type, and the call inside each
  // one picks the overload; XML, for one, both sets with an argument and gets without.
  const Loader loaders[] = {
      [](_KvornXml& m, std::u16string_view t) { m.loadXML(t); },
      [](_KvornXml& m, std::u16string_view t) { m.SetCore(t); },
      [](_KvornXml& m, std::u16string_view t) { m.XML(t); },
  };
  for (Loader load : loaders) {
    auto m = KvornXml::Create();
    // Content from before makes a load that does nothing visible: ill-formed text must give an
    // empty document, not the old field.
    m->loadXML(u"<Old>x</Old>");
    load(*m, c.text);
    EXPECT_EQ(U8(m->GetXML()), U8(c.xml)) << c.name;
    EXPECT_EQ(m->GetCore(), m->GetXML());
    EXPECT_EQ(m->XML(), m->GetXML());
    if (c.hasRoot) {
      EXPECT_EQ(U8(m->cloneNode()->nodeName()), "KvornMSG") << c.name;
    } else {
      // Without a root cloneNode raises the object-not-set error instead of returning null.
      EXPECT_EQ(ErrorRaisedBy([&] { m->cloneNode(); }).Number(), automation::kErrObjectNotSet)
          << c.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, LoadXmlCases, ::testing::ValuesIn(kLoadCases));

TEST(MessageLoading, TextThatDoesNotParseKeepsTheReasonInTheDom) {
  auto m = KvornXml::Create();
  m->loadXML(u"<A>\n  <B></A>");
  EXPECT_EQ(m->GetXML(), u"");
  // The object loads exactly the wrapped text; the DOM tells where it failed.
  auto doc = xmldom::Document::create();
  EXPECT_FALSE(doc->loadXML(u"<KvornMSG><A>\n  <B></A></KvornMSG>"));
  EXPECT_EQ(doc->parseError().line, 2);
  EXPECT_GT(doc->parseError().linepos, 0);
  EXPECT_FALSE(doc->parseError().reason.empty());
}

// Three starting states are tried: an empty document, a document with another root, and a proper
// message, which must not be wrapped a second time.
TEST(MessageLoading, ReFormatReparsesAndWrapsWhatHasNoRoot) {
  auto m = KvornXml::Create();
  m->loadXML(u"<A><B></A>"); // does not parse: empty document
  m->ReFormat();
  EXPECT_EQ(m->GetXML(), u"<KvornMSG/>");
  EXPECT_EQ(m->cloneNode()->nodeName(), u"KvornMSG");

  // CopyXML leaves Orders as the document element, so the text ReFormat parses again holds no
  // message root and gets one.
  m->CopyXML(u"Orders", u"<Orders><Line><Id>1</Id></Line></Orders>");
  m->ReFormat();
  EXPECT_EQ(m->GetXML(), u"<KvornMSG><Orders><Line><Id>1</Id></Line></Orders></KvornMSG>");

  m->loadXML(u"<A>1</A>");
  m->ReFormat();
  EXPECT_EQ(m->GetXML(), u"<KvornMSG><A>1</A></KvornMSG>");
}

// The first argument selects the element that cloneNode copies from then on, here Orders in place
// of KvornMSG.
TEST(MessageLoading, CopyXmlMakesTheNamedElementTheRoot) {
  auto m = KvornXml::Create();
  m->CopyXML(u"Orders", u"<Orders><Line><Id>1</Id></Line><Line><Id>2</Id></Line></Orders>");
  EXPECT_EQ(m->GetXML(), u"<Orders><Line><Id>1</Id></Line><Line><Id>2</Id></Line></Orders>");
  EXPECT_EQ(m->cloneNode()->nodeName(), u"Orders");

  // No wrapping and no root test: a tag that names nothing leaves the root absent.
  m->CopyXML(u"Missing", u"plain");
  EXPECT_EQ(m->GetXML(), u"");
  EXPECT_EQ(ErrorRaisedBy([&] { m->cloneNode(); }).Number(), automation::kErrObjectNotSet);

  // An ill-formed selection path is the DOM's failure.
  auto e = ErrorRaisedBy([&] { m->CopyXML(u"Orders/", u"<Orders/>"); });
  EXPECT_NE(e.Number(), 0);
  EXPECT_NE(e.Number(), automation::kErrObjectNotSet);
}

TEST(MessageLoading, CloneIsDetachedFromTheMessageAndOutlivesIt) {
  auto m = KvornXml::Create();
  m->loadXML(u"<A>1</A>");
  auto clone = m->cloneNode();
  ASSERT_TRUE(clone);
  EXPECT_FALSE(clone->parentNode());
  // The clone has no parent but still has an owner document, which is needed to create B. The
  // addition must show in the clone and not in the message.
  clone->appendChild(clone->ownerDocument()->createElement(u"B"));
  EXPECT_EQ(m->GetXML(), u"<KvornMSG><A>1</A></KvornMSG>");
  EXPECT_EQ(clone->xml(), u"<KvornMSG><A>1</A><B/></KvornMSG>");

  m->ResetContent(); // the document the clone came from is replaced ...
  m = nullptr;       // ... and the object is gone
  EXPECT_EQ(clone->xml(), u"<KvornMSG><A>1</A><B/></KvornMSG>");
}

TEST(MessageLoading, ANodeHeldAcrossALoadKeepsTheDocumentItCameFrom) {
  // Whatever the caller still holds of the old message stays with the old message; the load
  // goes into a document of its own.
  struct Case {
    const char* what;
    // Returns the reference that stays alive across the load; each case keeps a different part of
    // the old message.
    std::function<xmldom::Ref<xmldom::Node>(_KvornXml&)> hold;
  } cases[] = {
      {"a generated element", [](_KvornXml& m) { return m.GenerateElement(u"A", u"1"); }},
      {"a clone of the root", [](_KvornXml& m) { return m.cloneNode(); }},
      {"the old document",
       [](_KvornXml& m) { return xmldom::Ref<xmldom::Node>(m.cloneNode()->ownerDocument()); }},
  };
  for (const Case& c : cases) {
    auto m = KvornXml::Create();
    m->Generate(u"Old", u"0");
    xmldom::Ref<xmldom::Node> held = c.hold(*m);
    ASSERT_TRUE(held) << c.what;
    // A document node has no owner document, so when the document itself is held it is used
    // directly.
    xmldom::Ref<xmldom::Node> oldDoc =
        held->nodeType() == xmldom::NodeType::Document ? held : held->ownerDocument();
    // Taken before the first load, this text is the measure for both later checks that the old
    // document did not change.
    const std::u16string before = oldDoc->xml();
    m->loadXML(u"<KvornMSG><New>1</New></KvornMSG>");
    EXPECT_EQ(U8(m->GetXML()), "<KvornMSG><New>1</New></KvornMSG>") << c.what;
    EXPECT_EQ(U8(oldDoc->xml()), U8(before)) << c.what;
    m->loadXML(u"<KvornMSG><Newer>2</Newer></KvornMSG>"); // nothing held: loaded in place
    EXPECT_EQ(U8(m->GetXML()), "<KvornMSG><Newer>2</Newer></KvornMSG>") << c.what;
    EXPECT_EQ(U8(oldDoc->xml()), U8(before)) << c.what;
  }
}

// Gives each test a directory of its own, named after the process and the test, so that runs side
// by side do not touch each other's files.
class LoadFile : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("kvorn_message_load_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // With an error code these calls report failure instead of throwing, so a test that never
    // wrote locked.xml still tears down quietly.
    std::error_code ec;
    std::filesystem::permissions(dir_ / "locked.xml", std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  std::u16string Write(const std::string& name, const std::string& content) {
    // The stream is a temporary and closes at the end of this statement, so the content is in the
    // file before the path is returned. Binary mode keeps line ends as written.
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return Path(name);
  }
  std::u16string Path(const std::string& name) {
    return automation::FromUtf8((dir_ / name).string());
  }
  std::filesystem::path dir_;
};

// Only the document element moves below the new root: the declaration, comments, processing
// instructions and document type of the file do not appear in the result.
TEST_F(LoadFile, ForeignDocumentElementBecomesTheOnlyChild) {
  const char* const files[] = {
      "<?xml version=\"1.0\"?>\n<!-- note -->\n<Order><Id>7</Id></Order>\n",
      // Nodes after the document element do not disturb the move.
      "<?xml version=\"1.0\"?><!--a--><?pi x?><Order><Id>7</Id></Order><!--b--><?pi y?>",
      "<!DOCTYPE Order [<!ELEMENT Order ANY>]><Order><Id>7</Id></Order>",
  };
  for (const char* content : files) {
    auto m = KvornXml::Create();
    m->Load(Write("order.xml", content));
    EXPECT_EQ(U8(m->GetXML()), "<KvornMSG><Order><Id>7</Id></Order></KvornMSG>") << content;
    EXPECT_EQ(m->cloneNode()->nodeName(), u"KvornMSG");
  }
}

TEST_F(LoadFile, MessageFileIsTakenAsItIs) {
  auto m = KvornXml::Create();
  m->Load(Write("msg.xml", "<?xml version=\"1.0\"?><!--kept--><KvornMSG><A>1</A></KvornMSG>"));
  const std::string xml = U8(m->GetXML());
  // A search backwards from position 0 can match only there, so this checks that the text starts
  // with the declaration. The exact text between declaration and comment is left open.
  EXPECT_EQ(xml.rfind("<?xml", 0), 0u) << xml;
  EXPECT_NE(xml.find("<!--kept--><KvornMSG><A>1</A></KvornMSG>"), std::string::npos) << xml;
  // The clone is the root element alone, without the declaration and comment that stand before it
  // in the document.
  EXPECT_EQ(m->cloneNode()->xml(), u"<KvornMSG><A>1</A></KvornMSG>");
}

TEST_F(LoadFile, WhatCannotBeLoadedGivesTheEmptyMessage) {
  std::filesystem::create_directories(dir_ / "folder");
  const std::u16string locked = Write("locked.xml", "<KvornMSG><A>1</A></KvornMSG>");
  // Access is taken away only after writing, since Write has to open the file.
  std::filesystem::permissions(dir_ / "locked.xml", std::filesystem::perms::none);
  std::vector<std::u16string> paths = {
      Path("missing.xml"),
      Path("folder"),
      u"/proc/self/mem", // opens, but reading fails for everyone
      Write("bad.xml", "<A><B></A>"),
      Write("empty.xml", ""),
      u"",
  };
  if (::geteuid() != 0) // the superuser reads it anyway
    paths.push_back(locked);
  for (const auto& path : paths) {
    auto m = KvornXml::Create();
    m->loadXML(u"<Old>1</Old>");
    m->Load(path);
    // Load differs from loadXML here: ill-formed text given to loadXML leaves an empty document,
    // while the same text in bad.xml gives an empty root that can be cloned.
    EXPECT_EQ(m->GetXML(), u"<KvornMSG/>") << U8(path);
    EXPECT_EQ(m->cloneNode()->nodeName(), u"KvornMSG") << U8(path);
  }
}

} // namespace
} // namespace util_KvornXML
