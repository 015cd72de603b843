// Documents (creation of nodes, interned names), elements' attributes, the live child list and
// attribute maps.
#include "support/Caches.h"
#include "support/KeptBlocks.h"
#include "xmldom/DomChecks.h"
#include "xmldom/NodeInternals.h"
#include "xmldom/XmlChars.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <type_traits>

namespace xmldom {

namespace {

// Each document's version counter starts in its own range, so a live list never mistakes a
// state of one document for a state of another that later took the same address.
std::atomic<uint64_t> g_versionSeed{1};

// Each thread keeps the states of the last few documents it freed for the next documents it
// makes. Messages make and free documents again and again, mostly with the same few names:
// a kept state is emptied of everything but its names, so the next document skips the
// allocator for its state and, for each name it shares with the one before, the check and the
// copy of the name. Only a state of a few names is kept (they stay in its inline table), so a
// kept state holds little beyond its own block. A name a document holds without using it only
// makes a lookup of that name look at the nodes rather than answer at once. Under
// AddressSanitizer no state is kept, so a use of a freed document's internals is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepStates = false;
#else
constexpr bool kKeepStates = true;
#endif
constexpr size_t kKeptStates = 4;
thread_local bool t_keptGone = false; // set for good once the thread's kept states are freed
// Document::Impl, which only the DOM's own code reaches (through NodeInternals).
using State = std::remove_reference_t<decltype(NodeInternals::impl(nullptr))>;
struct KeptStates {
  State* states[kKeptStates] = {};
  size_t count = 0;
  KeptStates() = default;
  KeptStates(const KeptStates&) = delete;
  KeptStates& operator=(const KeptStates&) = delete;
  ~KeptStates() {
    while (count != 0)
      delete states[--count];
    t_keptGone = true; // documents freed later in the thread's exit delete their states
  }
};
thread_local KeptStates t_kept;

} // namespace

Document::Impl* Document::Impl::make() {
  if (kKeepStates && !t_keptGone && t_kept.count != 0)
    return t_kept.states[--t_kept.count];
  return new Impl;
}

void Document::Impl::retire(Impl* im) noexcept {
  if (!kKeepStates || t_keptGone || t_kept.count == kKeptStates || !im->names.empty() ||
      !support::cachesOn()) {
    // Nodes not freed one by one are all still carved out of the pool's chunks.
    if (!im->freeNodeByNode)
      im->pool.releaseAll();
    delete im;
    return;
  }
  // What a new state holds, but for the names: no orphans, no indexes, no nodes, and a pool
  // holding no slot. A pool whose nodes were all dropped at once keeps its newest chunk for the
  // next document; one that freed its nodes one by one gives its chunks back as it goes.
  if (!im->orphans.empty())
    im->orphans.clear();
  if (!im->indexes.empty())
    im->indexes.clear();
  if (im->freeNodeByNode) {
    im->pool.~NodePool();
    new (&im->pool) NodePool();
  } else {
    im->pool.recycle();
  }
  im->releasedSinceSweep = 0;
  im->orphanNodes = 0;
  im->liveNodes = 0;
  im->freeNodeByNode = false;
  t_kept.states[t_kept.count++] = im;
}

// The memory of the Document objects themselves is kept alike.
void* Document::operator new(size_t bytes) {
  return support::KeptBlocks<Document>::allocate(bytes);
}

void Document::operator delete(void* p, size_t bytes) noexcept {
  support::KeptBlocks<Document>::deallocate(p, bytes);
}

Document::Document() noexcept : Node(NodeType::Document, this), impl_(nullptr) {}

Ref<Document> Document::create() {
  struct Retire {
    void operator()(Impl* im) const noexcept { Impl::retire(im); }
  };
  std::unique_ptr<Impl, Retire> impl(Impl::make());
  const uint64_t seed = g_versionSeed.fetch_add(1, std::memory_order_relaxed);
  impl->serial = seed;
  impl->version = seed << 32;
  auto* d = new Document();
  d->impl_ = impl.release();
  return Ref<Document>(d);
}

Document::~Document() {
  KVORN_DCHECK_DOCUMENT(this, true);
  if (!impl_->freeNodeByNode) {
    // Nobody refers to any node any more, and every node is a slot of the pool and nothing
    // else: the pool's chunks go back (or serve again) without a walk over the tree.
    Impl::retire(impl_);
    return;
  }
  NodeInternals::freeSubtree(this);
  // What is left are detached trees nobody refers to any more.
  std::vector<Node*> rest;
  for (const auto& entry : impl_->orphans)
    rest.push_back(entry.first);
  impl_->orphans.clear();
  for (Node* r : rest)
    NodeInternals::freeSubtree(r);
  Impl::retire(impl_);
}

namespace {

[[gnu::noinline]] bool sameLongText(const char16_t* a, const char16_t* b, size_t n) noexcept {
  return std::memcmp(a, b, n * sizeof(char16_t)) == 0;
}

// Whether a and b, two names of the same key, are the same text. Up to three units the key
// holds every unit; up to eight, two words from each end cover them all.
inline bool sameKeyedText(std::u16string_view a, std::u16string_view b) noexcept {
  const size_t n = a.size();
  if (n != b.size())
    return false; // the key holds the length only modulo 2^16
  if (n <= 8)
    return sameShortKeyedText(a, b);
  return sameLongText(a.data(), b.data(), n);
}

// Puts a name found or added first in its recent slot; the one there before moves second.
inline void remember(State& im, size_t slot, uint64_t key, const Name* name) noexcept {
  im.recentNames[slot][1] = im.recentNames[slot][0];
  im.recentKeys[slot][1] = im.recentKeys[slot][0];
  im.recentNames[slot][0] = name;
  im.recentKeys[slot][0] = key;
}

} // namespace

namespace {

// The part of findName past the recent names: the inline table, then the hash table.
[[gnu::noinline]] const Name* findHeldName(State& im, size_t slot, uint64_t key,
                                           std::u16string_view qname) noexcept {
  const Name* found = nullptr;
  for (size_t i = 0; i < im.fewCount; ++i) {
    if (im.fewKeys[i] == key && sameKeyedText(im.fewNames[i].qname, qname)) {
      found = &im.fewNames[i];
      break;
    }
  }
  if (!found && !im.names.empty()) {
    auto it = im.names.find(qname);
    if (it != im.names.end())
      found = it->second.get();
  }
  if (found)
    remember(im, slot, key, found);
  return found;
}

} // namespace

namespace {

// findName for a name of more than eight units: the recent names of its slot, then the rest.
[[gnu::noinline]] const Name* findLongName(State& im, size_t slot, uint64_t key,
                                           std::u16string_view qname) noexcept {
  for (size_t way = 0; way < 2; ++way) {
    const Name* recent = im.recentNames[slot][way];
    if (recent && im.recentKeys[slot][way] == key && sameKeyedText(recent->qname, qname))
      return recent;
  }
  return findHeldName(im, slot, key, qname);
}

} // namespace

const Name* NodeInternals::findName(Document* d, std::u16string_view qname) noexcept {
  Document::Impl& im = *d->impl_;
  const uint64_t key = nameKey(qname);
  const size_t slot = recentSlot(key);
  // No held name has this slot: a name the document does not hold, told without a comparison.
  if (((im.heldSlots >> slot) & 1) == 0)
    return nullptr;
  // Names of up to eight units are compared inline; a longer one goes out of line whole, so
  // that the common lookup makes no call it has to come back from.
  if (qname.size() > 8)
    return findLongName(im, slot, key, qname);
  for (size_t way = 0; way < 2; ++way) {
    const Name* recent = im.recentNames[slot][way];
    if (recent && im.recentKeys[slot][way] == key && sameKeyedText(recent->qname, qname))
      return recent;
  }
  return findHeldName(im, slot, key, qname);
}

void checkNameIn(Document* d, std::u16string_view what, std::u16string_view name) {
  if (!NodeInternals::findName(d, name))
    checkName(what, name);
}

const Name* NodeInternals::intern(Document* d, std::u16string_view qname) {
  if (const Name* known = findName(d, qname))
    return known;
  return addName(d, qname);
}

const Name* NodeInternals::addName(Document* d, std::u16string_view qname) {
  Document::Impl& im = *d->impl_;
  const uint64_t key = nameKey(qname);
  const size_t at = qname.find(u':');
  const uint32_t colon = at == std::u16string_view::npos ? UINT32_MAX : static_cast<uint32_t>(at);
  const bool ascii = std::all_of(qname.begin(), qname.end(), [](char16_t c) { return c < 0x80; });
  const Name* p;
  if (im.fewCount < kFewNames) {
    Name& slot = im.fewNames[im.fewCount];
    slot.qname.append(qname); // the slot's text is still empty
    slot.colon = colon;
    slot.ascii = ascii;
    im.fewKeys[im.fewCount] = key;
    ++im.fewCount; // only once the name is complete
    p = &slot;
  } else {
    auto name = std::make_unique<Name>();
    name->qname.assign(qname);
    name->colon = colon;
    name->ascii = ascii;
    p = name.get();
    im.names.emplace(name->qname, std::move(name));
  }
  const size_t slot = recentSlot(key);
  remember(im, slot, key, p);
  im.heldSlots |= uint64_t{1} << slot;
  return p;
}

Ref<Element> Document::documentElement() const noexcept {
  for (Node* c = firstChild_; c; c = c->nextSibling_)
    if (c->nodeType() == NodeType::Element)
      return Ref<Element>(static_cast<Element*>(c));
  return nullptr;
}

uint64_t Document::childListsVersion() const noexcept {
  return impl_->version;
}

bool Document::soleAndSmall(size_t maxNodes) const noexcept {
  return refs_ == 1 && impl_->orphans.empty() && impl_->liveNodes <= maxNodes;
}

size_t Document::nodeCount() const noexcept {
  return impl_->liveNodes;
}

Ref<Element> Document::createElement(std::u16string_view tagName) {
  const Name* n = NodeInternals::recentName(this, tagName);
  if (!n)
    n = NodeInternals::findName(this, tagName);
  if (!n) {
    checkName(u"element", tagName);
    n = NodeInternals::addName(this, tagName);
  }
  return Ref<Element>(static_cast<Element*>(NodeInternals::newNode(this, NodeType::Element, n)));
}

namespace {

Ref<Node> newValued(Document* d, NodeType t, const Name* name, std::u16string_view value) {
  return Ref<Node>(NodeInternals::newValuedNode(d, t, name, value));
}

} // namespace

Ref<Node> Document::createTextNode(std::u16string_view data) {
  checkChars(u"text", data);
  return newValued(this, NodeType::Text, nullptr, data);
}

Ref<Node> Document::createCDATASection(std::u16string_view data) {
  checkChars(u"CDATA section", data);
  return newValued(this, NodeType::CDataSection, nullptr, data);
}

Ref<Node> Document::createComment(std::u16string_view data) {
  Ref<Node> n = newValued(this, NodeType::Comment, nullptr, u"");
  n->nodeValue(data);
  return n;
}

Ref<Node> Document::createProcessingInstruction(std::u16string_view target,
                                                std::u16string_view data) {
  checkNameIn(this, u"processing instruction target", target);
  if (target.size() == 3 && target != u"xml" && (target[0] | 0x20) == u'x' &&
      (target[1] | 0x20) == u'm' && (target[2] | 0x20) == u'l')
    raiseDom(kErrDomInvalidName, u"Invalid processing instruction target " + quoted(target) +
                                     u": names of this form are reserved");
  Ref<Node> n =
      newValued(this, NodeType::ProcessingInstruction, NodeInternals::intern(this, target), u"");
  n->nodeValue(data);
  return n;
}

Ref<Node> Document::createAttribute(std::u16string_view name) {
  checkNameIn(this, u"attribute", name);
  return newValued(this, NodeType::Attribute, NodeInternals::intern(this, name), u"");
}

Ref<Node> Document::createNode(int32_t type, std::u16string_view name,
                               std::u16string_view namespaceURI) {
  if (!namespaceURI.empty())
    raiseDom(kErrDomNotSupported, u"createNode: namespaces are not processed, so the namespace " +
                                      quoted(namespaceURI) + u" cannot be given");
  switch (type >= 1 && type <= 12 ? static_cast<NodeType>(type) : NodeType::Entity) {
  case NodeType::Element:
    return createElement(name);
  case NodeType::Attribute:
    return createAttribute(name);
  case NodeType::Text:
    return createTextNode(u"");
  case NodeType::CDataSection:
    return createCDATASection(u"");
  case NodeType::ProcessingInstruction:
    return createProcessingInstruction(name, u"");
  case NodeType::Comment:
    return createComment(u"");
  case NodeType::DocumentFragment:
    return Ref<Node>(NodeInternals::newNode(this, NodeType::DocumentFragment, nullptr));
  default:
    break;
  }
  raiseDom(kErrDomNotSupported,
           std::u16string(u"createNode: nodes of type ") + (type < 0 ? u"-" : u"") +
               decimal(type < 0 ? 0 - static_cast<uint64_t>(type) : static_cast<uint64_t>(type)) +
               u" cannot be created (element 1, attribute 2, text 3, cdatasection 4, "
               u"processinginstruction 7, comment 8 and documentfragment 11 can)");
}

Ref<Node> Document::createNode(std::u16string_view typeName, std::u16string_view name,
                               std::u16string_view namespaceURI) {
  static constexpr std::pair<std::u16string_view, int32_t> kTypes[] = {
      {u"element", 1},
      {u"attribute", 2},
      {u"text", 3},
      {u"cdatasection", 4},
      {u"entityreference", 5},
      {u"entity", 6},
      {u"processinginstruction", 7},
      {u"comment", 8},
      {u"document", 9},
      {u"documenttype", 10},
      {u"documentfragment", 11},
      {u"notation", 12},
  };
  for (const auto& [word, number] : kTypes) {
    if (word.size() != typeName.size())
      continue;
    bool same = true;
    for (size_t i = 0; i < word.size() && same; ++i) {
      char16_t c = typeName[i];
      if (c >= u'A' && c <= u'Z')
        c = static_cast<char16_t>(c - u'A' + u'a');
      same = c == word[i];
    }
    if (same)
      return createNode(number, name, namespaceURI);
  }
  raiseDom(kErrDomNotSupported, u"createNode: unknown node type " + quoted(typeName));
}

// --- elements' attributes ---------------------------------------------------------------------

std::u16string Element::getAttribute(std::u16string_view name) const {
  const Node* a = NodeInternals::findAttr(this, name);
  return a ? std::u16string(a->rawValue()) : std::u16string();
}

bool Element::hasAttribute(std::u16string_view name) const noexcept {
  return NodeInternals::findAttr(this, name) != nullptr;
}

void Element::setAttribute(std::u16string_view name, std::u16string_view value) {
  checkNameIn(owner_, u"attribute", name);
  if (findInvalidXmlChar(value) != std::u16string_view::npos)
    checkChars(u"the value of attribute " + quoted(name), value);
  if (Node* a = NodeInternals::findAttr(this, name)) {
    NodeInternals::setValue(a, value);
    return;
  }
  const Name* n = NodeInternals::intern(owner_, name);
  NodeInternals::appendAttr(this,
                            NodeInternals::newValuedNode(owner_, NodeType::Attribute, n, value));
}

void Element::removeAttribute(std::u16string_view name) {
  if (Node* a = NodeInternals::findAttr(this, name)) {
    NodeInternals::unlinkAttr(a);
    if (NodeInternals::refs(a) == 0)
      NodeInternals::collectDetached(a);
  }
}

Ref<Node> Element::getAttributeNode(std::u16string_view name) const {
  return Ref<Node>(NodeInternals::findAttr(this, name));
}

Ref<NamedNodeMap> Node::attributes() {
  if (type_ != NodeType::Element)
    return nullptr;
  return Ref<NamedNodeMap>(new NamedNodeMap(Ref<Node>(this)));
}

int32_t NamedNodeMap::length() const noexcept {
  return NodeInternals::attributeCount(element_.get());
}

Ref<Node> NamedNodeMap::item(int32_t index) const {
  return Ref<Node>(NodeInternals::attributeAt(element_.get(), index));
}

Ref<Node> NamedNodeMap::getNamedItem(std::u16string_view name) const {
  return Ref<Node>(NodeInternals::findAttr(element_.get(), name));
}

Ref<Node> NamedNodeMap::setNamedItem(const Ref<Node>& attribute) {
  if (!attribute)
    raiseDom(kErrDomNullArgument, u"setNamedItem: the attribute is null");
  Node* a = attribute.get();
  if (a->nodeType() != NodeType::Attribute)
    raiseDom(kErrDomHierarchy, u"setNamedItem: a node of type '" +
                                   std::u16string(a->nodeTypeString()) +
                                   u"' cannot be an attribute");
  Node* el = element_.get();
  if (a->rawParent() == el)
    return nullptr;
  if (a->rawParent())
    raiseDom(kErrDomHierarchy, u"setNamedItem: the attribute " + quoted(a->rawName()->qname) +
                                   u" belongs to another element; remove or clone it first");
  NodeInternals::clearOrphan(a);
  NodeInternals::adopt(a, el->rawOwner());
  Node* old = NodeInternals::findAttr(el, a->rawName()->qname);
  NodeInternals::appendAttr(el, a);
  if (!old)
    return nullptr;
  NodeInternals::unlinkAttr(old);
  return Ref<Node>(old); // freed when the caller lets it go
}

Ref<Node> NamedNodeMap::removeNamedItem(std::u16string_view name) {
  Node* a = NodeInternals::findAttr(element_.get(), name);
  if (!a)
    return nullptr;
  NodeInternals::unlinkAttr(a);
  return Ref<Node>(a);
}

// --- the live child list ----------------------------------------------------------------------

namespace {

// Remembers the last position it visited while the parent's children are unchanged, so that a
// loop over item(0), item(1), ... costs O(1) per step, also when the loop edits other parts of
// the document (below the children, or elsewhere).
class ChildList final : public NodeList {
public:
  explicit ChildList(Node* parent) : parent_(parent) {}

  int32_t length() override {
    validate();
    if (length_ < 0) {
      int32_t n = 0;
      for (Node* c = parent_->rawFirstChild(); c; c = c->rawNextSibling())
        ++n;
      length_ = n;
    }
    return length_;
  }

  Ref<Node> item(int32_t index) override {
    if (index < 0)
      return nullptr;
    validate();
    Node* at = cached_.get();
    int32_t i = cachedIndex_;
    if (!at || (index < i && index < i - index)) {
      at = parent_->rawFirstChild();
      i = 0;
      if (!at)
        return nullptr;
    }
    while (i < index) {
      Node* next = at->rawNextSibling();
      if (!next) {
        length_ = i + 1;
        return nullptr;
      }
      at = next;
      ++i;
    }
    while (i > index) {
      at = at->rawPreviousSibling();
      --i;
    }
    cached_ = at;
    cachedIndex_ = i;
    return cached_;
  }

private:
  // The cache stands while the parent's child list is unchanged: the document did not change
  // at all, or the parent's own change counter is the same and too few changes happened in
  // the document for that 16-bit counter to have come round.
  void validate() noexcept {
    Document* d = parent_->rawOwner();
    uint64_t v = NodeInternals::impl(d).version;
    uint16_t stamp = NodeInternals::childChanges(parent_.get());
    bool valid = d == doc_ && (v == version_ || (stamp == stamp_ && v - version_ < 0x10000));
    if (!valid) {
      cached_ = nullptr;
      cachedIndex_ = 0;
      length_ = -1;
    }
    doc_ = d;
    version_ = v;
    stamp_ = stamp;
  }

  Ref<Node> parent_;
  Ref<Node> cached_; // held, so a cached position never dangles
  Document* doc_ = nullptr;
  uint64_t version_ = 0;
  uint16_t stamp_ = 0;
  int32_t cachedIndex_ = 0;
  int32_t length_ = -1;
};

} // namespace

Ref<NodeList> Node::childNodes() {
  if (type_ == NodeType::Attribute)
    NodeInternals::attributeText(this); // the list reads the raw links
  return Ref<NodeList>(new ChildList(this));
}

} // namespace xmldom
