// The escapers shared by the serializer and the indented rendering: the length of the plain
// start of a run and whether a run needs escapes at all, however the run falls into the blocks
// the scans read at once.
#include "xmldom/DomEscape.h"

#include <gtest/gtest.h>

#include <string>

namespace xmldom {
namespace {

template <uint64_t kMask> size_t PlainPrefixOneByOne(std::u16string_view s) {
  for (size_t i = 0; i < s.size(); ++i)
    if (escapes(s[i], kMask))
      return i;
  return s.size();
}

// Every length up to a few blocks, with no escaped character and with one at every position
// (a second one later must not change the answer). The run is cut out of a longer text whose
// neighbouring units hold escaped characters, so a read outside the run would show.
template <uint64_t kMask> void CheckEveryPosition(std::u16string_view special) {
  for (const char16_t c : special) {
    for (size_t n = 0; n <= 40; ++n) {
      std::u16string text(n + 2, u'a');
      text.front() = text.back() = c;
      const std::u16string_view run = std::u16string_view(text).substr(1, n);
      ASSERT_EQ(plainPrefix<kMask>(run.data(), n), n) << "length " << n;
      ASSERT_FALSE(needsEscape<kMask>(run.data(), n)) << "length " << n;
      for (size_t at = 0; at < n; ++at) {
        std::u16string marked = text;
        marked[1 + at] = c;
        if (at + 3 < n)
          marked[1 + at + 3] = c;
        const std::u16string_view m = std::u16string_view(marked).substr(1, n);
        ASSERT_EQ(plainPrefix<kMask>(m.data(), n), PlainPrefixOneByOne<kMask>(m))
            << "length " << n << ", escaped unit " << static_cast<int>(c) << " at " << at;
        ASSERT_EQ(plainPrefix<kMask>(m.data(), n), at);
        ASSERT_TRUE(needsEscape<kMask>(m.data(), n)) << "length " << n << ", at " << at;
      }
    }
  }
}

TEST(DomEscape, PlainPrefixFindsTheFirstEscapedUnitOfText) {
  CheckEveryPosition<kTextEscapes>(u"&<>\r");
}

TEST(DomEscape, PlainPrefixFindsTheFirstEscapedUnitOfAttributeValues) {
  CheckEveryPosition<kAttrEscapes>(u"&<\"\t\n\r");
}

TEST(DomEscape, UnitsOutsideTheMaskAreNeverEscaped) {
  // Neighbours of the escaped characters, units above 64 that share their low bits, and the
  // characters only attribute values escape.
  const std::u16string text = u"%'=?;\u0126\u013C\u4E26\uFF1C\uFF26\u8026\"\t\n";
  EXPECT_EQ(plainPrefix<kTextEscapes>(text.data(), text.size()), text.size());
  EXPECT_EQ(plainPrefix<kAttrEscapes>(text.data(), text.size()), text.find(u'"'));
  // Every run of these units of 1 to 16 units, wherever it starts: none needs an escape in
  // text, and one holding a '"', TAB or LF needs one in an attribute value.
  for (size_t at = 0; at < text.size(); ++at) {
    for (size_t n = 1; n <= 16 && at + n <= text.size(); ++n) {
      const std::u16string_view run = std::u16string_view(text).substr(at, n);
      EXPECT_FALSE(needsEscape<kTextEscapes>(run.data(), n)) << "at " << at << ", length " << n;
      EXPECT_EQ(needsEscape<kAttrEscapes>(run.data(), n),
                run.find_first_of(u"\"\t\n") != std::u16string_view::npos)
          << "at " << at << ", length " << n;
    }
  }
}

} // namespace
} // namespace xmldom
