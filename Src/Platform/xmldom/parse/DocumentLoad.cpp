// Loading a document: Document::loadXML and Document::load, which the strict parser reads.
// (The oracle's loads, OracleLoad.cpp, take the same steps with expat.)
#include "xmldom/parse/LoadRun.h"

#include "support/Utf16.h"
#include "xmldom/DomChecks.h"
#include "xmldom/NodeInternals.h"
#include "xmldom/parse/StrictParse.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>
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

void failLoad(Document* d, ParseError& e, int32_t code, std::u16string reason) {
  NodeInternals::removeAllChildren(d);
  e = ParseError{};
  e.errorCode = code;
  e.reason = std::move(reason);
}

} // namespace

bool readFileToLoad(Document* d, std::u16string_view path, FileBytes& bytes) {
  NodeInternals::removeAllChildren(d);
  ParseError& pe = NodeInternals::parseError(d);
  pe = ParseError{};
  std::string file;
  if (!support::utf16ToUtf8(path, file) || file.find('\0') != std::string::npos) {
    failLoad(d, pe, kErrDomFileIo,
             u"Cannot open the file " + quoted(path) + u": the path is not a valid file name");
    return false;
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!f) {
    std::u16string why = systemError(errno);
    failLoad(d, pe, kErrDomFileIo, u"Cannot open the file " + quoted(path) + u": " + why);
    return false;
  }
  size_t sizeHint = 0;
  struct stat st {};
  if (::fstat(::fileno(f.get()), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    sizeHint = static_cast<size_t>(st.st_size);
  if (!bytes.read(::fileno(f.get()), sizeHint)) {
    std::u16string why = systemError(errno);
    failLoad(d, pe, kErrDomFileIo, u"Cannot read the file " + quoted(path) + u": " + why);
    return false;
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

} // namespace xmldom
