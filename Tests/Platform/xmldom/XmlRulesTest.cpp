// The one home of the XML character and name rules (XmlChars.h) and of the declaration's rule
// (parse/XmlDeclaration.h) against the loads: what a writer lets into a tree is what the strict
// parser reads, character by character and declaration by declaration, and expat (the oracle)
// differs only by its older name tables.
#include "xmldom/Dom.h"
#include "xmldom/DomErrors.h"
#include "xmldom/XmlChars.h"
#include "xmldom/parse/Load.h"
#include "xmldom/parse/OlderNames.h"

#include "automation/Error.h"
#include "automation/Text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace xmldom;

namespace {

std::string hex(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

bool writerTakes(Document& d, std::u16string_view name) {
  try {
    d.createElement(name);
    return true;
  } catch (const automation::Error& e) {
    EXPECT_EQ(e.Number(), kErrDomInvalidName) << automation::ToUtf8(name);
    return false;
  }
}

} // namespace

// Every character of the basic plane past ASCII, first in a name and inside one: the rule, the
// writers and the strict parser give one answer; expat, whose name tables are older, takes a
// name where both its tables and the rule allow it, and that is its only difference.
TEST(XmlRules, NameCharactersAgreeWithBothParsers) {
  Ref<Document> d = Document::create();
  Ref<Document> probe = Document::create();
  int mismatches = 0, fifthOnly = 0;
  for (char32_t c = 0x80; c < 0xFFFE && mismatches < 10; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF)
      continue;
    for (bool first : {true, false}) {
      std::u16string name = first ? u"" : u"a";
      name += static_cast<char16_t>(c);
      const bool rule = first ? isNameStart(c) : isNameChar(c);
      const bool olderRule = first ? older::isNameStart(c) : older::isNameChar(c);
      const std::u16string text = u"<" + name + u"/>";
      const bool strict = loadText(probe.get(), text, ParserPath::Auto);
      const bool expat = loadText(probe.get(), text, ParserPath::Expat);
      const bool writer = writerTakes(*d, name);
      fifthOnly += rule && !olderRule;
      if (rule != strict || rule != writer || expat != (rule && olderRule)) {
        ++mismatches;
        ADD_FAILURE() << hex(c) << (first ? " first" : " inside") << ": rule " << rule
                      << ", older tables " << olderRule << ", strict " << strict << ", expat "
                      << expat << ", writer " << writer;
      }
      EXPECT_EQ(findInvalidNameChar(name) == std::u16string_view::npos, rule) << hex(c);
    }
  }
  EXPECT_GT(fifthOnly, 0);
}

// The fifth edition's productions decide every name, past the basic plane as well (up to
// U+EFFFF); expat's older tables take fewer, and three characters that no edition allows.
TEST(XmlRules, TheRulesOfNamesAndWhereTheyDiffer) {
  struct Case {
    char32_t c;
    bool start;      // isNameStart
    bool inside;     // isNameChar
    bool olderStart; // older::isNameStart, what expat's tables and the rule both allow
  } cases[] = {
      {u'a', true, true, true},     {u':', true, true, true},       {u'1', false, true, false},
      {u'-', false, true, false},   {0xAA, false, false, false},    {0xB7, false, true, false},
      {0xC0, true, true, true},     {0x0132, true, true, false},    {0x0300, false, true, false},
      {0x0E2F, true, true, false},  {0x203F, false, true, false},   {0x10000, true, true, false},
      {0xEFFFF, true, true, false}, {0xF0000, false, false, false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(isNameStart(k.c), k.start) << hex(k.c);
    EXPECT_EQ(isNameChar(k.c), k.inside) << hex(k.c);
    EXPECT_EQ(isNameStartProduction(k.c), k.start) << hex(k.c);
    EXPECT_EQ(older::isNameStart(k.c), k.olderStart) << hex(k.c);
  }
  // A surrogate pair is one character; a surrogate alone is refused where it stands.
  EXPECT_EQ(findInvalidNameChar(u"ab\U00010000"), std::u16string_view::npos);
  EXPECT_EQ(findInvalidNameChar(u"\U00010000a"), std::u16string_view::npos);
  EXPECT_EQ(findInvalidNameChar(u"a\U000F0000"), 1u);
  EXPECT_EQ(findInvalidNameChar(std::u16string(u"a") + char16_t(0xD800)), 1u);
  EXPECT_EQ(findInvalidNameChar(u""), 0u);
  EXPECT_EQ(findInvalidNameChar(u"a\u00C0b"), std::u16string_view::npos);
}

TEST(XmlRules, CharactersXmlCarries) {
  struct Case {
    std::u16string_view text;
    size_t bad;
  } cases[] = {
      {u"plain text", std::u16string_view::npos},
      {u"tab\tline\ncr\r", std::u16string_view::npos},
      {u"\U0001F600 pair", std::u16string_view::npos},
      {std::u16string_view(u"a\0b", 3), 1},
      {u"a\x0B", 1},
      {u"\xFFFE", 0},
      {u"x\xD800y", 1},
      {u"x\xDC00", 1},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(findInvalidXmlChar(k.text), k.bad) << automation::ToUtf8Lenient(k.text);
    EXPECT_EQ(plainChars(k.text),
              k.bad == std::u16string_view::npos &&
                  k.text.find_first_of(u"\t\n\r") == std::u16string_view::npos &&
                  k.text.find(u'\xD83D') == std::u16string_view::npos)
        << automation::ToUtf8Lenient(k.text);
  }
}

// The writers read a declaration by the rule the strict parser reads it by; each verdict is
// held against a load of the same declaration on both paths.
TEST(XmlRules, DeclarationsTheWritersTakeAreTheOnesALoadTakes) {
  const char16_t* datas[] = {
      u"version=\"1.0\"",
      u"version='1.10'",
      u"version=\"1.0\" encoding=\"UTF-8\"",
      u"version=\"1.0\" encoding='latin-1' standalone='no'",
      u"version=\"1.0\"   standalone=\"yes\"  ",
      u"\r\n version = \"1.0\"",
      u"",
      u"   ",
      u"version=\"1\"",
      u"version=\"1.x\"",
      u"version=\"2.0\"",
      u"encoding=\"UTF-8\" version=\"1.0\"",
      u"version=\"1.0\"encoding=\"UTF-8\"",
      u"version=\"1.0\" encoding=\"8bit\"",
      u"version=\"1.0\" encoding=\"\"",
      u"version=\"1.0\" standalone=\"maybe\"",
      u"version=\"1.0\" standalone=\"yes\" encoding=\"UTF-8\"",
      u"version=\"1.0\" standalone=\"yes\" x",
      u"version=\"1.0\" other=\"1\"",
      u"version=\"1.0\" ?",
      u"version=\"1.0",
      u"version",
      u"version=1.0",
      u"version=\"1.0\u00E9\"",
  };
  for (const char16_t* data : datas) {
    const std::string label = automation::ToUtf8(data);
    bool written = true;
    try {
      Ref<Document> d = Document::create();
      d->createProcessingInstruction(u"xml", data);
    } catch (const automation::Error& e) {
      written = false;
      EXPECT_EQ(e.Number(), kErrDomInvalidCharacter) << label;
      EXPECT_NE(e.Description().find(u"Invalid XML declaration"), std::u16string::npos) << label;
    }
    const std::u16string text = u"<?xml " + std::u16string(data) + u"?><r/>";
    Ref<Document> probe = Document::create();
    EXPECT_EQ(written, loadText(probe.get(), text, ParserPath::Auto)) << label;
    EXPECT_EQ(written, loadText(probe.get(), text, ParserPath::Expat)) << label;
  }
}
