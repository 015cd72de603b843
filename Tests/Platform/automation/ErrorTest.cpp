#include "AutomationTestSupport.h"

#include "automation/Error.h"

#include <gtest/gtest.h>

#include <string>

namespace automation {
namespace {

using automation_test::ErrorRaisedBy;

// The number is shown both signed and as eight hex digits, so 91 appears as 0x0000005B and a
// failure code with the top bit set as a negative number.
TEST(ErrorTest, WhatCarriesNumberSourceAndDescription) {
  const Error e(91, u"KvornXML.Tags()", u"Tag Index out of range!");
  EXPECT_STREQ(e.what(), "error 91 (0x0000005B) in KvornXML.Tags(): Tag Index out of range!");
  const Error neg(static_cast<int32_t>(0x800407D0), u"util_KvornXML.KvornXml",
                  u"Error: Already in the EOF!");
  EXPECT_STREQ(neg.what(),
               "error -2147219504 (0x800407D0) in util_KvornXML.KvornXml: Error: Already in the "
               "EOF!");
  // Non-ASCII text appears in UTF-8; a stray surrogate cannot break the diagnostic.
  const Error odd(5, u"caf\u00e9", std::u16string(u"x") + char16_t(0xD800));
  // The unpaired surrogate comes out as EF BF BD, the UTF-8 form of the replacement character
  // U+FFFD.
  EXPECT_STREQ(odd.what(), "error 5 (0x00000005) in caf\xC3\xA9: x\xEF\xBF\xBD");
}

TEST(ErrorTest, ReraiseKeepsNumberAndDescriptionUnderNewSource) {
  const Error e = ErrorRaisedBy([] {
    try {
      RaiseObjectNotSet(u"inner");
    } catch (const Error& inner) {
      inner.Reraise(u"KvornXML.CreateNode()");
    }
  });
  EXPECT_EQ(e.Number(), 91);
  EXPECT_EQ(e.Source(), u"KvornXML.CreateNode()");
  EXPECT_EQ(e.Description(), u"Object variable or With block variable not set");
}

TEST(ErrorTest, StandardHelpersRaiseTheirNumberAndText) {
  struct Case {
    void (*raise)(std::u16string_view);
    int32_t number;
    std::u16string_view text;
  };
  const Case cases[] = {
      {RaiseInvalidArgument, 5, u"Invalid procedure call or argument"},
      {RaiseOverflow, 6, u"Overflow"},
      {RaiseSubscriptOutOfRange, 9, u"Subscript out of range"},
      {RaiseTypeMismatch, 13, u"Type mismatch"},
      {RaiseObjectNotSet, 91, u"Object variable or With block variable not set"},
  };
  for (const Case& c : cases) {
    const Error e = ErrorRaisedBy([&] { c.raise(u"src"); });
    EXPECT_EQ(e.Number(), c.number);
    EXPECT_EQ(e.Source(), u"src");
    EXPECT_EQ(e.Description(), c.text);
    EXPECT_EQ(StandardDescription(c.number), c.text);
  }
  EXPECT_EQ(StandardDescription(kErrInvalidUseOfNull), u"Invalid use of Null");
  EXPECT_EQ(StandardDescription(kErrCannotCreateObject), u"Cannot create object");
  EXPECT_TRUE(StandardDescription(12345).empty());
}

} // namespace
} // namespace automation
