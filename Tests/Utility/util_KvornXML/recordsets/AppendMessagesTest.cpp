// Appending the content of XML text and of other objects to the root or to a found element.
#include "MessageTestSupport.h"

#include "xmldom/Dom.h"

#include <gtest/gtest.h>

namespace util_KvornXML {
namespace {

using testing::ErrorRaisedBy;
using testing::U8;

constexpr std::u16string_view kBase = u"<KvornMSG><Header><Id>h</Id></Header></KvornMSG>";
// A macro rather than a constant, because the expected texts are built by joining adjacent
// literals; the u prefix here also applies to the unprefixed literal that follows. The root is
// left open, so each use must close it.
#define BASE_HEAD u"<KvornMSG><Header><Id>h</Id></Header>"

struct AppendMsgCase {
  const char* name;
  std::u16string_view text;
  std::u16string_view xml; // this message afterwards
};

const AppendMsgCase kAppendMsgCases[] = {
    {"sibling fragments without a root", u"<A>1</A><B>2</B>",
     BASE_HEAD "<A>1</A><B>2</B></KvornMSG>"},
    {"a whole message gives its children", u"<KvornMSG><A>1</A></KvornMSG>",
     BASE_HEAD "<A>1</A></KvornMSG>"},
    {"a root with attributes is found too", u"<KvornMSG v=\"1\"><A>1</A><!--c--></KvornMSG>",
     BASE_HEAD "<A>1</A><!--c--></KvornMSG>"},
    {"plain text becomes one text node", u"plain", BASE_HEAD "plain</KvornMSG>"},
    {"the empty text appends nothing", u"", kBase},
};

TEST(AppendMsg, AppendsTheChildrenOfTheSourceRoot) {
  for (const AppendMsgCase& c : kAppendMsgCases) {
    // Each row starts from a new message, so nothing appended by one case shows up in the next.
    auto m = KvornXml::Create();
    m->loadXML(kBase);
    m->AppendMsg(c.text);
    EXPECT_EQ(U8(m->GetXML()), U8(c.xml)) << c.name;
  }
  auto m = KvornXml::Create();
  m->loadXML(kBase);
  m->AppendMsg(u"plain");
  // The serialized text does not name the kind of node, so the last child of the cloned root is
  // checked directly.
  EXPECT_EQ(m->cloneNode()->lastChild()->nodeType(), xmldom::NodeType::Text);
}

TEST(AppendMsg, SourceWithoutARootRaises91) {
  const std::u16string_view texts[] = {
      u"<?xml version=\"1.0\"?><A/>", // wrapped behind the declaration: does not parse
      u"<A><KvornMSG/></A>",          // holds the root name, but another root
      u"<A><B></A>",                  // wrapped, still ill-formed
  };
  for (std::u16string_view t : texts) {
    auto m = KvornXml::Create();
    m->loadXML(kBase);
    auto e = ErrorRaisedBy([&] { m->AppendMsg(t); });
    EXPECT_EQ(e.Number(), 91) << U8(t);
    // The failure must come before anything is appended, so the message still equals its starting
    // text.
    EXPECT_EQ(U8(m->GetXML()), U8(kBase)) << U8(t);
  }
}

TEST(AppendSibling, MovesEveryChildInOrder) {
  auto src = KvornXml::Create();
  // Text without a root element is wrapped in <KvornMSG> on loading, which gives the source the
  // root that AppendSibling needs.
  src->loadXML(u"<A>1</A><B>2</B><C>3</C>");
  auto m = KvornXml::Create();
  m->loadXML(kBase);
  // Mode and cursor play no part: the root takes the nodes.
  m->SetIntStatus(stsRecordSet);
  m->AppendSibling(src);
  EXPECT_EQ(U8(m->GetXML()), U8(BASE_HEAD "<A>1</A><B>2</B><C>3</C></KvornMSG>"));
  // The source still holds its three children, so the target receives copies and the source can be
  // used again.
  EXPECT_EQ(U8(src->GetXML()), "<KvornMSG><A>1</A><B>2</B><C>3</C></KvornMSG>");

  // A large source loses no node on the way.
  std::u16string many;
  // The numbers 0 to 999 make each node distinct, so a lost, doubled or reordered one changes the
  // compared text.
  for (int i = 0; i < 1000; ++i)
    many += u"<N>" + automation::FromUtf8(std::to_string(i)) + u"</N>";
  src->loadXML(many);
  // Nothing is loaded here: a newly created object already has an empty root that can take the
  // nodes.
  auto big = KvornXml::Create();
  big->AppendSibling(src);
  EXPECT_EQ(U8(big->GetXML()), "<KvornMSG>" + U8(many) + "</KvornMSG>");
}

TEST(AppendSibling, FailuresRaise91AndAppendNothing) {
  auto m = KvornXml::Create();
  m->loadXML(kBase);
  EXPECT_EQ(ErrorRaisedBy([&] { m->AppendSibling(nullptr); }).Number(), 91);
  // An extracted object's root is named like the extracted element, not "KvornMSG".
  auto shop = KvornXml::Create();
  shop->loadXML(u"<Orders><Line><Id>1</Id></Line></Orders>");
  // The loaded text was wrapped, so Orders is a child of the root and the bare tag finds it. The
  // new object then has <Orders> as its own root, and that name is what makes the append fail.
  auto extracted = shop->ExtractMRS(u"Orders");
  EXPECT_EQ(ErrorRaisedBy([&] { m->AppendSibling(extracted); }).Number(), 91);
  // One comparison covers both failed calls, since either of them could have left nodes behind.
  EXPECT_EQ(U8(m->GetXML()), U8(kBase));
}

struct AppendChildCase {
  const char* name;
  std::u16string_view path;
  std::u16string_view source; // loaded into the other object with loadXML
  std::u16string_view xml;    // this message afterwards
};

// The path picks the element that receives the nodes, and they go after its existing content:
// Header/Id already holds "h", so the result is h<A>1</A>. In the last row the source's last
// top-level node is the comment, which has no children to give, so the message stays as it was.
const AppendChildCase kAppendChildCases[] = {
    {"the root by its name", u"KvornMSG", u"<A>1</A><B>2</B>",
     BASE_HEAD "<A>1</A><B>2</B></KvornMSG>"},
    {"an element found by a path", u"/KvornMSG/Header", u"<A>1</A>",
     u"<KvornMSG><Header><Id>h</Id><A>1</A></Header></KvornMSG>"},
    {"a relative path is qualified", u"Header/Id", u"<A>1</A>",
     u"<KvornMSG><Header><Id>h<A>1</A></Id></Header></KvornMSG>"},
    {"a comment after the root appends nothing", u"KvornMSG",
     u"<KvornMSG><A>1</A></KvornMSG><!--after-->", kBase},
};

TEST(AppendChild, AppendsTheChildrenOfTheLastTopLevelNode) {
  for (const AppendChildCase& c : kAppendChildCases) {
    auto m = KvornXml::Create();
    m->loadXML(kBase);
    auto src = KvornXml::Create();
    src->loadXML(c.source);
    // The source's text is taken before the call and compared afterwards, because appending must
    // leave the other object unchanged.
    const std::u16string before = src->XML();
    m->AppendChild(c.path, src);
    EXPECT_EQ(U8(m->GetXML()), U8(c.xml)) << c.name;
    EXPECT_EQ(src->XML(), before) << c.name;
  }
}

// Unlike AppendSibling, which raises 91 for such an object, AppendChild does not ask for a root
// named KvornMSG. It takes the children of <Orders>, so both records arrive without the Orders
// element around them.
TEST(AppendChild, AnExtractedObjectGivesItsRecords) {
  auto shop = KvornXml::Create();
  shop->loadXML(u"<Orders><Line><Id>1</Id></Line><Line><Id>2</Id></Line></Orders>");
  auto orders = shop->ExtractMRS(u"Orders");
  auto m = KvornXml::Create();
  m->loadXML(kBase);
  m->AppendChild(u"/KvornMSG/Header", orders);
  EXPECT_EQ(U8(m->GetXML()), "<KvornMSG><Header><Id>h</Id><Line><Id>1</Id></Line><Line><Id>2</Id>"
                             "</Line></Header></KvornMSG>");
}

TEST(AppendChild, EveryFailureIsRaisedUnderItsOwnSource) {
  struct Case {
    const char* name;
    std::u16string_view path;
    bool setSource;
    int32_t number;
    const char* description; // empty: the standard text of the number
  };
  // The description shows which path was searched: a bare tag is reported as given, while one with
  // a slash is reported with /KvornMSG/ in front.
  const Case cases[] = {
      {"a bare tag finds only the root", u"Header", true, kErrElementNotFound,
       "Element no found:Header"},
      {"a missing path is named qualified", u"Header/Items", true, kErrElementNotFound,
       "Element no found:/KvornMSG/Header/Items"},
      {"source not set", u"KvornMSG", false, 91, "Object variable or With block variable not set"},
      {"a source that does not parse", u"KvornMSG", true, 91,
       "Object variable or With block variable not set"},
  };
  for (const Case& c : cases) {
    auto m = KvornXml::Create();
    m->loadXML(kBase);
    automation::Ref<_KvornXml> src;
    if (c.setSource) {
      src = KvornXml::Create();
      // Two rows expect 91, but the one without a source never gets here, so the ill-formed text
      // is loaded just for the row about a source that does not parse.
      src->loadXML(c.number == 91 ? u"<A><B></A>" : u"<A>1</A>");
    }
    auto e = ErrorRaisedBy([&] { m->AppendChild(c.path, src); });
    EXPECT_EQ(e.Number(), c.number) << c.name;
    EXPECT_EQ(U8(e.Source()), "KvornXML.AppendChild()") << c.name;
    EXPECT_EQ(U8(e.Description()), c.description) << c.name;
    // Whatever the cause, a failed append must leave the target as it was loaded.
    EXPECT_EQ(U8(m->GetXML()), U8(kBase)) << c.name;
  }
  // A failure of the DOM is re-raised too, with its number and description.
  auto m = KvornXml::Create();
  // The trailing slash leaves the path without a last step, so the selection itself fails. The
  // test fixes the source and only requires some nonzero number.
  auto e = ErrorRaisedBy([&] { m->AppendChild(u"a/", m); });
  EXPECT_EQ(U8(e.Source()), "KvornXML.AppendChild()");
  EXPECT_NE(e.Number(), 0);
}

} // namespace
} // namespace util_KvornXML
