// Evaluation of compiled selection patterns on the DOM tree. The walks are iterative (no
// recursion per level of the document, '//' included); recursion follows only the compiled
// expression, whose depth the compiler bounds. Results are in document order without
// duplicates: a document node first, an element before its attributes (in attribute-list
// order), its attributes before its children.
#pragma once

#include "xmldom/pattern/PatternAst.h"

#include <vector>

namespace xmldom {
class Node;
}

namespace xmldom::pattern {

// Every node the pattern selects on `context`, in document order.
void selectAll(const CompiledPattern& pattern, Node* context, std::vector<Node*>& out);
// The first node in document order, or null; stops as soon as it is known.
Node* selectFirst(const CompiledPattern& pattern, Node* context);

} // namespace xmldom::pattern
