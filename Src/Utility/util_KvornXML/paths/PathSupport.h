// Helpers shared by the path members of KvornXml (tag paths, element creation, writers,
// attributes, path revision). Internal to the library.
#pragma once

#include "util_KvornXML/KvornXml.h"
#include "util_KvornXML/message/MessageForm.h"
#include "xmldom/Dom.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace util_KvornXML::paths {

// Source of the errors raised by element creation along a path.
inline constexpr char16_t kCreateNodeSource[] = u"KvornXML.CreateNode()";

// Where field writers resolve their paths, by mode (message/MessageForm.h).
using message::ContextOf;
using message::PathContext;

// The record of a record context; raises 91 when it is missing.
xmldom::Ref<xmldom::Node> RequireRecord(xmldom::Ref<xmldom::Node> record);

// Writes a field value: on an element (or document) all children are replaced by one text
// node; on a text, attribute or other valued node its value is set.
void SetNodeText(xmldom::Node& node, std::u16string_view content);

// The pattern of a field's text children: path + "/text()".
inline std::u16string TextChildren(std::u16string_view path) {
  std::u16string pattern(path);
  pattern.append(u"/text()");
  return pattern;
}

// True when a qualified message path is the very pattern the creation walk follows from the
// document ("/KvornMSG/..."), so the node CreateNode returns is what selecting the path on the
// document gives.
bool WalkMatchesQualifiedPath(std::u16string_view qualified) noexcept;

} // namespace util_KvornXML::paths
