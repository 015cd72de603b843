// The invariants of a tree, checked whole (see NodeInternals::verifyTree). Only called where
// KVORN_DCHECK is on; the walk is a loop, like every other walk of this layer.
#include "xmldom/NodeInternals.h"

#include "support/Check.h"

namespace xmldom {

namespace {

bool valued(NodeType t) noexcept {
  return t == NodeType::Text || t == NodeType::CDataSection || t == NodeType::Comment ||
         t == NodeType::ProcessingInstruction || t == NodeType::Attribute;
}

bool parentKind(NodeType t) noexcept {
  return t == NodeType::Element || t == NodeType::Document || t == NodeType::DocumentFragment;
}

// The checks of one node that hold whatever its place: its kind's storage and its name.
void verifyNode(const Node* n, const Document* owner) noexcept {
  KVORN_DCHECK(n->rawOwner() == owner);
  const uint8_t flags = NodeInternals::flags(const_cast<Node*>(n));
  if (valued(n->nodeType())) {
    // An attribute's one child, once made, is the text of its value (NodeInternals.h).
    if (const Node* c = n->rawFirstChild())
      KVORN_DCHECK(n->nodeType() == NodeType::Attribute && c->nodeType() == NodeType::Text &&
                   c->rawNextSibling() == nullptr);
    if (flags & kFlagInlineValue)
      KVORN_DCHECK(
          (flags >> kFlagPoolShift) != 0 &&
          NodeInternals::inlineLength(const_cast<Node*>(n)) <=
              NodeInternals::inlineCapacity(flags >> kFlagPoolShift, flags & kFlagValueEarly));
    KVORN_DCHECK(((flags & kFlagValueEarly) != 0) ==
                 ((flags & kFlagInlineValue) != 0 && NodeInternals::unnamedValue(n->nodeType())));
  } else {
    KVORN_DCHECK((flags & kFlagInlineValue) == 0);
  }
  if (!parentKind(n->nodeType()) && n->nodeType() != NodeType::Attribute)
    KVORN_DCHECK(n->rawFirstChild() == nullptr);
  if (const Name* name = n->rawName())
    KVORN_DCHECK(NodeInternals::findName(const_cast<Document*>(owner), name->qname) == name);
  KVORN_DCHECK(((flags & kFlagIndexed) != 0) == (NodeInternals::indexOf(n) != nullptr));
}

// The ring of `first` and the nodes after it: each names `parent` and its neighbours name it
// back; the first one's previous is the last one. Returns how many there are.
size_t verifyRing(const Node* parent, const Node* first) noexcept {
  size_t count = 0;
  const Node* last = nullptr;
  for (const Node* c = first; c; c = c->rawNextSibling()) {
    ++count;
    KVORN_DCHECK(c->rawParent() == parent);
    KVORN_DCHECK((NodeInternals::flags(const_cast<Node*>(c)) & kFlagOrphan) == 0);
    if (const Node* next = c->rawNextSibling())
      KVORN_DCHECK(NodeInternals::prevRaw(next) == c);
    last = c;
  }
  if (first)
    KVORN_DCHECK(NodeInternals::prevRaw(first) == last);
  return count;
}

} // namespace

size_t NodeInternals::verifyTree(const Node* root) noexcept {
  const Document* owner = root->rawOwner();
  size_t count = 0;
  for (const Node* n = root; n;) {
    ++count;
    verifyNode(n, owner);
    if (n->nodeType() == NodeType::Element) {
      const Node* first = n->rawFirstAttribute();
      for (const Node* a = first; a; a = a->rawNextSibling()) {
        KVORN_DCHECK(a->nodeType() == NodeType::Attribute);
        verifyNode(a, owner);
        if (const Node* text = a->rawFirstChild()) {
          verifyNode(text, owner);
          count += verifyRing(a, text);
        }
      }
      count += verifyRing(n, first);
    }
    verifyRing(n, n->rawFirstChild());
    // The next node in document order, without leaving the subtree.
    if (const Node* c = n->rawFirstChild()) {
      n = c;
      continue;
    }
    while (n && n != root && !n->rawNextSibling())
      n = n->rawParent();
    n = n && n != root ? n->rawNextSibling() : nullptr;
  }
  return count;
}

void NodeInternals::verifyDocument(const Document* d, bool ending) noexcept {
  Document::Impl& im = impl(const_cast<Document*>(d));
  size_t count = verifyTree(d) - 1; // the document itself is not counted
  for (const auto& [root, size] : im.orphans) {
    KVORN_DCHECK(root->rawParent() == nullptr && (root->flags_ & kFlagOrphan) != 0);
    count += verifyTree(root);
  }
  // Referenced detached trees are not listed anywhere, so only the end knows every node.
  if (ending)
    KVORN_DCHECK(count == im.liveNodes);
  else
    KVORN_DCHECK(count <= im.liveNodes);
}

} // namespace xmldom
