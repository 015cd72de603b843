// The strict parser. One template reads UTF-16 (host order) and UTF-8 units; the tree is built
// as the markup is read, through the same TreeBuilder as the expat path, so the white-space
// rule, xml:space and the shape of the tree cannot differ between the two.
//
// The verdict must be the same as expat's as well. Where expat is stricter or looser than the
// letter of XML 1.0 both paths follow one rule:
// - names: a character is accepted by the rule of XmlChars.h, the one the writers of this
//   layer apply too, so every name a tree holds can be written and read back on either path;
// - the XML declaration is read the way expat reads it (pseudo-attributes in their order,
//   an encoding name beginning with a letter, standalone "yes" or "no"), and its version must
//   be "1." followed by digits on both paths.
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
#include "xmldom/parse/TreeBuilder.h"
#include "xmldom/parse/XmlDeclaration.h"

#include <expat.h> // the error numbers, so that both paths report the same codes

#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <memory>
#include <type_traits>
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

enum class Source : uint8_t { Text, Utf8File, Utf16File };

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
        if (declined_)
          return StrictOutcome::Declined;
      } else if (next(p, 1) == '!') {
        if (startsWith(p, "<!--")) {
          if (!comment(p))
            return refused();
        } else if (startsWith(p, "<!DOCTYPE")) {
          return StrictOutcome::Declined;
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
    errAt_ = at < end_ ? at : end_;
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
                                          : hexChar(cp) + u" is not a character XML allows";
    } else {
      what = cp >= 0x80 ? u"the bytes are not well-formed UTF-8"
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

  // p at '&': appends the character it stands for; p then follows the ';'.
  bool reference(const U*& p, std::u16string& out) {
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
      appendChar(out, v);
      p = q + 1;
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
    auto is = [&](const char* s) {
      size_t n = std::strlen(s);
      if (static_cast<size_t>(e - q) != n)
        return false;
      for (size_t i = 0; i < n; ++i)
        if (unit(q + i) != static_cast<unsigned char>(s[i]))
          return false;
      return true;
    };
    char16_t c;
    if (is("lt"))
      c = u'<';
    else if (is("gt"))
      c = u'>';
    else if (is("amp"))
      c = u'&';
    else if (is("apos"))
      c = u'\'';
    else if (is("quot"))
      c = u'"';
    else
      return fail(amp, XML_ERROR_UNDEFINED_ENTITY,
                  u"the entity " + quoted(view(q, e, nameBuf_)) +
                      u" is not defined (without a document type declaration only lt, gt, amp, "
                      u"apos and quot are)");
    out += c;
    p = e + 1;
    return true;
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
      if (p >= end_)
        break;
      unsigned c = unit(p);
      if (c == '<')
        break;
      if (c == '&') {
        append(buf_, run, p);
        buffered = true;
        if (!reference(p, buf_))
          return false;
        run = p;
      } else if (c == '\r') {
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
      } else if (c == '\t' || c == '\n') {
        ++p;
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

  // p at "<!--".
  bool comment(const U*& p) {
    p += 4;
    std::u16string_view d;
    if (!data(p, '-', u"a comment", d))
      return false;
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
  bool pi(const U*& p, bool atStart) {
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
    // A declared encoding this parser does not read is expat's part, whatever follows it.
    if (parts.encoding) {
      if (source_ == Source::Utf8File && !matches(parts.encoding, parts.encodingEnd, "UTF-8"))
        return decline();
      if (source_ == Source::Utf16File && !matches(parts.encoding, parts.encodingEnd, "UTF-16"))
        return decline();
    }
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
  bool decline() {
    declined_ = true;
    return true;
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
    if (closed || (p < end_ && unit(p) == '>')) { // most start tags end right after their name
      ++p;
      return true;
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
        return true;
      }
      if (c == '/') {
        if (next(p, 1) != '>')
          return p + 1 >= end_
                     ? failChar(p + 1, u"a start tag")
                     : fail(p + 1, XML_ERROR_INVALID_TOKEN, u"'/' must be followed by '>'");
        p += 2;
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
        if (!reference(p, attrBuf_))
          return false;
        run = p;
      } else if (c == '\t' || c == '\n' || c == '\r') {
        // Each white-space character becomes a space; CR LF is one line end.
        append(attrBuf_, run, p);
        buffered = true;
        attrBuf_ += u' ';
        ++p;
        if (c == '\r' && p < end_ && unit(p) == '\n')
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
      if constexpr (!kWide) // only a UTF-8 file hands its input over
        if (spent_)
          spend(p);
      if ((p >= end_ || unit(p) != '<') && !text(p)) // markup follows markup mostly
        return false;
      if (p >= end_)
        return fail(p, XML_ERROR_NO_ELEMENTS,
                    u"the document ends before the end tag of " + quoted(b_.openName()->qname));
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

  static constexpr size_t kLinearAttrs = 16;

  TreeBuilder b_;
  const U* begin_;
  const U* end_;
  Source source_;
  int64_t posBase_;
  int64_t posScale_;
  bool declined_ = false;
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

StrictOutcome strictParseFile(Document& doc, std::string_view bytes, ParseError& error,
                              SpentInput* spent) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    if (n % 2 != 0)
      return StrictOutcome::Declined;
    bool little = b[0] == 0xFF;
    std::u16string units((n - 2) / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
      unsigned lo = b[2 + 2 * i], hi = b[3 + 2 * i];
      units[i] = static_cast<char16_t>(little ? lo | (hi << 8) : hi | (lo << 8));
    }
    return parseWith(doc, units.data(), units.data() + units.size(), Source::Utf16File, 2, 2,
                     error);
  }
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
    return parseWith(doc, b + 3, b + n, Source::Utf8File, 3, 1, error, spent);
  if (n >= 2 && (b[0] == 0 || b[1] == 0))
    return StrictOutcome::Declined; // UTF-16 without a byte order mark, or wider: expat's part
  return parseWith(doc, b, b + n, Source::Utf8File, 0, 1, error, spent);
}

} // namespace xmldom
