#include "AutomationTestSupport.h"

#include "automation/Error.h"
#include "automation/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace automation {
namespace {

using automation_test::ErrorRaisedBy;

TEST(TextTest, RoundTripsEveryPlane) {
  const std::u16string text = u"A\u00e9\u20ac\U0001F600\uFFFF\U0010FFFF";
  const std::string utf8 = ToUtf8(text);
  EXPECT_EQ(utf8, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF");
  EXPECT_EQ(FromUtf8(utf8), text);
  EXPECT_EQ(FromUtf8(""), u"");
  EXPECT_EQ(AsciiToUtf16("Line/Id"), u"Line/Id");
}

// Every ill-formed input is refused with the no-mapping error naming where it failed.
TEST(TextTest, RefusesIllFormedUtf8WithItsOffset) {
  struct Case {
    std::string bytes;
    std::u16string_view where;
  };
  const Case cases[] = {
      {"ab\x80", u"byte 0x80 at offset 2 is a continuation byte without a lead byte"},
      {"\xC0\xAF", u"byte 0xC0 at offset 0 starts an overlong form"},
      {"\xE0\x80\xAF", u"byte 0xE0 at offset 0 starts an overlong form"},
      {"x\xF0\x80\x80\xAF", u"byte 0xF0 at offset 1 starts an overlong form"},
      {"\xED\xA0\x80", u"byte 0xED at offset 0 starts an encoded surrogate code point"},
      {"\xF4\x90\x80\x80", u"byte 0xF4 at offset 0 starts a value above U+10FFFF"},
      {"\xF5\x80\x80\x80", u"byte 0xF5 at offset 0 is not a valid lead byte"},
      {"ok\xE2\x82", u"byte 0xE2 at offset 2 starts a truncated sequence"},
      {"\xC3(", u"byte 0x28 at offset 1 is not a continuation byte"},
  };
  for (const Case& c : cases) {
    const Error e = ErrorRaisedBy([&] { (void)FromUtf8(c.bytes); });
    EXPECT_EQ(e.Number(), kErrNoUnicodeTranslation) << c.bytes;
    EXPECT_NE(e.Description().find(c.where), std::u16string::npos) << e.what();
  }
}

TEST(TextTest, RefusesUnpairedSurrogates) {
  struct Case {
    std::u16string text;
    std::u16string_view where;
  };
  const Case cases[] = {
      {std::u16string(u"ab") + char16_t(0xD83D), u"unpaired surrogate U+D83D at UTF-16 index 2"},
      {std::u16string(1, char16_t(0xDE00)) + u"x", u"unpaired surrogate U+DE00 at UTF-16 index 0"},
      {std::u16string{char16_t(0xD83D), u'x'}, u"unpaired surrogate U+D83D at UTF-16 index 0"},
      {std::u16string{char16_t(0xDE00), char16_t(0xD83D)},
       u"unpaired surrogate U+DE00 at UTF-16 index 0"},
  };
  for (const Case& c : cases) {
    const Error e = ErrorRaisedBy([&] { (void)ToUtf8(c.text); });
    EXPECT_EQ(e.Number(), kErrNoUnicodeTranslation);
    EXPECT_NE(e.Description().find(c.where), std::u16string::npos) << e.what();
  }
}

} // namespace
} // namespace automation
