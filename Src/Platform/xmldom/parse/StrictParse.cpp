// The strict parser. One template reads UTF-16 (host order) and UTF-8 units (a file in a
// single-byte encoding is transcoded to UTF-16 first); the tree is built as the markup is read,
// through the same TreeBuilder as expat's loads (the oracle of tests), so the white-space rule,
// xml:space and the shape of the tree cannot differ between the two.
//
// The verdict is XML 1.0 fifth edition's, and expat's wherever that one allows a choice:
// - names: the fifth edition's, by the rule of XmlChars.h, the one the writers of this layer
//   apply too, so every name a tree holds can be written and read back (expat's older tables
//   refuse some of them: the one difference of the two);
// - the XML declaration is read the way expat reads it (pseudo-attributes in their order,
//   an encoding name beginning with a letter, standalone "yes" or "no"), and its version must
//   be "1." followed by digits;
// - what is not processed after a parameter entity that is not read (see the internal subset
//   below) is read as expat reads it.
//
// Scanning: character data, the bulk of a message, is skipped 8 or 16 units at a time with
// SSE2 compares until a unit that needs a look ('<', '&', ']', CR, a control, anything past
// ASCII in UTF-8 or from the surrogates up in UTF-16); everything else goes through a table of
// ASCII classes. Text that needs no change (no reference, no CR) goes into its node straight
// from the input; the rest is decoded once into a scratch buffer. Line and column are only
// worked out when a document is refused, by counting up to the place of the failure.
#include "xmldom/parse/StrictParse.h"

#include "support/Caches.h"
#include "xmldom/DomChecks.h"
#include "xmldom/XmlChars.h"
#include "xmldom/parse/SingleByte.h"
#include "xmldom/parse/TreeBuilder.h"
#include "xmldom/parse/XmlDeclaration.h"

#include <expat.h> // the error numbers, so that both paths report the same codes

#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace xmldom {

namespace {

// Classes of the ASCII units.
enum : uint8_t {
  kStart = 1,     // may begin a name
  kName = 2,      // may stand inside a name
  kSpace = 4,     // S
  kAttrStop = 8,  // needs a look inside an attribute value
  kTextStop = 16, // needs a look in character data
  kDataStop = 32, // needs a look in a comment, PI or CDATA section
};

constexpr std::array<uint8_t, 128> makeClasses() {
  std::array<uint8_t, 128> t{};
  for (unsigned c = 0; c < 128; ++c) {
    uint8_t k = 0;
    if (isAsciiNameStart(c))
      k |= kStart;
    if (isAsciiNameChar(c))
      k |= kName;
    if (isXmlSpace(c))
      k |= kSpace;
    bool control = c < 0x20 && c != '\t' && c != '\n';
    if (c < 0x20 || c == '"' || c == '\'' || c == '<' || c == '&')
      k |= kAttrStop;
    if (control || c == '<' || c == '&' || c == ']')
      k |= kTextStop;
    if (control || c == '-' || c == '?' || c == ']')
      k |= kDataStop;
    t[c] = k;
  }
  return t;
}

constexpr std::array<uint8_t, 128> kClass = makeClasses();

// Length in units of the character at p, 0 when the units there are not a character XML
// allows (ill-formed, a surrogate alone, a control, U+FFFE/U+FFFF, cut off by the end).
size_t charLength(const char16_t* p, const char16_t* end, char32_t& cp) noexcept {
  char32_t c = *p;
  if (c >= 0xD800 && c <= 0xDBFF) {
    if (end - p < 2 || p[1] < 0xDC00 || p[1] > 0xDFFF)
      return 0;
    cp = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
    return 2;
  }
  cp = c;
  return (c < 0xDC00 || c >= 0xE000) && isXmlChar(c) ? 1 : 0;
}

size_t charLength(const unsigned char* p, const unsigned char* end, char32_t& cp) noexcept {
  unsigned c = *p;
  if (c < 0x80) {
    cp = c;
    return isXmlChar(c) ? 1 : 0;
  }
  auto cont = [&](ptrdiff_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return end - p > i && p[i] >= lo && p[i] <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) {
    if (!cont(1))
      return 0;
    cp = ((c & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    if (!cont(1, lo, hi) || !cont(2))
      return 0;
    cp = ((c & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    return isXmlChar(cp) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    if (!cont(1, lo, hi) || !cont(2) || !cont(3))
      return 0;
    cp = ((c & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
    return 4;
  }
  return 0;
}

// First unit of character data at or after p that needs a look.
const char16_t* skipText(const char16_t* p, const char16_t* end) noexcept {
#if defined(__SSE2__)
  // A unit from U+D800 up or below U+0020 lands in 0 .. 0x281F once 0x2800 is added (mod 2^16).
  const __m128i bias = _mm_set1_epi16(0x2800);
  const __m128i limit = _mm_set1_epi16(0x281F);
  const __m128i zero = _mm_setzero_si128();
  const __m128i lt = _mm_set1_epi16('<'), amp = _mm_set1_epi16('&'), rb = _mm_set1_epi16(']');
  const __m128i tab = _mm_set1_epi16('\t'), lf = _mm_set1_epi16('\n');
  while (end - p >= 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i edge = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_add_epi16(v, bias), limit), zero);
    __m128i fine = _mm_or_si128(_mm_cmpeq_epi16(v, tab), _mm_cmpeq_epi16(v, lf));
    __m128i marks = _mm_or_si128(_mm_cmpeq_epi16(v, lt),
                                 _mm_or_si128(_mm_cmpeq_epi16(v, amp), _mm_cmpeq_epi16(v, rb)));
    auto mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(fine, edge), marks)));
    if (mask != 0)
      return p + (std::countr_zero(mask) >> 1);
    p += 8;
  }
#endif
  for (; p < end; ++p) {
    unsigned c = *p;
    if (c < 0x80 ? (kClass[c] & kTextStop) != 0 : c >= 0xD800)
      return p;
  }
  return end;
}

const unsigned char* skipText(const unsigned char* p, const unsigned char* end) noexcept {
#if defined(__SSE2__)
  // Signed bytes below 0x20 are the controls and every byte past ASCII.
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&'), rb = _mm_set1_epi8(']');
  const __m128i tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n');
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i edge = _mm_cmplt_epi8(v, space);
    __m128i fine = _mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, lf));
    __m128i marks = _mm_or_si128(_mm_cmpeq_epi8(v, lt),
                                 _mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, rb)));
    auto mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(fine, edge), marks)));
    if (mask != 0)
      return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    unsigned c = *p;
    if (c >= 0x80 || (kClass[c] & kTextStop) != 0)
      return p;
  }
  return end;
}

std::u16string hexChar(char32_t c) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string out = u"U+";
  int digits = c > 0xFFFF ? (c > 0xFFFFF ? 6 : 5) : 4;
  for (int i = digits - 1; i >= 0; --i)
    out += kHex[(c >> (4 * i)) & 0xF];
  return out;
}

void appendChar(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

// Where the units come from, for what the declaration may say of the encoding: a text (UTF-16,
// whatever the declaration names), a UTF-8 file with or without a byte order mark, a UTF-16
// file of either byte order, or a file in another encoding transcoded to UTF-16 for the parse.
enum class Source : uint8_t { Text, Utf8File, Utf8Bom, Utf16Le, Utf16Be, Transcoded };

// Markup repeats a few names again and again: a small direct-mapped cache in front of the
// document's name table answers most of them with one comparison. A slot holds a name of the
// table the cache serves only when it carries the cache's generation, so the cache is emptied
// without clearing it. Names live as long as their table, and a table keeps its number
// (Document::Impl::nameTable) for as long: parses of the same width of units into the same
// table (a document loaded again, or a new one that took over the state of one gone) go on with
// what the parses before found. A parse into another table, or of the other width (the guesses
// hold units of the input), starts with an empty cache.
struct NameCache {
  static constexpr unsigned kBits = 8;
  struct Slot {
    const Name* name = nullptr;
    uint32_t generation = 0;
  };
  std::array<Slot, size_t{1} << kBits> slots{};
  // A name this parse read, with the units of the input that spelled it when they fit in 16
  // bytes (else `units` is 0 and the name is compared to its text).
  struct Spelling {
    alignas(16) unsigned char head[16];
    const Name* name = nullptr;
    uint8_t units = 0;
    uint16_t bytes = 0; // bit i: byte i of head is one of the units
    // The same for the units and a '>' after them, which head then holds; 1 << 16 (no mask of
    // the 16 bytes compared) when they do not fit.
    uint32_t closedBytes = 0;
  };
  // The names start tags spelled last in the same place: after the end of an element of a
  // name, and first inside an element of a name. Messages repeat their shape, so the name a
  // start tag spells is mostly told by comparing it to the one guessed here.
  struct Guess {
    Spelling spelling;
    uintptr_t place = 0; // placeOf() the start tag spelled
    uint32_t generation = 0;
  };
  // The place of a start tag: after, the name of the element closed before it or else of its
  // parent, and whether it is the parent (the start tag is its first child), in one word (a
  // name's address is even).
  static uintptr_t placeOf(const Name* after, bool inside) noexcept {
    static_assert(alignof(Name) >= 2);
    return reinterpret_cast<uintptr_t>(after) + inside;
  }
  static constexpr unsigned kGuessBits = 8;
  std::array<Guess, size_t{1} << kGuessBits> guesses{};
  uint32_t generation = 0;
  uint64_t table = 0;  // the name table the slots and guesses of this generation are of
  size_t unitSize = 0; // the size of the units the guesses hold

  // Makes the cache serve the name table numbered t, read in units of `size` bytes.
  void serve(uint64_t t, size_t size) noexcept {
    if (t != table || size != unitSize) {
      renew();
      table = t;
      unitSize = size;
    }
  }
  void renew() noexcept {
    if (++generation == 0) { // wrapped around: old slots could look current again
      slots.fill(Slot{});
      guesses.fill(Guess{});
      generation = 1;
    }
  }
  Guess& guess(uintptr_t place) noexcept {
    return guesses[(uint64_t{place} * 0x9E3779B97F4A7C15u) >> (64 - kGuessBits)];
  }
};

// What a parse needs besides its tree. One per thread is kept between parses, so that a small
// message costs no allocation for it; a parse that finds it in use (none does today) takes one
// of its own.
struct Scratch {
  std::vector<const Name*> attrs;
  std::vector<NameCache::Spelling> spellings; // of the open elements
  std::unordered_set<const Name*> attrSet;
  std::u16string buf;
  std::u16string attrBuf;
  std::u16string nameBuf;
  NameCache cache;
  TreeBuilder::Storage builder;
  bool busy = false;

  void reset(uint64_t nameTable, size_t unitSize) {
    attrs.clear();
    spellings.clear();
    attrSet.clear();
    buf.clear();
    attrBuf.clear();
    nameBuf.clear();
    cache.serve(nameTable, unitSize);
  }
  // A buffer that grew for one large value is not kept for the life of the thread.
  void trim() {
    constexpr size_t kKeep = 16 * 1024;
    auto trimString = [](std::u16string& s) {
      if (s.capacity() > kKeep)
        std::u16string().swap(s);
    };
    trimString(buf);
    trimString(attrBuf);
    trimString(nameBuf);
    trimString(builder.text);
    if (builder.stack.capacity() > kKeep)
      builder.stack = {};
    if (spellings.capacity() > kKeep)
      std::vector<NameCache::Spelling>().swap(spellings);
    if (attrs.capacity() > kKeep)
      std::vector<const Name*>().swap(attrs);
    if (attrSet.bucket_count() > kKeep)
      std::unordered_set<const Name*>().swap(attrSet);
  }
};

// The thread's scratch for the length of one parse into the name table numbered nameTable, of
// units of unitSize bytes.
class ScratchLease {
public:
  ScratchLease(uint64_t nameTable, size_t unitSize) {
    thread_local Scratch perThread;
    if (perThread.busy || !support::cachesOn()) {
      own_ = std::make_unique<Scratch>();
      s_ = own_.get();
    } else {
      s_ = &perThread;
    }
    s_->reset(nameTable, unitSize);
    s_->busy = true;
  }
  ~ScratchLease() {
    s_->busy = false;
    s_->trim();
  }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;
  Scratch& get() noexcept { return *s_; }

private:
  std::unique_ptr<Scratch> own_;
  Scratch* s_;
};

template <class U> class Parser {
  static constexpr bool kWide = std::is_same_v<U, char16_t>;

public:
  // [begin, end): the document after its byte order mark. Positions in errors are counted as
  // posBase + units * posScale (bytes of a file, characters of a text).
  Parser(Document& doc, const U* begin, const U* end, Source source, int64_t posBase,
         int64_t posScale, Scratch& scratch)
      : b_(doc, scratch.builder), begin_(begin), end_(end), source_(source), posBase_(posBase),
        posScale_(posScale), attrs_(scratch.attrs), spellings_(scratch.spellings),
        attrSet_(scratch.attrSet), buf_(scratch.buf), attrBuf_(scratch.attrBuf),
        nameBuf_(scratch.nameBuf), cache_(scratch.cache) {}

  StrictOutcome run() {
    const U* p = begin_;
    // Prolog: the declaration, comments, PIs and white space up to the document element.
    for (;;) {
      p = skipSpace(p);
      if (p >= end_)
        return refuse(p, XML_ERROR_NO_ELEMENTS, u"the document has no element");
      if (*p != '<')
        return refuse(p, XML_ERROR_INVALID_TOKEN,
                      u"character data is not allowed before the document element");
      if (next(p, 1) == '?') {
        if (!pi(p, p == begin_))
          return refused();
      } else if (next(p, 1) == '!') {
        if (startsWith(p, "<!--")) {
          if (!comment(p))
            return refused();
        } else if (startsWith(p, "<!DOCTYPE")) {
          if (!doctype(p))
            return refused();
        } else {
          return refuse(p + 1, XML_ERROR_INVALID_TOKEN,
                        u"'<!' must begin a comment or the document type declaration");
        }
      } else {
        break;
      }
    }
    if (!startTag(p) || !content(p))
      return refused();
    // After the document element: comments, PIs and white space only.
    for (;;) {
      p = skipSpace(p);
      if (p >= end_)
        return StrictOutcome::Parsed;
      if (*p == '<' && next(p, 1) == '?') {
        if (!pi(p, false))
          return refused();
      } else if (startsWith(p, "<!--")) {
        if (!comment(p))
          return refused();
      } else {
        return refuse(p, XML_ERROR_JUNK_AFTER_DOC_ELEMENT,
                      u"only comments, processing instructions and white space may follow the "
                      u"document element");
      }
    }
  }

  // Input the parser is done with is counted into lines and columns, then handed over. Only a
  // UTF-8 file does that: UTF-16 is read from the caller's text or from units widened for it.
  void handOverSpent(SpentInput* spent) noexcept {
    if constexpr (!kWide)
      spent_ = spent;
    else
      (void)spent;
  }

  void describe(ParseError& e) const {
    Position at = counted_;
    count(countedTo_, errAt_, at);
    e.errorCode = static_cast<int32_t>(code_);
    e.line = at.line;
    e.linepos = at.column + 1;
    e.filepos = posBase_ + static_cast<int64_t>(errAt_ - begin_) * posScale_;
    e.reason = why_ + u" at line " + decimal(static_cast<uint64_t>(e.line)) + u", column " +
               decimal(static_cast<uint64_t>(e.linepos));
  }

private:
  // Line and column as expat counts them: CR, LF and CR LF each end a line, and a column is a
  // character (a UTF-8 lead byte, a UTF-16 unit other than a low surrogate).
  struct Position {
    int32_t line;
    int32_t column;
    bool afterCr; // the last unit counted was a CR: an LF right after it ends no other line
  };

  // Counts [q, to) into at.
  static void count(const U* q, const U* to, Position& at) noexcept {
    if (at.afterCr && q < to && unit(q) == '\n')
      ++q;
    at.afterCr = false;
    // The next LF and CR at or after q (to when none): each is searched for once.
    const U* lf = find(q, to, '\n');
    const U* cr = find(q, to, '\r');
    while (q < to) {
      const U* r = lf < cr ? lf : cr;
      at.column += static_cast<int32_t>(characters(q, r));
      if (r == to)
        return;
      ++at.line;
      at.column = 0;
      if (unit(r) == '\r') {
        if (r + 1 == to) {
          at.afterCr = true;
          return;
        }
        if (unit(r + 1) == '\n')
          ++r;
      }
      q = r + 1;
      if (lf < q)
        lf = find(q, to, '\n');
      if (cr < q)
        cr = find(q, to, '\r');
    }
  }
  // The first unit c in [q, to), or to.
  static const U* find(const U* q, const U* to, unsigned c) noexcept {
    if constexpr (kWide) {
      while (q < to && unit(q) != c)
        ++q;
      return q;
    } else {
      const void* f = std::memchr(q, static_cast<int>(c), static_cast<size_t>(to - q));
      return f ? static_cast<const U*>(f) : to;
    }
  }
  // The characters that begin in [q, to).
  static size_t characters(const U* q, const U* to) noexcept {
    if constexpr (kWide) {
      size_t n = 0;
      for (; q < to; ++q)
        n += unit(q) < 0xDC00 || unit(q) > 0xDFFF;
      return n;
    } else {
      // Continuation bytes (10xxxxxx) are not characters of their own. They are counted eight
      // bytes at a time, in one byte of a word each, for up to 255 words between sums.
      constexpr uint64_t kHigh = 0x8080808080808080u;
      constexpr uint64_t kLow16 = 0x00FF00FF00FF00FFu;
      size_t continuations = 0;
      const U* q8 = q;
      while (to - q8 >= 8) {
        uint64_t lanes = 0;
        for (int i = 0; i < 255 && to - q8 >= 8; ++i, q8 += 8) {
          uint64_t w;
          std::memcpy(&w, q8, sizeof w);
          lanes += (w & ~(w << 1) & kHigh) >> 7;
        }
        const uint64_t pairs = (lanes & kLow16) + ((lanes >> 8) & kLow16);
        continuations += static_cast<size_t>((pairs * 0x0001000100010001u) >> 48);
      }
      for (; q8 < to; ++q8)
        continuations += (unit(q8) & 0xC0) == 0x80;
      return static_cast<size_t>(to - q) - continuations;
    }
  }
  // Hands the input before p over to spent_ (see SpentInput), once enough has gathered.
  void spend(const U* p) noexcept {
    static constexpr ptrdiff_t kSpendStep = ptrdiff_t{1} << 20;
    if (p - countedTo_ < kSpendStep)
      return;
    count(countedTo_, p, counted_);
    countedTo_ = p;
    spent_->spent(reinterpret_cast<const char*>(p));
  }

  static unsigned unit(const U* p) noexcept { return static_cast<std::make_unsigned_t<U>>(*p); }
  // The unit i places after p, 0 past the end.
  unsigned next(const U* p, ptrdiff_t i) const noexcept { return end_ - p > i ? unit(p + i) : 0; }
  bool startsWith(const U* p, const char* ascii) const noexcept {
    size_t n = std::strlen(ascii);
    if (static_cast<size_t>(end_ - p) < n)
      return false;
    for (size_t i = 0; i < n; ++i)
      if (unit(p + i) != static_cast<unsigned char>(ascii[i]))
        return false;
    return true;
  }
  const U* skipSpace(const U* p) const noexcept {
    while (p < end_ && unit(p) < 0x80 && (kClass[unit(p)] & kSpace) != 0)
      ++p;
    return p;
  }
  static bool isSpace(unsigned c) noexcept { return c < 0x80 && (kClass[c] & kSpace) != 0; }

  bool fail(const U* at, XML_Error code, std::u16string why) {
    // Inside an entity's text a failure is placed at the reference in the document.
    errAt_ = anchor_ ? anchor_ : at < end_ ? at : end_;
    code_ = code;
    why_ = std::move(why);
    return false;
  }
  StrictOutcome refuse(const U* at, XML_Error code, std::u16string why) {
    fail(at, code, std::move(why));
    return StrictOutcome::Refused;
  }
  StrictOutcome refused() const noexcept { return StrictOutcome::Refused; }

  bool failChar(const U* p, std::u16string_view where) {
    if (p >= end_)
      return fail(p, XML_ERROR_UNCLOSED_TOKEN,
                  u"the document ends inside " + std::u16string(where));
    char32_t cp = unit(p);
    std::u16string what;
    if constexpr (kWide) {
      what = cp >= 0xD800 && cp <= 0xDFFF ? hexChar(cp) + u" is an unpaired surrogate"
             : cp == 0xFFFF && source_ == Source::Transcoded
                 ? u"the byte is not a character of the encoding the declaration names"
                 : hexChar(cp) + u" is not a character XML allows";
    } else {
      // A well-formed sequence refused is a character XML does not allow (U+FFFE, U+FFFF), as
      // the same text in UTF-16 says.
      const ptrdiff_t left = end_ - p;
      if (cp >= 0xE0 && cp <= 0xEF && left >= 3 && (unit(p + 1) & 0xC0u) == 0x80 &&
          (unit(p + 2) & 0xC0u) == 0x80) {
        const char32_t c3 =
            ((cp & 0x0Fu) << 12) | ((unit(p + 1) & 0x3Fu) << 6) | (unit(p + 2) & 0x3Fu);
        if (c3 >= 0x800 && (c3 < 0xD800 || c3 > 0xDFFF))
          cp = c3;
      }
      what = cp >= 0x80 && cp < 0x800 ? u"the bytes are not well-formed UTF-8"
                                      : hexChar(cp) + u" is not a character XML allows";
    }
    return fail(p, XML_ERROR_INVALID_TOKEN, what + u" (in " + std::u16string(where) + u")");
  }

  // Appends [a, b) of the input, already checked, as UTF-16.
  static void append(std::u16string& out, const U* a, const U* b) {
    if constexpr (kWide) {
      out.append(a, static_cast<size_t>(b - a));
    } else {
      // Widen the ASCII run in front in one loop; the rest, if any, is decoded.
      size_t old = out.size();
      out.resize(old + static_cast<size_t>(b - a));
      char16_t* d = out.data() + old;
      const U* q = a;
      while (q < b && unit(q) < 0x80)
        *d++ = static_cast<char16_t>(*q++);
      out.resize(static_cast<size_t>(d - out.data()));
      if (q < b)
        support::appendUtf8AsUtf16(out, reinterpret_cast<const char*>(q),
                                   static_cast<size_t>(b - q));
    }
  }
  std::u16string_view view(const U* a, const U* b, std::u16string& scratch) {
    if constexpr (kWide) {
      return {a, static_cast<size_t>(b - a)};
    } else {
      scratch.clear();
      append(scratch, a, b);
      return scratch;
    }
  }
  // The value of a run that began at `run` and ends at p: the buffer, completed, when a part
  // of it had to be rewritten (a reference, a line end, UTF-8 widened), else the input itself.
  std::u16string_view closeRun(std::u16string& buf, const U* run, const U* p, bool buffered) {
    if (!buffered)
      return view(run, p, buf);
    append(buf, run, p);
    return buf;
  }

  // From p, past every unit that needs no look inside a value of the given kind (stop: one of
  // kAttrStop, kDataStop): ASCII without that class and, in UTF-16, every unit below the
  // surrogates. UTF-8 stops at every non-ASCII byte, to be decoded and checked.
  const U* skipUnmarked(const U* p, uint8_t stop) const noexcept {
    while (p < end_ && (kWide ? (unit(p) < 0x80 ? (kClass[unit(p)] & stop) == 0 : unit(p) < 0xD800)
                              : unit(p) < 0x80 && (kClass[unit(p)] & stop) == 0))
      ++p;
    return p;
  }

  // End of the name that begins at p; p itself when no name begins there.
  const U* nameEnd(const U* p) const noexcept {
    if (p >= end_)
      return p;
    unsigned c = unit(p);
    char32_t cp;
    if (c < 0x80) {
      if ((kClass[c] & kStart) == 0)
        return p;
      ++p;
    } else {
      size_t n = charLength(p, end_, cp);
      if (n == 0 || !isWideNameStart(cp))
        return p;
      p += n;
    }
    while (p < end_) {
      c = unit(p);
      if (c < 0x80) {
        if ((kClass[c] & kName) == 0)
          break;
        ++p;
        continue;
      }
      size_t n = charLength(p, end_, cp);
      if (n == 0 || !isWideNameChar(cp))
        break;
      p += n;
    }
    return p;
  }

  // The interned name s, from the cache when it holds it.
  const Name* intern(std::u16string_view s) {
    uint32_t h = static_cast<uint32_t>(s.size());
    for (char16_t ch : s)
      h = (h ^ ch) * 0x9E3779B1u;
    NameCache::Slot& c = cache_.slots[h >> (32 - NameCache::kBits)];
    if (c.generation == cache_.generation && c.name->qname == s)
      return c.name;
    c = {b_.name(s), cache_.generation};
    return c.name;
  }

  // The cached name that the ASCII bytes [n, ne) spell, found without widening them; null when
  // the cache does not hold it (or a byte is not ASCII), and intern() then decides.
  const Name* cachedAscii(const U* n, const U* ne) const noexcept {
    const auto size = static_cast<size_t>(ne - n);
    uint32_t h = static_cast<uint32_t>(size);
    for (const U* q = n; q < ne; ++q) {
      if (unit(q) >= 0x80)
        return nullptr;
      h = (h ^ unit(q)) * 0x9E3779B1u; // as intern() hashes the widened name
    }
    const NameCache::Slot& c = cache_.slots[h >> (32 - NameCache::kBits)];
    return c.generation == cache_.generation && sameAscii(n, ne, c.name->qname) ? c.name : nullptr;
  }
  // Whether the bytes [n, ne), all ASCII, spell s.
  static bool sameAscii(const U* n, const U* ne, std::u16string_view s) noexcept {
    if (s.size() != static_cast<size_t>(ne - n))
      return false;
    for (size_t i = 0; i < s.size(); ++i)
      if (unit(n + i) >= 0x80 || unit(n + i) != s[i])
        return false;
    return true;
  }
  // The end of the name at n when that name is s (in UTF-8: an ASCII s), told without reading
  // the name first; null when it is not, or when only nameEnd() can tell. The units of s were
  // read as a name, so matching them is matching name characters; what follows must end it.
  const U* spelled(const U* n, std::u16string_view s) const noexcept {
    if (static_cast<size_t>(end_ - n) <= s.size())
      return nullptr; // too short for the name and a '>': the long way says what is wrong
    for (size_t i = 0; i < s.size(); ++i) {
      unsigned c = unit(n + i);
      if (c != s[i] || (!kWide && c >= 0x80))
        return nullptr;
    }
    unsigned after = unit(n + s.size());
    return after < 0x80 && (kClass[after] & kName) == 0 ? n + s.size() : nullptr;
  }
  // The end of the name at n when it is g's name; null when it is not, or when only nameEnd()
  // can tell. The units kept are compared at once where the input has 16 bytes and one more
  // unit left; equal units spell the same name, and what follows must end it.
  // closed: the name is followed by '>' (the same comparison tells it where g holds the '>').
  const U* spelledAs(const U* n, const NameCache::Spelling& g, bool& closed) const noexcept {
    constexpr ptrdiff_t kRoom = 16 / sizeof(U);
    closed = false;
    if (g.units == 0 || end_ - n <= kRoom)
      return spelled(n, g.name->qname);
#if defined(__SSE2__)
    const __m128i have = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n));
    const __m128i want = _mm_load_si128(reinterpret_cast<const __m128i*>(g.head));
    const auto same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(have, want)));
    if ((same & g.closedBytes) == g.closedBytes) {
      closed = true;
      return n + g.units;
    }
    if ((same & g.bytes) != g.bytes)
      return nullptr;
#else
    if (std::memcmp(n, g.head, g.units * sizeof(U)) != 0)
      return nullptr;
#endif
    unsigned after = unit(n + g.units);
    return after < 0x80 && (kClass[after] & kName) == 0 ? n + g.units : nullptr;
  }
  // The interned name [n, ne) of markup.
  const Name* markupName(const U* n, const U* ne) {
    if constexpr (!kWide)
      if (const Name* c = cachedAscii(n, ne))
        return c;
    return intern(view(n, ne, nameBuf_));
  }

  // Character data up to the next '<' or the end.
  bool text(const U*& p) {
    const U* run = p;
    bool buffered = false;
    // UTF-8 read from `run` and not buffered goes straight into its node: that many fewer
    // UTF-16 units than bytes (a unit per character, two past U+FFFF).
    size_t fewer = 0;
    buf_.clear();
    for (;;) {
      p = skipText(p, end_);
      if (p >= end_) {
        if (frames_.empty())
          break;
        // The end of an entity's text: the run goes on after its reference.
        append(buf_, run, p);
        buffered = true;
        if (!leaveContentEntity(p))
          return false;
        run = p;
        continue;
      }
      unsigned c = unit(p);
      if (c == '<')
        break;
      if (c == '&') {
        append(buf_, run, p);
        buffered = true;
        RefRead r;
        if (!readRef(p, r))
          return false;
        if (r.isChar) {
          appendChar(buf_, r.ch);
          p = r.after;
        } else {
          Entity* e;
          if (!namedEntity(p, r, false, e))
            return false;
          const U* at = p;
          p = r.after;
          if (e && !enterEntity(p, *e, at))
            return false;
        }
        run = p;
      } else if (c == '\r' && frames_.empty()) {
        append(buf_, run, p);
        buffered = true;
        buf_ += u'\n';
        ++p;
        if (p < end_ && unit(p) == '\n')
          ++p;
        run = p;
      } else if (c == ']') {
        if (next(p, 1) == ']' && next(p, 2) == '>')
          return fail(p + 2, XML_ERROR_INVALID_TOKEN, u"']]>' is not allowed in character data");
        ++p;
      } else if (c == '\t' || c == '\n' || c == '\r') {
        ++p; // a CR here is one of an entity's text, from a character reference: it is kept
      } else {
        char32_t cp;
        size_t n = charLength(p, end_, cp);
        if (n == 0)
          return failChar(p, u"character data");
        p += n;
        if constexpr (!kWide)
          fewer += n - (n == 4 ? 2 : 1);
      }
    }
    if (buffered) {
      append(buf_, run, p);
      b_.characters(buf_);
    } else if (p != run) {
      const auto size = static_cast<size_t>(p - run);
      if constexpr (kWide)
        b_.characters(std::u16string_view(run, size));
      else
        b_.charactersUtf8(std::string_view(reinterpret_cast<const char*>(run), size), size - fewer);
    }
    return true;
  }

  // Data of a comment, PI or CDATA section: from p up to the terminator, whose first unit is
  // term ('-' for "-->", '?' for "?>", ']' for "]]>"); p then stands on the terminator.
  bool data(const U*& p, unsigned term, std::u16string_view where, std::u16string_view& out) {
    const U* run = p;
    bool buffered = !kWide;
    buf_.clear();
    for (;;) {
      p = skipUnmarked(p, kDataStop);
      if (p >= end_)
        return fail(p, XML_ERROR_UNCLOSED_TOKEN,
                    u"the document ends inside " + std::u16string(where));
      unsigned c = unit(p);
      if (c == term) {
        if (term == '-' && next(p, 1) == '-') {
          if (next(p, 2) == '>')
            break;
          if (end_ - p <= 2)
            return fail(end_, XML_ERROR_UNCLOSED_TOKEN,
                        u"the document ends inside " + std::u16string(where));
          return fail(p + 2, XML_ERROR_INVALID_TOKEN, u"'--' is not allowed inside a comment");
        }
        if (term == '?' && next(p, 1) == '>')
          break;
        if (term == ']' && next(p, 1) == ']' && next(p, 2) == '>')
          break;
        ++p;
      } else if (c == '\r') {
        append(buf_, run, p);
        buffered = true;
        buf_ += u'\n';
        ++p;
        if (p < end_ && unit(p) == '\n')
          ++p;
        run = p;
      } else if (c == '\t' || c == '\n' || c == '-' || c == '?' || c == ']') {
        ++p;
      } else {
        char32_t cp;
        size_t n = charLength(p, end_, cp);
        if (n == 0)
          return failChar(p, where);
        p += n;
      }
    }
    out = closeRun(buf_, run, p, buffered);
    return true;
  }

  // p at "<!--"; keep: the comment becomes a node (not in the document type declaration).
  bool comment(const U*& p, bool keep = true) {
    p += 4;
    std::u16string_view d;
    if (!data(p, '-', u"a comment", d))
      return false;
    if (keep)
      b_.comment(d);
    p += 3;
    return true;
  }

  // p at "<![CDATA[" (checked by the caller).
  bool cdata(const U*& p) {
    p += 9;
    std::u16string_view d;
    if (!data(p, ']', u"a CDATA section", d))
      return false;
    b_.startCData();
    b_.textBuffer().assign(d);
    b_.endCData();
    p += 3;
    return true;
  }

  // p at "<?"; atStart: the very start of the document, where the declaration may stand.
  bool pi(const U*& p, bool atStart, bool keep = true) {
    const U* t = p + 2;
    const U* te = nameEnd(t);
    if (te == t)
      return t >= end_ ? failChar(t, u"a processing instruction")
                       : fail(t, XML_ERROR_INVALID_TOKEN, u"a target name must follow '<?'");
    auto lower = [&](const U* q) { return unit(q) | 0x20u; };
    if (te - t == 3 && lower(t) == 'x' && lower(t + 1) == 'm' && lower(t + 2) == 'l') {
      if (unit(t) != 'x' || unit(t + 1) != 'm' || unit(t + 2) != 'l')
        return fail(te, XML_ERROR_INVALID_TOKEN,
                    u"the processing instruction target " + quoted(view(t, te, nameBuf_)) +
                        u" is reserved");
      if (!atStart)
        return fail(p, XML_ERROR_MISPLACED_XML_PI,
                    u"the XML declaration may stand only at the very start of the document");
      return declaration(p, te);
    }
    const Name* target = intern(view(t, te, nameBuf_));
    p = te;
    std::u16string_view d;
    if (startsWith(p, "?>")) {
      d = {};
    } else {
      if (p >= end_)
        return failChar(p, u"a processing instruction");
      if (!isSpace(unit(p)))
        return fail(p, XML_ERROR_INVALID_TOKEN,
                    u"white space or '?>' must follow the processing instruction target");
      p = skipSpace(p);
      if (!data(p, '?', u"a processing instruction", d))
        return false;
    }
    if (keep)
      b_.processingInstruction(target, d);
    p += 2;
    return true;
  }

  // p at "<?xml", te after "xml".
  bool declaration(const U*& p, const U* te) {
    const U* q = te;
    std::u16string_view ignored;
    if (!data(q, '?', u"the XML declaration", ignored))
      return false;
    const U* end = q; // on the '?' of "?>"
    DeclarationParts<U> parts;
    const U* bad = nullptr;
    const char16_t* fault = readDeclaration(te, end, parts, bad);
    // The encoding named must be the one the file was read in (a file in another encoding was
    // transcoded for the encoding it names).
    if (parts.encoding && !fault && !encodingAgrees(parts.encoding, parts.encodingEnd))
      return fail(parts.encoding, XML_ERROR_INCORRECT_ENCODING,
                  u"the declaration names the encoding " +
                      quoted(view(parts.encoding, parts.encodingEnd, nameBuf_)) +
                      (source_ == Source::Utf8Bom ? u", but the byte order mark says UTF-8"
                       : source_ == Source::Utf8File
                           ? u", but the document is read as UTF-8 (UTF-16 needs a byte order "
                             u"mark or a zero byte first)"
                           : u", but the document is in UTF-16"));
    standalone_ = parts.standalone == 1;
    if (fault)
      return fail(bad, XML_ERROR_XML_DECL,
                  std::u16string(u"the XML declaration is not well-formed: ") + fault);
    std::u16string info = u"version=\"";
    append(info, parts.version, parts.versionEnd);
    info += u'"';
    if (parts.encoding) {
      info += u" encoding=\"";
      append(info, parts.encoding, parts.encodingEnd);
      info += u'"';
    }
    if (parts.standalone >= 0)
      info += parts.standalone ? u" standalone=\"yes\"" : u" standalone=\"no\"";
    b_.processingInstruction(intern(u"xml"), info);
    p = end + 2;
    return true;
  }
  // Whether [a, b) is `ascii` in any case.
  bool matches(const U* a, const U* b, const char* ascii) const noexcept {
    size_t n = std::strlen(ascii);
    if (static_cast<size_t>(b - a) != n)
      return false;
    for (size_t i = 0; i < n; ++i) {
      unsigned c = unit(a + i), want = static_cast<unsigned char>(ascii[i]);
      if (c >= 'a' && c <= 'z')
        c -= 'a' - 'A';
      if (c != want)
        return false;
    }
    return true;
  }
  bool encodingAgrees(const U* a, const U* b) const noexcept {
    switch (source_) {
    case Source::Utf8File:
    case Source::Utf8Bom:
      return matches(a, b, "UTF-8");
    case Source::Utf16Le:
      return matches(a, b, "UTF-16") || matches(a, b, "UTF-16LE");
    case Source::Utf16Be:
      return matches(a, b, "UTF-16") || matches(a, b, "UTF-16BE");
    default:
      return true;
    }
  }

  // p at '<' of a start tag. The way of a start tag that spells the name guessed for its place
  // is made inline where markup is read.
  [[gnu::always_inline]] bool startTag(const U*& p) {
    const U* n = p + 1;
    // Every guess is a name this parse read, so spelling it is reading a name.
    const bool inside = closed_ == nullptr;
    const uintptr_t place = NameCache::placeOf(inside ? b_.openName() : closed_, inside);
    NameCache::Guess& guess = cache_.guess(place);
    const U* ne;
    bool closed;
    if (guess.generation != cache_.generation || guess.place != place ||
        (ne = spelledAs(n, guess.spelling, closed)) == nullptr) [[unlikely]]
      return startTagRead(p, guess, place);
    return opened(p, guess.spelling, ne, closed);
  }
  // A start tag whose name is not the one guessed: the name is read, and becomes the guess.
  [[gnu::noinline]] bool startTagRead(const U*& p, NameCache::Guess& guess, uintptr_t place) {
    const U* n = p + 1;
    const U* ne = nameEnd(n);
    if (ne == n)
      return n >= end_ ? failChar(n, u"a start tag")
                       : fail(n, XML_ERROR_INVALID_TOKEN, u"an element name must follow '<'");
    NameCache::Spelling& g = guess.spelling;
    g.name = markupName(n, ne);
    const auto units = static_cast<size_t>(ne - n);
    g.units = units * sizeof(U) <= sizeof g.head ? static_cast<uint8_t>(units) : 0;
    const size_t kept = g.units * sizeof(U);
    g.bytes = static_cast<uint16_t>((1u << kept) - 1);
    std::memcpy(g.head, n, kept);
    if (g.units != 0 && kept + sizeof(U) <= sizeof g.head) {
      const U gt = '>';
      std::memcpy(g.head + kept, &gt, sizeof(U));
      g.closedBytes = (1u << (kept + sizeof(U))) - 1;
    } else {
      g.closedBytes = 1u << 16;
    }
    guess.place = place;
    guess.generation = cache_.generation;
    return opened(p, g, ne, false);
  }
  // The element of g's name opened by the start tag at p, whose name ends at ne (closed: at
  // a '>').
  [[gnu::always_inline]] bool opened(const U*& p, const NameCache::Spelling& g, const U* ne,
                                     bool closed) {
    const Name* name = g.name;
    spellings_.push_back(g); // for the end tag
    b_.startElement(name);
    closed_ = nullptr;
    p = ne;
    if (dtd_) [[unlikely]]
      return openedDeclared(p, name, closed);
    if (closed || (p < end_ && unit(p) == '>')) { // most start tags end right after their name
      ++p;
      return true;
    }
    return startTagRest(p, name);
  }
  // The same for an element of a document with a document type, whose attribute-list
  // declarations may give it defaults and types.
  [[gnu::noinline]] bool openedDeclared(const U*& p, const Name* name, bool closed) {
    defs_ = defsOf(name);
    if (closed || (p < end_ && unit(p) == '>')) {
      ++p;
      return !defs_ || addDefaults(p, false);
    }
    return startTagRest(p, name);
  }

  // The rest of the start tag of name after the name, at p: attributes, '>' or "/>".
  [[gnu::noinline]] bool startTagRest(const U*& p, const Name* name) {
    attrs_.clear();
    for (;;) {
      const U* before = p;
      p = skipSpace(p);
      if (p >= end_)
        return failChar(p, u"the start tag of " + quoted(name->qname));
      unsigned c = unit(p);
      if (c == '>') {
        ++p;
        if (defs_) [[unlikely]]
          return addDefaults(p, true);
        return true;
      }
      if (c == '/') {
        if (next(p, 1) != '>')
          return p + 1 >= end_
                     ? failChar(p + 1, u"a start tag")
                     : fail(p + 1, XML_ERROR_INVALID_TOKEN, u"'/' must be followed by '>'");
        p += 2;
        if (defs_ && !addDefaults(p, true)) [[unlikely]]
          return false;
        b_.endElement();
        spellings_.pop_back();
        closed_ = name;
        return true;
      }
      if (p == before)
        return fail(p, XML_ERROR_INVALID_TOKEN,
                    u"white space, '>' or '/>' must follow in the start tag of " +
                        quoted(name->qname));
      if (!attribute(p, name))
        return false;
    }
  }

  bool attribute(const U*& p, const Name* element) {
    const U* a = p;
    const U* ae = nameEnd(a);
    if (ae == a)
      return fail(a, XML_ERROR_INVALID_TOKEN,
                  u"an attribute name is expected in the start tag of " + quoted(element->qname));
    const Name* name = markupName(a, ae);
    p = skipSpace(ae);
    if (p >= end_ || unit(p) != '=')
      return p >= end_ ? failChar(p, u"a start tag")
                       : fail(p, XML_ERROR_INVALID_TOKEN,
                              u"'=' must follow the attribute name " + quoted(name->qname));
    p = skipSpace(p + 1);
    if (p >= end_ || (unit(p) != '"' && unit(p) != '\''))
      return p >= end_
                 ? failChar(p, u"a start tag")
                 : fail(p, XML_ERROR_INVALID_TOKEN,
                        u"the value of attribute " + quoted(name->qname) + u" must be in quotes");
    unsigned quote = unit(p++);
    const U* run = p;
    bool buffered = false;
    size_t fewer = 0; // as in text()
    attrBuf_.clear();
    for (;;) {
      p = skipUnmarked(p, kAttrStop);
      if (p >= end_)
        return failChar(p, u"the value of attribute " + quoted(name->qname));
      unsigned c = unit(p);
      if (c == quote)
        break;
      if (c == '"' || c == '\'') {
        ++p;
      } else if (c == '<') {
        return fail(p, XML_ERROR_INVALID_TOKEN,
                    u"'<' is not allowed in the value of attribute " + quoted(name->qname));
      } else if (c == '&') {
        append(attrBuf_, run, p);
        buffered = true;
        if (!valueReference(p, attrBuf_))
          return false;
        run = p;
      } else if (c == '\t' || c == '\n' || c == '\r') {
        // Each white-space character becomes a space; CR LF is one line end (of the document:
        // in an entity's text a CR comes from a character reference).
        append(attrBuf_, run, p);
        buffered = true;
        attrBuf_ += u' ';
        ++p;
        if (c == '\r' && p < end_ && unit(p) == '\n' && frames_.empty())
          ++p;
        run = p;
      } else {
        char32_t cp;
        size_t n = charLength(p, end_, cp);
        if (n == 0)
          return failChar(p, u"the value of attribute " + quoted(name->qname));
        p += n;
        if constexpr (!kWide)
          fewer += n - (n == 4 ? 2 : 1);
      }
    }
    const U* valueEnd = p;
    ++p;
    // Interned names are equal exactly when their pointers are.
    bool twice = false;
    if (attrs_.size() < kLinearAttrs) {
      for (const Name* seen : attrs_)
        twice = twice || seen == name;
      attrs_.push_back(name);
      if (attrs_.size() == kLinearAttrs)
        attrSet_ = std::unordered_set<const Name*>(attrs_.begin(), attrs_.end());
    } else {
      twice = !attrSet_.insert(name).second;
    }
    if (twice)
      return fail(a, XML_ERROR_DUPLICATE_ATTRIBUTE,
                  u"the attribute " + quoted(name->qname) + u" appears twice in element " +
                      quoted(element->qname));
    if (defs_) [[unlikely]] {
      if (const AttDef* def = defOf(defs_, name); def && !def->cdata) {
        if (!buffered)
          attrBuf_.clear();
        append(attrBuf_, run, valueEnd);
        collapseSpaces(attrBuf_);
        b_.attribute(name, attrBuf_);
        return true;
      }
    }
    if (buffered) {
      append(attrBuf_, run, valueEnd);
      b_.attribute(name, attrBuf_);
    } else {
      const auto size = static_cast<size_t>(valueEnd - run);
      if constexpr (kWide)
        b_.attribute(name, std::u16string_view(run, size));
      else
        b_.attributeUtf8(name, std::string_view(reinterpret_cast<const char*>(run), size),
                         size - fewer);
    }
    return true;
  }

  // p at "</".
  bool endTag(const U*& p) {
    if (anchor_ && b_.depth() == frames_.back().depth) [[unlikely]] // inside an entity's text
      return fail(p, XML_ERROR_ASYNC_ENTITY,
                  u"an entity's text may not close an element opened before its reference");
    const U* n = p + 2;
    bool closed;
    const U* ne = spelledAs(n, spellings_.back(), closed);
    if (ne != nullptr && (closed || unit(ne) == '>')) [[likely]] { // as spelled, no space
      p = ne + 1;
      closeElement();
      return true;
    }
    return endTagRest(p, ne);
  }
  // The end tag at p whose name is not spelled as the start tag's was (ne null), or is followed
  // by something other than '>' (ne at its end).
  [[gnu::noinline]] bool endTagRest(const U*& p, const U* ne) {
    const U* n = p + 2;
    const Name* open = b_.openName();
    bool same = ne != nullptr;
    if (!same) {
      ne = nameEnd(n);
      if (ne == n)
        return n >= end_ ? failChar(n, u"an end tag")
                         : fail(n, XML_ERROR_INVALID_TOKEN, u"an element name must follow '</'");
    }
    const U* q = skipSpace(ne);
    if (q >= end_)
      return failChar(q, u"an end tag");
    if (unit(q) != '>')
      return fail(q, XML_ERROR_INVALID_TOKEN, u"'>' must end the end tag");
    if constexpr (!kWide)
      if (!same)
        same = sameAscii(n, ne, open->qname);
    if (!same) {
      std::u16string_view got = view(n, ne, nameBuf_);
      if (got != open->qname)
        return fail(n, XML_ERROR_TAG_MISMATCH,
                    u"the end tag " + quoted(got) + u" does not match the start tag " +
                        quoted(open->qname));
    }
    p = q + 1;
    closeElement();
    return true;
  }
  void closeElement() {
    closed_ = spellings_.back().name; // the open element's
    b_.endElement();
    spellings_.pop_back();
  }

  // After the start tag of the document element, up to its end tag.
  bool content(const U*& p) {
    while (b_.depth() != 0) {
      // Between two pieces of markup nothing before p is needed again; every failure from
      // here on is placed at or after p.
      if constexpr (!kWide) // only a UTF-8 file hands its input over (none inside an entity)
        if (spent_)
          spend(p);
      if ((p >= end_ || unit(p) != '<') && !text(p)) // markup follows markup mostly
        return false;
      if (p >= end_) {
        if (!frames_.empty()) {
          if (!leaveContentEntity(p))
            return false;
          continue;
        }
        return fail(p, XML_ERROR_NO_ELEMENTS,
                    u"the document ends before the end tag of " + quoted(b_.openName()->qname));
      }
      unsigned c = next(p, 1);
      bool ok;
      if (c == '/') {
        ok = endTag(p);
      } else if (c == '?') {
        ok = pi(p, false);
      } else if (c == '!') {
        if (startsWith(p, "<!--"))
          ok = comment(p);
        else if (startsWith(p, "<![CDATA["))
          ok = cdata(p);
        else
          ok = fail(p + 2, XML_ERROR_INVALID_TOKEN,
                    u"'<!' must begin a comment or a CDATA section here");
      } else {
        ok = startTag(p);
      }
      if (!ok)
        return false;
    }
    return true;
  }

  // --- the document type declaration and its internal subset ------------------------------
  //
  // What the internal subset declares serves the rest of the document: internal general
  // entities are expanded in content and attribute values, attribute-list declarations give
  // defaults and tell tokenized types (normalized further) from CDATA, notations are kept for
  // the document type. Internal parameter entities are expanded between declarations and in
  // entity values read from their own text. No external entity is ever read: a reference to
  // one in content is left out, in an attribute value it is refused. After a reference to a
  // parameter entity that is not read (external or undeclared), a document that is not
  // standalone processes no further entity or attribute-list declaration, and undeclared
  // entities are then left out rather than refused.
  //
  // The text of an entity is read in a frame of its own: end_ is the end of that text while it
  // is read, the frames keep where each reference left off. Nothing recurses per level of
  // entity: every expansion is a frame on a stack. Expansion is accounted as expat accounts it:
  // once the bytes read from entities and the document together pass 8 MiB, they may be at most
  // 100 times the document's bytes before the reference.

  static constexpr uint64_t kAmplificationStart = uint64_t{8} << 20;
  static constexpr uint64_t kMaxAmplification = 100;

  struct Entity {
    std::vector<U> text;    // the replacement text, checked, in the document's units
    uint64_t utf8Size = 0;  // of the text, for the account of amplification
    bool external = false;  // declared with an external identifier: never read
    bool unparsed = false;  // an unparsed entity (NDATA)
    bool inDocument = true; // declared in the internal subset itself, not in an entity's text
    bool open = false;      // being expanded
  };
  struct AttDef {
    const Name* name;
    bool cdata;           // CDATA; else a tokenized or enumerated type
    bool defaulted;       // has a default or fixed value
    std::u16string value; // that value, normalized
  };
  struct ElementDefs {
    std::vector<AttDef> defs; // in the order declared; the first declaration of a name binds
    // Where each name stands in defs, once there are more than a few.
    std::unordered_map<const Name*, size_t> byName;
    uint64_t defaultSize = 0; // UTF-8 bytes of the default values, for the account
  };
  static constexpr size_t kLinearDefs = 8;
  struct ViewHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view s) const noexcept {
      return std::hash<std::u16string_view>{}(s);
    }
  };
  struct Dtd {
    std::unordered_map<std::u16string, Entity, ViewHash, std::equal_to<>> general, params;
    std::unordered_map<const Name*, ElementDefs> elements;
    // The definitions of elements found last (null: none), by a slot of the name's address:
    // a document's start tags repeat a few names.
    struct Found {
      const Name* name = nullptr;
      const ElementDefs* defs = nullptr;
    };
    std::array<Found, 64> found{};
    bool hasPERefs = false;     // an external subset, or a parameter entity reference
    bool keepProcessing = true; // entity and attribute-list declarations are processed
  };
  // An entity's text being read, and where the input it interrupted goes on.
  struct Frame {
    const U* resume;
    const U* end;
    Entity* entity;
    size_t depth; // the element depth at the reference
  };

  // The units of c appended to out.
  static void appendUnits(std::vector<U>& out, char32_t c) {
    if constexpr (kWide) {
      if (c < 0x10000) {
        out.push_back(static_cast<U>(c));
      } else {
        out.push_back(static_cast<U>(0xD800 + ((c - 0x10000) >> 10)));
        out.push_back(static_cast<U>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      }
    } else if (c < 0x80) {
      out.push_back(static_cast<U>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<U>(0xC0 | (c >> 6)));
      out.push_back(static_cast<U>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<U>(0xE0 | (c >> 12)));
      out.push_back(static_cast<U>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<U>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<U>(0xF0 | (c >> 18)));
      out.push_back(static_cast<U>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<U>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<U>(0x80 | (c & 0x3F)));
    }
  }
  static uint64_t utf8Size(const std::vector<U>& text) noexcept {
    if constexpr (!kWide) {
      return text.size();
    } else {
      uint64_t n = 0;
      for (U c : text)
        n += c < 0x80 ? 1 : c < 0x800 ? 2 : (c >= 0xD800 && c <= 0xDFFF) ? 2 : 3;
      return n;
    }
  }

  // The place in the document of what is read now: the outermost reference inside an entity.
  const U* documentPlace(const U* p) const noexcept {
    return anchor_ ? anchor_ : p;
  }
  // Accounts n more bytes read from entities, for a reference at `at`.
  bool account(const U* at, uint64_t n) {
    indirect_ += n;
    const U* place = documentPlace(at);
    const auto direct = static_cast<uint64_t>(posBase_ + (place - begin_) * posScale_);
    const uint64_t total = direct + indirect_;
    if (total >= kAmplificationStart && total > kMaxAmplification * (direct == 0 ? 1 : direct))
      return fail(at, XML_ERROR_AMPLIFICATION_LIMIT_BREACH,
                  u"the entities pass the limit of amplification: they expand to more than " +
                      decimal(kMaxAmplification) + u" times the document before their reference");
    return true;
  }
  // Reads on in the text of e, from a reference at `at` that ends at p.
  bool enterEntity(const U*& p, Entity& e, const U* at) {
    if (!account(at, e.utf8Size))
      return false;
    if (frames_.empty()) {
      anchor_ = at;
      spentOutside_ = spent_; // nothing is handed over while an entity's text is read
      spent_ = nullptr;
    }
    frames_.push_back(Frame{p, end_, &e, b_.depth()});
    e.open = true;
    p = e.text.data();
    end_ = p + e.text.size();
    return true;
  }
  // At the end of the innermost entity's text: reads on after its reference.
  void leaveEntity(const U*& p) noexcept {
    const Frame f = frames_.back();
    frames_.pop_back();
    f.entity->open = false;
    p = f.resume;
    end_ = f.end;
    if (frames_.empty()) {
      anchor_ = nullptr;
      spent_ = spentOutside_;
    }
  }
  // The same in content, where an entity's text must close every element it opens.
  bool leaveContentEntity(const U*& p) {
    if (b_.depth() != frames_.back().depth)
      return fail(p, XML_ERROR_ASYNC_ENTITY,
                  u"an entity's text must close the elements it opens and close no other");
    leaveEntity(p);
    return true;
  }

  // What a reference at '&' names: a character (a character reference or a predefined entity)
  // or an entity of the document type.
  struct RefRead {
    const U* after = nullptr; // after the ';'
    bool isChar = false;
    char32_t ch = 0;
    const U* name = nullptr;
    const U* nameEnd = nullptr;
  };
  bool readRef(const U* p, RefRead& r) {
    const U* amp = p;
    const U* q = p + 1;
    if (q < end_ && unit(q) == '#') {
      ++q;
      bool hex = q < end_ && unit(q) == 'x';
      if (hex)
        ++q;
      const U* digits = q;
      char32_t v = 0;
      for (; q < end_; ++q) {
        unsigned c = unit(q), d;
        if (c >= '0' && c <= '9')
          d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
          d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
          d = c - 'A' + 10;
        else
          break;
        if (v <= 0x10FFFF)
          v = v * (hex ? 16 : 10) + d;
      }
      if (q == digits || q >= end_ || unit(q) != ';')
        return q >= end_ ? failChar(q, u"a character reference")
                         : fail(q, XML_ERROR_INVALID_TOKEN,
                                u"a character reference must be digits ended by ';'");
      if (!isXmlChar(v))
        return fail(amp, XML_ERROR_BAD_CHAR_REF,
                    u"the character reference names no character XML allows");
      r.isChar = true;
      r.ch = v;
      r.after = q + 1;
      return true;
    }
    const U* e = nameEnd(q);
    if (e == q)
      return q >= end_ ? failChar(q, u"a reference")
                       : fail(q, XML_ERROR_INVALID_TOKEN,
                              u"'&' must begin an entity or character reference");
    if (e >= end_ || unit(e) != ';')
      return e >= end_ ? failChar(e, u"a reference")
                       : fail(e, XML_ERROR_INVALID_TOKEN, u"an entity reference must end with ';'");
    r.after = e + 1;
    r.isChar = true;
    if (matchesExactly(q, e, "lt"))
      r.ch = '<';
    else if (matchesExactly(q, e, "gt"))
      r.ch = '>';
    else if (matchesExactly(q, e, "amp"))
      r.ch = '&';
    else if (matchesExactly(q, e, "apos"))
      r.ch = '\'';
    else if (matchesExactly(q, e, "quot"))
      r.ch = '"';
    else
      r.isChar = false;
    r.name = q;
    r.nameEnd = e;
    return true;
  }
  bool matchesExactly(const U* a, const U* b, const char* ascii) const noexcept {
    size_t n = std::strlen(ascii);
    if (static_cast<size_t>(b - a) != n)
      return false;
    for (size_t i = 0; i < n; ++i)
      if (unit(a + i) != static_cast<unsigned char>(ascii[i]))
        return false;
    return true;
  }

  // The entity that the reference r at amp names; null, with nothing failed, when the
  // reference is left out (undeclared where that is no fault, or external in content).
  // inProlog: a default value of an attribute-list declaration, checked as expat checks it.
  bool namedEntity(const U* amp, const RefRead& r, bool inAttribute, Entity*& out,
                   bool inProlog = false) {
    out = nullptr;
    std::u16string_view name = view(r.name, r.nameEnd, nameBuf_);
    if (!dtd_)
      return fail(amp, XML_ERROR_UNDEFINED_ENTITY,
                  u"the entity " + quoted(name) +
                      u" is not defined (without a document type declaration only lt, gt, amp, "
                      u"apos and quot are)");
    const bool mustBeDeclared = inProlog ? (standalone_ ? frames_.empty() : !dtd_->hasPERefs)
                                         : (!dtd_->hasPERefs || standalone_);
    auto it = dtd_->general.find(name);
    if (it == dtd_->general.end()) {
      if (mustBeDeclared)
        return fail(amp, XML_ERROR_UNDEFINED_ENTITY,
                    u"the entity " + quoted(name) + u" is not declared");
      return true;
    }
    Entity& e = it->second;
    if (mustBeDeclared && !e.inDocument)
      return fail(amp, XML_ERROR_ENTITY_DECLARED_IN_PE,
                  u"the entity " + quoted(name) +
                      u" is declared in a parameter entity, which a standalone document may "
                      u"not rely on");
    if (e.open)
      return fail(amp, XML_ERROR_RECURSIVE_ENTITY_REF,
                  u"the entity " + quoted(name) + u" refers to itself");
    if (e.unparsed)
      return fail(amp, XML_ERROR_BINARY_ENTITY_REF,
                  u"the unparsed entity " + quoted(name) + u" may not be referred to here");
    if (e.external) {
      if (inAttribute)
        return fail(amp, XML_ERROR_ATTRIBUTE_EXTERNAL_ENTITY_REF,
                    u"the external entity " + quoted(name) +
                        u" may not be referred to in an attribute value");
      return true;
    }
    out = &e;
    return true;
  }

  // p at '&' in an attribute value: appends what the reference stands for, the text of an
  // entity normalized as the value is; p then follows the ';'.
  bool valueReference(const U*& p, std::u16string& out, bool inProlog = false) {
    RefRead r;
    if (!readRef(p, r))
      return false;
    if (r.isChar) {
      appendChar(out, r.ch);
      p = r.after;
      return true;
    }
    Entity* e;
    if (!namedEntity(p, r, true, e, inProlog))
      return false;
    if (e && !expandInValue(p, *e, out, inProlog))
      return false;
    p = r.after;
    return true;
  }
  // The text of e, referred to at amp inside an attribute value, appended to out: references
  // expanded (entities in frames of a stack of their own), white space made spaces.
  bool expandInValue(const U* amp, Entity& top, std::u16string& out, bool inProlog) {
    struct Open {
      const U* p;
      const U* end;
      Entity* e;
    };
    std::vector<Open> stack;
    const U* const savedEnd = end_;
    const U* const savedAnchor = anchor_;
    if (!anchor_)
      anchor_ = amp;
    auto restore = [&] {
      for (Open& o : stack)
        o.e->open = false;
      end_ = savedEnd;
      anchor_ = savedAnchor;
    };
    if (!account(amp, top.utf8Size)) {
      restore();
      return false;
    }
    top.open = true;
    stack.push_back(Open{top.text.data(), top.text.data() + top.text.size(), &top});
    while (!stack.empty()) {
      Open& o = stack.back();
      end_ = o.end;
      if (o.p >= o.end) {
        o.e->open = false;
        stack.pop_back();
        continue;
      }
      unsigned c = unit(o.p);
      if (c == '<') {
        fail(o.p, XML_ERROR_INVALID_TOKEN,
             u"'<' is not allowed in an attribute value, nor in the text of an entity it refers "
             u"to");
        restore();
        return false;
      }
      if (c == '&') {
        RefRead r;
        Entity* e = nullptr;
        if (!readRef(o.p, r) || (!r.isChar && !namedEntity(o.p, r, true, e, inProlog))) {
          restore();
          return false;
        }
        const U* refAt = o.p;
        o.p = r.after;
        if (r.isChar) {
          appendChar(out, r.ch);
        } else if (e) {
          if (!account(refAt, e->utf8Size)) {
            restore();
            return false;
          }
          e->open = true;
          stack.push_back(Open{e->text.data(), e->text.data() + e->text.size(), e});
        }
        continue;
      }
      if (c == '\t' || c == '\n' || c == '\r') {
        out += u' ';
        ++o.p;
        continue;
      }
      const U* q = o.p;
      while (q < o.end && unit(q) != '<' && unit(q) != '&' && unit(q) != '\t' && unit(q) != '\n' &&
             unit(q) != '\r')
        ++q;
      append(out, o.p, q);
      o.p = q;
    }
    restore();
    return true;
  }

  // A tokenized value: no space in front or behind, one between tokens.
  static void collapseSpaces(std::u16string& v) {
    size_t w = 0;
    bool space = true; // drops spaces in front
    for (char16_t c : v) {
      if (c == u' ') {
        if (!space)
          v[w++] = u' ';
        space = true;
      } else {
        v[w++] = c;
        space = false;
      }
    }
    if (w != 0 && v[w - 1] == u' ')
      --w;
    v.resize(w);
  }

  const ElementDefs* defsOf(const Name* element) const {
    typename Dtd::Found& f = dtd_->found[(reinterpret_cast<uintptr_t>(element) >> 4) & 63];
    if (f.name != element) {
      auto it = dtd_->elements.find(element);
      f = {element, it == dtd_->elements.end() ? nullptr : &it->second};
    }
    return f.defs;
  }
  static const AttDef* defOf(const ElementDefs* defs, const Name* attr) noexcept {
    if (!defs->byName.empty()) {
      auto it = defs->byName.find(attr);
      return it == defs->byName.end() ? nullptr : &defs->defs[it->second];
    }
    for (const AttDef& d : defs->defs)
      if (d.name == attr)
        return &d;
    return nullptr;
  }
  bool specified(const Name* attr) const {
    if (attrs_.size() < kLinearAttrs) {
      for (const Name* seen : attrs_)
        if (seen == attr)
          return true;
      return false;
    }
    return attrSet_.count(attr) != 0;
  }
  // The defaults of the element just opened that its start tag did not give (anySpecified:
  // it gave attributes, listed in attrs_ and attrSet_).
  // The values are accounted as the text of entities is: a long default given to many elements
  // amplifies the document as much.
  bool addDefaults(const U* at, bool anySpecified) {
    if (defs_->defaultSize != 0 && !account(at, defs_->defaultSize))
      return false;
    for (const AttDef& d : defs_->defs)
      if (d.defaulted && (!anySpecified || !specified(d.name)))
        b_.attribute(d.name, d.value);
    return true;
  }

  // White space required at p, then skipped.
  bool needSpace(const U*& p, std::u16string_view where) {
    if (p >= end_)
      return failChar(p, where);
    if (!isSpace(unit(p)))
      return fail(p, XML_ERROR_SYNTAX, u"white space is expected in " + std::u16string(where));
    p = skipSpace(p);
    return true;
  }
  // Whether the ASCII keyword w stands at p as a whole name.
  bool keyword(const U* p, const char* w) const noexcept {
    const size_t n = std::strlen(w);
    return startsWith(p, w) && nameEnd(p) == p + n;
  }
  // A name at p, read; p then follows it.
  bool readName(const U*& p, std::u16string_view where, const U*& n, const U*& ne) {
    n = p;
    ne = nameEnd(p);
    if (ne == n)
      return p >= end_
                 ? failChar(p, where)
                 : fail(p, XML_ERROR_SYNTAX, u"a name is expected in " + std::u16string(where));
    p = ne;
    return true;
  }
  // A quoted literal at p; [a, b) its units, p after the closing quote. Its characters are
  // checked; pubid: only those a public identifier may hold.
  bool literal(const U*& p, std::u16string_view where, const U*& a, const U*& b,
               bool pubid = false) {
    if (p >= end_ || (unit(p) != '"' && unit(p) != '\''))
      return p >= end_ ? failChar(p, where)
                       : fail(p, XML_ERROR_SYNTAX,
                              u"a quoted literal is expected in " + std::u16string(where));
    const unsigned quote = unit(p++);
    a = p;
    for (;;) {
      if (p >= end_)
        return failChar(p, where);
      unsigned c = unit(p);
      if (c == quote)
        break;
      if (pubid) {
        const bool ok = c == ' ' || c == '\r' || c == '\n' || (c >= 'a' && c <= 'z') ||
                        (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        (c != 0 && c < 0x80 &&
                         std::strchr("-'()+,./:=?;!*#@$_%", static_cast<int>(c)) != nullptr);
        if (!ok)
          return fail(p, XML_ERROR_PUBLICID,
                      u"the character is not allowed in a public identifier");
        ++p;
        continue;
      }
      char32_t cp;
      size_t n = charLength(p, end_, cp);
      if (n == 0)
        return failChar(p, where);
      p += n;
    }
    b = p++;
    return true;
  }
  // A public identifier as expat hands it on: white space at either end dropped, each run
  // inside made one space.
  void publicId(const U* a, const U* b, std::u16string& out) {
    out.clear();
    append(out, a, b);
    for (char16_t& c : out)
      if (c == u'\r' || c == u'\n')
        c = u' ';
    collapseSpaces(out);
  }
  // ExternalID at p (SYSTEM or PUBLIC, checked by the caller); systemOptional: a notation's,
  // whose public identifier may stand alone.
  bool externalId(const U*& p, std::u16string_view where, std::u16string* pub, std::u16string* sys,
                  bool systemOptional = false, bool* sawSystem = nullptr) {
    const U *a, *b;
    const auto systemLiteral = [&] { // the system literal [a, b) read
      if (sys) {
        sys->clear();
        append(*sys, a, b);
      }
      if (sawSystem)
        *sawSystem = true;
      return true;
    };
    if (keyword(p, "SYSTEM")) {
      p += 6;
      if (!needSpace(p, where) || !literal(p, where, a, b))
        return false;
      return systemLiteral();
    }
    p += 6; // PUBLIC
    if (!needSpace(p, where) || !literal(p, where, a, b, true))
      return false;
    if (pub)
      publicId(a, b, *pub);
    const U* before = p;
    p = skipSpace(p);
    if (systemOptional && (p >= end_ || (unit(p) != '"' && unit(p) != '\''))) {
      p = before;
      return true;
    }
    if (p == before)
      return p >= end_ ? failChar(p, where)
                       : fail(p, XML_ERROR_SYNTAX,
                              u"white space and a system literal must follow the public "
                              u"identifier in " +
                                  std::u16string(where));
    if (!literal(p, where, a, b))
      return false;
    return systemLiteral();
  }
  // '>' at p, after optional white space, ending a declaration.
  bool declEnd(const U*& p, std::u16string_view where) {
    p = skipSpace(p);
    if (p >= end_)
      return failChar(p, where);
    if (unit(p) != '>')
      return fail(p, XML_ERROR_SYNTAX, u"'>' must end " + std::u16string(where));
    ++p;
    return true;
  }

  // p at "<!DOCTYPE".
  bool doctype(const U*& p) {
    static constexpr std::u16string_view where = u"the document type declaration";
    if (dtd_)
      return fail(p, XML_ERROR_SYNTAX, u"a document has one document type declaration at most");
    dtd_ = std::make_unique<Dtd>();
    p += 9;
    const U *n, *ne;
    if (!needSpace(p, where) || !readName(p, where, n, ne))
      return false;
    const Name* root = intern(view(n, ne, nameBuf_));
    DocTypeData data;
    const U* before = p;
    p = skipSpace(p);
    if (p != before && (keyword(p, "SYSTEM") || keyword(p, "PUBLIC"))) {
      if (!externalId(p, where, &data.publicId, &data.systemId))
        return false;
      dtd_->hasPERefs = true; // the external subset is never read
      p = skipSpace(p);
    }
    if (p < end_ && unit(p) == '[') {
      const U* subset = ++p;
      if (!internalSubset(p))
        return false;
      append(data.internalSubset, subset, p);
      ++p; // the ']'
    }
    if (!declEnd(p, where))
      return false;
    data.notations = std::move(notations_);
    b_.documentType(root, std::move(data));
    return true;
  }

  // The declarations up to the ']' that closes the internal subset (p then on it).
  bool internalSubset(const U*& p) {
    for (;;) {
      p = skipSpace(p);
      if (p >= end_) {
        if (!frames_.empty()) {
          leaveEntity(p);
          continue;
        }
        return failChar(p, u"the internal subset");
      }
      const unsigned c = unit(p);
      bool ok;
      if (c == ']') {
        if (!frames_.empty())
          return fail(p, XML_ERROR_SYNTAX,
                      u"a parameter entity's text must hold whole declarations only");
        return true;
      }
      if (c == '%') {
        ok = parameterReference(p);
      } else if (c != '<') {
        ok = fail(p, XML_ERROR_SYNTAX, u"a markup declaration is expected in the internal subset");
      } else if (startsWith(p, "<!--")) {
        ok = comment(p, false);
      } else if (next(p, 1) == '?') {
        ok = pi(p, false, false);
      } else if (startsWith(p, "<!ELEMENT")) {
        ok = elementDecl(p);
      } else if (startsWith(p, "<!ATTLIST")) {
        ok = attlistDecl(p);
      } else if (startsWith(p, "<!ENTITY")) {
        ok = entityDecl(p);
      } else if (startsWith(p, "<!NOTATION")) {
        ok = notationDecl(p);
      } else if (startsWith(p, "<![")) {
        ok = fail(p, XML_ERROR_SYNTAX,
                  u"a conditional section may stand only in the external subset");
      } else {
        ok = fail(p, XML_ERROR_SYNTAX, u"a markup declaration is expected in the internal subset");
      }
      if (!ok)
        return false;
    }
  }

  // p at '%' between declarations.
  bool parameterReference(const U*& p) {
    const U* at = p++;
    const U *n, *ne;
    if (!readName(p, u"a parameter entity reference", n, ne))
      return false;
    if (p >= end_ || unit(p) != ';')
      return p >= end_
                 ? failChar(p, u"a parameter entity reference")
                 : fail(p, XML_ERROR_SYNTAX, u"a parameter entity reference must end with ';'");
    ++p;
    dtd_->hasPERefs = true;
    std::u16string_view name = view(n, ne, nameBuf_);
    auto it = dtd_->params.find(name);
    if (it == dtd_->params.end()) {
      if (standalone_ && frames_.empty())
        return fail(at, XML_ERROR_UNDEFINED_ENTITY,
                    u"the parameter entity " + quoted(name) + u" is not declared");
      dtd_->keepProcessing = standalone_;
      return true;
    }
    Entity& e = it->second;
    if (e.open)
      return fail(at, XML_ERROR_RECURSIVE_ENTITY_REF,
                  u"the parameter entity " + quoted(name) + u" refers to itself");
    if (e.external) {
      dtd_->keepProcessing = standalone_;
      return true;
    }
    return enterEntity(p, e, at);
  }

  // p at "<!ELEMENT".
  bool elementDecl(const U*& p) {
    static constexpr std::u16string_view where = u"an element type declaration";
    p += 9;
    const U *n, *ne;
    if (!needSpace(p, where) || !readName(p, where, n, ne) || !needSpace(p, where))
      return false;
    if (keyword(p, "EMPTY")) {
      p += 5;
    } else if (keyword(p, "ANY")) {
      p += 3;
    } else if (p < end_ && unit(p) == '(') {
      if (!contentModel(p))
        return false;
    } else {
      return p >= end_ ? failChar(p, where)
                       : fail(p, XML_ERROR_SYNTAX,
                              u"EMPTY, ANY or a content model must follow the element name");
    }
    return declEnd(p, where);
  }
  // A content model at its '(': mixed content, or groups of names with '|' or ',' between and
  // '?', '*' or '+' after, read with a stack of the open groups' separators.
  bool contentModel(const U*& p) {
    static constexpr std::u16string_view where = u"a content model";
    ++p;
    p = skipSpace(p);
    if (p < end_ && unit(p) == '#') {
      if (!keyword(p + 1, "PCDATA"))
        return fail(p, XML_ERROR_SYNTAX, u"'#' must begin #PCDATA");
      p = skipSpace(p + 7);
      bool names = false;
      while (p < end_ && unit(p) == '|') {
        p = skipSpace(p + 1);
        const U *n, *ne;
        if (!readName(p, where, n, ne))
          return false;
        names = true;
        p = skipSpace(p);
      }
      if (p >= end_)
        return failChar(p, where);
      if (unit(p) != ')')
        return fail(p, XML_ERROR_SYNTAX, u"')' or '|' must follow in mixed content");
      ++p;
      if (p < end_ && unit(p) == '*')
        ++p;
      else if (names)
        return fail(p, XML_ERROR_SYNTAX, u"mixed content with names must end with ')*'");
      return true;
    }
    std::vector<unsigned> seps{0}; // the separator of each open group, 0 while unknown
    auto quantifier = [&] {
      if (p < end_ && (unit(p) == '?' || unit(p) == '*' || unit(p) == '+'))
        ++p;
    };
    for (;;) {
      // A content particle.
      p = skipSpace(p);
      if (p < end_ && unit(p) == '(') {
        ++p;
        seps.push_back(0);
        continue;
      }
      const U *n, *ne;
      if (!readName(p, where, n, ne))
        return false;
      quantifier();
      // After a particle: a separator or the end of groups.
      for (;;) {
        p = skipSpace(p);
        if (p >= end_)
          return failChar(p, where);
        const unsigned c = unit(p);
        if (c == '|' || c == ',') {
          if (seps.back() != 0 && seps.back() != c)
            return fail(p, XML_ERROR_SYNTAX, u"'|' and ',' may not be mixed in one group");
          seps.back() = c;
          ++p;
          break;
        }
        if (c != ')')
          return fail(p, XML_ERROR_SYNTAX, u"'|', ',' or ')' must follow in a content model");
        ++p;
        quantifier();
        seps.pop_back();
        if (seps.empty())
          return true;
      }
    }
  }

  // p at "<!ATTLIST".
  bool attlistDecl(const U*& p) {
    static constexpr std::u16string_view where = u"an attribute-list declaration";
    p += 9;
    const U *n, *ne;
    if (!needSpace(p, where) || !readName(p, where, n, ne))
      return false;
    const Name* element = intern(view(n, ne, nameBuf_));
    for (;;) {
      const U* before = p;
      p = skipSpace(p);
      if (p >= end_)
        return failChar(p, where);
      if (unit(p) == '>') {
        ++p;
        return true;
      }
      if (p == before)
        return fail(p, XML_ERROR_SYNTAX, u"white space must stand before an attribute definition");
      if (!readName(p, where, n, ne))
        return false;
      const Name* attr = intern(view(n, ne, nameBuf_));
      if (!needSpace(p, where))
        return false;
      bool cdata = false;
      if (p < end_ && unit(p) == '(') {
        if (!enumeration(p, true))
          return false;
      } else if (keyword(p, "CDATA")) {
        cdata = true;
        p += 5;
      } else if (keyword(p, "ID") || keyword(p, "IDREF") || keyword(p, "IDREFS") ||
                 keyword(p, "ENTITY") || keyword(p, "ENTITIES") || keyword(p, "NMTOKEN") ||
                 keyword(p, "NMTOKENS")) {
        p = nameEnd(p);
      } else if (keyword(p, "NOTATION")) {
        p += 8;
        if (!needSpace(p, where) || !enumeration(p, false))
          return false;
      } else {
        return p >= end_ ? failChar(p, where)
                         : fail(p, XML_ERROR_SYNTAX, u"an attribute type is expected");
      }
      if (!needSpace(p, where))
        return false;
      bool hasValue = true;
      if (p < end_ && unit(p) == '#') {
        if (keyword(p + 1, "REQUIRED")) {
          p += 9;
          hasValue = false;
        } else if (keyword(p + 1, "IMPLIED")) {
          p += 8;
          hasValue = false;
        } else if (keyword(p + 1, "FIXED")) {
          p += 6;
          if (!needSpace(p, where))
            return false;
        } else {
          return fail(p, XML_ERROR_SYNTAX, u"#REQUIRED, #IMPLIED or #FIXED is expected");
        }
      }
      std::u16string value;
      if (hasValue) {
        // A value not processed is read as expat reads it: its characters only.
        const U *a, *b;
        if (dtd_->keepProcessing ? !defaultValue(p, value) : !literal(p, where, a, b))
          return false;
      }
      if (!dtd_->keepProcessing)
        continue;
      if (!cdata)
        collapseSpaces(value);
      ElementDefs& defs = dtd_->elements[element];
      if (defOf(&defs, attr) == nullptr) {
        for (char16_t c : value)
          defs.defaultSize += c < 0x80 ? 1 : c < 0x800 || (c >= 0xD800 && c <= 0xDFFF) ? 2 : 3;
        defs.defs.push_back(AttDef{attr, cdata, hasValue, std::move(value)});
        if (defs.defs.size() > kLinearDefs) {
          if (defs.byName.empty())
            for (size_t i = 0; i < defs.defs.size() - 1; ++i)
              defs.byName.emplace(defs.defs[i].name, i);
          defs.byName.emplace(attr, defs.defs.size() - 1);
        }
      }
    }
  }
  // An enumeration of name tokens (or of names: NOTATION) at its '('.
  bool enumeration(const U*& p, bool tokens) {
    static constexpr std::u16string_view where = u"an attribute type";
    if (p >= end_ || unit(p) != '(')
      return p >= end_ ? failChar(p, where) : fail(p, XML_ERROR_SYNTAX, u"'(' is expected");
    ++p;
    for (;;) {
      p = skipSpace(p);
      const U* n = p;
      const U* ne = tokens ? tokenEnd(p) : nameEnd(p);
      if (ne == n)
        return p >= end_ ? failChar(p, where)
                         : fail(p, XML_ERROR_SYNTAX,
                                tokens ? u"a name token is expected" : u"a name is expected");
      p = skipSpace(ne);
      if (p >= end_)
        return failChar(p, where);
      if (unit(p) == ')') {
        ++p;
        return true;
      }
      if (unit(p) != '|')
        return fail(p, XML_ERROR_SYNTAX, u"'|' or ')' must follow in an enumeration");
      ++p;
    }
  }
  // End of the name token (Nmtoken) at p.
  const U* tokenEnd(const U* p) const noexcept {
    while (p < end_) {
      const unsigned c = unit(p);
      if (c < 0x80) {
        if ((kClass[c] & kName) == 0)
          break;
        ++p;
        continue;
      }
      char32_t cp;
      const size_t n = charLength(p, end_, cp);
      if (n == 0 || !isWideNameChar(cp))
        break;
      p += n;
    }
    return p;
  }
  // A default value at its quote, normalized as CDATA (references expanded, white space made
  // spaces) into out.
  bool defaultValue(const U*& p, std::u16string& out) {
    static constexpr std::u16string_view where = u"a default attribute value";
    if (p >= end_ || (unit(p) != '"' && unit(p) != '\''))
      return p >= end_ ? failChar(p, where)
                       : fail(p, XML_ERROR_SYNTAX, u"a quoted default value is expected");
    const unsigned quote = unit(p++);
    for (;;) {
      if (p >= end_)
        return failChar(p, where);
      const unsigned c = unit(p);
      if (c == quote) {
        ++p;
        return true;
      }
      if (c == '<')
        return fail(p, XML_ERROR_INVALID_TOKEN, u"'<' is not allowed in an attribute value");
      if (c == '&') {
        if (!valueReference(p, out, true))
          return false;
        continue;
      }
      if (c == '\t' || c == '\n' || c == '\r') {
        out += u' ';
        ++p;
        if (c == '\r' && p < end_ && unit(p) == '\n' && frames_.empty())
          ++p;
        continue;
      }
      char32_t cp;
      const size_t n = charLength(p, end_, cp);
      if (n == 0)
        return failChar(p, where);
      append(out, p, p + n);
      p += n;
    }
  }

  // p at "<!ENTITY".
  bool entityDecl(const U*& p) {
    static constexpr std::u16string_view where = u"an entity declaration";
    p += 8;
    if (!needSpace(p, where))
      return false;
    bool parameter = false;
    if (p < end_ && unit(p) == '%') {
      parameter = true;
      ++p;
      if (!needSpace(p, where))
        return false;
    }
    const U *n, *ne;
    if (!readName(p, where, n, ne) || !needSpace(p, where))
      return false;
    std::u16string name;
    append(name, n, ne);
    Entity e;
    e.inDocument = frames_.empty();
    if (p < end_ && (unit(p) == '"' || unit(p) == '\'')) {
      // A value not processed is read as expat reads it: its characters only.
      const U *a, *b;
      if (dtd_->keepProcessing ? !entityValue(p, e) : !literal(p, where, a, b))
        return false;
    } else if (keyword(p, "SYSTEM") || keyword(p, "PUBLIC")) {
      if (!externalId(p, where, nullptr, nullptr))
        return false;
      e.external = true;
      const U* before = p;
      p = skipSpace(p);
      if (p != before && keyword(p, "NDATA")) {
        if (parameter)
          return fail(p, XML_ERROR_SYNTAX, u"a parameter entity cannot be unparsed (NDATA)");
        p += 5;
        if (!needSpace(p, where) || !readName(p, where, n, ne))
          return false;
        e.unparsed = true;
      }
    } else {
      return p >= end_ ? failChar(p, where)
                       : fail(p, XML_ERROR_SYNTAX,
                              u"an entity value or an external identifier is expected");
    }
    if (!declEnd(p, where))
      return false;
    if (dtd_->keepProcessing) {
      e.utf8Size = utf8Size(e.text);
      (parameter ? dtd_->params : dtd_->general).try_emplace(std::move(name), std::move(e));
    }
    return true;
  }
  // An entity value at its quote: character references and (inside a parameter entity's text)
  // parameter entities expanded, entity references kept as they are.
  bool entityValue(const U*& p, Entity& e) {
    static constexpr std::u16string_view where = u"an entity value";
    const unsigned quote = unit(p++);
    struct Open {
      const U* p;
      const U* end;
      Entity* e;
    };
    std::vector<Open> inner; // parameter entities read inside the value
    const U* const outerEnd = end_;
    auto restore = [&] {
      for (Open& o : inner)
        o.e->open = false;
      end_ = outerEnd;
    };
    auto failed = [&] {
      restore();
      return false;
    };
    for (;;) {
      if (p >= end_) {
        if (inner.empty())
          return failChar(p, where);
        inner.back().e->open = false;
        p = inner.back().p;
        end_ = inner.back().end;
        inner.pop_back();
        continue;
      }
      const unsigned c = unit(p);
      if (c == quote && inner.empty()) {
        ++p;
        return true;
      }
      if (c == '%') {
        if (frames_.empty())
          return fail(p, XML_ERROR_PARAM_ENTITY_REF,
                      u"a parameter entity reference may not stand inside a declaration of the "
                      u"internal subset");
        const U* at = p++;
        const U *n, *ne;
        if (!readName(p, u"a parameter entity reference", n, ne))
          return failed();
        if (p >= end_ || unit(p) != ';') {
          p >= end_ ? failChar(p, u"a parameter entity reference")
                    : fail(p, XML_ERROR_SYNTAX, u"a parameter entity reference must end with ';'");
          return failed();
        }
        ++p;
        std::u16string_view name = view(n, ne, nameBuf_);
        auto it = dtd_->params.find(name);
        if (it == dtd_->params.end() || it->second.external) {
          dtd_->keepProcessing = standalone_;
          continue;
        }
        Entity& pe = it->second;
        if (pe.open) {
          fail(at, XML_ERROR_RECURSIVE_ENTITY_REF,
               u"the parameter entity " + quoted(name) + u" refers to itself");
          return failed();
        }
        if (!account(at, pe.utf8Size))
          return failed();
        pe.open = true;
        inner.push_back(Open{p, end_, &pe});
        p = pe.text.data();
        end_ = p + pe.text.size();
        continue;
      }
      if (c == '&') {
        RefRead r;
        if (!readRef(p, r))
          return failed();
        if (unit(p + 1) == '#')
          appendUnits(e.text, r.ch); // a character reference is replaced
        else
          e.text.insert(e.text.end(), p, r.after); // an entity reference is kept
        p = r.after;
        continue;
      }
      if (c == '\r' && inner.empty() && frames_.empty()) {
        e.text.push_back('\n'); // a line end of the document
        ++p;
        if (p < end_ && unit(p) == '\n')
          ++p;
        continue;
      }
      char32_t cp;
      const size_t n = charLength(p, end_, cp);
      if (n == 0) {
        failChar(p, where);
        return failed();
      }
      e.text.insert(e.text.end(), p, p + n);
      p += n;
    }
  }

  // p at "<!NOTATION".
  bool notationDecl(const U*& p) {
    static constexpr std::u16string_view where = u"a notation declaration";
    p += 10;
    const U *n, *ne;
    if (!needSpace(p, where) || !readName(p, where, n, ne) || !needSpace(p, where))
      return false;
    NotationData data;
    append(data.name, n, ne);
    if (!keyword(p, "SYSTEM") && !keyword(p, "PUBLIC"))
      return p >= end_ ? failChar(p, where)
                       : fail(p, XML_ERROR_SYNTAX, u"SYSTEM or PUBLIC must follow the name");
    data.hasPublic = keyword(p, "PUBLIC");
    if (!externalId(p, where, &data.publicId, &data.systemId, true, &data.hasSystem))
      return false;
    if (!declEnd(p, where))
      return false;
    if (notationNames_.insert(data.name).second)
      notations_.push_back(std::move(data));
    return true;
  }

  static constexpr size_t kLinearAttrs = 16;

  TreeBuilder b_;
  const U* begin_;
  const U* end_;
  Source source_;
  int64_t posBase_;
  int64_t posScale_;
  // The document type, while one is read or was (null without a document type declaration).
  std::unique_ptr<Dtd> dtd_;
  std::vector<Frame> frames_;           // the entities whose text is being read, innermost last
  const U* anchor_ = nullptr;           // the reference in the document, inside an entity's text
  uint64_t indirect_ = 0;               // bytes read from entities so far
  bool standalone_ = false;             // the declaration says standalone="yes"
  const ElementDefs* defs_ = nullptr;   // the attribute definitions of the element being opened
  std::vector<NotationData> notations_; // declared, for the document type
  std::unordered_set<std::u16string> notationNames_;
  std::vector<const Name*>& attrs_;
  std::vector<NameCache::Spelling>& spellings_;
  std::unordered_set<const Name*>& attrSet_;
  std::u16string& buf_;
  std::u16string& attrBuf_;
  std::u16string& nameBuf_;
  NameCache& cache_;
  const Name* closed_ = nullptr; // the element closed last, while no start tag followed
  const U* errAt_ = nullptr;
  XML_Error code_ = XML_ERROR_NONE;
  std::u16string why_;
  SpentInput* spent_ = nullptr;
  SpentInput* spentOutside_ = nullptr; // spent_, while an entity's text is read
  // Expat counts a byte order mark as a column of the first line; so does this.
  Position counted_{1, posBase_ != 0 ? 1 : 0, false}; // the place of countedTo_
  const U* countedTo_ = begin_;
};

template <class U>
StrictOutcome parseWith(Document& doc, const U* begin, const U* end, Source source, int64_t posBase,
                        int64_t posScale, ParseError& error, SpentInput* spent = nullptr) {
  ScratchLease scratch(NodeInternals::impl(&doc).nameTable, sizeof(U));
  Parser<U> parser(doc, begin, end, source, posBase, posScale, scratch.get());
  parser.handOverSpent(spent);
  StrictOutcome r = parser.run();
  if (r == StrictOutcome::Refused)
    parser.describe(error);
  return r;
}

} // namespace

StrictOutcome strictParseText(Document& doc, std::u16string_view text, ParseError& error) {
  const char16_t* begin = text.data();
  const char16_t* end = begin + text.size();
  int64_t base = 0;
  if (begin != end && *begin == 0xFEFF) {
    ++begin;
    base = 1;
  }
  return parseWith(doc, begin, end, Source::Text, base, 1, error);
}

StrictOutcome strictParseUtf8Text(Document& doc, std::string_view text, ParseError& error) {
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
    return parseWith(doc, b + 3, b + n, Source::Text, 3, 1, error);
  return parseWith(doc, b, b + n, Source::Text, 0, 1, error);
}

namespace {

// The units of UTF-16 bytes (after any byte order mark), widened to the host's order.
std::u16string widen(const unsigned char* b, size_t n, bool little) {
  std::u16string units(n / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    unsigned lo = b[2 * i], hi = b[2 * i + 1];
    units[i] = static_cast<char16_t>(little ? lo | (hi << 8) : hi | (lo << 8));
  }
  return units;
}

// A UTF-16 file: a unit cut off at the end is refused once the units before it parse.
StrictOutcome parseUtf16(Document& doc, const unsigned char* b, size_t n, bool little, int64_t base,
                         ParseError& error) {
  const std::u16string units = widen(b, n, little);
  StrictOutcome r = parseWith(doc, units.data(), units.data() + units.size(),
                              little ? Source::Utf16Le : Source::Utf16Be, base, 2, error);
  if (r == StrictOutcome::Parsed && n % 2 != 0) {
    error = ParseError{};
    error.errorCode = XML_ERROR_PARTIAL_CHAR;
    error.filepos = base + static_cast<int64_t>(n - 1);
    error.reason = u"the document ends inside a UTF-16 unit";
    r = StrictOutcome::Refused;
  }
  return r;
}

// The encoding the declaration at the start of 8-bit bytes names, empty when it names none (or
// is not well-formed, which the parse then reports).
std::string_view declaredEncoding(const unsigned char* b, size_t n) {
  if (n < 6 || std::memcmp(b, "<?xml", 5) != 0 || !isXmlSpace(b[5]))
    return {};
  const auto* close = static_cast<const unsigned char*>(std::memchr(b, '>', n));
  if (!close || close - b < 6 || close[-1] != '?')
    return {};
  DeclarationParts<unsigned char> parts;
  const unsigned char* bad = nullptr;
  if (readDeclaration(b + 5, close - 1, parts, bad) != nullptr || !parts.encoding)
    return {};
  return {reinterpret_cast<const char*>(parts.encoding),
          static_cast<size_t>(parts.encodingEnd - parts.encoding)};
}

bool named(std::string_view name, const char* upper) noexcept {
  size_t i = 0;
  for (; upper[i]; ++i) {
    if (i == name.size())
      return false;
    char c = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 'a' + 'A') : name[i];
    if (c != upper[i])
      return false;
  }
  return i == name.size();
}

} // namespace

StrictOutcome strictParseFile(Document& doc, std::string_view bytes, ParseError& error,
                              SpentInput* spent) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)))
    return parseUtf16(doc, b + 2, n - 2, b[0] == 0xFF, 2, error);
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
    return parseWith(doc, b + 3, b + n, Source::Utf8Bom, 3, 1, error, spent);
  // A document begins with '<' or white space: a zero byte first or second is UTF-16 without
  // a byte order mark.
  if (n >= 2 && (b[0] == 0 || b[1] == 0))
    return parseUtf16(doc, b, n, b[0] != 0, 0, error);
  const std::string_view encoding = declaredEncoding(b, n);
  if (encoding.empty() || named(encoding, "UTF-8") || named(encoding, "UTF-16") ||
      named(encoding, "UTF-16LE") || named(encoding, "UTF-16BE"))
    return parseWith(doc, b, b + n, Source::Utf8File, 0, 1, error, spent);
  // Another encoding: a single-byte one is transcoded to UTF-16, a unit a byte, so that the
  // places of a failure are the file's bytes. A byte the encoding does not map becomes U+FFFF,
  // which no document may hold.
  ByteTable table;
  const ByteTableResult found = singleByteTable(encoding, table);
  if (found != ByteTableResult::Found) {
    std::u16string name(encoding.begin(), encoding.end());
    error = ParseError{};
    error.errorCode = XML_ERROR_UNKNOWN_ENCODING;
    error.line = 1;
    error.linepos = 1;
    error.reason = u"the encoding " + quoted(name) +
                   u" is not supported (besides UTF-8, UTF-16, ISO-8859-1 and US-ASCII only "
                   u"single-byte encodings are read) at line 1, column 1";
    return StrictOutcome::Refused;
  }
  std::u16string units(n, u'\0');
  for (size_t i = 0; i < n; ++i) {
    const int32_t c = table[b[i]];
    units[i] = c < 0 ? u'\xFFFF' : static_cast<char16_t>(c);
  }
  return parseWith(doc, units.data(), units.data() + n, Source::Transcoded, 0, 1, error);
}

} // namespace xmldom
