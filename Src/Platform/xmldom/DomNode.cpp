// Nodes: reference counting and ownership, navigation, values, tree editing and copies.
// Every walk over a subtree is a loop over the parent/child/sibling links (no recursion), so a
// document nested a million levels deep is handled like any other.
#include "xmldom/DomChecks.h"
#include "xmldom/DomEscape.h"
#include "xmldom/DomLookup.h"
#include "xmldom/NodeInternals.h"
#include "xmldom/XmlChars.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace xmldom {

namespace {

struct BasicNode final : Node {
  BasicNode(NodeType t, Document* d) noexcept : Node(t, d) {}
  ~BasicNode() = default;
};

struct ElementNode final : Element {
  explicit ElementNode(Document* d) noexcept : Element(NodeType::Element, d) {}
  ~ElementNode() = default;
};

bool hasValue(NodeType t) noexcept {
  return t == NodeType::Text || t == NodeType::CDataSection || t == NodeType::Comment ||
         t == NodeType::ProcessingInstruction || t == NodeType::Attribute;
}

bool canHaveChildren(NodeType t) noexcept {
  return t == NodeType::Element || t == NodeType::Document || t == NodeType::DocumentFragment;
}

std::u16string_view typeName(NodeType t) noexcept {
  switch (t) {
  case NodeType::Element:
    return u"element";
  case NodeType::Attribute:
    return u"attribute";
  case NodeType::Text:
    return u"text";
  case NodeType::CDataSection:
    return u"cdatasection";
  case NodeType::EntityReference:
    return u"entityreference";
  case NodeType::Entity:
    return u"entity";
  case NodeType::ProcessingInstruction:
    return u"processinginstruction";
  case NodeType::Comment:
    return u"comment";
  case NodeType::Document:
    return u"document";
  case NodeType::DocumentType:
    return u"documenttype";
  case NodeType::DocumentFragment:
    return u"documentfragment";
  case NodeType::Notation:
    return u"notation";
  }
  return u"";
}

std::u16string typeWord(NodeType t) {
  std::u16string s(1, u'\'');
  s.append(typeName(t));
  s += u'\'';
  return s;
}

// Names a node for an error description: "element 'Line'", "the document", "a 'text' node".
std::u16string where(const Node* n) {
  switch (n->nodeType()) {
  case NodeType::Element:
    return u"element " + quoted(n->rawName()->qname);
  case NodeType::Attribute:
    return u"attribute " + quoted(n->rawName()->qname);
  case NodeType::Document:
    return u"the document";
  default:
    return u"a " + typeWord(n->nodeType()) + u" node";
  }
}

std::u16string context(std::u16string_view op, const Node* n) {
  std::u16string s(op);
  s += u" on ";
  s += where(n);
  return s;
}

// The next node of the subtree at top in document order (attributes excluded), or null.
const Node* nextInSubtree(const Node* n, const Node* top) noexcept {
  if (const Node* c = n->rawFirstChild())
    return c;
  while (n != top) {
    if (const Node* s = n->rawNextSibling())
      return s;
    n = n->rawParent();
  }
  return nullptr;
}

} // namespace

// --- reference counting ----------------------------------------------------------------------

void Node::AddRef() noexcept {
  if (refs_++ == 0 && type_ != NodeType::Document)
    ++owner_->refs_;
}

void Node::Release() noexcept {
  if (--refs_ != 0)
    return;
  if (type_ == NodeType::Document) {
    delete static_cast<Document*>(this);
    return;
  }
  Document* d = owner_;
  if (parent_ == nullptr) {
    NodeInternals::collectDetached(this);
  } else {
    Document::Impl& im = NodeInternals::impl(d);
    if (!im.orphans.empty())
      NodeInternals::releasedBelowRoot(this);
  }
  // `this` may be gone from here on.
  NodeInternals::releaseDocRefs(d, 1);
}

void NodeInternals::releaseDocRefs(Document* d, uint32_t count) noexcept {
  d->refs_ -= count;
  if (d->refs_ == 0)
    delete d;
}

namespace {

static_assert(sizeof(ElementNode) == sizeof(BasicNode));
// freeSubtree gives the memory of most nodes back without running their destructors.
static_assert(std::is_trivially_destructible_v<ElementNode> &&
              std::is_trivially_destructible_v<BasicNode>);
static_assert(NodePool::classOf(sizeof(BasicNode)) != 0);

// Memory for a node of `bytes` from d's pool (or the heap for a large one); cls receives the
// size class to store in the node's flags.
void* nodeMemory(Document* d, size_t bytes, unsigned& cls) {
  cls = NodePool::classOf(bytes);
  if (cls)
    return NodeInternals::impl(d).pool.allocate(cls);
  NodeInternals::impl(d).freeNodeByNode = true;
  return ::operator new(bytes);
}

// Gives back the memory of a destroyed node; owner and cls are read before the destruction.
void freeNodeMemory(Document* owner, unsigned cls, void* mem) noexcept {
  if (cls)
    NodeInternals::impl(owner).pool.release(mem, cls);
  else
    ::operator delete(mem);
}

// A block of `size` characters for a node of d, which the caller writes: a slot of d's pool
// when it fits one, the heap otherwise.
TextBlock* makeBlock(Document* d, size_t size) {
  const unsigned cls = NodePool::classOf(sizeof(TextBlock) + size * sizeof(char16_t));
  if (cls == 0) {
    NodeInternals::impl(d).freeNodeByNode = true;
    return TextBlock::make(size);
  }
  void* mem = NodeInternals::impl(d).pool.allocate(cls);
  const auto room = static_cast<uint32_t>((NodePool::bytesOf(cls) - sizeof(TextBlock)) / 2);
  return new (mem) TextBlock{static_cast<uint32_t>(size), room | TextBlock::kPooled};
}

// A block holding v for a node of d.
TextBlock* makeBlock(Document* d, std::u16string_view v) {
  TextBlock* b = makeBlock(d, v.size());
  if (!v.empty())
    std::memcpy(b->chars(), v.data(), v.size() * sizeof(char16_t));
  return b;
}

// Frees a block of a node whose owner is `owner` (a pool slot goes to that document's pool).
void freeBlock(Document* owner, TextBlock* b) noexcept {
  if (b && (b->capacity & TextBlock::kPooled)) {
    const unsigned cls = NodePool::classOf(sizeof(TextBlock) + b->room() * sizeof(char16_t));
    b->~TextBlock();
    NodeInternals::impl(owner).pool.release(b, cls);
    return;
  }
  TextBlock::destroy(b);
}

} // namespace

Node* NodeInternals::newNode(Document* d, NodeType type, const Name* name) {
  struct Make {
    [[gnu::always_inline]] static Node* in(void* mem, unsigned cls, Document* d, NodeType type,
                                           const Name* name) noexcept {
      Node* n;
      if (type == NodeType::Element) {
        n = new (mem) ElementNode(d);
      } else {
        n = new (mem) BasicNode(type, d);
        if (type == NodeType::DocumentType)
          d->impl_->freeNodeByNode = true; // its data goes on the heap
      }
      n->flags_ = static_cast<uint8_t>(cls << kFlagPoolShift);
      n->name_ = name;
      ++d->impl_->liveNodes;
      return n;
    }
    // Memory from a free list, a new chunk or the heap.
    [[gnu::noinline]] static Node* slow(Document* d, NodeType type, const Name* name) {
      unsigned cls = 0;
      void* mem = nodeMemory(d, sizeof(BasicNode), cls);
      return in(mem, cls, d, type, name);
    }
  };
  // Most nodes are carved from the current chunk of the pool; that way calls nothing.
  constexpr unsigned kClass = NodePool::classOf(sizeof(BasicNode));
  if (void* mem = d->impl_->pool.carve(kClass)) [[likely]]
    return Make::in(mem, kClass, d, type, name);
  return Make::slow(d, type, name);
}

// Both ways of making a valued node: the node with room for `size` characters at `chars`.
inline __attribute__((always_inline)) Node* NodeInternals::valuedNode(Document* d, NodeType type,
                                                                      const Name* name, size_t size,
                                                                      char16_t*& chars) {
  if (size > UINT32_MAX / 4)
    throw std::length_error("text too long for one node");
  // A short value goes inline, into the node's own slot; a longer one into a block of its own.
  // The inline characters begin at data_, the node's last field, and run on past the node.
  static_assert(offsetof(Node, data_) + sizeof(void*) == sizeof(BasicNode));
  static_assert(inlineCapacity(NodePool::kClasses, true) <= UINT16_MAX);
  const bool early = unnamedValue(type);
  unsigned cls = NodePool::classOf(inlineOffset(early) + size * sizeof(char16_t));
  TextBlock* block = nullptr;
  void* mem;
  if (cls) {
    mem = NodeInternals::impl(d).pool.allocate(cls);
  } else {
    block = makeBlock(d, size);
    try {
      mem = nodeMemory(d, sizeof(BasicNode), cls);
    } catch (...) {
      freeBlock(d, block);
      throw;
    }
  }
  Node* n = new (mem) BasicNode(type, d);
  n->flags_ = static_cast<uint8_t>(cls << kFlagPoolShift);
  n->name_ = name;
  if (block) {
    n->data_ = block;
    chars = block->chars();
  } else {
    n->flags_ = inlineFlags(type, cls);
    inlineLength(n) = static_cast<uint16_t>(size);
    chars = inlineChars(n);
  }
  ++d->impl_->liveNodes;
  return n;
}

Node* NodeInternals::newValuedNode(Document* d, NodeType type, const Name* name, size_t size,
                                   char16_t*& chars) {
  return valuedNode(d, type, name, size, chars);
}

Node* NodeInternals::newValuedNode(Document* d, NodeType type, const Name* name,
                                   std::u16string_view value) {
  char16_t* chars;
  Node* n = valuedNode(d, type, name, value.size(), chars);
  copyUnits(chars, value.data(), value.size());
  return n;
}

// The tree builder's nodes: made and linked in one call, without the general checks. A node
// carved from the pool's current chunk is made without a call (a value is copied last, so that
// the copy of a long one is the call the function ends with); the rest goes out of line.
namespace {

[[gnu::noinline]] Node* buildElementElsewhere(Document* d, Node* parent, const Name* name) {
  Node* n = NodeInternals::newNode(d, NodeType::Element, name);
  NodeInternals::appendBuilt(parent, n);
  return n;
}

[[gnu::noinline]] void buildValuedElsewhere(Document* d, Node* parent, NodeType type,
                                            const Name* name, std::u16string_view value) {
  NodeInternals::appendBuilt(parent, NodeInternals::newValuedNode(d, type, name, value));
}

[[gnu::noinline]] char16_t* buildValuedElsewhere(Document* d, Node* parent, NodeType type,
                                                 const Name* name, size_t size) {
  char16_t* chars;
  Node* n = NodeInternals::newValuedNode(d, type, name, size, chars);
  NodeInternals::appendBuilt(parent, n);
  return chars;
}

} // namespace

Node* NodeInternals::buildElement(Document* d, Node* parent, const Name* name) {
  constexpr unsigned kClass = NodePool::classOf(sizeof(BasicNode));
  void* mem = d->impl_->pool.carve(kClass);
  if (!mem) [[unlikely]]
    return buildElementElsewhere(d, parent, name);
  Node* n = new (mem) ElementNode(d);
  n->flags_ = static_cast<uint8_t>(kClass << kFlagPoolShift);
  n->name_ = name;
  ++d->impl_->liveNodes;
  appendBuilt(parent, n);
  return n;
}

// The node of a value that fits its own slot, when the slot can be carved from the current
// chunk; else null. It is made and appended as valuedNode and appendBuilt make and append it
// (types other than Element only).
inline __attribute__((always_inline)) char16_t*
NodeInternals::carveValued(Document* d, Node* parent, NodeType type, const Name* name,
                           size_t size) {
  const bool early = unnamedValue(type);
  if (size > inlineCapacity(NodePool::kClasses, early)) [[unlikely]]
    return nullptr;
  const unsigned cls = NodePool::classOf(inlineOffset(early) + size * sizeof(char16_t));
  void* mem = d->impl_->pool.carve(cls);
  if (!mem) [[unlikely]]
    return nullptr;
  Node* n = new (mem) BasicNode(type, d);
  n->flags_ = inlineFlags(type, cls);
  n->name_ = name;
  inlineLength(n) = static_cast<uint16_t>(size);
  ++d->impl_->liveNodes;
  appendBuiltLeaf(parent, n);
  return inlineChars(n);
}

void NodeInternals::buildValued(Document* d, Node* parent, NodeType type, const Name* name,
                                std::u16string_view value) {
  if (char16_t* chars = carveValued(d, parent, type, name, value.size())) [[likely]] {
    copyUnits(chars, value.data(), value.size());
    return;
  }
  buildValuedElsewhere(d, parent, type, name, value);
}

char16_t* NodeInternals::buildValued(Document* d, Node* parent, NodeType type, const Name* name,
                                     size_t size) {
  if (char16_t* chars = carveValued(d, parent, type, name, size)) [[likely]]
    return chars;
  return buildValuedElsewhere(d, parent, type, name, size);
}

TextBlock* TextBlock::make(size_t size) {
  if (size > UINT32_MAX / 2 - sizeof(TextBlock))
    throw std::length_error("text too long for one node");
  auto cap = static_cast<uint32_t>(size);
  void* mem = ::operator new (sizeof(TextBlock) + size_t{cap} * sizeof(char16_t));
  return new (mem) TextBlock{cap, cap};
}

void TextBlock::destroy(TextBlock* b) noexcept {
  if (b) {
    b->~TextBlock();
    ::operator delete(b);
  }
}

void NodeInternals::setValue(Node* n, std::u16string_view v) {
  Node* pair = n->type_ == NodeType::Attribute ? n->firstChild_
               : isAttributeText(n)            ? n->parent_
                                               : nullptr;
  if (!pair) [[likely]] {
    storeValue(n, v);
    return;
  }
  // v may be a view of either node's own characters, which the first store may move.
  const std::u16string copy(v);
  storeValue(n, copy);
  storeValue(pair, copy);
}

void NodeInternals::storeValue(Node* n, std::u16string_view v) {
  if (n->flags_ & kFlagInlineValue) {
    if (v.size() <= inlineCapacity(n->flags_ >> kFlagPoolShift, n->flags_ & kFlagValueEarly)) {
      if (!v.empty())
        std::memmove(inlineChars(n), v.data(), v.size() * sizeof(char16_t));
      inlineLength(n) = static_cast<uint16_t>(v.size());
      return;
    }
    TextBlock* b = makeBlock(n->owner_, v); // before the characters it may be copied from go
    if (n->flags_ & kFlagValueEarly) {
      n->firstChild_ = nullptr; // were the start of the characters
      n->name_ = nullptr;
    }
    n->flags_ &= static_cast<uint8_t>(~(kFlagInlineValue | kFlagValueEarly));
    valueSlot(n) = b;
    return;
  }
  TextBlock*& slot = valueSlot(n);
  if (slot && slot->room() >= v.size()) {
    if (!v.empty())
      std::memmove(slot->chars(), v.data(), v.size() * sizeof(char16_t));
    slot->size = static_cast<uint32_t>(v.size());
    return;
  }
  if (v.empty())
    return;
  TextBlock* b = makeBlock(n->owner_, v);
  freeBlock(n->owner_, slot);
  slot = b;
}

void NodeInternals::freeOne(Node* n) noexcept {
  if (n->flags_ & kFlagIndexed)
    dropIndex(n);
  Document* owner = n->owner_;
  const unsigned cls = n->flags_ >> kFlagPoolShift;
  --owner->impl_->liveNodes;
  if (n->type_ == NodeType::Element) {
    Node* a = firstAttr(n);
    while (a) {
      Node* next = a->nextSibling_;
      freeOne(a);
      a = next;
    }
    auto* e = static_cast<ElementNode*>(n);
    e->~ElementNode();
    freeNodeMemory(owner, cls, e);
    return;
  }
  if (hasValue(n->type_)) {
    if (!(n->flags_ & kFlagInlineValue))
      freeBlock(owner, valueSlot(n));
    if (n->type_ == NodeType::Attribute && n->firstChild_)
      freeOne(n->firstChild_);
  } else if (n->type_ == NodeType::DocumentType) {
    delete docType(n);
  }
  auto* b = static_cast<BasicNode*>(n);
  b->~BasicNode();
  freeNodeMemory(owner, cls, b);
}

void NodeInternals::freeSubtree(Node* root) noexcept {
  if (root->type_ == NodeType::Document)
    dropChildIndex(root); // the document itself stays
  Node* n = root;
  for (;;) {
    while (Node* c = n->rawFirstChild())
      n = c;
    if (n == root)
      break;
    Node* p = n->parent_;
    p->firstChild_ = n->nextSibling_; // n is always the first remaining child of p
    // The bulk of a tree, freed here: pool memory, no index, and nothing of its own to free
    // (an element without attributes, a text whose value is inline). Their destructors are
    // trivial.
    const uint8_t f = n->flags_;
    const unsigned cls = f >> kFlagPoolShift;
    if (cls != 0 && (f & kFlagIndexed) == 0 &&
        ((n->type_ == NodeType::Element && !firstAttr(n)) ||
         (n->type_ == NodeType::Text && (f & kFlagInlineValue) != 0))) {
      Document::Impl& im = *n->owner_->impl_;
      --im.liveNodes;
      im.pool.release(n, cls);
    } else {
      freeOne(n);
    }
    n = p->firstChild_ ? p->firstChild_ : p;
  }
  if (root->type_ != NodeType::Document)
    freeOne(root);
}

namespace {

// Whether anything in the subtree at root (attributes and their text included) is referenced
// from outside; counts all its nodes on the way.
bool subtreeHeld(const Node* root, size_t& count) noexcept {
  count = 0;
  bool held = false;
  for (const Node* n = root; n; n = nextInSubtree(n, root)) {
    ++count;
    held = held || NodeInternals::refs(n) != 0;
    for (const Node* a = n->rawFirstAttribute(); a; a = a->rawNextSibling()) {
      ++count;
      held = held || NodeInternals::refs(a) != 0;
      if (const Node* t = a->rawFirstChild()) {
        ++count;
        held = held || NodeInternals::refs(t) != 0;
      }
    }
  }
  return held;
}

constexpr size_t kSmallOrphan = 256; // nodes; checked again at once on each release

} // namespace

void NodeInternals::collectDetached(Node* root) noexcept {
  Document::Impl& im = *root->owner_->impl_;
  if (root->flags_ & kFlagOrphan) {
    // Already known to be held from below: a large tree waits for the next sweep rather than
    // being walked again on every release.
    auto it = im.orphans.find(root);
    if (it != im.orphans.end() && it->second > kSmallOrphan) {
      if (++im.releasedSinceSweep > im.orphanNodes + 16)
        sweepOrphans(root->owner_);
      return;
    }
  }
  size_t count = 0;
  if (subtreeHeld(root, count)) {
    if (!(root->flags_ & kFlagOrphan)) {
      root->flags_ |= kFlagOrphan;
      im.orphans.emplace(root, count);
      im.orphanNodes += count;
    }
    return;
  }
  clearOrphan(root);
  freeSubtree(root);
}

void NodeInternals::releasedBelowRoot(Node* n) noexcept {
  Document::Impl& im = *n->owner_->impl_;
  // A small detached tree close above is checked at once; anything else waits for a sweep,
  // which runs once enough releases have paid for it.
  constexpr int kMaxClimb = 32;
  Node* top = n->parent_;
  for (int i = 0; i < kMaxClimb && top->parent_; ++i)
    top = top->parent_;
  if (!top->parent_ && (top->flags_ & kFlagOrphan) && top->refs_ == 0) {
    auto it = im.orphans.find(top);
    if (it != im.orphans.end() && it->second <= kSmallOrphan) {
      collectDetached(top);
      return;
    }
  }
  if (++im.releasedSinceSweep > im.orphanNodes + 16)
    sweepOrphans(n->owner_);
}

void NodeInternals::sweepOrphans(Document* d) noexcept {
  Document::Impl& im = *d->impl_;
  std::vector<Node*> roots;
  roots.reserve(im.orphans.size());
  for (const auto& entry : im.orphans)
    roots.push_back(entry.first);
  im.orphanNodes = 0;
  im.releasedSinceSweep = 0;
  for (Node* r : roots) {
    size_t count = 0;
    if (r->refs_ == 0 && r->parent_ == nullptr && !subtreeHeld(r, count)) {
      clearOrphan(r);
      freeSubtree(r);
    } else {
      im.orphans[r] = count;
      im.orphanNodes += count;
    }
  }
}

void NodeInternals::clearOrphan(Node* n) noexcept {
  if (n->flags_ & kFlagOrphan) {
    n->flags_ &= static_cast<uint8_t>(~kFlagOrphan);
    n->owner_->impl_->orphans.erase(n);
  }
}

size_t debugLiveNodes(const Document& d) noexcept {
  return NodeInternals::impl(const_cast<Document*>(&d)).liveNodes;
}

// --- links ------------------------------------------------------------------------------------

void NodeInternals::link(Node* parent, Node* child, Node* before) noexcept {
  struct Link {
    [[gnu::always_inline]] static void attach(Node* parent, Node* child, Node* before) noexcept {
      child->parent_ = parent;
      ++parent->owner_->impl_->version;
      ++childChanges(parent);
      Node* first = parent->firstChild_;
      if (!first) {
        parent->firstChild_ = child;
        child->prevSibling_ = child;
        child->nextSibling_ = nullptr;
        return;
      }
      if (!before) {
        Node* last = first->prevSibling_;
        last->nextSibling_ = child;
        child->prevSibling_ = last;
        child->nextSibling_ = nullptr;
        first->prevSibling_ = child;
        return;
      }
      child->nextSibling_ = before;
      child->prevSibling_ = before->prevSibling_;
      if (before == first)
        parent->firstChild_ = child;
      else
        before->prevSibling_->nextSibling_ = child;
      before->prevSibling_ = child;
    }
    // The index of a parent that has one learns of the child first.
    [[gnu::noinline, gnu::cold]] static void indexed(Node* parent, Node* child,
                                                     Node* before) noexcept {
      childLinked(parent, child, before);
      attach(parent, child, before);
    }
  };
  // The indexed way is out of line, so that the common one, below a parent nothing indexes,
  // calls nothing and saves nothing.
  KVORN_DCHECK(child->parent_ == nullptr && child->owner_ == parent->owner_ && child != parent);
  KVORN_DCHECK(!before || before->parent_ == parent);
  if (parent->flags_ & kFlagIndexed) [[unlikely]]
    Link::indexed(parent, child, before);
  else
    Link::attach(parent, child, before);
  // The ring around the child.
  KVORN_DCHECK(child->prevSibling_ &&
               (child == parent->firstChild_ || child->prevSibling_->nextSibling_ == child));
  KVORN_DCHECK(child->nextSibling_ ? child->nextSibling_->prevSibling_ == child
                                   : parent->firstChild_->prevSibling_ == child);
}

void NodeInternals::unlink(Node* child) noexcept {
  Node* p = child->parent_;
  KVORN_DCHECK(p && p->firstChild_ && child->prevSibling_);
  if (p->flags_ & kFlagIndexed)
    childUnlinked(p, child);
  ++p->owner_->impl_->version;
  ++childChanges(p);
  Node* first = p->firstChild_;
  Node* next = child->nextSibling_;
  Node* prev = child->prevSibling_;
  if (child == first) {
    p->firstChild_ = next;
    if (next)
      next->prevSibling_ = prev;
  } else {
    prev->nextSibling_ = next;
    if (next)
      next->prevSibling_ = prev;
    else
      first->prevSibling_ = prev;
  }
  KVORN_DCHECK(!p->firstChild_ || (p->firstChild_->prevSibling_ &&
                                   p->firstChild_->prevSibling_->nextSibling_ == nullptr));
  child->parent_ = nullptr;
  child->nextSibling_ = nullptr;
  child->prevSibling_ = nullptr;
}

void NodeInternals::dropChild(Node* child) noexcept {
  unlink(child);
  if (child->refs_ == 0)
    collectDetached(child);
}

void NodeInternals::removeAllChildren(Node* parent) noexcept {
  if (parent->flags_ & kFlagIndexed)
    dropChildIndex(parent);
  while (Node* c = parent->firstChild_)
    dropChild(c);
}

void NodeInternals::appendAttr(Node* element, Node* attr) noexcept {
  attr->parent_ = element;
  Node*& first = firstAttr(element);
  attr->nextSibling_ = nullptr;
  if (!first) {
    first = attr;
    attr->prevSibling_ = attr;
  } else {
    Node* last = first->prevSibling_;
    last->nextSibling_ = attr;
    attr->prevSibling_ = last;
    first->prevSibling_ = attr;
  }
  if (element->flags_ & kFlagIndexed)
    attrAppended(element, attr);
}

void NodeInternals::unlinkAttr(Node* attr) noexcept {
  Node* el = attr->parent_;
  if (el->flags_ & kFlagIndexed)
    attrUnlinked(el, attr);
  Node*& first = firstAttr(el);
  Node* next = attr->nextSibling_;
  Node* prev = attr->prevSibling_;
  if (attr == first) {
    first = next;
    if (next)
      next->prevSibling_ = prev;
  } else {
    prev->nextSibling_ = next;
    if (next)
      next->prevSibling_ = prev;
    else
      first->prevSibling_ = prev;
  }
  attr->parent_ = nullptr;
  attr->nextSibling_ = nullptr;
  attr->prevSibling_ = nullptr;
}

void NodeInternals::adopt(Node* n, Document* d) {
  Document* old = n->owner_;
  if (old == d)
    return;
  // Intern every name first, so that a failure leaves the subtree untouched.
  for (const Node* s = n; s; s = nextInSubtree(s, n)) {
    if (const Name* name = s->rawName())
      intern(d, name->qname);
    for (const Node* a = s->rawFirstAttribute(); a; a = a->rawNextSibling())
      intern(d, a->name_->qname);
  }
  uint32_t held = 0;
  size_t count = 0;
  auto move = [&](Node* x) noexcept {
    if (x->flags_ & kFlagIndexed)
      dropIndex(x); // keyed by the names of the old document
    x->owner_ = d;
    if (const Name* name = x->rawName())
      x->name_ = findName(d, name->qname); // interned above
    if (x->refs_ != 0)
      ++held;
    ++count;
  };
  for (Node* s = n; s; s = const_cast<Node*>(nextInSubtree(s, n))) {
    move(s);
    for (Node* a = const_cast<Node*>(s->rawFirstAttribute()); a; a = a->nextSibling_) {
      move(a);
      if (a->firstChild_)
        move(a->firstChild_); // its text
    }
  }
  old->impl_->liveNodes -= count;
  d->impl_->liveNodes += count;
  // The moved nodes' memory stays in the old document's pool.
  old->impl_->freeNodeByNode = true;
  d->impl_->freeNodeByNode = true;
  ++old->impl_->version;
  d->refs_ += held;
  if (held)
    releaseDocRefs(old, held);
  KVORN_DCHECK_TREE(n);
}

// --- navigation -------------------------------------------------------------------------------

std::u16string_view Node::nodeTypeString() const noexcept {
  return typeName(type_);
}

std::u16string Node::nodeName() const {
  switch (type_) {
  case NodeType::Text:
    return u"#text";
  case NodeType::CDataSection:
    return u"#cdata-section";
  case NodeType::Comment:
    return u"#comment";
  case NodeType::Document:
    return u"#document";
  case NodeType::DocumentFragment:
    return u"#document-fragment";
  default:
    return name_ ? name_->qname : std::u16string();
  }
}

std::u16string Node::baseName() const {
  if (type_ == NodeType::Element || type_ == NodeType::Attribute)
    return std::u16string(name_->base());
  const Name* name = rawName();
  return name ? name->qname : std::u16string();
}

std::u16string_view Node::rawHeldValue() const noexcept {
  return hasValue(type_) ? NodeInternals::valueOf(this) : std::u16string_view();
}

std::u16string Node::nodeValue() const {
  return std::u16string(rawValue());
}

Node* Node::rawPreviousSibling() const noexcept {
  if (!parent_)
    return nullptr;
  const Node* first =
      type_ == NodeType::Attribute ? static_cast<Node*>(parent_->data_) : parent_->firstChild_;
  return this == first ? nullptr : prevSibling_;
}

Ref<Node> Node::parentNode() const noexcept {
  return type_ == NodeType::Attribute ? nullptr : Ref<Node>(parent_);
}
Ref<Node> Node::firstChild() const {
  if (type_ == NodeType::Attribute)
    return Ref<Node>(NodeInternals::attributeText(const_cast<Node*>(this)));
  return Ref<Node>(rawFirstChild());
}
Ref<Node> Node::lastChild() const {
  if (type_ == NodeType::Attribute)
    return firstChild(); // its only child
  return Ref<Node>(rawLastChild());
}

Node* NodeInternals::attributeText(Node* attr) {
  if (attr->firstChild_)
    return attr->firstChild_;
  // Made as the attribute's own document makes a text node; the tree did not change for any
  // reader (the attribute always had this child), so the document's version stays.
  Node* t = newValuedNode(attr->owner_, NodeType::Text, nullptr, valueOf(attr));
  t->parent_ = attr;
  t->prevSibling_ = t;
  t->nextSibling_ = nullptr;
  attr->firstChild_ = t;
  return t;
}

Node* attributeText(Node* attribute) {
  return NodeInternals::attributeText(attribute);
}
Ref<Node> Node::previousSibling() const noexcept {
  return Ref<Node>(rawPreviousSibling());
}
Ref<Node> Node::nextSibling() const noexcept {
  return Ref<Node>(type_ == NodeType::Attribute ? nullptr : nextSibling_);
}

Ref<Document> Node::ownerDocument() const noexcept {
  return type_ == NodeType::Document ? nullptr : Ref<Document>(owner_);
}

// --- values -----------------------------------------------------------------------------------

namespace {

void checkValue(const Node* n, std::u16string_view v) {
  switch (n->nodeType()) {
  case NodeType::Comment:
    checkChars(u"comment", v);
    if (size_t at = v.find(u"--"); at != std::u16string_view::npos)
      raiseDom(kErrDomInvalidCharacter, u"Invalid comment text at character " + decimal(at + 1) +
                                            u": '--' cannot appear in a comment");
    if (!v.empty() && v.back() == u'-')
      raiseDom(kErrDomInvalidCharacter, u"Invalid comment text at character " + decimal(v.size()) +
                                            u": a comment cannot end with '-'");
    break;
  case NodeType::ProcessingInstruction:
    checkChars(u"processing instruction", v);
    if (size_t at = v.find(u"?>"); at != std::u16string_view::npos)
      raiseDom(kErrDomInvalidCharacter, u"Invalid processing instruction data at character " +
                                            decimal(at + 1) + u": '?>' cannot appear in it");
    if (isDeclaration(n))
      checkDeclaration(v);
    break;
  case NodeType::Attribute:
    checkChars(u"attribute value", v);
    break;
  case NodeType::CDataSection:
    checkChars(u"CDATA section", v);
    break;
  default:
    if (!plainChars(v))
      checkChars(u"text", v);
    break;
  }
}

} // namespace

void Node::nodeValue(std::u16string_view value) {
  if (!hasValue(type_))
    raiseDom(kErrDomNotSupported,
             u"nodeValue cannot be set on " + where(this) + u": it has no value");
  checkValue(this, value);
  NodeInternals::setValue(this, value);
}

std::u16string Node::text() const {
  if (hasValue(type_))
    return std::u16string(rawValue());
  std::u16string out;
  for (const Node* n = firstChild_; n; n = nextInSubtree(n, this))
    if (n->type_ == NodeType::Text || n->type_ == NodeType::CDataSection)
      out.append(n->rawValue());
  return out;
}

void Node::text(std::u16string_view value) {
  if (hasValue(type_)) {
    nodeValue(value);
    return;
  }
  if (type_ != NodeType::Element && type_ != NodeType::DocumentFragment)
    raiseDom(kErrDomHierarchy,
             u"text cannot be set on " + where(this) + u": it cannot hold a text child");
  if (!plainChars(value))
    checkChars(u"text", value);
  Node* t = NodeInternals::newValuedNode(owner_, NodeType::Text, nullptr, value);
  NodeInternals::removeAllChildren(this);
  NodeInternals::link(this, t, nullptr);
}

std::u16string Node::xml() const {
  std::u16string out;
  serialize(this, out);
  return out;
}

void Node::xmlUtf8(std::string& out) const {
  out.clear();
  serialize(this, out);
}

// --- tree editing -----------------------------------------------------------------------------

namespace {

// Checks that child may be placed below parent, replacing `replacing` (or nothing).
void checkInsert(std::u16string_view op, Node* parent, Node* child, Node* before, Node* replacing) {
  if (!child)
    raiseDom(kErrDomNullArgument, context(op, parent) + u": the new child is null");
  if (parent->nodeType() == NodeType::Attribute)
    raiseDom(kErrDomHierarchy, context(op, parent) +
                                   u": an attribute has one child, the text of its value; replace "
                                   u"that text or set the value");
  if (!canHaveChildren(parent->nodeType()))
    raiseDom(kErrDomHierarchy, context(op, parent) + u": a node of type " +
                                   typeWord(parent->nodeType()) + u" cannot have children");
  if (NodeInternals::isAttributeText(child))
    raiseDom(kErrDomHierarchy, context(op, parent) + u": the text of " + where(child->rawParent()) +
                                   u" holds its value and cannot leave it; use a copy");
  NodeType ct = child->nodeType();
  if (ct == NodeType::Attribute || ct == NodeType::Document || ct == NodeType::Entity ||
      ct == NodeType::Notation)
    raiseDom(kErrDomHierarchy,
             context(op, parent) + u": a node of type " + typeWord(ct) + u" cannot be a child");
  if (ct == NodeType::DocumentFragment) {
    if (child == parent)
      raiseDom(kErrDomHierarchy, context(op, parent) + u": a fragment cannot go into itself");
    int elements = 0;
    for (Node* c = child->rawFirstChild(); c; c = c->rawNextSibling()) {
      checkInsert(op, parent, c, before, replacing);
      elements += c->nodeType() == NodeType::Element;
    }
    if (parent->nodeType() == NodeType::Document && elements > 1)
      raiseDom(kErrDomHierarchy,
               context(op, parent) + u": a document can have only one document element");
    return;
  }
  if (parent->nodeType() == NodeType::Document) {
    if (ct == NodeType::Text || ct == NodeType::CDataSection || ct == NodeType::EntityReference)
      raiseDom(kErrDomHierarchy, context(op, parent) + u": a node of type " + typeWord(ct) +
                                     u" cannot be a child of the document");
    if (ct == NodeType::Element || ct == NodeType::DocumentType) {
      for (Node* c = parent->rawFirstChild(); c; c = c->rawNextSibling())
        if (c != replacing && c != child && c->nodeType() == ct)
          raiseDom(kErrDomHierarchy,
                   context(op, parent) + (ct == NodeType::Element
                                              ? u": the document already has a document element"
                                              : u": the document already has a document type"));
    }
  } else if (ct == NodeType::DocumentType) {
    raiseDom(kErrDomHierarchy,
             context(op, parent) + u": a document type can only be a child of the document");
  }
  if (isDeclaration(child) &&
      (parent->nodeType() != NodeType::Document ||
       (before != parent->rawFirstChild() && replacing != parent->rawFirstChild())))
    raiseDom(kErrDomHierarchy,
             context(op, parent) + u": the XML declaration can only be the document's first node");
  if (before && before != child && before != replacing && isDeclaration(before))
    raiseDom(kErrDomHierarchy,
             context(op, parent) + u": nothing can stand before the XML declaration");
  if (child == parent)
    raiseDom(kErrDomHierarchy, context(op, parent) + u": a node cannot be its own child");
  if (child->rawFirstChild() && child->rawOwner() == parent->rawOwner())
    for (Node* a = parent->rawParent(); a; a = a->rawParent())
      if (a == child)
        raiseDom(kErrDomHierarchy,
                 context(op, parent) + u": a node cannot be inserted below itself");
}

} // namespace

void NodeInternals::insert(Node* parent, Node* child, Node* before) {
  if (child->type_ == NodeType::DocumentFragment) {
    while (Node* c = child->firstChild_)
      insert(parent, c, before);
    return;
  }
  clearOrphan(child);
  if (child->parent_)
    unlink(child);
  adopt(child, parent->owner_);
  link(parent, child, before);
}

Ref<Node> Node::appendChild(const Ref<Node>& newChild) {
  // The common case, an element made in this document and not placed yet going to the end of
  // an element or of a document still empty, is always accepted unless this lies below it:
  // there is nothing to unlink or adopt. Everything else takes the general checks.
  Node* c = newChild.get();
  if (c && c->type_ == NodeType::Element && !c->parent_ && c->owner_ == owner_ && c != this &&
      (type_ == NodeType::Element || (type_ == NodeType::Document && !firstChild_))) {
    bool below = false;
    if (c->firstChild_)
      for (const Node* a = parent_; a && !below; a = a->parent_)
        below = a == c;
    if (!below) {
      NodeInternals::clearOrphan(c);
      NodeInternals::link(this, c, nullptr);
      return newChild;
    }
  }
  checkInsert(u"appendChild", this, newChild.get(), nullptr, nullptr);
  NodeInternals::insert(this, newChild.get(), nullptr);
  return newChild;
}

void Node::appendTextElement(std::u16string_view tagName, std::u16string_view text) {
  struct Way {
    // Below anything but an element the insertion may be refused: the general route.
    [[gnu::noinline]] static void general(Node* self, std::u16string_view tagName,
                                          std::u16string_view text) {
      Document* d = self->owner_; // a document is its own owner
      Ref<Element> e = d->createElement(tagName);
      e->appendChild(d->createTextNode(text));
      self->appendChild(e);
    }
    // Below an element a new element is always accepted: only the name and the text are
    // checked. The nodes come from a free list, a new chunk or the heap, the text perhaps in a
    // block of its own.
    [[gnu::noinline]] static void checked(Node* self, std::u16string_view tagName,
                                          std::u16string_view text) {
      Document* d = self->owner_;
      const Name* name = NodeInternals::findName(d, tagName);
      if (!name) {
        checkName(u"element", tagName);
        name = NodeInternals::addName(d, tagName);
      }
      if (!plainChars(text))
        checkChars(u"text", text);
      Node* e = NodeInternals::newNode(d, NodeType::Element, name);
      Node* t;
      try {
        t = NodeInternals::newValuedNode(d, NodeType::Text, nullptr, text);
      } catch (...) {
        NodeInternals::freeOne(e);
        throw;
      }
      link(self, e, t);
    }
    // The text is the new element's only child (what link gives a first child of a parent that
    // nothing indexes or lists yet); the element goes to the end of self's children.
    [[gnu::always_inline]] static void link(Node* self, Node* e, Node* t) noexcept {
      t->parent_ = e;
      t->prevSibling_ = t;
      e->firstChild_ = t;
      ++NodeInternals::childChanges(e);
      NodeInternals::link(self, e, nullptr);
    }
  };
  if (type_ != NodeType::Element) {
    Way::general(this, tagName, text);
    return;
  }
  // Mostly the name is one the document found or added last, the text needs no closer look,
  // and both nodes, the element and a text whose value goes inline, are carved from the pool's
  // current chunk together: they are made here, as newNode and newValuedNode make them, with
  // no call but the link.
  constexpr unsigned kElementClass = NodePool::classOf(sizeof(BasicNode));
  constexpr size_t kInlineMost = NodeInternals::inlineCapacity(NodePool::kClasses, true);
  Document* d = owner_;
  const Name* name = NodeInternals::recentName(d, tagName);
  if (name && text.size() <= kInlineMost && plainChars(text)) [[likely]] {
    const unsigned textClass =
        NodePool::classOf(NodeInternals::inlineOffset(true) + text.size() * sizeof(char16_t));
    if (void* mem = d->impl_->pool.carvePair(kElementClass, textClass)) [[likely]] {
      Node* e = new (mem) ElementNode(d);
      e->flags_ = static_cast<uint8_t>(kElementClass << kFlagPoolShift);
      e->name_ = name;
      Node* t = new (static_cast<char*>(mem) + NodePool::bytesOf(kElementClass))
          BasicNode(NodeType::Text, d);
      t->flags_ = NodeInternals::inlineFlags(NodeType::Text, textClass);
      NodeInternals::inlineLength(t) = static_cast<uint16_t>(text.size());
      copyUnits(NodeInternals::inlineChars(t), text.data(), text.size());
      d->impl_->liveNodes += 2;
      Way::link(this, e, t);
      return;
    }
  }
  Way::checked(this, tagName, text);
}

Ref<Node> Node::insertBefore(const Ref<Node>& newChild, const Ref<Node>& refChild) {
  if (!refChild)
    return appendChild(newChild);
  checkInsert(u"insertBefore", this, newChild.get(), refChild.get(), nullptr);
  if (refChild->parent_ != this || refChild->type_ == NodeType::Attribute)
    raiseDom(kErrDomNotFound,
             context(u"insertBefore", this) + u": the reference node is not one of its children");
  if (newChild == refChild)
    return newChild;
  NodeInternals::insert(this, newChild.get(), refChild.get());
  return newChild;
}

Ref<Node> Node::replaceChild(const Ref<Node>& newChild, const Ref<Node>& oldChild) {
  if (!oldChild)
    raiseDom(kErrDomNullArgument,
             context(u"replaceChild", this) + u": the node to replace is null");
  if (oldChild->parent_ != this || oldChild->type_ == NodeType::Attribute)
    raiseDom(kErrDomNotFound,
             context(u"replaceChild", this) + u": the node to replace is not one of its children");
  if (type_ == NodeType::Attribute) {
    NodeInternals::replaceAttributeText(this, newChild.get());
    return oldChild;
  }
  checkInsert(u"replaceChild", this, newChild.get(), oldChild.get(), oldChild.get());
  if (newChild == oldChild)
    return oldChild;
  NodeInternals::insert(this, newChild.get(), oldChild.get());
  NodeInternals::unlink(oldChild.get());
  return oldChild;
}

void NodeInternals::replaceAttributeText(Node* attr, Node* text) {
  if (!text)
    raiseDom(kErrDomNullArgument, context(u"replaceChild", attr) + u": the new child is null");
  if (text->type_ != NodeType::Text)
    raiseDom(kErrDomHierarchy, context(u"replaceChild", attr) +
                                   u": the text of an attribute can only be replaced by a text "
                                   u"node, not by a node of type " +
                                   typeWord(text->type_));
  Node* old = attr->firstChild_;
  if (text == old)
    return;
  if (isAttributeText(text))
    raiseDom(kErrDomHierarchy, context(u"replaceChild", attr) + u": the text of " +
                                   where(text->parent_) +
                                   u" holds its value and cannot leave it; use a copy");
  // The value first: it is the one step that can fail (memory), and the links after it cannot.
  storeValue(attr, text->rawValue());
  clearOrphan(text);
  if (text->parent_)
    unlink(text);
  adopt(text, attr->owner_); // a text has no name to take over: nothing fails
  old->parent_ = nullptr;
  old->prevSibling_ = nullptr;
  text->parent_ = attr;
  text->prevSibling_ = text;
  text->nextSibling_ = nullptr;
  attr->firstChild_ = text;
  touch(attr->owner_);
}

Ref<Node> Node::removeChild(const Ref<Node>& oldChild) {
  if (!oldChild)
    raiseDom(kErrDomNullArgument, context(u"removeChild", this) + u": the node to remove is null");
  if (type_ == NodeType::Attribute)
    raiseDom(
        kErrDomHierarchy,
        context(u"removeChild", this) +
            u": an attribute keeps its one child, the text of its value; set the value instead");
  if (oldChild->parent_ != this || oldChild->type_ == NodeType::Attribute)
    raiseDom(kErrDomNotFound,
             context(u"removeChild", this) + u": the node to remove is not one of its children");
  NodeInternals::unlink(oldChild.get());
  return oldChild;
}

// --- copies -----------------------------------------------------------------------------------

namespace {

Node* copyOne(const Node* src, Document* target) {
  const Name* name = nullptr;
  if (const Name* n = src->rawName())
    name = src->rawOwner() == target ? n : NodeInternals::intern(target, n->qname);
  if (hasValue(src->nodeType()))
    return NodeInternals::newValuedNode(target, src->nodeType(), name, src->rawValue());
  Node* c = NodeInternals::newNode(target, src->nodeType(), name);
  try {
    if (src->nodeType() == NodeType::DocumentType) {
      const DocTypeData* dt = NodeInternals::docType(const_cast<Node*>(src));
      if (dt)
        NodeInternals::docType(c) = new DocTypeData(*dt);
    } else if (src->nodeType() == NodeType::Element) {
      for (const Node* a = src->rawFirstAttribute(); a; a = a->rawNextSibling()) {
        const Name* an = src->rawOwner() == target
                             ? a->rawName()
                             : NodeInternals::intern(target, a->rawName()->qname);
        NodeInternals::appendAttr(
            c, NodeInternals::newValuedNode(target, NodeType::Attribute, an, a->rawValue()));
      }
    }
  } catch (...) {
    NodeInternals::freeSubtree(c);
    throw;
  }
  return c;
}

} // namespace

Node* NodeInternals::copyTree(const Node* src, Document* target, bool deep) {
  Node* top = copyOne(src, target);
  if (!deep || src->type_ == NodeType::Attribute) // the copy of an attribute makes its own text
    return top;
  try {
    const Node* s = src->rawFirstChild();
    Node* dparent = top;
    while (s) {
      Node* c = copyOne(s, target);
      link(dparent, c, nullptr);
      if (const Node* first = s->rawFirstChild()) {
        dparent = c;
        s = first;
        continue;
      }
      while (s != src && !s->nextSibling_) {
        s = s->parent_;
        dparent = dparent->parent_;
      }
      if (s == src)
        break;
      s = s->nextSibling_;
    }
  } catch (...) {
    freeSubtree(top);
    throw;
  }
  KVORN_DCHECK_TREE(top);
  return top;
}

Ref<Node> Node::cloneNode(bool deep) const {
  if (type_ == NodeType::Document) {
    Ref<Document> d = Document::create();
    if (deep)
      for (const Node* c = firstChild_; c; c = c->nextSibling_)
        NodeInternals::link(d.get(), NodeInternals::copyTree(c, d.get(), true), nullptr);
    return d;
  }
  Node* c = NodeInternals::copyTree(this, owner_, deep);
  return Ref<Node>(c);
}

} // namespace xmldom
