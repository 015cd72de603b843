// The names a message is made of: the root element every message has and the element of each
// record of a record set. The library's own vocabulary around them (tags, qualified paths, the
// empty message) is in message/MessageForm.h.
#pragma once

#include <string_view>

namespace util_KvornXML {

inline constexpr std::u16string_view kRootName = u"KvornMSG";
inline constexpr std::u16string_view kRecordName = u"Line";

} // namespace util_KvornXML
