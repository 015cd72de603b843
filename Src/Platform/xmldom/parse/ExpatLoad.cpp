// Loading documents with expat, the oracle the strict parser is held against. The parser never
// loads anything but the text it is given: external entities and external DTD subsets are not
// read (no handler is installed for them; internal parameter entities are expanded), and expat's
// limits on entity amplification stay in force. Namespace processing is off, so names keep their
// prefixes. The internal subset is kept as the document spells it, taken from the input between
// the places expat reports for the start and the end of the document type declaration.
//
// Text given as UTF-16 is parsed as such whatever its declaration says. A file is parsed from
// its bytes: expat itself knows UTF-8, UTF-16 (with a byte order mark), ISO-8859-1 and
// US-ASCII; another single-byte encoding named in the declaration is mapped through iconv.
#include "xmldom/parse/ExpatLoad.h"

#include "support/Utf16.h"
#include "xmldom/DomChecks.h"
#include "xmldom/XmlChars.h"
#include "xmldom/parse/SingleByte.h"
#include "xmldom/parse/TreeBuilder.h"

#include <expat.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>

namespace xmldom {

namespace {

struct SvHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// The table of a single-byte encoding expat does not know (SingleByte.h). Encodings with
// sequences of more than one byte are refused (the parse then fails naming the encoding).
int XMLCALL unknownEncoding(void* seen, const XML_Char* name, XML_Encoding* info) {
  *static_cast<std::string*>(seen) = name; // for the description of a refusal
  ByteTable table;
  if (singleByteTable(name, table) != ByteTableResult::Found)
    return XML_STATUS_ERROR;
  for (size_t b = 0; b < table.size(); ++b)
    info->map[b] = table[b];
  info->data = nullptr;
  info->convert = nullptr;
  info->release = nullptr;
  return XML_STATUS_OK;
}

// VersionNum of XML 1.0: "1." and digits (expat itself takes any name characters).
bool versionNumber(const char* v) noexcept {
  if (v[0] != '1' || v[1] != '.' || v[2] == '\0')
    return false;
  for (v += 2; *v; ++v)
    if (*v < '0' || *v > '9')
      return false;
  return true;
}

bool sameEncoding(const char* a, const char* b) noexcept {
  for (; *a && *b; ++a, ++b) {
    char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 'a' + 'A') : *a;
    if (x != *b)
      return false;
  }
  return *a == *b;
}

class ExpatLoad {
public:
  // utf8Bom: the input starts with the UTF-8 byte order mark, so a declaration naming another
  // encoding contradicts it.
  ExpatLoad(Document& doc, const char* encoding, bool utf8Bom = false)
      : builder_(doc), parser_(XML_ParserCreate(encoding)), utf8Bom_(utf8Bom) {
    if (!parser_)
      throw std::bad_alloc();
    XML_SetUserData(parser_, this);
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_ALWAYS);
    XML_SetElementHandler(parser_, &ExpatLoad::onStart, &ExpatLoad::onEnd);
    XML_SetCharacterDataHandler(parser_, &ExpatLoad::onChars);
    XML_SetCdataSectionHandler(parser_, &ExpatLoad::onCDataStart, &ExpatLoad::onCDataEnd);
    XML_SetCommentHandler(parser_, &ExpatLoad::onComment);
    XML_SetProcessingInstructionHandler(parser_, &ExpatLoad::onPI);
    XML_SetXmlDeclHandler(parser_, &ExpatLoad::onXmlDecl);
    XML_SetDoctypeDeclHandler(parser_, &ExpatLoad::onDoctypeStart, &ExpatLoad::onDoctypeEnd);
    XML_SetUnknownEncodingHandler(parser_, &unknownEncoding, &encoding_);
  }
  ~ExpatLoad() { XML_ParserFree(parser_); }
  ExpatLoad(const ExpatLoad&) = delete;
  ExpatLoad& operator=(const ExpatLoad&) = delete;

  // Feeds a piece of the input; false once the parse has failed.
  bool feed(const char* data, size_t len, bool last) {
    constexpr size_t kChunk = size_t{1} << 26; // stays within expat's int lengths
    do {
      size_t n = len < kChunk ? len : kChunk;
      bool final = last && n == len;
      if (XML_Parse(parser_, data, static_cast<int>(n), final) != XML_STATUS_OK) {
        if (!refusal_.empty())
          return false;
        if (error_)
          std::rethrow_exception(error_);
        return false;
      }
      data += n;
      len -= n;
    } while (len != 0);
    return true;
  }

  // Fills e from the parser's failure; unitSize converts expat's byte index to characters.
  // added: characters fed before the input itself (a byte order mark), not counted in e.
  void describeFailure(ParseError& e, int unitSize, int added = 0) const {
    XML_Error code = XML_GetErrorCode(parser_);
    e.errorCode = static_cast<int32_t>(code);
    e.line = static_cast<int32_t>(XML_GetCurrentLineNumber(parser_));
    e.linepos = static_cast<int32_t>(XML_GetCurrentColumnNumber(parser_)) + 1;
    if (e.line == 1 && e.linepos > added)
      e.linepos -= added;
    XML_Index at = XML_GetCurrentByteIndex(parser_);
    e.filepos = at < 0 ? 0 : static_cast<int64_t>(at) / unitSize;
    e.filepos = e.filepos > added ? e.filepos - added : 0;
    e.reason.clear();
    if (!refusal_.empty()) {
      e.reason = refusal_;
    } else if (code == XML_ERROR_UNKNOWN_ENCODING && !encoding_.empty()) {
      std::u16string name;
      support::appendUtf8AsUtf16(name, encoding_.data(), encoding_.size());
      e.reason = u"the encoding " + quoted(name) +
                 u" is not supported (besides UTF-8, UTF-16, ISO-8859-1 and US-ASCII only "
                 u"single-byte encodings are read)";
    } else {
      const char* s = XML_ErrorString(code);
      support::appendUtf8AsUtf16(e.reason, s, std::strlen(s));
    }
    e.reason += u" at line " + decimal(static_cast<uint64_t>(e.line)) + u", column " +
                decimal(static_cast<uint64_t>(e.linepos));
  }

private:
  static ExpatLoad& self(void* ud) { return *static_cast<ExpatLoad*>(ud); }

  // Runs a handler body; a failure inside stops the parse and is raised after it.
  template <class F> void guard(F&& body) noexcept {
    if (error_)
      return;
    try {
      body();
    } catch (...) {
      error_ = std::current_exception();
      XML_StopParser(parser_, XML_FALSE);
    }
  }

  // Markup repeats a few names over and over: a small direct-mapped cache in front of the
  // hash table answers most lookups with one comparison.
  const Name* name(const char* utf8) {
    std::string_view key(utf8);
    size_t slot = (key.size() * 31 + static_cast<unsigned char>(key[0]) * 7 +
                   static_cast<unsigned char>(key.back())) %
                  kRecent;
    Recent& r = recent_[slot];
    if (r.name && r.key == key)
      return r.name;
    const Name* n;
    auto it = names_.find(key);
    if (it != names_.end()) {
      n = it->second;
    } else {
      scratch_.clear();
      support::appendUtf8AsUtf16(scratch_, key.data(), key.size());
      refuseName(scratch_);
      n = builder_.name(scratch_);
      names_.emplace(std::string(key), n);
    }
    r.key.assign(key);
    r.name = n;
    return n;
  }

  // Past ASCII, expat's name tables allow a few characters the fifth edition's name rule does
  // not (U+00AA, U+00B5, U+00BA): a name must pass the rule of XmlChars.h, as with the strict
  // parser and the writers.
  void refuseName(std::u16string_view qname) {
    if (refusal_.empty() && findInvalidNameChar(qname) != std::u16string_view::npos) {
      refusal_ = u"the name " + quoted(qname) + u" has a character XML names do not allow";
      XML_StopParser(parser_, XML_FALSE);
    }
  }

  const std::u16string& utf16(const char* s) {
    scratch_.clear();
    if (s)
      support::appendUtf8AsUtf16(scratch_, s, std::strlen(s));
    return scratch_;
  }

  static void XMLCALL onStart(void* ud, const XML_Char* el, const XML_Char** atts) {
    ExpatLoad& x = self(ud);
    x.guard([&] {
      x.builder_.startElement(x.name(el));
      for (; atts[0]; atts += 2) {
        const Name* n = x.name(atts[0]);
        x.builder_.attribute(n, x.utf16(atts[1]));
      }
    });
  }
  static void XMLCALL onEnd(void* ud, const XML_Char*) {
    ExpatLoad& x = self(ud);
    x.guard([&] { x.builder_.endElement(); });
  }
  static void XMLCALL onChars(void* ud, const XML_Char* s, int len) {
    ExpatLoad& x = self(ud);
    if (x.inDoctype_)
      return;
    x.guard(
        [&] { support::appendUtf8AsUtf16(x.builder_.textBuffer(), s, static_cast<size_t>(len)); });
  }
  static void XMLCALL onCDataStart(void* ud) {
    ExpatLoad& x = self(ud);
    x.guard([&] { x.builder_.startCData(); });
  }
  static void XMLCALL onCDataEnd(void* ud) {
    ExpatLoad& x = self(ud);
    x.guard([&] { x.builder_.endCData(); });
  }
  static void XMLCALL onComment(void* ud, const XML_Char* data) {
    ExpatLoad& x = self(ud);
    if (x.inDoctype_)
      return;
    x.guard([&] { x.builder_.comment(x.utf16(data)); });
  }
  static void XMLCALL onPI(void* ud, const XML_Char* target, const XML_Char* data) {
    ExpatLoad& x = self(ud);
    if (x.inDoctype_)
      return;
    x.guard([&] {
      const Name* t = x.name(target);
      x.builder_.processingInstruction(t, x.utf16(data));
    });
  }
  // The declaration stays in the document as the processing instruction "xml".
  static void XMLCALL onXmlDecl(void* ud, const XML_Char* version, const XML_Char* encoding,
                                int standalone) {
    ExpatLoad& x = self(ud);
    if (!version)
      return; // a text declaration of an entity
    if (x.utf8Bom_ && encoding && !sameEncoding(encoding, "UTF-8")) {
      x.refusal_ =
          u"the byte order mark says UTF-8 but the declaration says " + quoted(x.utf16(encoding));
      XML_StopParser(x.parser_, XML_FALSE);
      return;
    }
    if (!versionNumber(version)) {
      x.refusal_ = u"the XML declaration is not well-formed: the version " +
                   quoted(x.utf16(version)) + u" is not 1. followed by digits";
      XML_StopParser(x.parser_, XML_FALSE);
      return;
    }
    x.guard([&] {
      std::u16string data = u"version=\"" + x.utf16(version) + u"\"";
      if (encoding) {
        data += u" encoding=\"" + x.utf16(encoding) + u"\"";
        x.declared_ = encoding;
      }
      if (standalone >= 0)
        data += standalone ? u" standalone=\"yes\"" : u" standalone=\"no\"";
      x.builder_.processingInstruction(x.name("xml"), data);
    });
  }
  static void XMLCALL onDoctypeStart(void* ud, const XML_Char* name, const XML_Char* sysid,
                                     const XML_Char* pubid, int) {
    ExpatLoad& x = self(ud);
    x.guard([&] {
      x.inDoctype_ = true;
      x.doctypeName_ = x.name(name);
      x.doctype_ = DocTypeData{};
      x.doctype_.systemId = x.utf16(sysid);
      x.doctype_.publicId = x.utf16(pubid);
      x.subsetFrom_ = XML_GetCurrentByteIndex(x.parser_); // the '[', or the '>' without one
    });
  }
  static void XMLCALL onDoctypeEnd(void* ud) {
    ExpatLoad& x = self(ud);
    x.guard([&] {
      x.inDoctype_ = false;
      // From after the '[' to the ']' before the '>' (only white space stands between them
      // and the places expat gives).
      const XML_Index to = XML_GetCurrentByteIndex(x.parser_);
      if (to > x.subsetFrom_ && x.raw_) {
        std::u16string subset;
        x.raw_(x.subsetFrom_, to, subset);
        const size_t open = subset.find(u'[');
        const size_t close = subset.rfind(u']');
        if (open != std::u16string::npos && close != std::u16string::npos && close > open)
          x.doctype_.internalSubset = subset.substr(open + 1, close - open - 1);
      }
      x.builder_.documentType(x.doctypeName_, std::move(x.doctype_));
    });
  }

  TreeBuilder builder_;
  XML_Parser parser_;
  std::unordered_map<std::string, const Name*, SvHash, std::equal_to<>> names_;
  struct Recent {
    std::string key;
    const Name* name = nullptr;
  };
  static constexpr size_t kRecent = 64;
  Recent recent_[kRecent];
  std::u16string scratch_;
  bool inDoctype_ = false;
  const Name* doctypeName_ = nullptr;
  DocTypeData doctype_;
  XML_Index subsetFrom_ = 0;
  std::exception_ptr error_;
  bool utf8Bom_;
  std::u16string refusal_; // why the load itself stopped the parse
  std::string encoding_;   // the encoding last handed to the unknown-encoding handler

public:
  std::string declared_; // the encoding the declaration names
  // The characters of the input between two of expat's byte indexes.
  std::function<void(XML_Index from, XML_Index to, std::u16string& out)> raw_;
};

const char* hostUtf16() {
  return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
}

// Expat reads a UTF-16 high surrogate and the unit after it as one character without checking
// that the second is a low surrogate, so an unpaired surrogate would load as some other
// character. The units are checked before expat sees them. unit(i) gives the i-th unit.
template <class Unit>
bool refuseUnpairedSurrogate(size_t count, Unit unit, int64_t unitBytes, int64_t base,
                             ParseError& e) {
  size_t bad = count;
  for (size_t i = 0; i < count; ++i) {
    char16_t c = unit(i);
    if (c < 0xD800 || c > 0xDFFF)
      continue;
    if (c <= 0xDBFF && i + 1 < count && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      ++i;
      continue;
    }
    bad = i;
    break;
  }
  if (bad == count)
    return false;
  int32_t line = 1, column = 0;
  for (size_t i = 0; i < bad; ++i) {
    char16_t c = unit(i);
    if (c == u'\n' || c == u'\r') {
      ++line;
      column = 0;
      if (c == u'\r' && i + 1 < bad && unit(i + 1) == u'\n')
        ++i;
    } else if (c < 0xDC00 || c > 0xDFFF) {
      ++column;
    }
  }
  e = ParseError{};
  e.errorCode = XML_ERROR_INVALID_TOKEN;
  e.line = line;
  e.linepos = column + 1;
  e.filepos = base + static_cast<int64_t>(bad) * unitBytes;
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  char16_t c = unit(bad);
  std::u16string hex = {u'U',        u'+', kHex[c >> 12], kHex[(c >> 8) & 15], kHex[(c >> 4) & 15],
                        kHex[c & 15]};
  e.reason = hex + u" is an unpaired surrogate at line " + decimal(static_cast<uint64_t>(line)) +
             u", column " + decimal(static_cast<uint64_t>(e.linepos));
  return true;
}

// The same for the bytes of a file that expat will read as UTF-16 (a byte order mark, or '<'
// beside a zero byte).
bool refuseUnpairedSurrogate(std::string_view bytes, ParseError& e) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  if (n < 2)
    return false;
  bool little;
  size_t skip = 0;
  if ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)) {
    little = b[0] == 0xFF;
    skip = 2;
  } else if (b[0] == 0 && b[1] == '<') {
    little = false;
  } else if (b[0] == '<' && b[1] == 0) {
    little = true;
  } else {
    return false;
  }
  const unsigned char* u = b + skip;
  auto unit = [u, little](size_t i) {
    unsigned lo = u[2 * i], hi = u[2 * i + 1];
    return static_cast<char16_t>(little ? lo | (hi << 8) : hi | (lo << 8));
  };
  return refuseUnpairedSurrogate((n - skip) / 2, unit, 2, static_cast<int64_t>(skip), e);
}

} // namespace

bool expatLoadText(Document& doc, std::u16string_view text, ParseError& pe) {
  if (refuseUnpairedSurrogate(
          text.size(), [text](size_t i) { return text[i]; }, 1, 0, pe))
    return false;
  ExpatLoad load(doc, hostUtf16());
  static constexpr char16_t kBom = 0xFEFF;
  int added = text.empty() || text[0] != kBom ? 1 : 0;
  load.raw_ = [text, added](XML_Index from, XML_Index to, std::u16string& out) {
    const auto unit = [added](XML_Index i) { return static_cast<size_t>(i / 2 - added); };
    out.assign(text.substr(unit(from), unit(to) - unit(from)));
  };
  // Expat goes by the first bytes even when told the encoding: a zero byte first makes it
  // read UTF-16 of the other byte order, EF BB BF makes it read UTF-8. A byte order mark
  // of the host's order in front (unless the text has one) keeps it to what it was told.
  const bool ok =
      (added == 0 || load.feed(reinterpret_cast<const char*>(&kBom), sizeof kBom, false)) &&
      load.feed(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t), true);
  if (!ok)
    load.describeFailure(pe, sizeof(char16_t), added);
  return ok;
}

bool expatLoadBytes(Document& doc, std::string_view bytes, ParseError& pe) {
  if (refuseUnpairedSurrogate(bytes, pe))
    return false;
  bool utf8Bom = bytes.size() >= 3 && std::memcmp(bytes.data(), "\xEF\xBB\xBF", 3) == 0;
  ExpatLoad load(doc, nullptr, utf8Bom);
  load.raw_ = [bytes, &load](XML_Index from, XML_Index to, std::u16string& out) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    const auto f = static_cast<size_t>(from), t = static_cast<size_t>(to);
    out.clear();
    if (n >= 2 && (b[0] == 0 || b[1] == 0 || (b[0] == 0xFF && b[1] == 0xFE) ||
                   (b[0] == 0xFE && b[1] == 0xFF))) {
      const bool little = b[0] == 0xFF || (b[0] != 0xFE && b[1] == 0);
      for (size_t i = f; i < t && i + 1 < n; i += 2)
        out += static_cast<char16_t>(little ? b[i] | (b[i + 1] << 8) : b[i + 1] | (b[i] << 8));
      return;
    }
    ByteTable table;
    if (!load.declared_.empty() &&
        singleByteTable(load.declared_, table) == ByteTableResult::Found &&
        load.declared_ != "UTF-8") {
      for (size_t i = f; i < t; ++i)
        out += static_cast<char16_t>(table[b[i]] < 0 ? 0xFFFD : table[b[i]]);
      return;
    }
    support::appendUtf8AsUtf16(out, bytes.data() + f, t - f);
  };
  const bool ok = load.feed(bytes.data(), bytes.size(), true);
  if (!ok)
    load.describeFailure(pe, 1);
  return ok;
}

} // namespace xmldom
