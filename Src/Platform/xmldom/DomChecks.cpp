// The writers' checks and the wording of the DOM's errors. The checks ask the rules of
// XmlChars.h and parse/XmlDeclaration.h, the same the parsers read by, and call no parser.
#include "xmldom/DomChecks.h"

#include "automation/Error.h"
#include "xmldom/XmlChars.h"
#include "xmldom/parse/XmlDeclaration.h"

namespace xmldom {

void raiseDom(int32_t number, std::u16string_view description) {
  automation::Error::Raise(number, kDomSource, description);
}

std::u16string quoted(std::u16string_view s) {
  constexpr size_t kMax = 60;
  std::u16string out = u"'";
  if (s.size() > kMax) {
    out.append(s.substr(0, kMax));
    out += u"...";
  } else {
    out.append(s);
  }
  out += u'\'';
  return out;
}

std::u16string decimal(uint64_t n) {
  char16_t buf[24];
  size_t i = sizeof buf / sizeof buf[0];
  do {
    buf[--i] = static_cast<char16_t>(u'0' + n % 10);
    n /= 10;
  } while (n != 0);
  return std::u16string(buf + i, buf + sizeof buf / sizeof buf[0]);
}

namespace {

std::u16string describeChar(char16_t c) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string out = u"U+";
  for (int shift = 12; shift >= 0; shift -= 4)
    out += kHex[(c >> shift) & 0xF];
  return out;
}

} // namespace

void checkName(std::u16string_view what, std::u16string_view name) {
  const size_t bad = findInvalidNameChar(name);
  if (bad == std::u16string_view::npos)
    return;
  std::u16string d = u"Invalid ";
  d.append(what);
  if (name.empty()) {
    d += u": the name is empty";
  } else {
    d += u" name " + quoted(name) + u" at character " + decimal(bad + 1) + u": ";
    d += describeChar(name[bad]);
    d += bad == 0 ? u" cannot begin a name" : u" cannot appear in a name";
  }
  raiseDom(kErrDomInvalidName, d);
}

void checkChars(std::u16string_view what, std::u16string_view value) {
  size_t bad = findInvalidXmlChar(value);
  if (bad == std::u16string_view::npos)
    return;
  std::u16string d = u"Invalid character in ";
  d.append(what);
  d += u" at character " + decimal(bad + 1) + u": " + describeChar(value[bad]);
  char16_t c = value[bad];
  d += (c >= 0xD800 && c <= 0xDFFF) ? u" is an unpaired surrogate"
                                    : u" cannot be represented in XML 1.0";
  raiseDom(kErrDomInvalidCharacter, d);
}

bool isDeclaration(const Node* n) noexcept {
  return n->nodeType() == NodeType::ProcessingInstruction && n->rawName()->qname == u"xml";
}

// The declaration is read as a load reads it, so the writers never make one that the
// document's own serialization could not load back.
void checkDeclaration(std::u16string_view data) {
  // As a load sees it: "<?xml", white space, the data, then "?>".
  std::u16string units = u" ";
  units.append(data);
  DeclarationParts<char16_t> parts;
  const char16_t* at = nullptr;
  const char16_t* fault = readDeclaration(units.data(), units.data() + units.size(), parts, at);
  if (!fault)
    return;
  raiseDom(kErrDomInvalidCharacter, u"Invalid XML declaration " + quoted(data) +
                                        u": the XML declaration is not well-formed: " + fault);
}

} // namespace xmldom
