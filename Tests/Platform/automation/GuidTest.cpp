// Guid text forms.
#include "automation/Unknown.h"

#include <gtest/gtest.h>

using namespace automation;

namespace {

// The bytes differ from one another, so a swapped or misplaced one shows up in the text. The first
// two of the eight trailing bytes form the fourth group, the other six the last.
constexpr Guid kSample{
    0x0123ABCD, 0x4567, 0x89EF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};

TEST(Guid, WritesTheBracedUpperCaseForm) {
  EXPECT_EQ(kSample.ToString(), "{0123ABCD-4567-89EF-FEDC-BA9876543210}");
  EXPECT_EQ(IID_IDispatch.ToString(), "{00020400-0000-0000-C000-000000000046}");
  // Zero fields are padded to full width, so the text length does not depend on the value.
  EXPECT_EQ(Guid{}.ToString(), "{00000000-0000-0000-0000-000000000000}");
}

TEST(Guid, ParsesWithOrWithoutBracesInAnyCase) {
  for (const char* text :
       {"{0123ABCD-4567-89EF-FEDC-BA9876543210}", "0123abcd-4567-89ef-fedc-ba9876543210",
        "{0123aBcD-4567-89Ef-FeDc-Ba9876543210}"}) {
    // Spelling differences must vanish in parsing: the three texts have to give the same value.
    const std::optional<Guid> g = Guid::Parse(text);
    ASSERT_TRUE(g.has_value()) << text;
    EXPECT_EQ(*g, kSample) << text;
  }
}

// Parsing is strict: braces come as a pair or not at all, and blanks, signs and other separators
// are refused, not skipped.
TEST(Guid, RefusesAnythingElse) {
  for (const char* text : {
           "", "{}",
           "0123ABCD-4567-89EF-FEDC-BA987654321",     // one digit short
           "0123ABCD-4567-89EF-FEDC-BA98765432100",   // one digit more
           "{0123ABCD-4567-89EF-FEDC-BA9876543210",   // brace not closed
           "0123ABCD-4567-89EF-FEDC-BA9876543210}",   // brace not opened
           "(0123ABCD-4567-89EF-FEDC-BA9876543210)",  // other brackets
           "0123ABCD-4567-89EF-FEDCBA-9876543210",    // dash misplaced
           "0123ABCD_4567_89EF_FEDC_BA9876543210",    // other separator
           "0123ABCG-4567-89EF-FEDC-BA9876543210",    // not a hex digit
           "0123ABCD-4567-89EF-FEDC-BA987654321 ",    // blank inside
           "+123ABCD-4567-89EF-FEDC-BA9876543210",    // sign
           " {0123ABCD-4567-89EF-FEDC-BA9876543210}", // outer blank
       })
    EXPECT_FALSE(Guid::Parse(text).has_value()) << '"' << text << '"';
}

TEST(Guid, RoundTripsThroughText) {
  // Mixes all-ones and zero fields with small and high bytes, to catch lost padding or sign
  // extension.
  const Guid all{0xFFFFFFFF, 0xFFFF, 0x0000, {0, 0xFF, 1, 0x10, 0x80, 0x7F, 0xAA, 0x55}};
  for (const Guid& g : {kSample, all, IID_IUnknown, IID_IClassFactory})
    EXPECT_EQ(Guid::Parse(g.ToString()), g);
}

} // namespace
