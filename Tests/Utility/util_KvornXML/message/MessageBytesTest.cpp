// The UTF-8 entry points beside the interface (MessageBytes.h) against the interface's UTF-16
// route plus the conversions: loading, GetXML's text and PrettyXML's text (into a string and
// into a sink) byte for byte the same, over the committed fixtures and over random messages
// that hold every escape, text past ASCII, surrogate pairs and values longer than the pieces
// the writers escape in. Then what the sink is for: memory that does not grow with the text.
#include "MessageTestSupport.h"

#include "util_KvornXML/MessageBytes.h"
#include "xmldom/Dom.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define KVORN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVORN_ASAN 1
#endif
#endif
#if defined(KVORN_ASAN)
// The sanitizer's count of the bytes allocated now (its runtime provides it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif
#include <sys/resource.h>

namespace util_KvornXML {
namespace {

using automation::FromUtf8;
using automation::ToUtf8;

// Collects what a sink is handed.
struct StringSink final : ByteSink {
  std::string text;
  size_t writes = 0;
  bool empty = false; // an empty write was seen
  void write(const char* bytes, size_t size) override {
    ++writes;
    empty = empty || size == 0;
    text.append(bytes, size);
  }
};

// Every UTF-8 route of m against its UTF-16 route and the conversion.
void ExpectSameBytes(_KvornXml& m, const std::string& what) {
  std::string xml = "left over";
  GetXmlUtf8(m, xml);
  EXPECT_EQ(xml, ToUtf8(m.GetXML())) << what;
  EXPECT_EQ(GetXmlUtf8(m), xml) << what;
  const std::string pretty = ToUtf8(m.PrettyXML());
  std::string into = "left over";
  PrettyXmlUtf8(m, into);
  EXPECT_EQ(into, pretty) << what;
  StringSink sink;
  PrettyXmlUtf8(m, sink);
  EXPECT_EQ(sink.text, pretty) << what;
  EXPECT_FALSE(sink.empty) << what;
}

// Loads bytes both ways and compares the two messages and every route out of them.
void ExpectSameLoad(const std::string& bytes, const std::string& what) {
  std::u16string text;
  try {
    text = FromUtf8(bytes);
  } catch (const automation::Error&) {
    // Not UTF-8: the bytes do not parse, as a text that does not parse.
    auto m = KvornXml::Create();
    LoadXmlUtf8(*m, bytes);
    EXPECT_EQ(m->GetXML(), u"") << what;
    EXPECT_EQ(GetXmlUtf8(*m), "") << what;
    return;
  }
  auto wide = KvornXml::Create();
  auto narrow = KvornXml::Create();
  wide->loadXML(text);
  LoadXmlUtf8(*narrow, bytes);
  EXPECT_EQ(ToUtf8(narrow->GetXML()), ToUtf8(wide->GetXML())) << what;
  ExpectSameBytes(*narrow, what);
}

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(MessageBytes, FixturesGiveTheSameBytesBothWays) {
  const std::filesystem::path root = KVORN_SOURCE_DIR;
  std::vector<std::filesystem::path> files = {root / "Examples" / "orders.xml"};
  for (const char* corpus : {"parser_diff", "DomLoadFuzz", "KvornXmlFuzz", "WritersFuzz"})
    for (const auto& e : std::filesystem::directory_iterator(root / "Fuzz" / "corpus" / corpus))
      files.push_back(e.path());
  size_t loaded = 0;
  for (const auto& f : files) {
    const std::string bytes = ReadFile(f);
    ExpectSameLoad(bytes, f.string());
    // The fuzzers' seeds start with a byte that picks a mode: the rest is the document.
    if (f.parent_path().filename() == "parser_diff" && !bytes.empty())
      ExpectSameLoad(bytes.substr(1), f.string() + " (after its first byte)");
    ++loaded;
  }
  EXPECT_GT(loaded, 20u);
}

// A table of small texts: the rules of loadXML (wrapping, the "<KvornMSG" test, the byte order
// mark, the declaration's encoding not consulted, a document type through expat) and bytes that
// are not UTF-8.
TEST(MessageBytes, LoadsBytesWithTheRulesOfLoadXML) {
  const std::string cases[] = {
      "<KvornMSG><A>1</A></KvornMSG>",
      "<A>1</A><B>x &amp; y</B>",
      "",
      "plain text",
      "\xEF\xBB\xBF<KvornMSG><A>\xC3\xA9</A></KvornMSG>",
      "\xEF\xBB\xBF<A>wrapped after a byte order mark</A>",
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><KvornMSG><A>\xC3\xA9</A></KvornMSG>",
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?><KvornMSG/>",
      "<!DOCTYPE KvornMSG [<!ENTITY e \"\xE2\x82\xAC\">]><KvornMSG><A>&e;</A></KvornMSG>",
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><!DOCTYPE KvornMSG><KvornMSG>\xC3\xA9"
      "</KvornMSG>",
      "<KvornMSG><A>\xF0\x9F\x98\x80</A><B a=\"\t\n\r&quot;\">\r\n</B></KvornMSG>",
      "<Other><KvornMSG/></Other>",
      "<KvornMSG><A>unclosed</KvornMSG>",
      "<KvornMSG>\xC3</KvornMSG>",         // truncated sequence
      "<KvornMSG>\xED\xA0\x80</KvornMSG>", // a surrogate
      "<KvornMSG>\xC0\xAF</KvornMSG>",     // overlong
      "<!DOCTYPE KvornMSG><KvornMSG>\xFF</KvornMSG>",
      "<KvornMSG><A>&#x1F600;&#13;</A></KvornMSG>",
  };
  for (const std::string& c : cases)
    ExpectSameLoad(c, c);
}

// Where a load fails, the byte route says why with the same reason, line and column.
TEST(MessageBytes, RefusalSaysTheSameWhereAndWhy) {
  const std::string cases[] = {
      "<a>\n<b>\xC3\xA9</c></a>",
      "\xEF\xBB\xBF<a x='1' x='2'/>",
      "<!DOCTYPE a><a>&undefined;</a>",
      "<a>\xF0\x9F\x98\x80\x01</a>",
  };
  for (const std::string& c : cases) {
    auto wide = xmldom::Document::create();
    auto narrow = xmldom::Document::create();
    ASSERT_FALSE(wide->loadXML(FromUtf8(c))) << c;
    ASSERT_FALSE(narrow->loadXMLUtf8(c)) << c;
    EXPECT_EQ(ToUtf8(narrow->parseError().reason), ToUtf8(wide->parseError().reason)) << c;
    EXPECT_EQ(narrow->parseError().line, wide->parseError().line) << c;
    EXPECT_EQ(narrow->parseError().linepos, wide->parseError().linepos) << c;
  }
  auto bad = xmldom::Document::create();
  EXPECT_FALSE(bad->loadXMLUtf8("<a>ok\xE2\x82</a>"));
  EXPECT_NE(bad->parseError().reason, u"");
  EXPECT_EQ(bad->parseError().filepos, 5) << "the position counts bytes";
}

// Random messages built through the DOM: names and values past ASCII, surrogate pairs, every
// character that is escaped, in text and attributes, comments, processing instructions and
// CDATA (which send the indented rendering through its parsed copy), and values longer than a
// piece of the writers with a surrogate pair across the boundary.
class RandomMessage {
public:
  explicit RandomMessage(uint32_t seed) : rng_(seed) {}

  std::u16string Value(size_t length) {
    static const std::u16string_view pieces[] = {
        u"a",      u"Z",      u"0",      u" ", u"&", u"<",  u">",  u"\"", u"'",
        u"\t",     u"\n",     u"\r",     u"é", u"ß", u"Ж",  u"中", u"文", u"€",
        u"\u07FF", u"\u0800", u"\uFFFD", u"😀", u"𝄞", u"]]", u"--", u"?>"};
    std::u16string v;
    while (v.size() < length)
      v += pieces[Pick(std::size(pieces))];
    return v;
  }
  std::u16string Name() {
    static const std::u16string_view names[] = {u"A",     u"Field", u"Größe", u"名前",
                                                u"x-y.z", u"n:s",   u"Line",  u"Ωmega"};
    return std::u16string(names[Pick(std::size(names))]);
  }

  // Fills the element e with n nodes at most, some nesting.
  void Fill(xmldom::Document& doc, xmldom::Node& e, int n, int depth) {
    for (int i = 0; i < n; ++i) {
      switch (Pick(9)) {
      case 0:
      case 1:
      case 2: {
        auto child = doc.createElement(Name());
        if (Pick(3) == 0)
          child->setAttribute(Name(), Value(Pick(12)));
        if (depth < 6 && Pick(3) == 0)
          Fill(doc, *child, static_cast<int>(Pick(5)), depth + 1);
        else
          child->appendChild(doc.createTextNode(Value(Pick(20))));
        e.appendChild(child);
        break;
      }
      case 3:
        e.appendChild(doc.createTextNode(Value(Pick(8))));
        break;
      case 4:
        if (Pick(4) == 0)
          e.appendChild(doc.createComment(u"c é😀 & < " + Name()));
        break;
      case 5:
        if (Pick(4) == 0)
          e.appendChild(doc.createProcessingInstruction(u"pi", u"d é😀"));
        break;
      case 6:
        if (Pick(4) == 0)
          e.appendChild(doc.createCDATASection(Value(Pick(10))));
        break;
      default:
        e.appendTextElement(Name(), Value(1 + Pick(30)));
        break;
      }
    }
  }

  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

private:
  std::mt19937 rng_;
};

TEST(MessageBytes, RandomMessagesGiveTheSameBytesBothWays) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    RandomMessage r(seed);
    auto m = KvornXml::Create();
    m->Generate(u"Header/Date", u"2026-12-22");
    // The message's own document, reached through a copy of its root, and a Body in its root.
    const auto doc = m->cloneNode()->ownerDocument();
    const auto body = doc->documentElement()->appendChild(doc->createElement(u"Body"));
    // Large messages (past the serializer's measured way) every third seed.
    r.Fill(*doc, *body, seed % 3 == 0 ? 3000 : 40, 0);
    const std::string what = "seed " + std::to_string(seed);
    ExpectSameBytes(*m, what);
    ExpectSameLoad(ToUtf8(m->GetXML()), what + ", loaded from its text");
  }
}

TEST(MessageBytes, ValuesLongerThanAPieceKeepTheirSurrogatePairs) {
  // A pair astride every boundary of the 65536-unit pieces the writers escape in.
  for (size_t before : {size_t{65535}, size_t{65534}, size_t{131071}}) {
    std::u16string v(before, u'a');
    v += u"😀&<>\r";
    v += std::u16string(70000, u'é');
    auto m = KvornXml::Create();
    m->Generate(u"Long", v);
    m->GenerateAttribute(u"Long", u"at", v);
    ExpectSameBytes(*m, "pair after " + std::to_string(before) + " units");
  }
}

TEST(MessageBytes, OutputStringsAreUsedAgain) {
  auto m = KvornXml::Create();
  std::u16string text = u"<KvornMSG>";
  for (int i = 0; i < 2000; ++i)
    text += u"<F>value</F>";
  m->loadXML(text + u"</KvornMSG>");
  std::string out;
  GetXmlUtf8(*m, out);
  const char* first = out.data();
  const size_t capacity = out.capacity();
  GetXmlUtf8(*m, out);
  EXPECT_EQ(out.data(), first);
  EXPECT_EQ(out.capacity(), capacity);
  EXPECT_EQ(out, ToUtf8(m->GetXML()));
}

// Bytes the process has taken from the allocator now.
size_t AllocatedBytes() {
#if defined(KVORN_ASAN)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
#endif
}

// A sink that counts the bytes and notes the most memory taken while it was handed them.
struct CountingSink final : ByteSink {
  size_t bytes = 0;
  size_t peak = 0;
  void write(const char*, size_t size) override {
    bytes += size;
    peak = std::max(peak, AllocatedBytes());
  }
};

// A message that is a chain of `depth` elements: KvornMSG, then <a> in <a>, the innermost empty.
std::u16string Chain(size_t depth) {
  std::u16string text = u"<KvornMSG>";
  for (size_t i = 2; i < depth; ++i)
    text += u"<a>";
  text += u"<a/>";
  for (size_t i = 2; i < depth; ++i)
    text += u"</a>";
  return text + u"</KvornMSG>";
}

// The length of its indented text: every element on a line of its own after CR LF and a TAB per
// level (the first excepted), every end tag too.
size_t ChainPrettyLength(size_t depth) {
  size_t length = 10 + 2 + 11; // <KvornMSG>, CR LF, </KvornMSG>
  for (size_t k = 1; k + 1 < depth; ++k)
    length += (2 + k) + 3 + (2 + k) + 4;
  return length + (2 + depth - 1) + 4;
}

TEST(MessageBytes, ChainLengthIsWhatTheRenderingWrites) {
  for (size_t depth : {2, 3, 40}) {
    auto m = KvornXml::Create();
    m->loadXML(Chain(depth));
    EXPECT_EQ(m->PrettyXML().size(), ChainPrettyLength(depth)) << depth;
  }
}

// The indented text of a deep chain grows with the square of its depth: through a sink it is
// written with memory that does not grow with it. At 20,000 levels the text is 400 MB; held
// whole, as PrettyXML holds it, it would take that much memory and more.
TEST(MessageBytes, PrettyToASinkHoldsNoWholeText) {
  constexpr size_t kDepth = 20000;
  auto m = KvornXml::Create();
  m->loadXML(Chain(kDepth));
  const size_t before = AllocatedBytes();
  CountingSink sink;
  PrettyXmlUtf8(*m, sink);
  ASSERT_EQ(sink.bytes, ChainPrettyLength(kDepth));
  EXPECT_LT(sink.peak, before + (size_t{32} << 20))
      << "the sink was handed " << sink.bytes << " bytes";
}

#if !defined(KVORN_ASAN)
// In a child: PrettyXML of a deep chain with 512 MB of address space; exits 0 on error 7.
[[noreturn]] void PrettyXMLUnderAMemoryLimit() {
  auto m = KvornXml::Create();
  m->loadXML(Chain(20000));
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = size_t{512} << 20;
  setrlimit(RLIMIT_AS, &limit);
  try {
    (void)m->PrettyXML();
  } catch (const automation::Error& e) {
    std::exit(e.Number() == 7 ? 0 : 2);
  }
  std::exit(3);
}
#endif

// PrettyXML itself keeps the whole text: where memory runs out, that is error 7, raised as
// every member raises its errors, not an abort. (The address space is limited in a child; under
// AddressSanitizer a limit breaks its shadow memory.)
TEST(MessageBytes, PrettyXMLOutOfMemoryIsAnError) {
#if defined(KVORN_ASAN)
  GTEST_SKIP() << "an address space limit does not go with AddressSanitizer";
#else
  EXPECT_EXIT(PrettyXMLUnderAMemoryLimit(), ::testing::ExitedWithCode(0), "");
#endif
}

} // namespace
} // namespace util_KvornXML
