// Qualifying paths, the last step of a path and the record-set form of a path.
#include "MessageTestSupport.h"

namespace util_KvornXML::testing {
namespace {

// An input path and the text expected for it, shared by the three table-driven suites below.
struct TextCase {
  std::u16string_view in;
  std::u16string_view out;
};

// The quotes keep an empty input visible in a failure report.
void PrintTo(const TextCase& c, std::ostream* os) {
  *os << "\"" << U8(c.in) << "\"";
}

class QualifyPathTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(QualifyPathTest, GivesTheMessageFormOfAPath) {
  EXPECT_EQ(U8(KvornXml::QualifyPath(GetParam().in)), U8(GetParam().out));
}

// A path without a slash, or one that already begins with /KvornMSG, comes back as it is. Anything
// else gets "/KvornMSG/" put in front, without a look at its own leading slash: "/a" becomes
// "/KvornMSG/" plus "/a", which is "/KvornMSG//a".
INSTANTIATE_TEST_SUITE_P(
    Table, QualifyPathTest,
    ::testing::Values(TextCase{u"Header/Date", u"/KvornMSG/Header/Date"},
                      TextCase{u"Name", u"Name"}, TextCase{u"/KvornMSG/Name", u"/KvornMSG/Name"},
                      TextCase{u"/KvornMSG", u"/KvornMSG"},
                      TextCase{u"KvornMSG/Name", u"/KvornMSG/KvornMSG/Name"},
                      TextCase{u"/Header/Date", u"/KvornMSG//Header/Date"}, TextCase{u"", u""},
                      TextCase{u"a/b", u"/KvornMSG/a/b"}, TextCase{u"/a", u"/KvornMSG//a"},
                      // a plain prefix test: what follows the root name is not examined
                      TextCase{u"/KvornMSGX/a", u"/KvornMSGX/a"},
                      // case-sensitive: another letter case is not qualified
                      TextCase{u"/kvornmsg/a", u"/KvornMSG//kvornmsg/a"},
                      TextCase{u"a/", u"/KvornMSG/a/"}, TextCase{u"Item[2]", u"Item[2]"},
                      TextCase{u"\u00e9t\u00e9/\u00e0", u"/KvornMSG/\u00e9t\u00e9/\u00e0"}));

class GetTailTagTest : public ::testing::TestWithParam<TextCase> {};

// The message is serialised before and after the call to show that asking for a tail tag does not
// alter it.
TEST_P(GetTailTagTest, GivesTheTextAfterTheLastSlash) {
  const auto msg = KvornXml::Create();
  const std::u16string before = msg->GetXML();
  EXPECT_EQ(U8(msg->GetTailTag(GetParam().in)), U8(GetParam().out));
  EXPECT_EQ(U8(msg->GetXML()), U8(before));
}

// The split is purely textual, so a slash inside a quoted predicate value counts as well:
// a/b[@k='x/y'] is cut after x and gives y'].
INSTANTIATE_TEST_SUITE_P(Table, GetTailTagTest,
                         ::testing::Values(TextCase{u"/KvornMSG/Orders", u"Orders"},
                                           TextCase{u"Orders", u"Orders"},
                                           TextCase{u"Orders/", u""}, TextCase{u"", u""},
                                           TextCase{u"/", u""}, TextCase{u"a/", u""},
                                           TextCase{u"a", u"a"}, TextCase{u"a/b/c", u"c"},
                                           TextCase{u"a/b[@k='x/y']", u"y']"}));

class PrcsPathTagTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(PrcsPathTagTest, PutsARecordStepAtEverySlash) {
  const auto msg = KvornXml::Create();
  EXPECT_EQ(U8(msg->PrcsPathTag(GetParam().in)), U8(GetParam().out));
}

// Each slash is replaced by "/Line/" whatever stands beside it. In a//b both slashes are replaced,
// giving "a/Line/" followed by "/Line/b", and a leading slash yields a leading /Line step.
INSTANTIATE_TEST_SUITE_P(
    Table, PrcsPathTagTest,
    ::testing::Values(TextCase{u"Orders/Items", u"Orders/Line/Items"},
                      TextCase{u"/KvornMSG/Orders", u"/Line/KvornMSG/Line/Orders"},
                      TextCase{u"Orders", u"Orders"}, TextCase{u"a//b", u"a/Line//Line/b"},
                      TextCase{u"", u""}, TextCase{u"/", u"/Line/"}, TextCase{u"a", u"a"},
                      TextCase{u"a/b/c", u"a/Line/b/Line/c"}));

// A string variable is passed because a callee could write to it. Delete does rewrite its argument
// in message context, while these two calls must not.
TEST(TagPathTest, ByReferenceArgumentsAreLeftUnchanged) {
  const auto msg = KvornXml::Create();
  std::u16string tag = u"Orders/Items";
  EXPECT_EQ(U8(msg->GetTailTag(tag)), "Items");
  EXPECT_EQ(U8(msg->PrcsPathTag(tag)), "Orders/Line/Items");
  EXPECT_EQ(U8(tag), "Orders/Items");
}

// The root has a child with its own name. A bare tag is looked up among the children of the root,
// so the inner field goes and the root stays.
TEST(TagPathTest, BareTagNamesAChildOfTheRootNotTheRoot) {
  const auto msg = MessageFrom(u"<KvornMSG><KvornMSG>inner</KvornMSG><A>a</A></KvornMSG>");
  msg->Delete(u"KvornMSG");
  EXPECT_EQ(Xml(msg), "<KvornMSG><A>a</A></KvornMSG>");
}

} // namespace
} // namespace util_KvornXML::testing
