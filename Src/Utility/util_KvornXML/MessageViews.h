// Reads without a copy, for C++ clients that walk a message field by field: what Query and Tags
// give, as a view of the characters where the message holds them, instead of a new string per
// value. Beside the interface, not part of it (the members stay as they are).
//
// A view stays valid until the message changes (a writer, a load, a merge) or the next view is
// asked on the same thread, whichever comes first; copy it into a string to keep it longer. A value
// the message does not hold as one piece (the text of an element with several text nodes below it)
// is assembled in the object and viewed there.
//
// Errors, sources and descriptions are those of the members.
#pragma once

#include "util_KvornXML/_KvornXml.h"

#include <string_view>

namespace util_KvornXML {

// What message.Query(strTag) gives.
std::u16string_view QueryView(_KvornXml& message, std::u16string_view strTag);
// What message.Tags(intIndex, elType) gives.
std::u16string_view TagsView(_KvornXml& message, int16_t intIndex, KMSGTagType elType = elTag_Name);

} // namespace util_KvornXML
