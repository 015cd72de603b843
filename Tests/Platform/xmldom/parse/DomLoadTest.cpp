// Loading text and files, parse errors, the white-space rule and the serializer's escaping.
#include "xmldom/Dom.h"
#include "xmldom/DomChecks.h"
#include "xmldom/DomErrors.h"
#include "xmldom/NodeInternals.h"
#include "xmldom/parse/Load.h"

#include "automation/Text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace xmldom;
using automation::FromUtf8;
using automation::ToUtf8;

namespace {

// Loads the text into a fresh document and gives back its serialization as UTF-8. A refused text
// yields "parse failed: " and the parser's reason instead, so a comparison with the expected
// output fails and prints why the load did not work.
std::string roundTrip(std::u16string_view text) {
  Ref<Document> d = Document::create();
  if (!d->loadXML(text))
    return "parse failed: " + ToUtf8(d->parseError().reason);
  return ToUtf8(d->xml());
}

// Holds the given bytes in a file for as long as the object lives; the destructor removes the
// file, so the object must outlive each load that uses its path.
class TempFile {
public:
  explicit TempFile(const std::string& bytes) {
    // One counter serves all objects of the process, and the process id keeps test processes
    // running side by side apart: process 77 names its first two files xmldom_load_77_0.xml and
    // xmldom_load_77_1.xml.
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() / ("xmldom_load_" + std::to_string(::getpid()) +
                                                      "_" + std::to_string(counter++) + ".xml");
    // The stream is a temporary that ends with this statement, which flushes and closes the file,
    // so the bytes are on disk before a test loads them. Binary mode keeps line ends and byte
    // order marks as given.
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~TempFile() { std::filesystem::remove(path_); }
  std::u16string path() const { return FromUtf8(path_.string()); }

private:
  std::filesystem::path path_;
};

} // namespace

// Each case compares the whole output, so it also pins what a load does not keep: the quote style
// of attributes, the line break after the declaration, the spaces between a processing
// instruction's target and its data, and an entity reference, which comes back as its text. The
// document type comes back as it was spelled.
TEST(DomLoad, SerializationKeepsStructure) {
  struct Case {
    const char16_t* in;
    const char* out;
  } cases[] = {
      {u"<KvornMSG></KvornMSG>", "<KvornMSG/>"},
      {u"<a><Line/><Line x='1'/></a>", "<a><Line/><Line x=\"1\"/></a>"},
      {u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!--c--><a/>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!--c--><a/>"},
      {u"<?xml version='1.0' standalone='yes'?><a/>",
       "<?xml version=\"1.0\" standalone=\"yes\"?><a/>"},
      {u"<a><?pi  data ?><?empty?></a>", "<a><?pi data ?><?empty?></a>"},
      {u"<p:a xmlns:p=\"urn:x\"><p:b/></p:a>", "<p:a xmlns:p=\"urn:x\"><p:b/></p:a>"},
      {u"<a>x<![CDATA[<&>]]>y</a>", "<a>x<![CDATA[<&>]]>y</a>"},
      {u"<!DOCTYPE a [<!ENTITY e \"ent\">]><a>&e;</a>",
       "<!DOCTYPE a [<!ENTITY e \"ent\">]><a>ent</a>"},
      {u"<!DOCTYPE a SYSTEM \"none.dtd\"><a/>", "<!DOCTYPE a SYSTEM \"none.dtd\"><a/>"},
      {u"<a>&#x1F600;&lt;</a>", "<a>\xF0\x9F\x98\x80&lt;</a>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(roundTrip(c.in), c.out) << ToUtf8(c.in);
}

TEST(DomLoad, LargeDocumentsSerializeAsSmallOnes) {
  // A document of many nodes is measured before it is written; what it writes is what the
  // same content writes in a small document, for the whole document and for a part of it.
  const char16_t* fragments[] = {
      u"<a k=\"x&amp;&lt;&quot;&#9;&#10;&#13;\">t&amp;&lt;&gt;&#13;</a>",
      u"<b>plain</b><e/>",
      u"x<![CDATA[<&>]]>y",
      u"<!--m--><?p d?>",
      u"<c>&#x1F600;&lt;<d z='1'/></c>",
  };
  // Enough copies to pass the node count asserted below even for the leanest fragments. The
  // comment with its processing instruction adds two nodes a copy, 3000 in all. In the CDATA
  // fragment the closing y of one copy and the opening x of the next are adjacent text.
  constexpr int kCopies = 1500;
  for (const char16_t* fragment : fragments) {
    const std::u16string one = std::u16string(u"<r>") + fragment + u"</r>";
    std::u16string many = u"<!DOCTYPE r SYSTEM \"none.dtd\"><r>";
    for (int i = 0; i < kCopies; ++i)
      many += fragment;
    many += u"</r>";
    Ref<Document> small = Document::create();
    Ref<Document> large = Document::create();
    ASSERT_TRUE(small->loadXML(one));
    ASSERT_TRUE(large->loadXML(many));
    // Guards the premise of the test: without a large tree it would only compare one small
    // document with another.
    ASSERT_GT(debugLiveNodes(*large), size_t{2000});
    const std::u16string smallText = small->xml();
    // The start tag takes 3 characters and the end tag 4, hence 7 in all. For the second fragment
    // the text has 23 characters, and the 16 from offset 3 are the fragment itself. This needs a
    // small document without declaration or document type, so that its text starts at the root.
    const std::u16string inner = smallText.substr(3, smallText.size() - 7); // without <r>, </r>
    std::u16string want = u"<!DOCTYPE r SYSTEM \"none.dtd\"><r>";
    for (int i = 0; i < kCopies; ++i)
      want += inner;
    want += u"</r>";
    EXPECT_EQ(ToUtf8(large->xml()), ToUtf8(want)) << ToUtf8(fragment);
    // Serializing a single node under the root must agree as well, not only the document as a
    // whole.
    EXPECT_EQ(ToUtf8(large->documentElement()->firstChild()->xml()),
              ToUtf8(small->documentElement()->firstChild()->xml()))
        << ToUtf8(fragment);
  }
}

// Length n gives n + 1 positions with four characters each, so the loops make 4 * (2 + 3 + ... +
// 25) = 1296 texts. With an element around each text, the large document holds about 2600 nodes,
// which the assertion at the end relies on.
TEST(DomLoad, TextOfEveryLengthIsEscapedWhereverTheCharacterStands) {
  // Each character that text escaping changes, at every position of texts of 1 to 24
  // characters, serialized alone (a small document) and all together (a large one).
  const std::pair<char16_t, std::u16string_view> specials[] = {
      {u'&', u"&amp;"}, {u'<', u"&lt;"}, {u'>', u"&gt;"}, {u'\r', u"&#13;"}};
  Ref<Document> large = Document::create();
  Ref<Element> root = large->createElement(u"r");
  large->appendChild(root);
  std::u16string want = u"<r>";
  for (size_t length = 1; length <= 24; ++length) {
    for (size_t at = 0; at <= length; ++at) { // at == length: no special character at all
      for (const auto& [c, escaped] : specials) {
        std::u16string text(length, u'a');
        std::u16string expected = text;
        if (at < length) {
          text[at] = c;
          // The text holds a single special character, so the same index is valid in both strings.
          // With length 3, position 1 and an ampersand, a&a is expected as a&amp;a.
          expected.replace(at, 1, escaped);
        }
        Ref<Document> small = Document::create();
        Ref<Element> e = small->createElement(u"e");
        small->appendChild(e);
        e->text(text);
        std::u16string one = u"<e>";
        one += expected;
        one += u"</e>";
        EXPECT_EQ(ToUtf8(small->xml()), ToUtf8(one)) << length << " " << at;
        Ref<Element> copy = large->createElement(u"e");
        copy->text(text);
        root->appendChild(copy);
        want += one;
      }
    }
  }
  want += u"</r>";
  ASSERT_GT(debugLiveNodes(*large), size_t{2000});
  EXPECT_EQ(ToUtf8(large->xml()), ToUtf8(want));
}

// The serializer writes what the tree holds, so a text the load dropped shows up as blanks missing
// from the output. In the last case only the blanks inside b go; the one after it belongs to a,
// where "preserve" is still in force.
TEST(DomLoad, WhiteSpaceRule) {
  struct Case {
    const char16_t* in;
    const char* out;
  } cases[] = {
      // Layout between markup goes.
      {u"<a>\n  <b>1</b>\n  <c/>\n</a>", "<a><b>1</b><c/></a>"},
      {u"<a>  <!--x-->  </a>", "<a><!--x--></a>"},
      {u"<a> <?p?> </a>", "<a><?p?></a>"},
      // Blanks that are the whole content stay.
      {u"<a><b>   </b></a>", "<a><b>   </b></a>"},
      {u"<a>\t</a>", "<a>\t</a>"},
      // Non-blank text in mixed content stays with its blanks.
      {u"<a> x <b/> y </a>", "<a> x <b/> y </a>"},
      // Blanks beside CDATA are content.
      {u"<a> <![CDATA[c]]> </a>", "<a> <![CDATA[c]]> </a>"},
      // xml:space="preserve" keeps everything below it, "default" ends it.
      {u"<a xml:space=\"preserve\"> <b> <c/> </b> </a>",
       "<a xml:space=\"preserve\"> <b> <c/> </b> </a>"},
      {u"<a xml:space=\"preserve\"><b xml:space=\"default\"> <c/> </b> </a>",
       "<a xml:space=\"preserve\"><b xml:space=\"default\"><c/></b> </a>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(roundTrip(c.in), c.out) << ToUtf8(c.in);
}

// Each value travels as an attribute, as text and as a CDATA section, since each place endangers
// different characters. A parser turns a literal tab or line feed in an attribute into a space and
// a literal carriage return into a line feed, and a CDATA section cannot contain its own end mark.
TEST(DomLoad, EscapingRoundTripsValues) {
  const std::u16string values[] = {
      u"a & b < c > d",   u"quote \" apos '", u"tab\there",  u"line\nfeed",
      u"carriage\rret",   u"crlf\r\n",        u"]]> inside", u"  lead and trail  ",
      u"\U0001F600 pair", u"&amp; literal",   u"\r",         u"",
  };
  for (const std::u16string& v : values) {
    Ref<Document> d = Document::create();
    Ref<Element> r = d->createElement(u"r");
    d->appendChild(r);
    r->setAttribute(u"v", v);
    // The text and the CDATA section each get an element of their own. Blank values such as a lone
    // carriage return are then the whole content of their element, which the white-space rule
    // keeps.
    Ref<Element> t = d->createElement(u"t");
    r->appendChild(t);
    t->text(v);
    Ref<Element> c = d->createElement(u"c");
    r->appendChild(c);
    c->appendChild(d->createCDATASection(v));
    std::u16string xml = d->xml();
    Ref<Document> back = Document::create();
    ASSERT_TRUE(back->loadXML(xml)) << ToUtf8(xml) << ": " << ToUtf8(back->parseError().reason);
    Ref<Element> br = back->documentElement();
    EXPECT_EQ(br->getAttribute(u"v"), v) << ToUtf8(xml);
    EXPECT_EQ(br->childNodes()->item(0)->text(), v) << ToUtf8(xml);
    // Reads the text of the element rather than of its first child, so the check holds even when
    // the value comes back spread over several nodes.
    EXPECT_EQ(br->childNodes()->item(1)->text(), v) << ToUtf8(xml);
    // Stable from the second pass on (an empty text child is not written back).
    Ref<Document> again = Document::create();
    ASSERT_TRUE(again->loadXML(back->xml()));
    EXPECT_EQ(again->xml(), back->xml());
  }
}

TEST(DomLoad, ParseErrorsLeaveEmptyDocumentWithPosition) {
  struct Case {
    const char16_t* in;
    int32_t line;
    int32_t column;
  } cases[] = {
      {u"<a><b></a>", 1, 9}, // the name in the end tag
      {u"<a>\n<b>\n</c></a>", 3, 3}, {u"", 1, 1},
      {u"<a/><b/>", 1, 5},           {u"<a x='1' x='2'/>", 1, 10},
      {u"<a>&undefined;</a>", 1, 4}, {u"<?xml version=\"1.0\"?><?xml version=\"1.0\"?><a/>", 1, 22},
  };
  for (const auto& c : cases) {
    Ref<Document> d = Document::create();
    // The document starts out filled, so finding it empty afterwards shows that a failed load
    // discards the former tree.
    ASSERT_TRUE(d->loadXML(u"<old/>"));
    EXPECT_FALSE(d->loadXML(c.in)) << ToUtf8(c.in);
    EXPECT_FALSE(d->hasChildNodes());
    EXPECT_EQ(d->xml(), u"");
    const ParseError& e = d->parseError();
    EXPECT_NE(e.errorCode, 0);
    EXPECT_EQ(e.line, c.line) << ToUtf8(c.in);
    EXPECT_EQ(e.linepos, c.column) << ToUtf8(c.in);
    EXPECT_NE(e.reason.find(u"line " + decimal(c.line)), std::u16string::npos) << ToUtf8(e.reason);
    // A later good load clears the error.
    EXPECT_TRUE(d->loadXML(u"<ok/>"));
    EXPECT_EQ(d->parseError().errorCode, 0);
  }
}

// The second character of the text, U+4E2D, does not exist in ISO-8859-1, so it can only survive
// if the declared encoding is not applied to text that is already UTF-16.
TEST(DomLoad, TextIsTakenAsUtf16WhateverItDeclares) {
  Ref<Document> d = Document::create();
  ASSERT_TRUE(d->loadXML(u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\u00e9\u4e2d</a>"));
  EXPECT_EQ(d->documentElement()->text(), u"\u00e9\u4e2d");
  // A byte order mark at the start is accepted.
  ASSERT_TRUE(d->loadXML(u"\uFEFF<a/>"));
  // Text an XML parser must refuse.
  EXPECT_FALSE(d->loadXML(u"<a>\x01</a>"));
  EXPECT_FALSE(d->loadXML(std::u16string(u"<a>") + char16_t(0xDC00) + u"</a>"));
}

TEST(DomLoad, ExternalEntitiesAreNeverRead) {
  TempFile secret("<s>secret</s>");
  std::u16string text =
      u"<!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + secret.path() + u"\">]><a>&x;</a>";
  Ref<Document> d = Document::create();
  // The result is left unchecked on purpose of the rule tested: whether the load is refused or
  // leaves the reference unresolved, the content of the file must not appear.
  d->loadXML(text);
  // The document type may keep the file's path, but the name TempFile gives does not contain this
  // word, so a match could come from the file's content.
  EXPECT_EQ(d->xml().find(u"secret"), std::u16string::npos);
  // Entity amplification is refused rather than expanded.
  std::u16string bomb = u"<!DOCTYPE a [<!ENTITY e0 \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\">";
  // Each entity refers ten times to the one before it, so e9 would stand for 10^9 copies of e0.
  for (int i = 1; i < 10; ++i)
    bomb += u"<!ENTITY e" + decimal(i) + u" \"" + [&] {
      std::u16string s;
      for (int k = 0; k < 10; ++k)
        s += u"&e" + decimal(i - 1) + u";";
      return s;
    }() + u"\">";
  bomb += u"]><a>&e9;</a>";
  EXPECT_FALSE(d->loadXML(bomb));
  // The reason is checked too, so that a refusal for some other error in the text does not pass
  // for the amplification limit.
  EXPECT_NE(d->parseError().reason.find(u"amplification"), std::u16string::npos)
      << ToUtf8(d->parseError().reason);
}

// The same byte A4 is tried as ISO-8859-1, where it is the currency sign, and as ISO-8859-15,
// where it is the euro sign, so the two decoders cannot be mixed up unnoticed. The UTF-16 strings
// give their length, 2 bytes of mark and 9 units of 2 bytes, because they contain zero bytes.
TEST(DomLoad, FilesInTheirEncodings) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"UTF-8", "<a>\xC3\xA9\xE2\x82\xAC</a>"},
      {"UTF-8 with BOM", "\xEF\xBB\xBF<a>\xC3\xA9\xE2\x82\xAC</a>"},
      {"UTF-16LE with BOM", std::string("\xFF\xFE<\0a\0>\0\xE9\0\xAC\x20<\0/\0a\0>\0", 20)},
      {"UTF-16BE with BOM", std::string("\xFE\xFF\0<\0a\0>\0\xE9\x20\xAC\0<\0/\0a\0>", 20)},
      {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9\xA4</a>"},
      {"windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\xE9\x80</a>"},
      {"ISO-8859-15", "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><a>\xE9\xA4</a>"},
  };
  // Matched to the cases by index; a new case needs its entry at the same position here.
  const std::u16string expected[] = {u"\u00e9\u20ac", u"\u00e9\u20ac", u"\u00e9\u20ac",
                                     u"\u00e9\u20ac", u"\u00e9\u00a4", u"\u00e9\u20ac",
                                     u"\u00e9\u20ac"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    TempFile f(cases[i].bytes);
    Ref<Document> d = Document::create();
    ASSERT_TRUE(d->load(f.path())) << cases[i].what << ": " << ToUtf8(d->parseError().reason);
    EXPECT_EQ(d->documentElement()->text(), expected[i]) << cases[i].what;
  }
  // US-ASCII refuses bytes above 0x7F; a multi-byte encoding expat lacks is refused by name.
  for (const std::string& bytes :
       {std::string("<?xml version=\"1.0\" encoding=\"US-ASCII\"?><a>\xE9</a>"),
        std::string("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a/>"),
        std::string("<?xml version=\"1.0\" encoding=\"no-such-encoding\"?><a/>"),
        std::string("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>")}) {
    TempFile f(bytes);
    Ref<Document> d = Document::create();
    EXPECT_FALSE(d->load(f.path())) << bytes;
    EXPECT_FALSE(d->hasChildNodes());
  }
  TempFile sjis("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a/>");
  Ref<Document> d = Document::create();
  EXPECT_FALSE(d->load(sjis.path()));
  // Searching backwards from position 0 can only match at the start, so this asks whether the
  // reason begins with these words.
  EXPECT_EQ(d->parseError().reason.rfind(u"the encoding 'Shift_JIS' is not supported", 0), 0u)
      << ToUtf8(d->parseError().reason);
}

// A file of some MiB: the part the parser is done with is given back as it goes (in large
// pages from 4 MiB on), yet the tree is whole and a refusal near the end is placed where expat
// places it, whatever the line ends and however long the lines.
TEST(DomLoad, LargeFilesLoadWholeAndRefuseInPlace) {
  struct Case {
    const char* what;
    const char* bom;
    const char* eol;
    int items;
  } cases[] = {
      {"LF", "", "\n", 120000},
      {"CR LF, byte order mark", "\xEF\xBB\xBF", "\r\n", 60000},
      {"CR", "", "\r", 60000},
      {"one line, byte order mark", "\xEF\xBB\xBF", "", 60000},
  };
  for (const Case& c : cases) {
    std::string body = std::string(c.bom) + "<?xml version=\"1.0\"?>" + c.eol + "<list>" + c.eol;
    for (int i = 0; i < c.items; ++i)
      body += "<item n=\"" + std::to_string(i) + "\">caf\xC3\xA9 \xE2\x82\xAC" + std::to_string(i) +
              "</item>" + c.eol;
    // The LF case comes to about 4.6 million bytes and so passes 4 MiB; the other cases, with half
    // the items, lie between 2.1 and 2.4 million, just above this bound.
    ASSERT_GT(body.size(), size_t{2} << 20);
    TempFile good(body + "</list>" + c.eol);
    Ref<Document> d = Document::create();
    ASSERT_TRUE(d->load(good.path())) << c.what << ": " << ToUtf8(d->parseError().reason);
    int items = 0;
    const Node* last = nullptr;
    for (const Node* n = d->documentElement()->rawFirstChild(); n; n = n->rawNextSibling()) {
      items += n->nodeType() == NodeType::Element;
      // Ends as the last child of the list. Its text can match the last item only if the line end
      // before the list's end tag was dropped as white space between markup.
      last = n;
    }
    EXPECT_EQ(items, c.items) << c.what;
    ASSERT_NE(last, nullptr);
    // Items are numbered from 0, so with 120000 of them the last text ends in 119999.
    std::u16string lastText = u"caf\u00e9 \u20ac";
    lastText.append(FromUtf8(std::to_string(c.items - 1)));
    EXPECT_EQ(last->text(), lastText) << c.what;

    // A mismatched end tag, and a control character after characters of several bytes.
    for (const char* fault : {"<item>x</itemm>", "<item>\xC3\xA9\xE2\x82\xAC\x01</item>"}) {
      TempFile bad(body + fault + "</list>");
      Ref<Document> s = Document::create();
      ASSERT_FALSE(s->load(bad.path())) << c.what;
      // The same file goes through expat directly, and its line, column and file position are the
      // reference for the default path.
      Ref<Document> e = Document::create();
      ASSERT_FALSE(loadFile(e.get(), bad.path(), ParserPath::Expat)) << c.what;
      const ParseError& se = s->parseError();
      const ParseError& ee = e->parseError();
      EXPECT_EQ(se.line, *c.eol ? c.items + 3 : 1) << c.what << ": " << ToUtf8(se.reason);
      EXPECT_EQ(se.line, ee.line) << c.what << ": " << ToUtf8(ee.reason);
      EXPECT_EQ(se.linepos, ee.linepos) << c.what << ": " << ToUtf8(ee.reason);
      EXPECT_EQ(se.filepos, ee.filepos) << c.what;
      EXPECT_FALSE(s->hasChildNodes());
    }
  }
}

// A file that cannot be opened is reported like a parse error, through the return value and
// parseError, and it empties the document just the same. The reason names the path that failed.
TEST(DomLoad, MissingFileIsAFailedLoadThatSaysWhy) {
  Ref<Document> d = Document::create();
  ASSERT_TRUE(d->loadXML(u"<old/>"));
  EXPECT_FALSE(d->load(u"/nonexistent/dir/file.xml"));
  EXPECT_FALSE(d->hasChildNodes());
  EXPECT_EQ(d->parseError().errorCode, kErrDomFileIo);
  EXPECT_NE(d->parseError().reason.find(u"/nonexistent/dir/file.xml"), std::u16string::npos);
  // A file with a parse error reports its line.
  TempFile f("<a>\n\n<b></a>");
  EXPECT_FALSE(d->load(f.path()));
  EXPECT_EQ(d->parseError().line, 3);
}
