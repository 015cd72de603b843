// Copying the attributes of another text's top node onto the message root.
#include "MessageTestSupport.h"

#include <gtest/gtest.h>

namespace util_KvornXML {
namespace {

using testing::ErrorRaisedBy;
using testing::U8;

// Runs CopyRootAttrs with different messages and source texts and reads the result back from the
// message text or from a clone of the root. The call works in stages, which decides what an error
// leaves behind: a foreign top element is first wrapped into a KvornMSG message, then the source
// is parsed, its attributes are counted, and they are set on the root one by one. A source that
// fails to parse therefore still leaves the wrapped message, and too many attributes leave the
// root untouched. Each root check takes a new clone, so it sees the message as it is at that
// moment.
std::u16string RootAttr(_KvornXml& m, std::u16string_view name) {
  auto root = m.cloneNode();
  return static_cast<xmldom::Element&>(*root).getAttribute(name);
}

TEST(CopyRootAttrs, AddsAndReplacesAndKeepsTheRest) {
  auto m = KvornXml::Create();
  m->loadXML(u"<KvornMSG a=\"1\" keep=\"k\"><F>v</F></KvornMSG>");
  m->CopyRootAttrs(u"<Src a=\"9\" b=\"2\"><X/></Src>");
  EXPECT_EQ(RootAttr(*m, u"a"), u"9");
  EXPECT_EQ(RootAttr(*m, u"b"), u"2");
  EXPECT_EQ(RootAttr(*m, u"keep"), u"k");
  // Two attributes were there and two came in, but a is in both, so 2 + 2 - 1 = 3 remain.
  EXPECT_EQ(m->cloneNode()->attributes()->length(), 3);
  // The content is left alone.
  EXPECT_EQ(m->cloneNode()->firstChild()->xml(), u"<F>v</F>");

  const std::u16string once = m->GetXML();
  m->CopyRootAttrs(u"<Src a=\"9\" b=\"2\"><X/></Src>");
  EXPECT_EQ(m->GetXML(), once) << "twice is the same as once";
}

TEST(CopyRootAttrs, LocalNamesAndValuesAsText) {
  auto m = KvornXml::Create();
  m->CopyRootAttrs(u"<Src xmlns:p=\"urn:x\" p:q=\"v\" r=\"&amp;&#65;&lt;\"/>");
  // The prefix is dropped, so p:q arrives as q, and the parsed value is copied, not its markup:
  // the three references in r become the characters &, A and <.
  EXPECT_EQ(RootAttr(*m, u"q"), u"v");
  EXPECT_EQ(RootAttr(*m, u"r"), u"&A<");
  EXPECT_FALSE(static_cast<xmldom::Element&>(*m->cloneNode()).hasAttribute(u"p:q"));
}

TEST(CopyRootAttrs, SourceWithoutAttributesChangesNothing) {
  auto m = KvornXml::Create();
  m->loadXML(u"<KvornMSG a=\"1\"><F/></KvornMSG>");
  // The y attribute sits on a child of the top node and is not picked up.
  m->CopyRootAttrs(u"<Src><X y=\"1\"/></Src>");
  EXPECT_EQ(m->GetXML(), u"<KvornMSG a=\"1\"><F/></KvornMSG>");
}

TEST(CopyRootAttrs, MessageWithoutRootIsReachedOnlyForAnAttribute) {
  // The document has its "KvornMSG" element, so nothing is rebuilt, but the root the object
  // holds is absent (the element CopyXML named is not there).
  const struct {
    std::u16string_view source;
    int32_t number; // 0: succeeds
  } rows[] = {
      {u"<Src/>", 0},
      {u"<Src><X y=\"1\"/></Src>", 0},
      {u"<Src a=\"1\"/>", automation::kErrObjectNotSet},
  };
  // The first two sources have no attribute on their top node, so the absent root is never touched
  // and the call succeeds.
  for (const auto& row : rows) {
    auto m = KvornXml::Create();
    m->CopyXML(u"Orders", u"<KvornMSG><F/></KvornMSG>");
    if (row.number == 0)
      EXPECT_NO_THROW(m->CopyRootAttrs(row.source)) << U8(row.source);
    else
      EXPECT_EQ(ErrorRaisedBy([&] { m->CopyRootAttrs(row.source); }).Number(), row.number)
          << U8(row.source);
    EXPECT_EQ(m->GetXML(), u"<KvornMSG><F/></KvornMSG>") << U8(row.source);
  }
}

TEST(CopyRootAttrs, ForeignTopElementIsRebuiltIntoAMessage) {
  auto m = KvornXml::Create();
  m->CopyXML(u"Orders", u"<Orders><Line/></Orders>");
  m->CopyRootAttrs(u"<Src a=\"1\"/>");
  EXPECT_EQ(m->GetXML(), u"<KvornMSG a=\"1\"><Orders><Line/></Orders></KvornMSG>");

  // Only the last top-level node is carried over.
  m->CopyXML(u"Orders", u"<Orders><Line/></Orders><!--tail-->");
  m->CopyRootAttrs(u"<Src a=\"1\"/>");
  // The comment is the last top-level node here, so the Orders element and its Line are lost.
  EXPECT_EQ(m->GetXML(), u"<KvornMSG a=\"1\"><!--tail--></KvornMSG>");
}

TEST(CopyRootAttrs, SourceThatIsNotXmlRaises91) {
  auto m = KvornXml::Create();
  m->loadXML(u"<F>v</F>");
  // The last source is well-formed but fails as well: the node examined is the first top-level
  // one, a comment, and not the Src element behind it.
  const std::u16string_view sources[] = {u"not xml", u"<a><b></a>", u"", u"<!--c--><Src a=\"1\"/>"};
  for (auto source : sources) {
    auto e = ErrorRaisedBy([&] { m->CopyRootAttrs(source); });
    EXPECT_EQ(e.Number(), automation::kErrObjectNotSet) << U8(source);
    EXPECT_EQ(m->GetXML(), u"<KvornMSG><F>v</F></KvornMSG>") << U8(source);
  }

  // In the rebuild case the rebuild has happened when the error comes.
  m->CopyXML(u"Orders", u"<Orders/>");
  EXPECT_EQ(ErrorRaisedBy([&] { m->CopyRootAttrs(u"not xml"); }).Number(),
            automation::kErrObjectNotSet);
  EXPECT_EQ(m->GetXML(), u"<KvornMSG><Orders/></KvornMSG>");
}

TEST(CopyRootAttrs, EmptyDocumentLeavesTheEmptyMessageAndTheDomError) {
  auto m = KvornXml::Create();
  m->loadXML(u"<a><b></a>"); // empty document
  auto e = ErrorRaisedBy([&] { m->CopyRootAttrs(u"<Src a=\"1\"/>"); });
  // The exact number is left open; it has to differ from the one raised for a source that does not
  // parse.
  EXPECT_NE(e.Number(), 0);
  EXPECT_NE(e.Number(), automation::kErrObjectNotSet);
  EXPECT_EQ(m->GetXML(), u"<KvornMSG/>");
}

TEST(CopyRootAttrs, MoreAttributesThanAnIntegerCountsOverflow) {
  auto build = [](int count) {
    std::u16string text = u"<Src";
    // Numbered names keep the attributes distinct, since a repeated name would make the text
    // malformed.
    for (int i = 0; i < count; ++i)
      text += u" a" + automation::AsciiToUtf16(std::to_string(i)) + u"=\"v\"";
    return text + u"/>";
  };
  auto m = KvornXml::Create();
  m->CopyRootAttrs(build(32768)); // the largest count whose last index fits
  EXPECT_EQ(m->cloneNode()->attributes()->length(), 32768);
  EXPECT_EQ(RootAttr(*m, u"a32767"), u"v");

  auto fresh = KvornXml::Create();
  // With 32769 attributes the last index is 32768, one more than a signed 16-bit integer can hold.
  EXPECT_EQ(ErrorRaisedBy([&] { fresh->CopyRootAttrs(build(32769)); }).Number(),
            automation::kErrOverflow);
  EXPECT_EQ(fresh->GetXML(), u"<KvornMSG/>") << "raised before any attribute is copied";
}

} // namespace
} // namespace util_KvornXML
