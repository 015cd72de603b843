// UTF-8 in and out of a message, for C++ clients that hold bytes (a file, a socket buffer, a
// queue message). Beside the interface, not part of it: the type library and the members stay
// as they are, and each function here gives exactly what the member named with it gives plus
// the conversion (automation::FromUtf8 / automation::ToUtf8), without a UTF-16 copy of the whole
// text on the way: the message is parsed straight from the bytes and serialized straight into
// them.
//
// Every function takes any _KvornXml. An object of this library (KvornXml::Create,
// CreateObject of a server linked into the process) takes the direct way; any other object is
// served through its members and the conversions.
//
// Errors are those of the member named: 91 when the object holds no message, and
// automation::kErrNoUnicodeTranslation where the conversion of the member's text would raise.
#pragma once

#include "util_KvornXML/_KvornXml.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace util_KvornXML {

// Loads the message from UTF-8 text: what message.loadXML(automation::FromUtf8(bytes)) does,
// with the same rules (a text holding "<KvornMSG" anywhere is a whole message, any other is
// wrapped into the root element; a text that does not parse leaves no root and raises
// nothing). A byte order mark in front is skipped; the declaration's encoding is not
// consulted. Bytes that are not well-formed UTF-8 do not parse either: the message is then left
// as a text that does not parse leaves it (FromUtf8 would raise instead).
void LoadXmlUtf8(_KvornXml& message, std::string_view bytes);

// GetXML's text as UTF-8, written into `out`, which it replaces. The memory `out` holds is used
// again, so a client that serializes message after message into one string maps no new memory
// once it is large enough.
void GetXmlUtf8(_KvornXml& message, std::string& out);
std::string GetXmlUtf8(_KvornXml& message);

// Where text is written piece by piece: each call hands over the next bytes of it, never empty.
class ByteSink {
public:
  virtual void write(const char* bytes, size_t size) = 0;

protected:
  ~ByteSink() = default;
};

// PrettyXML's text as UTF-8, written into `out` (which it replaces, as GetXmlUtf8 does).
void PrettyXmlUtf8(_KvornXml& message, std::string& out);
// PrettyXML's text as UTF-8, handed to `sink` in chunks of a few tens of kilobytes as the walk
// writes it: the text is never held whole, so its length costs no memory (a message nested
// n levels deep has an indented text that grows with n squared). What the walk needs besides
// is the stack of open elements, the chunk and, for a message that needs it, a parsed copy of
// its text. An error raised from the sink ends the walk and reaches the caller.
void PrettyXmlUtf8(_KvornXml& message, ByteSink& sink);

} // namespace util_KvornXML
