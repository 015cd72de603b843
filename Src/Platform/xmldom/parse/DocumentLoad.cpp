// Loading a document: the choice of parser and the entry points behind Document::loadXML and
// Document::load. The strict parser takes what it can; what it declines goes to expat
// (ExpatLoad.cpp). Whichever reads it, a failed or aborted load leaves the document empty.
#include "xmldom/parse/Load.h"

#include "support/Utf16.h"
#include "xmldom/DomChecks.h"
#include "xmldom/NodeInternals.h"
#include "xmldom/parse/ExpatLoad.h"
#include "xmldom/parse/FileBytes.h"
#include "xmldom/parse/StrictParse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

namespace xmldom {

namespace {

std::u16string systemError(int err) {
  std::string text = std::error_code(err, std::generic_category()).message();
  std::u16string out;
  for (char c : text) // the message's encoding depends on the locale: keep ASCII only
    out += static_cast<unsigned char>(c) < 0x80 ? static_cast<char16_t>(c) : u'?';
  return out;
}

// "256 MiB", "4 KiB", "1000 bytes".
std::u16string sizeText(size_t bytes) {
  std::string text;
  if (bytes != 0 && bytes % (size_t{1} << 20) == 0)
    text = std::to_string(bytes >> 20) + " MiB";
  else if (bytes != 0 && bytes % 1024 == 0)
    text = std::to_string(bytes >> 10) + " KiB";
  else
    text = std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  return std::u16string(text.begin(), text.end());
}

void failLoad(Document* d, ParseError& e, int32_t code, std::u16string reason) {
  NodeInternals::removeAllChildren(d);
  e = ParseError{};
  e.errorCode = code;
  e.reason = std::move(reason);
}

} // namespace

// The strict parser takes what it can; it agrees with expat on the whole conformance suite.
constexpr ParserPath kDefaultPath = ParserPath::Auto;

// One load: the tree and the parse error are cleared, the strict parser takes the input unless
// the caller asks for expat or the strict parser declines it, and a failed or aborted load
// leaves the document empty.
template <class Strict, class ViaExpat>
bool runLoad(Document* d, ParserPath path, Strict strict, ViaExpat viaExpat) {
  NodeInternals::removeAllChildren(d);
  ParseError& pe = NodeInternals::parseError(d);
  pe = ParseError{};
  bool ok = false;
  try {
    StrictOutcome r = path == ParserPath::Expat ? StrictOutcome::Declined : strict(pe);
    if (r == StrictOutcome::Declined) {
      NodeInternals::removeAllChildren(d);
      pe = ParseError{};
      ok = viaExpat(pe);
    } else {
      ok = r == StrictOutcome::Parsed;
    }
  } catch (...) {
    NodeInternals::removeAllChildren(d);
    throw;
  }
  if (!ok)
    NodeInternals::removeAllChildren(d);
  return ok;
}

bool loadText(Document* d, std::u16string_view text, ParserPath path) {
  return runLoad(
      d, path, [&](ParseError& pe) { return strictParseText(*d, text, pe); },
      [&](ParseError& pe) { return expatLoadText(*d, text, pe); });
}

bool loadBytes(Document* d, std::string_view bytes, ParserPath path, SpentInput* spent) {
  return runLoad(
      d, path, [&](ParseError& pe) { return strictParseFile(*d, bytes, pe, spent); },
      [&](ParseError& pe) { return expatLoadBytes(*d, bytes, pe); });
}

bool loadFile(Document* d, std::u16string_view path, ParserPath via) {
  std::string file;
  if (!support::utf16ToUtf8(path, file) || file.find('\0') != std::string::npos) {
    NodeInternals::removeAllChildren(d);
    failLoad(d, NodeInternals::parseError(d), kErrDomFileIo,
             u"Cannot open the file " + quoted(path) + u": the path is not a valid file name");
    return false;
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::u16string why = systemError(errno);
    failLoad(d, NodeInternals::parseError(d), kErrDomFileIo,
             u"Cannot open the file " + quoted(path) + u": " + why);
    return false;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  return loadDescriptor(d, fd, path, kStreamLimit, via);
}

bool loadDescriptor(Document* d, int fd, std::u16string_view name, size_t streamLimit,
                    ParserPath via) {
  NodeInternals::removeAllChildren(d);
  ParseError& pe = NodeInternals::parseError(d);
  pe = ParseError{};
  auto cannotRead = [&](std::u16string_view why) {
    failLoad(d, pe, kErrDomFileIo,
             u"Cannot read the file " + quoted(name) + u": " + std::u16string(why));
    return false;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return cannotRead(systemError(errno));
  // A regular file is read to its end, its size known from the start; anything else may be a
  // stream without end (/dev/zero, a pipe fed forever) and is cut at the limit.
  const bool regular = S_ISREG(st.st_mode);
  FileBytes bytes;
  switch (bytes.read(fd, regular && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0,
                     regular ? SIZE_MAX : streamLimit)) {
  case FileBytes::Read::Failed:
    return cannotRead(systemError(errno));
  case FileBytes::Read::TooLong:
    return cannotRead(u"it is not a regular file, and it holds more than " + sizeText(streamLimit) +
                      u", the most read from a stream");
  case FileBytes::Read::Whole:
    break;
  }
  return loadBytes(d, bytes.view(), via, &bytes);
}

bool Document::loadXML(std::u16string_view text) {
  return loadText(this, text, kDefaultPath);
}

bool Document::load(std::u16string_view path) {
  return loadFile(this, path, kDefaultPath);
}

bool Document::loadFrom(int fd, std::u16string_view name, size_t streamLimit) {
  return loadDescriptor(this, fd, name, streamLimit, kDefaultPath);
}

} // namespace xmldom
