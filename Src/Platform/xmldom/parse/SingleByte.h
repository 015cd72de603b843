// Single-byte encodings (internal to the DOM): the table that maps each byte of an encoding a
// document names to its character, for ISO-8859-1 and US-ASCII from their definitions and for
// any other through iconv. Both the strict parser (which transcodes such a file to UTF-16
// before it reads it) and expat, the oracle, read by the same tables.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace xmldom {

// The character of each byte, -1 for a byte the encoding does not map (or maps past U+FFFF).
using ByteTable = std::array<int32_t, 256>;

enum class ByteTableResult : uint8_t { Found, Unknown, MultiByte };

// The table of the encoding named (in any case), when it is a single-byte encoding.
ByteTableResult singleByteTable(std::string_view name, ByteTable& table);

} // namespace xmldom
