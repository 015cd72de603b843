// The layout of a node and the operations on it below the public interface (internal to the
// DOM): node flags, how a value is held, links, allocation, attributes, index hooks.
#pragma once

#include "support/Check.h"
#include "xmldom/DocumentImpl.h"
#include "xmldom/Dom.h"
#include "xmldom/DomIndex.h"
#include "xmldom/NodePool.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xmldom {

// Node flags (Node::flags_).
inline constexpr uint8_t kFlagOrphan = 1;      // listed in the document's orphan set
inline constexpr uint8_t kFlagInlineValue = 2; // the value lives in the node's own slot
inline constexpr uint8_t kFlagIndexed = 4;     // has a record in the document's indexes
// An inline value of a node without a name or children (text, CDATA, comment) starts at
// firstChild_, not data_.
inline constexpr uint8_t kFlagValueEarly = 8;
// The upper four bits: the node pool's size class of the node's memory, 0 when from the heap.
inline constexpr unsigned kFlagPoolShift = 4;

// A notation the internal subset declares: its name and external identifier (hasPublic:
// PUBLIC was given, hasSystem: a system literal was).
struct NotationData {
  std::u16string name;
  std::u16string publicId;
  std::u16string systemId;
  bool hasPublic = false;
  bool hasSystem = false;
};

struct DocTypeData {
  std::u16string publicId;
  std::u16string systemId;
  std::u16string internalSubset;       // as the document spells it, between '[' and ']'
  std::vector<NotationData> notations; // in the order declared, each name once
};

// The value of a text, CDATA, comment, PI or attribute node is held one of two ways.
// - Inline (kFlagInlineValue): the characters start at the node's data_ field and run on into
//   the rest of the node's pool slot, as many as the slot's size class leaves room for; their
//   count is inlineLength(n), whose bits a node with a child list uses as childChanges(n).
//   The kinds without a name or children (text, CDATA, comment) start them at firstChild_
//   instead, 16 bytes sooner (kFlagValueEarly; rawFirstChild() and rawName() are null for them
//   either way).
// - Otherwise data_ points to a TextBlock (null for the empty value): one allocation holding
//   the length, the capacity and the characters that follow the header. A block that fits a
//   slot of the document's node pool is one (its capacity then carries kPooled); a longer one
//   is on the heap.
// Most values are short enough to go inline, so a valued node costs one slot and no header.
struct TextBlock {
  static constexpr uint32_t kPooled = uint32_t{1} << 31; // never set in a heap block's capacity
  uint32_t size;
  uint32_t capacity;
  uint32_t room() const noexcept { return capacity & ~kPooled; } // characters it holds at most
  char16_t* chars() noexcept { return reinterpret_cast<char16_t*>(this + 1); }
  const char16_t* chars() const noexcept { return reinterpret_cast<const char16_t*>(this + 1); }
  std::u16string_view view() const noexcept { return {chars(), size}; }
  static TextBlock* make(size_t size); // of `size` characters, left for the caller to write
  static void destroy(TextBlock* b) noexcept;
};

struct NodeInternals {
  static_assert(Node::kValueInNode == kFlagInlineValue, "Node::rawValue reads this flag");
  static_assert(Node::kValueEarly == kFlagValueEarly, "Node::rawValue reads this flag");
  static_assert(offsetof(Node, firstChild_) + sizeof(void*) == offsetof(Node, name_) &&
                offsetof(Node, name_) + sizeof(void*) == offsetof(Node, data_));
  static Document::Impl& impl(Document* d) noexcept { return *d->impl_; }
  static const Name* intern(Document* d, std::u16string_view qname);
  // The document's interned name, or null when it holds none of that text.
  static const Name* findName(Document* d, std::u16string_view qname) noexcept;
  // A name of one to eight units among the document's recent names (see Document::Impl), or
  // null when it is not one of them: findName then decides. Inline, and calls nothing.
  static const Name* recentName(Document* d, std::u16string_view qname) noexcept {
    if (qname.empty() || qname.size() > 8)
      return nullptr;
    const Document::Impl& im = *d->impl_;
    const uint64_t key = nameKey(qname);
    const size_t slot = recentSlot(key);
    for (size_t way = 0; way < 2; ++way) {
      const Name* recent = im.recentNames[slot][way];
      if (recent && im.recentKeys[slot][way] == key && recent->qname.size() == qname.size() &&
          sameShortKeyedText(recent->qname, qname))
        return recent;
    }
    return nullptr;
  }
  // Interns a name the document does not hold yet (no lookup).
  static const Name* addName(Document* d, std::u16string_view qname);

  // Allocation and release.
  static Node* newNode(Document* d, NodeType type, const Name* name);
  // A text, CDATA, comment, PI or attribute node with its value, in one allocation.
  static Node* newValuedNode(Document* d, NodeType type, const Name* name,
                             std::u16string_view value);
  // The same with room for a value of `size` characters, left for the caller to write at
  // `chars` before anything reads the node.
  static Node* newValuedNode(Document* d, NodeType type, const Name* name, size_t size,
                             char16_t*& chars);
  static Node* valuedNode(Document* d, NodeType type, const Name* name, size_t size,
                          char16_t*& chars); // the work of both (inline, DomNode.cpp only)
  // The heap value of a valued node without kFlagInlineValue.
  static TextBlock*& valueSlot(Node* n) noexcept { return reinterpret_cast<TextBlock*&>(n->data_); }
  // The value of a text, CDATA, comment, PI or attribute node, either way it is held.
  static std::u16string_view valueOf(const Node* n) noexcept {
    if (n->flags_ & kFlagInlineValue)
      return {inlineChars(const_cast<Node*>(n)), n->lengthOrChanges_};
    const auto* b = static_cast<const TextBlock*>(n->data_);
    return b ? b->view() : std::u16string_view();
  }
  // The characters of an inline value, and how many fit in a slot of size class cls.
  // (Reached from the node's address rather than as data_, which is only the first 8 bytes.)
  static char16_t* inlineChars(Node* n) noexcept {
    return reinterpret_cast<char16_t*>(reinterpret_cast<char*>(n) +
                                       inlineOffset(n->flags_ & kFlagValueEarly));
  }
  // Where an inline value starts: at firstChild_ for the kinds without a name or children
  // (early), else at data_.
  static constexpr size_t inlineOffset(bool early) noexcept {
    return early ? offsetof(Node, firstChild_) : offsetof(Node, data_);
  }
  static constexpr bool unnamedValue(NodeType t) noexcept {
    return t == NodeType::Text || t == NodeType::CDataSection || t == NodeType::Comment;
  }
  // The flags of an inline value of a node of type t in a slot of class cls.
  static constexpr uint8_t inlineFlags(NodeType t, unsigned cls) noexcept {
    return static_cast<uint8_t>(cls << kFlagPoolShift | kFlagInlineValue |
                                (unnamedValue(t) ? kFlagValueEarly : 0));
  }
  static constexpr size_t inlineCapacity(unsigned cls, bool early) noexcept {
    return (NodePool::bytesOf(cls) - inlineOffset(early)) / sizeof(char16_t);
  }
  static Node*& firstAttr(Node* n) noexcept { return reinterpret_cast<Node*&>(n->data_); }
  static DocTypeData*& docType(Node* n) noexcept {
    return reinterpret_cast<DocTypeData*&>(n->data_);
  }
  // Sets the value of a valued node; an attribute and its text child (see attributeText) take
  // it both.
  static void setValue(Node* n, std::u16string_view v);
  static void storeValue(Node* n, std::u16string_view v); // of n alone
  // An attribute's value is held by the attribute itself, which is what every reader of a
  // value reads. Its text child is a second node holding the same value, made the first time a
  // caller asks for the attribute's children and kept in step by setValue from then on: most
  // attributes are never asked, and cost no second node. The child hangs below the attribute
  // as its one child (parent_ the attribute, no siblings) without the attribute's child-list
  // count, since an attribute's spare_ holds the length of its inline value.
  static Node* attributeText(Node* attr);
  // Whether n is the text child of an attribute.
  static bool isAttributeText(const Node* n) noexcept {
    return n->parent_ && n->parent_->type_ == NodeType::Attribute;
  }
  // replaceChild on an attribute (whose text child the caller checked is `old`): `text`, a text
  // node, becomes the attribute's text and gives it its value.
  static void replaceAttributeText(Node* attr, Node* text);
  static void freeSubtree(Node* root) noexcept; // iterative, attributes included
  static void freeOne(Node* n) noexcept;
  // Called when a detached root has no outside reference left.
  static void collectDetached(Node* root) noexcept;
  static void sweepOrphans(Document* d) noexcept;
  static void releasedBelowRoot(Node* n) noexcept; // n lost its last reference, has a parent
  static void releaseDocRefs(Document* d, uint32_t count) noexcept;

  // Links (no checks). Children lists are cyclic through prevSibling_ of the first child.
  static void link(Node* parent, Node* child, Node* before) noexcept;
  // The tree builder's links, done as link(parent, child, nullptr) does them for a child it has
  // just made (no parent, no siblings, of the parent's document) but for the document's version,
  // which the builder advances once for all of them when it ends (see TreeBuilder).
  static void appendBuilt(Node* parent, Node* child) noexcept {
    if (parent->flags_ & kFlagIndexed) [[unlikely]]
      childLinked(parent, child, nullptr);
    appendBuiltLinks(parent, child);
  }
  // appendBuilt for a child that is not an element, which the indexes do not hold.
  static void appendBuiltLeaf(Node* parent, Node* child) noexcept {
    appendBuiltLinks(parent, child);
  }
  static void appendBuiltLinks(Node* parent, Node* child) noexcept {
    child->parent_ = parent;
    ++childChanges(parent);
    Node* first = parent->firstChild_;
    if (!first) {
      parent->firstChild_ = child;
      child->prevSibling_ = child;
      return;
    }
    Node* last = first->prevSibling_;
    last->nextSibling_ = child;
    child->prevSibling_ = last;
    first->prevSibling_ = child;
  }
  // A new element, or a text, CDATA, comment or PI node with its value, appended to parent's
  // children with appendBuilt (for the tree builder).
  static Node* buildElement(Document* d, Node* parent, const Name* name);
  static void buildValued(Document* d, Node* parent, NodeType type, const Name* name,
                          std::u16string_view value);
  // The same with room for a value of `size` characters, returned for the caller to write
  // before anything reads the node.
  static char16_t* buildValued(Document* d, Node* parent, NodeType type, const Name* name,
                               size_t size);
  static char16_t* carveValued(Document* d, Node* parent, NodeType type, const Name* name,
                               size_t size); // their common way (inline, DomNode.cpp only)
  static void unlink(Node* child) noexcept;
  // Unlinks a child no caller refers to and frees it when nothing below is referenced.
  static void dropChild(Node* child) noexcept;
  static void removeAllChildren(Node* parent) noexcept;
  static void touch(Document* d) noexcept { ++d->impl_->version; }
  // Makes d the owner of the subtree at n (n already unlinked from its old parent).
  static void adopt(Node* n, Document* d);
  static void clearOrphan(Node* n) noexcept;

  // Indexes by name (DomIndex.h); the hooks keep them in step with the links.
  static ElementIndex* indexOf(const Node* n) noexcept;
  static void dropIndex(Node* n) noexcept;      // the whole record
  static void dropChildIndex(Node* n) noexcept; // the child index only, rebuilt later
  static void childLinked(Node* parent, Node* child, Node* before) noexcept;
  static void childUnlinked(Node* parent, Node* child) noexcept;
  static void attrAppended(Node* element, Node* attr) noexcept;
  static void attrUnlinked(Node* element, Node* attr) noexcept;
  // The attribute index of a wide element, built when missing; null for a narrow one or when
  // memory runs out.
  static ElementIndex* attributeIndex(Node* element) noexcept;
  static int32_t attributeCount(Node* element) noexcept;
  static Node* attributeAt(Node* element, int32_t index) noexcept;

  // Attributes.
  static Node* findAttr(const Node* element, std::u16string_view qname) noexcept;
  static void appendAttr(Node* element, Node* attr) noexcept;
  static void unlinkAttr(Node* attr) noexcept;

  static Node* copyTree(const Node* src, Document* target, bool deep);
  static void insert(Node* parent, Node* child, Node* before);

  // The two uses of one 16-bit field of a node, by kind: the length of a value held in the
  // node (kFlagInlineValue), and for a node with a child list the count of the changes of that
  // list (it wraps; see ChildList).
  static uint16_t& inlineLength(Node* n) noexcept { return n->lengthOrChanges_; }
  static uint16_t& childChanges(Node* n) noexcept { return n->lengthOrChanges_; }
  static uint8_t& flags(Node* n) noexcept { return n->flags_; }
  static uint32_t refs(const Node* n) noexcept { return n->refs_; }
  static Node*& parent(Node* n) noexcept { return n->parent_; }
  static Node* prevRaw(const Node* n) noexcept { return n->prevSibling_; }
  static ParseError& parseError(Document* d) noexcept { return d->parseError_; }

  // The invariants of the subtree at root, attributes included: every child list is a ring
  // whose nodes name their parent, every node belongs to root's document and holds its kind's
  // storage and one of the document's names, the index flags match the indexes. Returns the
  // number of nodes. verifyDocument checks the document's tree and its orphans, and that they
  // hold no more nodes than the document counts; exactly as many when it ends.
  static size_t verifyTree(const Node* root) noexcept;
  static void verifyDocument(const Document* d, bool ending) noexcept;
};

// Debug checks of whole trees (TreeChecks.cpp), run where KVORN_DCHECK is on: after a load,
// after a subtree is copied or moved between documents, and when a document ends.
#if KVORN_DCHECK_IS_ON
#define KVORN_DCHECK_TREE(root) static_cast<void>(::xmldom::NodeInternals::verifyTree(root))
#define KVORN_DCHECK_DOCUMENT(doc, ending) ::xmldom::NodeInternals::verifyDocument(doc, ending)
#else
#define KVORN_DCHECK_TREE(root) static_cast<void>(0)
#define KVORN_DCHECK_DOCUMENT(doc, ending) static_cast<void>(0)
#endif

// Appends the serialization of n and its subtree.
void serialize(const Node* n, std::u16string& out);
// The same as UTF-8 (OutUnits.h), straight from the tree.
void serialize(const Node* n, std::string& out);

// Number of nodes a document currently owns (for tests of the lifetime rules).
size_t debugLiveNodes(const Document& d) noexcept;

} // namespace xmldom
