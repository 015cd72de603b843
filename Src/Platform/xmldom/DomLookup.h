// Lookups of children and attributes by name for the layer's own fast paths (pattern steps,
// the message layer's creation walk). A wide element keeps an index of its children by name,
// built on the first lookup that needs it and kept up to date by the tree edits; narrow ones
// are scanned. Results are always those of a scan in document order.
#pragma once

#include <cstddef>
#include <string_view>

namespace xmldom {

class Node;

// The element children of one parent that share a name, in document order. Valid until the
// parent's children change.
struct ChildRun {
  Node* const* first = nullptr;
  size_t size = 0;
};

// When `parent` is wide enough to be indexed, sets `out` to its element children named
// `qname` and returns true (an empty run when none has that name); returns false for a parent
// the caller scans itself.
bool indexedChildren(Node* parent, std::u16string_view qname, ChildRun& out) noexcept;

// The element child of `parent` named `qname` at position `nth` among those of that name, or
// null.
Node* findChildElement(Node* parent, std::u16string_view qname, size_t nth = 0) noexcept;

// How many element children of `parent` are named `qname`.
size_t countChildElements(Node* parent, std::u16string_view qname) noexcept;

// The attribute of `element` named `qname`, or null (also for a node that is no element).
Node* findAttribute(Node* element, std::u16string_view qname) noexcept;

// The text child that holds the value of `attribute` (an attribute node), made the first time
// it is asked for (Dom.h); it may allocate.
Node* attributeText(Node* attribute);

} // namespace xmldom
