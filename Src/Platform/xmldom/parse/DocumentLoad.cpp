// Loading a document: Document::loadXML and Document::load, which the strict parser reads.
// (The oracle's loads, OracleLoad.cpp, take the same steps with expat.)
#include "xmldom/parse/LoadRun.h"

#include "support/Utf16.h"
#include "xmldom/DomChecks.h"
#include "xmldom/NodeInternals.h"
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

// The document's tree goes before the file is read, so that the two are never held together.
bool readFileToLoad(Document* d, std::u16string_view path, FileBytes& bytes) {
  NodeInternals::removeAllChildren(d);
  NodeInternals::parseError(d) = ParseError{};
  std::string file;
  if (!support::utf16ToUtf8(path, file) || file.find('\0') != std::string::npos) {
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
  const bool read = readDescriptorToLoad(d, fd, path, kStreamLimit, bytes);
  ::close(fd);
  return read;
}

bool readDescriptorToLoad(Document* d, int fd, std::u16string_view name, size_t streamLimit,
                          FileBytes& bytes) {
  NodeInternals::removeAllChildren(d);
  NodeInternals::parseError(d) = ParseError{};
  auto cannotRead = [&](std::u16string_view why) {
    failLoad(d, NodeInternals::parseError(d), kErrDomFileIo,
             u"Cannot read the file " + quoted(name) + u": " + std::u16string(why));
    return false;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return cannotRead(systemError(errno));
  // A regular file is read to its end, its size known from the start; anything else may be a
  // stream without end (/dev/zero, a pipe fed forever) and is cut at the limit.
  const bool regular = S_ISREG(st.st_mode);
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
  return true;
}

bool Document::loadXML(std::u16string_view text) {
  return runLoad(this, [&](ParseError& pe) {
    return strictParseText(*this, text, pe) == StrictOutcome::Parsed;
  });
}

bool Document::load(std::u16string_view path) {
  FileBytes bytes;
  if (!readFileToLoad(this, path, bytes))
    return false;
  return runLoad(this, [&](ParseError& pe) {
    return strictParseFile(*this, bytes.view(), pe, &bytes) == StrictOutcome::Parsed;
  });
}

bool Document::loadFrom(int fd, std::u16string_view name, size_t streamLimit) {
  FileBytes bytes;
  if (!readDescriptorToLoad(this, fd, name, streamLimit, bytes))
    return false;
  return runLoad(this, [&](ParseError& pe) {
    return strictParseFile(*this, bytes.view(), pe, &bytes) == StrictOutcome::Parsed;
  });
}

} // namespace xmldom
