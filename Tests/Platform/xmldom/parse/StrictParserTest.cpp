// The strict parser against the expat path: the same verdict and the same tree on the whole
// conformance suite and on a table of hand-picked documents, the verdicts XML requires, error
// positions, the encodings it takes and the ones it hands to expat.
#include "XmlTestSupport.h"
#include "xmldom/Dom.h"
#include "xmldom/NodeInternals.h"
#include "xmldom/parse/Load.h"
#include "xmldom/parse/OlderNames.h"
#include "xmldom/parse/StrictParse.h"

#include "automation/Error.h"
#include "automation/Text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace xmldom;
using automation::FromUtf8;
using automation::ToUtf8;

namespace {

// What one path made of an input: refused (with the reason) or the serialized tree.
struct Verdict {
  bool ok = false;
  std::string xml;
  ParseError error;
};

Verdict strictText(std::u16string_view text, StrictOutcome* outcome = nullptr) {
  Ref<Document> d = Document::create();
  Verdict v;
  StrictOutcome r = strictParseText(*d, text, v.error);
  if (outcome)
    *outcome = r;
  v.ok = r == StrictOutcome::Parsed;
  if (v.ok)
    v.xml = ToUtf8(d->xml());
  return v;
}

Verdict viaText(std::u16string_view text, ParserPath path) {
  Ref<Document> d = Document::create();
  Verdict v;
  v.ok = loadText(d.get(), text, path);
  v.error = d->parseError();
  if (v.ok)
    v.xml = ToUtf8(d->xml());
  return v;
}

Verdict strictFile(std::string_view bytes, StrictOutcome* outcome) {
  Ref<Document> d = Document::create();
  Verdict v;
  *outcome = strictParseFile(*d, bytes, v.error);
  v.ok = *outcome == StrictOutcome::Parsed;
  if (v.ok)
    v.xml = ToUtf8(d->xml());
  return v;
}

Verdict viaBytes(std::string_view bytes, ParserPath path) {
  Ref<Document> d = Document::create();
  Verdict v;
  v.ok = loadBytes(d.get(), bytes, path);
  v.error = d->parseError();
  if (v.ok)
    v.xml = ToUtf8(d->xml());
  return v;
}

// Printable form of a test text: ASCII as it is, the rest as \u escapes.
std::string label(std::u16string_view text) {
  std::string out;
  char buf[8];
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}

std::string describe(const Verdict& v) {
  return v.ok ? "accepted: " + v.xml : "refused: " + ToUtf8(v.error.reason);
}

} // namespace

// Every document of the suite, as the bytes of its file and (where it is UTF-8) as text: the
// verdict and the tree must be expat's, but for the known difference of names: a document whose
// names hold a character only the fifth edition allows is accepted by the strict parser and
// refused by expat, whose tables are older. No other difference is allowed.
TEST(StrictParser, AgreesWithExpatOnTheConformanceSuite) {
  std::filesystem::path dir = xmldom_test::suiteDir();
  if (dir.empty())
    GTEST_SKIP() << "the conformance suite (shared/xmlconf, or $KVORN_XMLCONF) is not found";
  int total = 0, accepted = 0, refused = 0, samePlace = 0, names = 0, texts = 0;
  // Both verdicts, and the trees of both where both accept; a difference is allowed only where
  // expat refuses names the strict parser rightly takes.
  auto agree = [&](const Verdict& s, const Verdict& e, const Document* strictTree,
                   const std::string& what) {
    if (s.ok && !e.ok && strictTree && !older::namesHoldOnlyOlderChars(*strictTree)) {
      ++names;
      if (std::getenv("KVORN_SHOW_NAMES"))
        std::printf("names: %s: %s\n", what.c_str(), ToUtf8(e.error.reason).c_str());
      return;
    }
    EXPECT_EQ(s.ok, e.ok) << what << ": strict " << describe(s) << "; expat " << describe(e);
    if (s.ok && e.ok) {
      EXPECT_EQ(s.xml, e.xml) << what;
    }
  };
  std::ifstream in(dir / "tests.tsv");
  for (std::string line; std::getline(in, line);) {
    std::istringstream cols(line);
    std::string id, type, entities, uri;
    std::getline(cols, id, '\t');
    std::getline(cols, type, '\t');
    std::getline(cols, entities, '\t');
    std::getline(cols, uri, '\t');
    std::string bytes = xmldom_test::ReadFile(dir / uri);
    ++total;
    Ref<Document> tree = Document::create();
    Verdict s;
    s.ok = strictParseFile(*tree, bytes, s.error) == StrictOutcome::Parsed;
    if (s.ok)
      s.xml = ToUtf8(tree->xml());
    Verdict e = viaBytes(bytes, ParserPath::Expat);
    agree(s, e, tree.get(), id + " (" + uri + ")");
    if (s.ok)
      ++accepted;
    else
      ++refused;
    if (!s.ok && !e.ok && s.error.line == e.error.line && s.error.linepos == e.error.linepos)
      ++samePlace;
    // The same document given as text (loadXML), where its bytes are UTF-8.
    std::u16string text;
    try {
      text = FromUtf8(bytes);
    } catch (const automation::Error&) {
      continue;
    }
    if (bytes.size() >= 2 && (bytes[0] == '\0' || bytes[1] == '\0'))
      continue;
    ++texts;
    Ref<Document> textTree = Document::create();
    Verdict st;
    st.ok = strictParseText(*textTree, text, st.error) == StrictOutcome::Parsed;
    if (st.ok)
      st.xml = ToUtf8(textTree->xml());
    Verdict et = viaText(text, ParserPath::Expat);
    agree(st, et, textTree.get(), id + " as text");
  }
  std::printf("strict parser on the conformance suite: %d documents, %d accepted and %d refused "
              "(%d of the refusals at expat's line and column as well), %d taken by the strict "
              "parser alone for names of the fifth edition; %d also run as text\n",
              total, accepted, refused, samePlace, names, texts);
  EXPECT_GT(accepted + refused, 0);
}

// Hand-picked documents: the verdict XML requires, and the same verdict and tree on both paths.
TEST(StrictParser, VerdictsAndTreesMatchExpat) {
  struct Case {
    const char16_t* text;
    bool wellFormed;
    bool fifthOnly = false; // names only the fifth edition allows: expat refuses them
  } cases[] = {
      {u"<a/>", true},
      {u"\uFEFF<?xml version='1.0'?><a/>", true},
      {u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone='no' ?>\n<a/>", true},
      {u"<?xml version='1.0' encoding='ISO-8859-1'?><a/>", true}, // text: the name is not read
      {u"<?xml\tversion='1.10'\n?><a/>", true},
      {u"<?xml version='2.0'?><a/>", false},
      {u"<?xml version=''?><a/>", false},
      {u"<?xml encoding='UTF-8'?><a/>", false},
      {u"<?xml version='1.0' encoding='1x'?><a/>", false},
      {u"<?xml version='1.0' standalone='maybe'?><a/>", false},
      {u"<?xml version='1.0'encoding='UTF-8'?><a/>", false},
      {u"<?xml version='1.0' standalone='yes' encoding='UTF-8'?><a/>", false},
      {u"<?xml?><a/>", false},
      {u" <?xml version='1.0'?><a/>", false},
      {u"<a><?xml version='1.0'?></a>", false},
      {u"<a><?XML x?></a>", false},
      {u"<?xml-stylesheet href='s'?><a><?xmlx?><?p?><?q  d a t a ?></a>", true},
      {u"<a><?p\r\nx\ry?></a>", true},
      {u"<a><?pi?x?></a>", false},
      {u"", false},
      {u"   ", false},
      {u"text<a/>", false},
      {u"<a/>text", false},
      {u"<a/><b/>", false},
      {u"<a/><!DOCTYPE a>", false},
      {u"<a/> <!--c--> <?p d?> ", true},
      {u"<a><b></a>", false},
      {u"<a></b>", false},
      {u"<a></a >", true},
      {u"<a></ a>", false},
      {u"<a>", false},
      {u"<a", false},
      {u"<a x='1'y='2'/>", false},
      {u"<a x='1' x='2'/>", false},
      {u"<a x='1' X='2' y:x='3' x:y='4'/>", true},
      {u"<a x = \"1\" y\n=\n'2'/>", true},
      {u"<a x=1/>", false},
      {u"<a x='<'/>", false},
      {u"<a x='\"&lt;&#x9;&#10;&#13; \t\n\r\n\r'/>", true},
      {u"<a x='&foo;'/>", false},
      {u"<a x='&'/>", false},
      {u"<a/ >", false},
      {u"<1a/>", false},
      {u"<:a _b='1' c.d-e='2'/>", true},
      {u"<a-/>", true},
      {u"<a>&lt;&gt;&amp;&apos;&quot;&#65;&#x42;&#x0000043;&#x10000;</a>", true},
      {u"<a>&foo;</a>", false},
      {u"<a>&#0;</a>", false},
      {u"<a>&#xD800;</a>", false},
      {u"<a>&#x110000;</a>", false},
      {u"<a>&#99999999999999999999;</a>", false},
      {u"<a>&#xFFFE;</a>", false},
      {u"<a>&#;</a>", false},
      {u"<a>&#x;</a>", false},
      {u"<a>&#12a;</a>", false},
      {u"<a>& b</a>", false},
      {u"<a>&amp</a>", false},
      {u"<a>x]]>y</a>", false},
      {u"<a>x]]y]>]</a>", true},
      {u"<a>\x01</a>", false},
      {u"<a>\x1F</a>", false},
      {u"<a>\xD800</a>", false},
      {u"<a>\xDC00x</a>", false},
      {u"<a>\xDADA\xDADA</a>", false},      // expat alone would read the two as one character
      {u"\x3C00\xFF00\x2F00\x3E00", false}, // expat alone would swap the bytes
      {u"\xFFFE\x3C00\xFF00\x2F00\x3E00", false},
      {u"\xBBEF\x3CBF\x2F61\x003E", false}, // expat alone would read UTF-8
      {u"<a x='\xD800\x0041'/>", false},
      {u"<a>\U0001F600 \uE000 \uFFFD</a>", true},
      {u"<a>\uFFFE</a>", false},
      {u"<a>\uFFFF</a>", false},
      {u"<a x='\uFFFF'/>", false},
      {u"<a><!--\xD800--></a>", false},
      {u"<a><!-- a - b --></a>", true},
      {u"<a><!-- a -- b --></a>", false},
      {u"<a><!-- x ---></a>", false},
      {u"<a><!----></a>", true},
      {u"<a><!---></a>", false},
      {u"<a><!--\r\n--></a>", true},
      {u"<a><![CDATA[<&]]]]>&lt;<![CDATA[]]></a>", true},
      {u"<a><![CDATA[\r\nx\r]]></a>", true},
      {u"<a><![CDATA[x]></a>", false},
      {u"<![CDATA[x]]><a/>", false},
      {u"<a><!DOCTYPE a></a>", false},
      {u"<a><!ELEMENT a></a>", false},
      {u"<a>x\r\ny\rz\n\r</a>", true},
      {u"<a>\n  <b>x</b>\n  <c> </c>\n  <d>\n  </d>\n</a>", true},
      {u"<a xml:space='preserve'>\n  <b>  </b>\n  <c xml:space='default'> <d/> </c>\n</a>", true},
      {u"<a> <![CDATA[x]]> </a>", true},
      {u"<a> <!--c--> </a>", true},
      {u"<a>&#32;<b/>&#32;</a>", true},
      {u"<a>&#x20;&#x9;</a>", true},
      {u"<\u00C0\u0300/>", true},
      {u"<a\u00B7\u0300/>", true},
      {u"<a\u203F/>", true, true},     // the fifth edition allows it, expat's tables not
      {u"<\u00AA/>", false},           // expat's tables allow it, the fifth edition's rule not
      {u"<a\u00B5/>", false},          // the same inside a name
      {u"<\u0132/>", true, true},      // the fifth edition allows it, expat's tables not
      {u"<a\U00010000/>", true, true}, // past the basic plane expat takes no name character
      {u"<\U000EFFFF/>", true, true},
      {u"<\U000F0000/>", false},
      {u"<?\u0132 x?><a/>", true, true},
      {u"<!DOCTYPE \u0132 [<!ENTITY \u0133 'x'>]><\u0132>&\u0133;</\u0132>", true, true},
      {u"<\u0300/>", false}, // a combining mark cannot begin a name
      {u"<a>\u00AA</a>", true},
      {u"<a x='\u00AA'/>", true},
      {u"<a><\u00AA/></a>", false},
      {u"<a \u00AA='1'/>", false},
  };
  for (const Case& c : cases) {
    std::u16string text = c.text;
    Verdict s = strictText(text);
    Verdict e = viaText(text, ParserPath::Expat);
    std::string label = ::label(text);
    // Expat refuses the names only the fifth edition allows, and differs in nothing else.
    const bool expatTakes = c.wellFormed && !c.fifthOnly;
    EXPECT_EQ(s.ok, c.wellFormed) << label << ": " << describe(s);
    EXPECT_EQ(e.ok, expatTakes) << label << ": expat " << describe(e);
    if (expatTakes || !c.wellFormed) {
      EXPECT_EQ(s.xml, e.xml) << label;
    }
    if (!s.ok) {
      EXPECT_NE(s.error.reason.find(u" at line "), std::u16string::npos) << label;
    }
  }
}

// End tags against their start tags, as text and as UTF-8 bytes: a name that only begins like
// the open one, or goes on past it (in ASCII or beyond), is a mismatch on both paths.
TEST(StrictParser, EndTagsMatchTheirStartTags) {
  struct Case {
    const char16_t* text;
    bool wellFormed;
  } cases[] = {
      {u"<a><b>x</b></a>", true},
      {u"<a.b-c></a.b-c\t\n>", true},
      {u"<x:y></x:y>", true},
      {u"<a\u00B7></a\u00B7>", true},
      {u"<\u00C0b></\u00C0b>", true},
      {u"<ab></a>", false},
      {u"<a></ab>", false},
      {u"<a></a-b>", false},
      {u"<a></a\u00B7>", false},
      {u"<a></a\u0300>", false},
      {u"<\u00C0></\u00C1>", false},
      {u"<\u00C3\u00B7></\u00F7>", false}, // the bytes of U+00F7 are the units of the name
      {u"<a></a/>", false},
      {u"<a></a", false},
      {u"<a></", false},
      {u"<abc></ab", false},
  };
  for (const Case& c : cases) {
    std::u16string text = c.text;
    std::string label = ::label(text);
    Verdict s = strictText(text);
    Verdict e = viaText(text, ParserPath::Expat);
    EXPECT_EQ(s.ok, c.wellFormed) << label << ": " << describe(s);
    EXPECT_EQ(e.ok, c.wellFormed) << label << ": expat " << describe(e);
    EXPECT_EQ(s.xml, e.xml) << label;
    std::string bytes = ToUtf8(text);
    StrictOutcome outcome;
    Verdict sb = strictFile(bytes, &outcome);
    Verdict eb = viaBytes(bytes, ParserPath::Expat);
    EXPECT_EQ(sb.ok, c.wellFormed) << label << " (UTF-8): " << describe(sb);
    EXPECT_EQ(eb.ok, c.wellFormed) << label << " (UTF-8): expat " << describe(eb);
    EXPECT_EQ(sb.xml, eb.xml) << label << " (UTF-8)";
    if (!c.wellFormed) { // refused for the same fault
      EXPECT_EQ(s.error.errorCode, e.error.errorCode) << label << ": " << describe(s);
      EXPECT_EQ(sb.error.errorCode, eb.error.errorCode) << label << " (UTF-8): " << describe(sb);
    }
  }
}

// A start tag is first compared to the name that stood in the same place before: a name that
// only begins like that one, goes on past it (in ASCII or beyond), or is as long as the units
// kept for the comparison or longer, is still read as itself, as text and as UTF-8 bytes.
TEST(StrictParser, StartTagsAreReadWhateverStoodThereBefore) {
  const char16_t* cases[] = {
      u"<r><ab/><abc/><ab/><a/><ab/><ab-/><ab/><ab.c/><ab/></r>",
      u"<r><ab/><ab\u00B7/><ab/><ab\u0300/><ab/><\u00C0/><\u00C0/><\u00C0\u00B7/><\u00C0/></r>",
      u"<r><abcdefg/><abcdefgh/><abcdefgh/><abcdefghi/><abcdefgh/><abcdefgx/><abcdefgh/></r>",
      u"<r><abcdefghijklmno/><abcdefghijklmnop/><abcdefghijklmnop/><abcdefghijklmnopq/>"
      u"<abcdefghijklmnop/><abcdefghijklmnoq/></r>",
      u"<r><l><i/><j/></l><l><i/><j/></l><l><ix/><j/></l><l><i/><jj/></l><l><i/><j/></l></r>",
      u"<r><a x='1'/><a\tx='2'/><a\n/><a>t</a><a\r\n>u</a><b/><a/></r>",
      u"<r><ab/><ab/><ab",
      u"<r><ab/><ab/><a",
      u"<r><ab/><ab/><ab\u00B7",
      u"<r><ab/><ab/><ab\u0300/></r>",
      u"<r><ab/><ab/><ab\u2041/></r>",
  };
  for (const char16_t* c : cases) {
    std::u16string text = c;
    std::string label = ::label(text);
    Verdict s = strictText(text);
    Verdict e = viaText(text, ParserPath::Expat);
    EXPECT_EQ(s.ok, e.ok) << label << ": " << describe(s) << " / expat " << describe(e);
    EXPECT_EQ(s.xml, e.xml) << label;
    EXPECT_EQ(s.error.errorCode, e.error.errorCode) << label << ": " << describe(s);
    std::string bytes = ToUtf8(text);
    StrictOutcome outcome;
    Verdict sb = strictFile(bytes, &outcome);
    Verdict eb = viaBytes(bytes, ParserPath::Expat);
    EXPECT_EQ(sb.ok, eb.ok) << label << " (UTF-8): " << describe(sb) << " / expat " << describe(eb);
    EXPECT_EQ(sb.xml, eb.xml) << label << " (UTF-8)";
    EXPECT_EQ(sb.error.errorCode, eb.error.errorCode) << label << " (UTF-8): " << describe(sb);
  }
}

// What the parser remembers of names from one parse serves the next one only in a document of
// the same name table, read in units of the same width: documents loaded in turn, documents
// made and freed in turn (a new one may take over the state of one gone), and one document
// loaded again, with other names in the same places each time and from text and UTF-8 bytes in
// turn, get trees whose every element and attribute carries the interned name of its own
// document and whose text is the one loaded. (The bytes of "ab" are those of the one UTF-16
// unit U+6261.)
TEST(StrictParser, NamesRememberedFromOneParseServeOnlyTheirOwnDocument) {
  const std::u16string texts[] = {
      u"<m><h><d>1</d></h><l><i>2</i><n a=\"x\">3</n></l><l><i>4</i><n a=\"y\">5</n></l></m>",
      u"<m><h><dd>1</dd></h><l><i>2</i><nx b=\"x\">3</nx></l><l><j>4</j><n>5</n></l></m>",
      u"<q><h><d>1</d></h><k><i>2</i><n a=\"x\">3</n></k><k><i>4</i><n a=\"z\">5</n></k></q>",
      u"<m><h><d/></h><l><i/><n a=\"x\" b=\"w\"/></l><l><i/><n/></l></m>",
      u"<m><ab/><abcdefghijklmnop>1</abcdefghijklmnop><abcdefghijklmnop/></m>",
      u"<m><\u6261\u6463/><abcdefghijklmnop>1</abcdefghijklmnop><abcdefghijklmnop/></m>",
  };
  // Every element and attribute of d carries d's own name of its text.
  auto ownNames = [](Document* d, const std::string& label) {
    std::vector<Node*> todo{d->rawFirstChild()};
    while (!todo.empty()) {
      Node* n = todo.back();
      todo.pop_back();
      if (!n)
        continue;
      todo.push_back(n->rawNextSibling());
      if (n->nodeType() != NodeType::Element)
        continue;
      todo.push_back(n->rawFirstChild());
      EXPECT_EQ(NodeInternals::findName(d, n->rawName()->qname), n->rawName())
          << label << ": element " << ToUtf8(n->rawName()->qname);
      for (Node* a = NodeInternals::firstAttr(n); a; a = a->rawNextSibling())
        EXPECT_EQ(NodeInternals::findName(d, a->rawName()->qname), a->rawName())
            << label << ": attribute " << ToUtf8(a->rawName()->qname);
    }
  };
  auto check = [&](Document* d, size_t i, bool bytes, const char* how) {
    std::string label = std::string(how) + (bytes ? " bytes " : " text ") + std::to_string(i);
    ASSERT_TRUE(bytes ? loadBytes(d, ToUtf8(texts[i]), ParserPath::Auto)
                      : loadText(d, texts[i], ParserPath::Auto))
        << label;
    EXPECT_EQ(ToUtf8(d->xml()), ToUtf8(texts[i])) << label;
    ownNames(d, label);
  };
  const size_t n = std::size(texts);
  for (size_t round = 0; round < 4; ++round) {
    const bool odd = round % 2 != 0;
    Ref<Document> a = Document::create();
    Ref<Document> b = Document::create();
    for (size_t i = 0; i < n; ++i) {
      check(a.get(), i, odd, "in turn, first");
      check(b.get(), (i + 1 + round) % n, !odd, "in turn, second");
    }
    Ref<Document> same = Document::create();
    for (size_t i = 0; i < n; ++i)
      check(same.get(), i, (i + round / 2) % 2 == 0, "again");
    for (size_t i = 0; i < n; ++i) {
      Ref<Document> fresh = Document::create();
      check(fresh.get(), i, (i + round / 2) % 2 == 0, "new");
    }
  }
}

// A UTF-8 file's text and attribute values are widened straight into their nodes: every mix of
// one- to four-byte characters, at lengths that go inline, into a pooled block and onto the
// heap (and around the word sizes short values are widened in), gives the tree of the same
// document read as text, and expat's.
TEST(StrictParser, Utf8ValuesGiveTheTreeOfTheirText) {
  const std::u16string pieces[] = {u"a",
                                   u"\u00E9",
                                   u"\u20AC",
                                   u"\U0001F600",
                                   u"x\u00E9y\U0001F600z\u20AC ",
                                   u"abcdefghij\u00E9",
                                   u"\u00E9abcdefgh",
                                   u"abc\u00E9"};
  const size_t repeats[] = {1, 3, 4, 5, 7, 8, 9, 12, 16, 17, 40, 700};
  for (const std::u16string& piece : pieces) {
    for (size_t n : repeats) {
      std::u16string value;
      for (size_t i = 0; i < n; ++i)
        value += piece;
      std::u16string text = u"<r a='";
      text += value;
      text += u"' b='&lt;";
      text += value;
      text += u"'><t>";
      text += value;
      text += u"</t><t>\r\n";
      text += value;
      text += u"</t><t xml:space='preserve'> <e/> </t> \n<t> ";
      text += value;
      text += u" </t></r>";
      std::string label = ::label(piece) + " x" + std::to_string(n);
      Verdict t = strictText(text);
      ASSERT_TRUE(t.ok) << label << ": " << describe(t);
      std::string bytes = ToUtf8(text);
      StrictOutcome outcome;
      Verdict sb = strictFile(bytes, &outcome);
      Verdict eb = viaBytes(bytes, ParserPath::Expat);
      EXPECT_TRUE(sb.ok) << label << ": " << describe(sb);
      EXPECT_EQ(sb.xml, t.xml) << label;
      EXPECT_EQ(sb.xml, eb.xml) << label;
      EXPECT_NE(sb.xml.find(ToUtf8(value)), std::string::npos) << label;
    }
  }
}

// What the tree holds after the rules of XML and of this layer: line ends, attribute values,
// references and the white-space rule.
TEST(StrictParser, BuildsTheTreeXmlDescribes) {
  struct Case {
    const char16_t* text;
    const char* xml;
  } cases[] = {
      {u"<a>x\r\ny\rz</a>", "<a>x\ny\nz</a>"},
      {u"<a x='1\r\n2\t3\n4\r5'/>", "<a x=\"1 2 3 4 5\"/>"},
      {u"<a x='&#9;&#10;&#13;&lt;&amp;'/>", "<a x=\"&#9;&#10;&#13;&lt;&amp;\"/>"},
      {u"<a>&lt;&#x41;&#66;&#13;</a>", "<a>&lt;AB&#13;</a>"},
      {u"<a>\n  <b> </b>\n  <c/>\n</a>", "<a><b> </b><c/></a>"},
      {u"<a xml:space='preserve'>\n  <b/>\n</a>", "<a xml:space=\"preserve\">\n  <b/>\n</a>"},
      {u"<?xml version='1.0' encoding='utf-8' ?><a/>",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>"},
      {u"<a><?p   x ?><!--\r\n--><![CDATA[\r]]></a>", "<a><?p x ?><!--\n--><![CDATA[\n]]></a>"},
  };
  for (const Case& c : cases) {
    Verdict s = viaText(c.text, ParserPath::Auto);
    EXPECT_TRUE(s.ok) << label(c.text) << ": " << describe(s);
    EXPECT_EQ(s.xml, c.xml) << label(c.text);
  }
}

// A parsed tree is linked as one built by hand: live lists held before the load see what it
// added, sibling links run both ways, and later edits keep lists and links in step. Both parsers,
// from text and from UTF-8 bytes.
TEST(StrictParser, ParsedTreesKeepListsAndLinksInStep) {
  const std::u16string text = u"<?p x?><r>a\u00E9<b/><c>t</c>\n<d/></r>";
  const std::u16string again = u"<s/>";
  for (ParserPath path : {ParserPath::Auto, ParserPath::Expat}) {
    for (bool bytes : {false, true}) {
      SCOPED_TRACE(std::string(path == ParserPath::Auto ? "auto" : "expat") +
                   (bytes ? " bytes" : " text"));
      auto load = [&](Document* d, const std::u16string& t) {
        return bytes ? loadBytes(d, ToUtf8(t), path) : loadText(d, t, path);
      };
      Ref<Document> d = Document::create();
      Ref<NodeList> top = d->childNodes();
      ASSERT_EQ(top->length(), 0);
      ASSERT_TRUE(load(d.get(), text));
      EXPECT_EQ(debugLiveNodes(*d), 7u); // p, r, a\u00E9, b, c, t, d
      ASSERT_EQ(top->length(), 2);
      Ref<Node> r = top->item(1);
      ASSERT_EQ(r->nodeName(), u"r");
      Ref<NodeList> kids = r->childNodes();
      const char16_t* names[] = {u"#text", u"b", u"c", u"d"};
      ASSERT_EQ(kids->length(), 4);
      for (int32_t i = 0; i < 4; ++i) {
        Ref<Node> k = kids->item(i);
        EXPECT_EQ(k->nodeName(), names[i]);
        EXPECT_EQ(k->parentNode(), r);
        EXPECT_EQ(k->previousSibling(), i ? kids->item(i - 1) : nullptr);
        EXPECT_EQ(k->nextSibling(), i < 3 ? kids->item(i + 1) : nullptr);
      }
      EXPECT_EQ(r->firstChild()->nodeValue(), u"a\u00E9");
      EXPECT_EQ(r->lastChild(), kids->item(3));
      Ref<Node> b = r->removeChild(kids->item(1));
      ASSERT_EQ(kids->length(), 3);
      EXPECT_EQ(kids->item(1)->nodeName(), u"c");
      r->appendChild(b);
      EXPECT_EQ(kids->item(3), b);
      EXPECT_EQ(r->lastChild(), b);
      EXPECT_EQ(b->previousSibling()->nodeName(), u"d");
      ASSERT_TRUE(load(d.get(), again));
      ASSERT_EQ(top->length(), 1);
      EXPECT_EQ(top->item(0)->nodeName(), u"s");
      EXPECT_EQ(d->xml(), u"<s/>");
    }
  }
}

// Parses on one thread one after another: each starts afresh, whatever the one before left
// (a refusal inside a tag or a value, names of a document still alive or already gone), and
// takes its names from its own document.
TEST(StrictParser, EachParseStartsAfresh) {
  const char16_t* texts[] = {
      u"<rec><id>1</id><name a='x&amp;y'>n&lt;1</name></rec>",
      u"<rec><id>2</id><name a='x",             // refused inside an attribute value
      u"<rec><id>3</id><name>n &#65;",          // refused inside character data
      u"<rec><id>4</id><name>n</name></rec>",   // the same names again
      u"<other><id a='1' b='2'>4</id></other>", // partly other names
      u"<rec><id>5</id><name>n</name></id>",    // refused at a mismatched end tag
      u"<rec><id>6</id><name>n</name></rec>",
  };
  Ref<Document> kept = Document::create();
  ParseError error;
  ASSERT_EQ(strictParseText(*kept, texts[0], error), StrictOutcome::Parsed);
  std::vector<Ref<Document>> docs;
  std::vector<Verdict> verdicts;
  for (const char16_t* text : texts) {
    Ref<Document> d = Document::create();
    Verdict v;
    v.ok = strictParseText(*d, text, v.error) == StrictOutcome::Parsed;
    docs.push_back(d);
    verdicts.push_back(v);
    if (docs.size() == 3)
      kept = nullptr; // the names of the first document are gone from here on
  }
  for (size_t i = 0; i < std::size(texts); ++i) {
    Verdict& v = verdicts[i];
    if (v.ok)
      v.xml = ToUtf8(docs[i]->xml());
    Verdict e = viaText(texts[i], ParserPath::Expat);
    EXPECT_EQ(v.ok, e.ok) << label(texts[i]) << ": " << describe(v) << " / " << describe(e);
    EXPECT_EQ(v.xml, e.xml) << label(texts[i]);
    // A refusal reads as it does on a thread that parsed nothing before.
    Verdict fresh;
    std::thread([&] { fresh = strictText(texts[i]); }).join();
    EXPECT_EQ(v.ok, fresh.ok) << label(texts[i]);
    EXPECT_EQ(v.error.errorCode, fresh.error.errorCode) << label(texts[i]);
    EXPECT_EQ(v.error.line, fresh.error.line) << label(texts[i]);
    EXPECT_EQ(v.error.linepos, fresh.error.linepos) << label(texts[i]);
    EXPECT_EQ(v.error.filepos, fresh.error.filepos) << label(texts[i]);
    EXPECT_EQ(v.error.reason, fresh.error.reason) << label(texts[i]);
  }
}

// Refusals name what failed, at the line and column expat gives for the same fault.
TEST(StrictParser, RefusalsSayWhatAndWhere) {
  struct Case {
    const char16_t* text;
    int32_t line, column;
    const char16_t* says;
  } cases[] = {
      {u"<a>\n  <b></c></a>", 2, 8, u"does not match the start tag 'b'"},
      {u"<a>\r\n<b x='1' x='2'/></a>", 2, 10, u"appears twice"},
      {u"<a>&foo;</a>", 1, 4, u"'foo' is not defined"},
      {u"<a/>abc", 1, 5, u"may follow the document element"},
      {u"<a>x]]>y</a>", 1, 7, u"']]>'"},
      {u"<a><!-- a -- b --></a>", 1, 13, u"'--'"},
      {u"<a>\x01</a>", 1, 4, u"U+0001"},
      {u"<a>\U0001F600\U0001F600\x02</a>", 1, 6, u"U+0002"},
      {u"<a x='1'y='2'/>", 1, 9, u"white space"},
      {u"<?xml version='1.0' standalone='maybe'?><a/>", 1, 33, u"yes or no"},
      {u"<a><?xml version='1.0'?></a>", 1, 4, u"very start"},
      {u"<a>&#0;</a>", 1, 4, u"character reference"},
      {u"<a/><b/>", 1, 5, u"may follow the document element"},
      {u"\uFEFF<a>&foo;</a>", 1, 5, u"'foo' is not defined"},
      {u"\uFEFF<a>\n&foo;</a>", 2, 1, u"'foo' is not defined"},
  };
  for (const Case& c : cases) {
    Verdict s = viaText(c.text, ParserPath::Auto);
    Verdict e = viaText(c.text, ParserPath::Expat);
    std::string label = ::label(c.text);
    ASSERT_FALSE(s.ok) << label;
    EXPECT_EQ(s.error.line, c.line) << label;
    EXPECT_EQ(s.error.linepos, c.column) << label;
    EXPECT_EQ(e.error.line, c.line) << label << " (expat)";
    EXPECT_EQ(e.error.linepos, c.column) << label << " (expat)";
    EXPECT_NE(s.error.reason.find(c.says), std::u16string::npos)
        << label << ": " << ToUtf8(s.error.reason);
  }
}

// Files: UTF-8 with or without a byte order mark, UTF-16 either way round with or without a
// mark, and single-byte encodings a declaration names are all read by the strict parser; its
// result is the one expat gives.
TEST(StrictParser, ReadsFilesInTheirEncodings) {
  auto utf16 = [](std::u16string_view s, bool little) {
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t c : s) {
      char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
      out += little ? lo : hi;
      out += little ? hi : lo;
    }
    return out;
  };
  const std::u16string doc = u"<?xml version='1.0' encoding='UTF-16'?><a x='\u00E9'>\U0001F600</a>";
  struct Case {
    std::string bytes;
    const char* xml; // UTF-8 of the serialization, or null for a refusal
  } cases[] = {
      {"<a>\xC3\xA9\xF0\x9F\x98\x80</a>", "<a>\xC3\xA9\xF0\x9F\x98\x80</a>"},
      {"\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?><a/>",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>"},
      {utf16(doc, true),
       "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a x=\"\xC3\xA9\">\xF0\x9F\x98\x80</a>"},
      {utf16(doc, false),
       "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a x=\"\xC3\xA9\">\xF0\x9F\x98\x80</a>"},
      {"<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xC3\xA9</a>"},
      {"\xEF\xBB\xBF<?xml version='1.0' encoding='ISO-8859-1'?><a/>", nullptr},
      {"<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>", "<!DOCTYPE a [<!ENTITY e 'x'>]><a>x</a>"},
      {std::string("<\0a\0/\0>\0", 8), "<a/>"},
      {"<a>\xC3</a>", nullptr},             // a cut sequence
      {"<a>\xC0\xAF</a>", nullptr},         // an overlong form
      {"<a>\xED\xA0\x80</a>", nullptr},     // a surrogate in UTF-8
      {"<a>\xF4\x90\x80\x80</a>", nullptr}, // past U+10FFFF
      {"<a>\xEF\xBF\xBE</a>", nullptr},     // U+FFFE
      {"<a>\xFF</a>", nullptr},
      {std::string("\xFF\xFE<\0a\0>\0\xDA\xDA\xDA\xDA<\0/\0a\0>\0", 18), nullptr},
      {std::string("<\0a\0>\0\xDA\xDA\xDA\xDA<\0/\0a\0>\0", 16), nullptr},
      {std::string("\0<\0a\0/\0>", 8), "<a/>"},
      {"<?xml version='1.0' encoding='US-ASCII'?><a>\xE9</a>", nullptr},
      {"<?xml version='1.0' encoding='windows-1252'?><a>\x80</a>",
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\xE2\x82\xAC</a>"},
      {"<?xml version='1.0' encoding='UTF-16'?><a/>", nullptr},
      {"<?xml version='1.0' encoding='x-unknown'?><a/>", nullptr},
      {"<?xml version='1.0' encoding='ISO-8859-1'?><!DOCTYPE a [<!ENTITY e '\xE9'>]><a>&e;</a>",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><!DOCTYPE a [<!ENTITY e '\xC3\xA9'>]>"
       "<a>\xC3\xA9</a>"},
  };
  for (const Case& c : cases) {
    Verdict a = viaBytes(c.bytes, ParserPath::Auto);
    Verdict e = viaBytes(c.bytes, ParserPath::Expat);
    EXPECT_EQ(a.ok, c.xml != nullptr) << c.bytes << ": " << describe(a);
    EXPECT_EQ(e.ok, a.ok) << c.bytes << ": expat " << describe(e);
    if (c.xml) {
      EXPECT_EQ(a.xml, c.xml);
      EXPECT_EQ(e.xml, c.xml);
    }
  }
}

TEST(StrictParser, MillionLevelsWithoutRecursion) {
  constexpr size_t kDepth = 1'000'000;
  std::u16string text = xmldom_test::nestedText(kDepth);
  Ref<Document> d = Document::create();
  ASSERT_TRUE(loadText(d.get(), text, ParserPath::Auto)) << ToUtf8(d->parseError().reason);
  EXPECT_EQ(d->text(), u"x");
  text.pop_back(); // the last end tag loses its '>'
  EXPECT_FALSE(loadText(d.get(), text, ParserPath::Auto));
  EXPECT_FALSE(d->hasChildNodes());
}

TEST(StrictParser, ManyAttributesStayLinear) {
  std::u16string text = u"<a";
  for (int i = 0; i < 20000; ++i)
    text += u" a" + FromUtf8(std::to_string(i)) + u"='v'";
  Verdict ok = viaText(text + u"/>", ParserPath::Auto);
  EXPECT_TRUE(ok.ok) << describe(ok);
  Verdict twice = viaText(text + u" a19999='w'/>", ParserPath::Auto);
  EXPECT_FALSE(twice.ok);
  EXPECT_NE(twice.error.reason.find(u"'a19999' appears twice"), std::u16string::npos);
}

// The writers read a declaration as a load does: what they accept loads back.
TEST(StrictParser, WritersTakeTheDeclarationsALoadTakes) {
  struct Case {
    const char16_t* data;
    bool ok;
  } cases[] = {
      {u"version=\"1.0\"", true},
      {u"version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"", true},
      {u"version=\"2.0\"", false},
      {u"version=\"1.0\" standalone=\"maybe\"", false},
      {u"encoding=\"UTF-8\"", false},
  };
  for (const Case& c : cases) {
    Ref<Document> d = Document::create();
    bool created = true;
    try {
      d->appendChild(d->createProcessingInstruction(u"xml", c.data));
    } catch (const automation::Error& e) {
      created = false;
      EXPECT_NE(e.Description().find(u"Invalid XML declaration"), std::u16string::npos);
    }
    EXPECT_EQ(created, c.ok) << label(c.data);
    if (created) {
      d->appendChild(d->createElement(u"r"));
      Ref<Document> again = Document::create();
      EXPECT_TRUE(again->loadXML(d->xml())) << label(d->xml());
    }
  }
}
