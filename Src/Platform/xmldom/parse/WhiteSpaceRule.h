// The white-space rule of loading, in one place (internal to the DOM): the tree builder applies
// it to what a parser reads, and a writer above that lays a tree out as a load would rebuild it
// (the indented rendering of a message) asks the same predicates, through DirectAccess.h.
// - A text that is all white space is dropped when its element also has markup children
//   (elements, comments, processing instructions), and kept when it is the element's whole
//   content;
// - below an element with xml:space="preserve" every text is kept; xml:space="default" ends
//   that again.
#pragma once

#include "xmldom/Dom.h"
#include "xmldom/XmlChars.h"

#include <iterator>
#include <string_view>

namespace xmldom {

// Whether a child of this type makes blank text beside it droppable.
constexpr bool isMarkupChild(NodeType type) noexcept {
  return type == NodeType::Element || type == NodeType::Comment ||
         type == NodeType::ProcessingInstruction;
}

// Whether a text (not empty) is all white space; one that begins past U+0020 is told inline.
inline bool isBlankText(std::u16string_view text) noexcept {
  return text.front() <= u' ' && isAllXmlSpace(text);
}

// Whether white space is preserved below an element with the attribute `name`="value", given
// whether it was preserved above it. The value is UTF-16, or UTF-8 straight from a parser.
template <class Char>
inline bool preservesSpace(bool above, std::u16string_view name,
                           std::basic_string_view<Char> value) noexcept {
  if (name != u"xml:space")
    return above;
  constexpr Char kPreserve[] = {'p', 'r', 'e', 's', 'e', 'r', 'v', 'e'};
  constexpr Char kDefault[] = {'d', 'e', 'f', 'a', 'u', 'l', 't'};
  if (value == std::basic_string_view<Char>(kPreserve, std::size(kPreserve)))
    return true;
  if (value == std::basic_string_view<Char>(kDefault, std::size(kDefault)))
    return false;
  return above;
}

// Whether a blank text is dropped from an element: where white space is not preserved and the
// element has markup children.
constexpr bool dropsBlankText(bool preserve, bool markupChildren) noexcept {
  return !preserve && markupChildren;
}

} // namespace xmldom
