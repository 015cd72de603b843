#include "AutomationTestSupport.h"

#include "automation/Error.h"
#include "automation/Text.h"
#include "support/Utf8Strict.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>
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
  EXPECT_EQ(ToUtf8(u""), "");
  EXPECT_EQ(AsciiToUtf16("Line/Id"), u"Line/Id");
}

std::string Hex2(unsigned char b) {
  char buf[3];
  std::snprintf(buf, sizeof buf, "%02X", b);
  return buf;
}

// The conversions over each block policy, giving the fault of ill-formed input.
template <class Blocks> std::optional<support::TextFault> Utf8Fault(std::string_view bytes) {
  std::u16string out;
  support::TextFault fault;
  if (support::utf8ToUtf16Strict<Blocks>(bytes, out, fault))
    return std::nullopt;
  return fault;
}
template <class Blocks> std::optional<size_t> SurrogateAt(std::u16string_view text) {
  std::string out;
  support::TextFault fault;
  if (support::utf16ToUtf8Strict<Blocks>(text, out, fault))
    return std::nullopt;
  return fault.at;
}

// FromUtf8 refuses `bytes` with the no-mapping error naming byte `at` and `why`, and both block
// policies stop at the same byte for the same reason.
void ExpectRefused(const std::string& bytes, size_t at, const std::string& why) {
  const std::string where = "byte 0x" + Hex2(static_cast<unsigned char>(bytes[at])) +
                            " at offset " + std::to_string(at) + " " + why;
  SCOPED_TRACE(where + " (" + std::to_string(bytes.size()) + " bytes)");
  const Error e = ErrorRaisedBy([&] { (void)FromUtf8(bytes); });
  EXPECT_EQ(e.Number(), kErrNoUnicodeTranslation);
  EXPECT_NE(e.Description().find(AsciiToUtf16(where)), std::u16string::npos) << e.what();
  for (const auto& fault :
       {Utf8Fault<support::AsciiBlocks>(bytes), Utf8Fault<support::PortableAsciiBlocks>(bytes)}) {
    ASSERT_TRUE(fault.has_value());
    EXPECT_EQ(fault->at, at);
    EXPECT_EQ(std::string(fault->why), why);
  }
}

struct BadUtf8 {
  std::string bytes;
  size_t at; // the offending byte
  const char* why;
};

// Every kind of ill-formed input, with the byte that is named.
const BadUtf8 kBadUtf8[] = {
    {"ab\x80", 2, "is a continuation byte without a lead byte"},
    {"\xBF", 0, "is a continuation byte without a lead byte"},
    {"\xC3\xA9\xA9", 2, "is a continuation byte without a lead byte"},
    {"\xC0\xAF", 0, "starts an overlong form"},
    {"\xC1\xBF", 0, "starts an overlong form"},
    {"\xE0\x80\xAF", 0, "starts an overlong form"},
    {"\xE0\x9F\xBF", 0, "starts an overlong form"},
    {"x\xF0\x80\x80\xAF", 1, "starts an overlong form"},
    {"\xF0\x8F\xBF\xBF", 0, "starts an overlong form"},
    {"\xED\xA0\x80", 0, "starts an encoded surrogate code point"},
    {"\xED\xBF\xBF", 0, "starts an encoded surrogate code point"},
    {"\xF4\x90\x80\x80", 0, "starts a value above U+10FFFF"},
    {"\xF5\x80\x80\x80", 0, "is not a valid lead byte"},
    {"\xF8\x88\x80\x80\x80", 0, "is not a valid lead byte"},
    {"\xFF", 0, "is not a valid lead byte"},
    {"ok\xE2\x82", 2, "starts a truncated sequence"},
    {"\xC3", 0, "starts a truncated sequence"},
    {"\xF0\x9F\x98", 0, "starts a truncated sequence"},
    {"\xC3(", 1, "is not a continuation byte"},
    {"\xE2\x82(", 2, "is not a continuation byte"},
    {"\xF0\x9F\x98\xC3\xA9", 3, "is not a continuation byte"},
    {"\xE2(\x82", 1, "is not a continuation byte"},
};

TEST(TextTest, RefusesIllFormedUtf8WithItsOffset) {
  for (const BadUtf8& c : kBadUtf8)
    ExpectRefused(c.bytes, c.at, c.why);
}

// Offsets that put the fault on either side of a block of units and of the stretch of output
// the conversion collects before it appends.
const size_t kBoundaries[] = {1,  7,  8,    9,    15,   16,   17,   31,
                              32, 33, 4095, 4096, 4097, 8191, 8192, 8193};

TEST(TextTest, RefusesIllFormedUtf8AcrossBlockBoundaries) {
  for (const size_t lead : kBoundaries)
    for (const BadUtf8& c : kBadUtf8) {
      // After a run of ASCII, and after a run of two-byte characters (lead rounded to even).
      ExpectRefused(std::string(lead, 'a') + c.bytes, lead + c.at, c.why);
      std::string latin;
      while (latin.size() + 2 <= lead)
        latin += "\xC3\xA9";
      ExpectRefused(latin + c.bytes, latin.size() + c.at, c.why);
    }
}

// ToUtf8 refuses `text` with the error naming the unpaired surrogate at `at`, and both block
// policies stop there.
void ExpectSurrogateRefused(const std::u16string& text, size_t at) {
  char unit[5];
  std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(text[at]));
  const std::string where =
      std::string("unpaired surrogate U+") + unit + " at UTF-16 index " + std::to_string(at);
  SCOPED_TRACE(where + " (" + std::to_string(text.size()) + " units)");
  const Error e = ErrorRaisedBy([&] { (void)ToUtf8(text); });
  EXPECT_EQ(e.Number(), kErrNoUnicodeTranslation);
  EXPECT_NE(e.Description().find(AsciiToUtf16(where)), std::u16string::npos) << e.what();
  EXPECT_EQ(SurrogateAt<support::AsciiBlocks>(text), at);
  EXPECT_EQ(SurrogateAt<support::PortableAsciiBlocks>(text), at);
}

struct BadUtf16 {
  std::u16string text;
  size_t at;
};

const BadUtf16 kBadUtf16[] = {
    {std::u16string(u"ab") + char16_t(0xD83D), 2},
    {std::u16string(1, char16_t(0xDE00)) + u"x", 0},
    {std::u16string{char16_t(0xD83D), u'x'}, 0},
    {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, 0},
    {std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}, 0},
    {std::u16string(u"\U0001F600") + char16_t(0xDE00), 2},
    {std::u16string(u"\u00e9\u4e2d") + char16_t(0xDBFF) + u"\u00e9", 2},
};

TEST(TextTest, RefusesUnpairedSurrogates) {
  for (const BadUtf16& c : kBadUtf16)
    ExpectSurrogateRefused(c.text, c.at);
}

TEST(TextTest, RefusesUnpairedSurrogatesAcrossBlockBoundaries) {
  for (const size_t lead : kBoundaries)
    for (const BadUtf16& c : kBadUtf16) {
      ExpectSurrogateRefused(std::u16string(lead, u'a') + c.text, lead + c.at);
      ExpectSurrogateRefused(std::u16string(lead, u'\u4e2d') + c.text, lead + c.at);
    }
}

// The reference: one character at a time, as plainly as it can be written.
std::optional<std::string> ReferenceToUtf8(std::u16string_view s, size_t& bad) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDFFF) {
      if (c > 0xDBFF || i + 1 == s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) {
        bad = i;
        return std::nullopt;
      }
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    }
    // Lead byte with the top bits of c, then six bits a byte.
    const int tail = c < 0x80 ? 0 : c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
    static const unsigned kLead[] = {0x00, 0xC0, 0xE0, 0xF0};
    out += static_cast<char>(kLead[tail] | (c >> (6 * tail)));
    for (int k = tail - 1; k >= 0; --k)
      out += static_cast<char>(0x80 | ((c >> (6 * k)) & 0x3F));
  }
  return out;
}

std::optional<std::u16string> ReferenceFromUtf8(std::string_view text, support::TextFault& bad) {
  std::u16string out;
  const auto byte = [text](size_t i) { return static_cast<unsigned char>(text[i]); };
  for (size_t i = 0; i < text.size();) {
    const unsigned b0 = byte(i);
    if (b0 < 0x80) {
      out += static_cast<char16_t>(b0);
      ++i;
      continue;
    }
    size_t len = 0;
    char32_t c = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2, c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3, c = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4, c = b0 & 0x07;
    } else {
      bad = {i, b0 == 0xC0 || b0 == 0xC1 ? "starts an overlong form"
                : b0 <= 0xBF             ? "is a continuation byte without a lead byte"
                                         : "is not a valid lead byte"};
      return std::nullopt;
    }
    for (size_t k = 1; k < len; ++k) {
      if (i + k >= text.size()) {
        bad = {i, "starts a truncated sequence"};
        return std::nullopt;
      }
      if ((byte(i + k) & 0xC0) != 0x80) {
        bad = {i + k, "is not a continuation byte"};
        return std::nullopt;
      }
      c = (c << 6) | (byte(i + k) & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[len]) {
      bad = {i, "starts an overlong form"};
      return std::nullopt;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      bad = {i, "starts an encoded surrogate code point"};
      return std::nullopt;
    }
    if (c > 0x10FFFF) {
      bad = {i, "starts a value above U+10FFFF"};
      return std::nullopt;
    }
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
    i += len;
  }
  return out;
}

// Random text: runs of ASCII of every length (so runs end anywhere in a block), characters of
// two, three and four bytes, the edges of each range, and now and then a lone surrogate.
std::u16string RandomText(std::mt19937& rng, size_t units, bool lone) {
  static const char32_t kEdges[] = {0x7F,   0x80,   0x7FF,   0x800,   0xD7FF,  0xE000,
                                    0xFFFD, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};
  std::u16string s;
  while (s.size() < units) {
    const unsigned pick = rng() % 100;
    char32_t c;
    if (pick < 45) {
      s.append(rng() % 40, static_cast<char16_t>(0x20 + rng() % 0x5F));
      continue;
    }
    if (pick < 65)
      c = 0x80 + rng() % (0x800 - 0x80);
    else if (pick < 80)
      c = 0x800 + rng() % (0xD800 - 0x800);
    else if (pick < 90)
      c = 0x10000 + rng() % (0x110000 - 0x10000);
    else if (pick < 99 || !lone)
      c = kEdges[rng() % std::size(kEdges)];
    else
      c = 0xD800 + rng() % 0x800; // alone
    if (c >= 0x10000) {
      s += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      s += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      s += static_cast<char16_t>(c);
    }
  }
  return s;
}

// Lengths up to a few times the stretch the conversions collect before appending.
size_t RandomLength(std::mt19937& rng) {
  return rng() % 4 == 0 ? rng() % 20000 : rng() % 100;
}

template <class Blocks> void ExpectSameAsReferenceToUtf8(std::u16string_view text) {
  size_t refBad = 0;
  const std::optional<std::string> want = ReferenceToUtf8(text, refBad);
  std::string got;
  support::TextFault fault;
  const bool ok = support::utf16ToUtf8Strict<Blocks>(text, got, fault);
  ASSERT_EQ(ok, want.has_value());
  if (ok)
    EXPECT_EQ(got, *want);
  else
    EXPECT_EQ(fault.at, refBad);
}

template <class Blocks> void ExpectSameAsReferenceFromUtf8(std::string_view bytes) {
  support::TextFault refBad;
  const std::optional<std::u16string> want = ReferenceFromUtf8(bytes, refBad);
  std::u16string got;
  support::TextFault fault;
  const bool ok = support::utf8ToUtf16Strict<Blocks>(bytes, got, fault);
  ASSERT_EQ(ok, want.has_value());
  if (ok) {
    EXPECT_EQ(got, *want);
  } else {
    EXPECT_EQ(fault.at, refBad.at);
    EXPECT_EQ(std::string(fault.why), refBad.why);
  }
}

TEST(TextTest, ToUtf8AgreesWithTheReference) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 400; ++round) {
    const std::u16string text = RandomText(rng, RandomLength(rng), round % 3 == 0);
    // Every start within a block, so loads fall at every alignment.
    const std::u16string_view view =
        std::u16string_view(text).substr(round % 17 % (text.size() + 1));
    SCOPED_TRACE("round " + std::to_string(round));
    ExpectSameAsReferenceToUtf8<support::AsciiBlocks>(view);
    ExpectSameAsReferenceToUtf8<support::PortableAsciiBlocks>(view);
  }
}

TEST(TextTest, FromUtf8AgreesWithTheReference) {
  std::mt19937 rng(20261223);
  for (int round = 0; round < 400; ++round) {
    size_t bad = 0;
    std::string bytes = *ReferenceToUtf8(RandomText(rng, RandomLength(rng), false), bad);
    // One round in three spoils a byte or cuts a sequence short.
    if (round % 3 == 0 && !bytes.empty()) {
      const size_t at = rng() % bytes.size();
      if (rng() % 2)
        bytes[at] = static_cast<char>(0x80 + rng() % 0x80);
      else
        bytes.resize(at + 1);
    }
    const std::string_view view = std::string_view(bytes).substr(round % 17 % (bytes.size() + 1));
    SCOPED_TRACE("round " + std::to_string(round));
    ExpectSameAsReferenceFromUtf8<support::AsciiBlocks>(view);
    ExpectSameAsReferenceFromUtf8<support::PortableAsciiBlocks>(view);
  }
}

// Well-formed text of every kind goes there and back unchanged, whatever its length.
TEST(TextTest, RoundTripsRandomText) {
  std::mt19937 rng(20261224);
  for (int round = 0; round < 200; ++round) {
    const std::u16string text = RandomText(rng, RandomLength(rng), false);
    EXPECT_EQ(FromUtf8(ToUtf8(text)), text) << "round " << round;
  }
}

} // namespace
} // namespace automation
