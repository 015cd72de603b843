// The checks the writers of the DOM make before anything changes, and the wording of the DOM's
// errors (internal to the DOM). The rules themselves are those of XmlChars.h and, for the XML
// declaration, of parse/XmlDeclaration.h: a writer never lets into a tree what a load of the
// tree's serialization would refuse.
#pragma once

#include "xmldom/Dom.h"
#include "xmldom/DomErrors.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace xmldom {

[[noreturn]] void raiseDom(int32_t number, std::u16string_view description);

// Wording of descriptions.
std::u16string quoted(std::u16string_view s); // 'text', shortened when long
std::u16string decimal(uint64_t n);

// A processing instruction with the target "xml": the XML declaration.
bool isDeclaration(const Node* n) noexcept;
// Raises kErrDomInvalidCharacter unless a load reads "<?xml " data "?>" as a declaration
// (data holds no "?>" and only characters XML carries: the caller checked).
void checkDeclaration(std::u16string_view data);
// Raises kErrDomInvalidName / kErrDomInvalidCharacter naming what and where.
void checkName(std::u16string_view what, std::u16string_view name);
void checkChars(std::u16string_view what, std::u16string_view value);
// checkName, skipped for a name the document already holds.
void checkNameIn(Document* d, std::u16string_view what, std::u16string_view name);

} // namespace xmldom
