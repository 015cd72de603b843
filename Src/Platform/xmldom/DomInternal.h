// Internals of the DOM shared by its source files (not part of the public interface).
//
// Ownership inside a document:
// - a node with a parent (an attribute: with an owner element) is owned by that parent;
// - a node without a parent is a detached root: it lives while it or a node below it is
//   referenced from outside, and is freed when the last such reference goes;
// - every node with an outside reference holds one reference on its owner document, so the
//   document (and all its trees) outlive every node handed out.
// Detached roots that are unreferenced while a node below them is still referenced are kept in
// the document's orphan set and freed when a collection finds them unreferenced, at the latest
// with the document.
#pragma once

#include "xmldom/Dom.h"
#include "xmldom/DomErrors.h"
#include "xmldom/DomIndex.h"
#include "xmldom/NodePool.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace xmldom {

// Node flags (Node::flags_).
inline constexpr uint8_t kFlagOrphan = 1;      // listed in the document's orphan set
inline constexpr uint8_t kFlagInlineValue = 2; // the value lives in the node's own slot
inline constexpr uint8_t kFlagIndexed = 4;     // has a record in the document's indexes
// The upper four bits: the node pool's size class of the node's memory, 0 when from the heap.
inline constexpr unsigned kFlagPoolShift = 4;

struct DocTypeData {
  std::u16string publicId;
  std::u16string systemId;
  std::u16string internalSubset;
};

// The value of a text, CDATA, comment, PI or attribute node is held one of two ways.
// - Inline (kFlagInlineValue): the characters start at the node's data_ field and run on into
//   the rest of the node's pool slot, as many as the slot's size class leaves room for; their
//   count is in spare_, which a valued node does not otherwise use (it has no child list).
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

struct NameHash {
  using is_transparent = void;
  size_t operator()(std::u16string_view s) const noexcept {
    return std::hash<std::u16string_view>{}(s);
  }
};

// Size of the table of recently found names of a document (a power of two).
inline constexpr size_t kRecentNames = 64;
// Names a document holds in a plain array before it sets up a hash table for the rest.
inline constexpr size_t kFewNames = 16;

// Length, first, middle and last unit of a name in one word: two names of different keys
// differ, so most comparisons of a lookup stop at the key.
inline uint64_t nameKey(std::u16string_view s) noexcept {
  if (s.empty())
    return 0;
  return uint64_t{static_cast<uint16_t>(s.size())} | uint64_t{s.front()} << 16 |
         uint64_t{s[s.size() / 2]} << 32 | uint64_t{s.back()} << 48;
}

// The slot among the recent names: the top bits of the key times a large odd constant.
static_assert(kRecentNames == 64);
inline size_t recentSlot(uint64_t key) noexcept {
  return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 58);
}

// Whether a and b, two names of the same key and of the same length up to eight, are the same
// text: up to three units the key holds every unit; up to eight, two words from each end
// cover them all.
inline bool sameShortKeyedText(std::u16string_view a, std::u16string_view b) noexcept {
  const size_t n = a.size();
  if (n <= 3)
    return true;
  uint64_t a0, a1, b0, b1;
  std::memcpy(&a0, a.data(), 8);
  std::memcpy(&a1, a.data() + n - 4, 8);
  std::memcpy(&b0, b.data(), 8);
  std::memcpy(&b1, b.data() + n - 4, 8);
  return a0 == b0 && a1 == b1;
}

// A number no other name table of the process had (see Document::Impl::nameTable).
inline uint64_t newNameTable() noexcept {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

struct Document::Impl {
  // The first kFewNames names, held here and searched in order; a small message never needs
  // more, and its document then makes neither a hash table nor an allocation per name (beyond
  // the text of a long one). Later names go to `names`.
  Name fewNames[kFewNames];
  uint64_t fewKeys[kFewNames] = {}; // nameKey of each, compared before the text
  size_t fewCount = 0;
  std::unordered_map<std::u16string, std::unique_ptr<Name>, NameHash, std::equal_to<>> names;
  // Names found last, by a slot taken from the name's key (length, first, middle and last
  // character): the names of a message are few, so most lookups stop here without hashing.
  // Names live as long as the table.
  // Two names per slot, the one found last first, so that two names of a message that share a
  // slot do not push each other out.
  const Name* recentNames[kRecentNames][2] = {};
  uint64_t recentKeys[kRecentNames][2] = {}; // the key of each recent name
  uint64_t heldSlots = 0;                    // bit s: some held name has the recent slot s
  static_assert(kRecentNames == 64, "one bit of heldSlots per slot");
  // Tells these names from those of every other state: a name lives as long as the state
  // (a kept state keeps its names), so what a reader remembers of the names of the table it
  // numbers stays true while the table has this number.
  uint64_t nameTable = newNameTable();
  std::unordered_map<Node*, size_t> orphans; // detached roots kept, with their size
  std::unordered_map<const Node*, std::unique_ptr<ElementIndex>> indexes; // see DomIndex.h
  // Changes whenever a child list of this document changes; live lists compare it to know
  // whether their cached position is still valid. Seeded so that values are not reused
  // between documents.
  uint64_t version = 0;
  // The document's number, never given to another document: a state of one document (its
  // address and version) is told apart from a later document's at the same address.
  uint64_t serial = 0;
  // Releases counted since the last sweep of the orphans; a sweep runs when they outnumber
  // the orphans' nodes, so its cost is paid for by the releases before it.
  size_t releasedSinceSweep = 0;
  size_t orphanNodes = 0; // nodes below the orphans when they were last counted
  size_t liveNodes = 0;   // nodes of this document, the document itself excluded
  // Set for good once a node of the document holds storage outside the pool (a value on the
  // heap, the data of a document type) or nodes moved between this document and another; the
  // document then frees its nodes one by one when it goes. Until then each of its nodes is a
  // slot of its own pool and nothing else, and the pool gives back all its chunks at once.
  bool freeNodeByNode = false;
  // Memory of the nodes. The document frees every node it owns before its Impl goes.
  NodePool pool;

  // The state of a new document: one a document of this thread left behind when it went,
  // emptied but still holding its names, or else a new one (DomDocument.cpp).
  static Impl* make();
  // Ends the state of a freed document, whose nodes are freed one by one already or else are
  // all dropped here with the pool's chunks: kept for the next document of the thread, or
  // deleted.
  static void retire(Impl* im) noexcept;
};

[[noreturn]] void raiseDom(int32_t number, std::u16string_view description);

// Text helpers.
std::u16string quoted(std::u16string_view s); // 'text', shortened when long
std::u16string decimal(uint64_t n);
void appendUtf8(std::u16string& out, const char* s, size_t n); // s is well-formed UTF-8
// Writes the UTF-16 of s (well-formed UTF-8) at out, which has room for all of it.
void widenUtf8(char16_t* out, const char* s, size_t n) noexcept;
bool toUtf8(std::u16string_view s, std::string& out); // false on unpaired surrogate

// Position of the first character XML 1.0 cannot carry, or npos.
size_t findInvalidXmlChar(std::u16string_view s) noexcept;
// Position of the first character that makes s an invalid XML name, or npos (0 for empty).
size_t findInvalidNameChar(std::u16string_view s) noexcept;
bool isXmlSpace(char16_t c) noexcept;
bool isAllXmlSpace(std::u16string_view s) noexcept;

// Position of the first character the parser refuses in the name, or npos.
size_t parserRefusesName(std::u16string_view name);

// Which parser reads a text or file: the strict parser wherever it can (documents without a
// document type declaration, in UTF-8 or UTF-16), expat for the rest; or expat alone. Both
// give the same tree and the same verdict; these entry points exist so that tests, fuzzers and
// benchmarks can hold one against the other.
enum class ParserPath : uint8_t { Auto, Expat };
bool loadText(Document* d, std::u16string_view text, ParserPath path);
class SpentInput; // StrictParse.h
bool loadBytes(Document* d, std::string_view fileBytes, ParserPath path,
               SpentInput* spent = nullptr);
bool loadFile(Document* d, std::u16string_view fileName, ParserPath path);
// A processing instruction with the target "xml": the XML declaration.
bool isDeclaration(const Node* n) noexcept;
// Raises kErrDomInvalidCharacter unless the parser reads "<?xml " data "?>" as a declaration.
void checkDeclaration(std::u16string_view data);
// Raises kErrDomInvalidName / kErrDomInvalidCharacter naming what and where.
void checkName(std::u16string_view what, std::u16string_view name);
void checkChars(std::u16string_view what, std::u16string_view value);
// checkName, skipped for a name the document already holds.
void checkNameIn(Document* d, std::u16string_view what, std::u16string_view name);

struct NodeInternals {
  static_assert(Node::kValueInNode == kFlagInlineValue, "Node::rawValue reads this flag");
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
      return {reinterpret_cast<const char16_t*>(&n->data_), n->spare_};
    const auto* b = static_cast<const TextBlock*>(n->data_);
    return b ? b->view() : std::u16string_view();
  }
  // The characters of an inline value, and how many fit in a slot of size class cls.
  // (Reached from the node's address rather than as data_, which is only the first 8 bytes.)
  static char16_t* inlineChars(Node* n) noexcept {
    return reinterpret_cast<char16_t*>(reinterpret_cast<char*>(n) + offsetof(Node, data_));
  }
  static constexpr size_t inlineCapacity(unsigned cls) noexcept {
    return (NodePool::bytesOf(cls) - offsetof(Node, data_)) / sizeof(char16_t);
  }
  static Node*& firstAttr(Node* n) noexcept { return reinterpret_cast<Node*&>(n->data_); }
  static DocTypeData*& docType(Node* n) noexcept {
    return reinterpret_cast<DocTypeData*&>(n->data_);
  }
  static void setValue(Node* n, std::u16string_view v);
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
    ++parent->spare_;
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

  // Node::spare_ counts the changes of the node's child list (it wraps; see ChildList).
  static uint16_t& spare(Node* n) noexcept { return n->spare_; }
  static uint8_t& flags(Node* n) noexcept { return n->flags_; }
  static uint32_t refs(const Node* n) noexcept { return n->refs_; }
  static Node*& parent(Node* n) noexcept { return n->parent_; }
  static Node* prevRaw(const Node* n) noexcept { return n->prevSibling_; }
  static ParseError& parseError(Document* d) noexcept { return d->parseError_; }
};

// Appends the serialization of n and its subtree.
void serialize(const Node* n, std::u16string& out);

// Number of nodes a document currently owns (for tests of the lifetime rules).
size_t debugLiveNodes(const Document& d) noexcept;

} // namespace xmldom
