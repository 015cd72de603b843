// Indexes of wide elements by name: children by name for the path steps, attributes by name
// and by position for the attribute map. See DomIndex.h for when they are built and dropped.
#include "xmldom/DomChecks.h"
#include "xmldom/DomLookup.h"
#include "xmldom/NodeInternals.h"

namespace xmldom {

// --- runs of one name -------------------------------------------------------------------------

void NameRun::pushBack(Node* n) {
  // Once the vector exists it takes the additions, even if removals have left a single live node
  // in it; one_ stays null meanwhile.
  if (many_) {
    many_->nodes.push_back(n);
    return;
  }
  if (!one_) {
    one_ = n;
    return;
  }
  spill(one_, n);
}

// Fills a local vector before touching the members, so a failed allocation leaves the run as it
// was.
void NameRun::spill(Node* first, Node* second) {
  auto many = std::make_unique<Many>();
  many->nodes.reserve(4);
  many->nodes.push_back(first);
  many->nodes.push_back(second);
  many_ = std::move(many);
  one_ = nullptr;
}

bool NameRun::pushFront(Node* n) {
  if (!many_) {
    if (!one_) {
      one_ = n;
      return true;
    }
    spill(n, one_);
    return true;
  }
  // Slots before head were freed by removals at the front and can be reused: with head 3, n goes
  // into slot 2 and head becomes 2. With head 0 every node would have to shift, so the caller gets
  // false.
  if (many_->head > 0) {
    many_->nodes[--many_->head] = n;
    return true;
  }
  return false;
}

bool NameRun::remove(const Node* n) noexcept {
  if (!many_) {
    if (one_ != n)
      return false;
    one_ = nullptr;
    return true;
  }
  std::vector<Node*>& v = many_->nodes;
  // back() needs no emptiness check: a vector starts with two nodes and is released below as soon
  // as its last live one goes.
  if (v.back() == n)
    v.pop_back();
  else if (v[many_->head] == n)
    ++many_->head;
  else
    return false;
  if (many_->head == v.size()) {
    // With the vector gone and one_ null, the run is empty and the next node is stored inline
    // again.
    many_.reset();
  } else if (many_->head > 16 && many_->head * 2 > v.size()) {
    // The removed front is given back once it outweighs what is left, so removing the
    // children one by one from the front stays linear overall.
    v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(many_->head));
    // For example, 40 slots with head 21 hold 19 live nodes; after the erase those 19 start at
    // slot 0.
    many_->head = 0;
  }
  return true;
}

// --- records ----------------------------------------------------------------------------------

ElementIndex* NodeInternals::indexOf(const Node* n) noexcept {
  // The flag spares nodes without a record the hash lookup.
  if (!(n->flags_ & kFlagIndexed))
    return nullptr;
  auto& indexes = n->owner_->impl_->indexes;
  auto it = indexes.find(n);
  return it == indexes.end() ? nullptr : it->second.get();
}

namespace {

ElementIndex& obtain(Node* n) {
  if (ElementIndex* idx = NodeInternals::indexOf(n))
    return *idx;
  std::unique_ptr<ElementIndex>& slot = NodeInternals::impl(n->rawOwner()).indexes[n];
  slot = std::make_unique<ElementIndex>();
  // Set last, so that if an allocation throws, indexOf still reports no record and a later call
  // fills the slot again.
  NodeInternals::flags(n) |= kFlagIndexed;
  return *slot;
}

const Name* internedName(const Node* n, std::u16string_view qname) noexcept {
  return NodeInternals::findName(n->rawOwner(), qname);
}

bool isElement(const Node* n) noexcept {
  return n->nodeType() == NodeType::Element;
}

// Builds the child index of a parent with more than kWideChildren children; false for a
// narrower one, or when memory runs out (the caller scans).
bool buildChildIndex(Node* parent) noexcept {
  // Counting stops at kWideChildren + 1, so a parent with thousands of children costs 33 steps
  // here.
  size_t count = 0;
  for (Node* c = parent->rawFirstChild(); c && count <= kWideChildren; c = c->rawNextSibling())
    ++count;
  ElementIndex* idx = NodeInternals::indexOf(parent);
  if (count <= kWideChildren) {
    if (idx) {
      // A parent that has become narrow goes back to None rather than Dropped, so later lookups
      // don't count as stale and the width is checked afresh each time.
      idx->byName.clear();
      idx->children = ElementIndex::Children::None;
    }
    return false;
  }
  try {
    idx = &obtain(parent);
    idx->byName.clear();
    // Walking the siblings in order and appending gives each run document order. Text and other
    // non-element children are left out, so positions in a run count elements alone.
    for (Node* c = parent->rawFirstChild(); c; c = c->rawNextSibling())
      if (isElement(c))
        idx->byName.at(c->rawName()).pushBack(c);
    idx->children = ElementIndex::Children::Built;
    idx->staleLookups = 0;
    return true;
  } catch (...) {
    // idx is still null if obtain itself threw; otherwise the half-filled map must go, since a
    // lookup would take its gaps for absent children.
    if (idx) {
      idx->byName.clear();
      idx->children = ElementIndex::Children::Dropped;
      idx->staleLookups = 0;
    }
    return false;
  }
}

} // namespace

void NodeInternals::dropIndex(Node* n) noexcept {
  if (!(n->flags_ & kFlagIndexed))
    return;
  // The record is looked up through owner_, so this has to run while owner_ is still the document
  // that holds it.
  n->owner_->impl_->indexes.erase(n);
  n->flags_ &= static_cast<uint8_t>(~kFlagIndexed);
}

void NodeInternals::dropChildIndex(Node* n) noexcept {
  ElementIndex* idx = indexOf(n);
  if (!idx || idx->children != ElementIndex::Children::Built)
    return;
  // Just the child part is emptied; the record stays because the attribute index and cursor share
  // it.
  idx->byName.clear();
  idx->children = ElementIndex::Children::Dropped;
  idx->staleLookups = 0;
}

void NodeInternals::childLinked(Node* parent, Node* child, Node* before) noexcept {
  ElementIndex* idx = indexOf(parent);
  if (!idx || idx->children != ElementIndex::Children::Built || !isElement(child))
    return;
  try {
    // Without a following sibling the child is the last of the parent, hence also the last of its
    // name.
    if (!before) {
      idx->byName.at(child->name_).pushBack(child);
      return;
    }
    // Cheap only where the child's place among those of its name is known.
    NameRun* run = idx->byName.find(child->name_);
    if (!run || run->size() == 0) {
      // An absent or emptied run has no order to respect, so the place among the siblings doesn't
      // matter.
      idx->byName.at(child->name_).pushBack(child);
      return;
    }
    if (before == parent->firstChild_ && run->pushFront(child))
      return;
  } catch (...) {
  }
  // Reached for an insertion in the middle, a refused pushFront or a failed allocation. Dropping
  // the index is always correct, as lookups then scan the siblings.
  dropChildIndex(parent);
}

void NodeInternals::childUnlinked(Node* parent, Node* child) noexcept {
  ElementIndex* idx = indexOf(parent);
  if (!idx || idx->children != ElementIndex::Children::Built || !isElement(child))
    return;
  // remove handles the two ends of a run; a child from its middle makes it return false, and the
  // whole child index is dropped.
  NameRun* run = idx->byName.find(child->name_);
  if (!run || !run->remove(child))
    dropChildIndex(parent);
}

// --- attributes -------------------------------------------------------------------------------

ElementIndex* NodeInternals::attributeIndex(Node* element) noexcept {
  ElementIndex* idx = indexOf(element);
  if (idx && idx->attributesBuilt)
    return idx;
  try {
    idx = &obtain(element);
    idx->attributes.clear();
    size_t count = 0;
    for (Node* a = firstAttr(element); a; a = a->nextSibling_) {
      idx->attributes.at(a->name_) = a;
      ++count;
    }
    // Count and flag are set after the loop, so a throw leaves attributesBuilt false and callers
    // keep scanning.
    idx->attributeCount = count;
    idx->attributesBuilt = true;
    return idx;
  } catch (...) {
    if (idx)
      idx->attributes.clear();
    return nullptr;
  }
}

void NodeInternals::attrAppended(Node* element, Node* attr) noexcept {
  ElementIndex* idx = indexOf(element);
  if (!idx || !idx->attributesBuilt)
    return;
  try {
    // Overwrites the entry of an attribute of the same name that is about to be replaced. The
    // cursor needs no change, since appending shifts no position.
    idx->attributes.at(attr->name_) = attr;
    ++idx->attributeCount;
  } catch (...) {
    idx->attributes.clear();
    idx->attributesBuilt = false;
  }
}

void NodeInternals::attrUnlinked(Node* element, Node* attr) noexcept {
  ElementIndex* idx = indexOf(element);
  if (!idx)
    return;
  // Cleared before the attributesBuilt test because attributeAt sets the cursor without building
  // the name map. The removed node may be the cursor itself, or stand before it and shift its
  // position.
  idx->cursor = nullptr;
  if (!idx->attributesBuilt)
    return;
  // setNamedItem appends a replacement before it unlinks the attribute it replaces, so the
  // entry may already name the newcomer.
  if (Node** slot = idx->attributes.find(attr->name_); slot && *slot == attr)
    *slot = nullptr;
  --idx->attributeCount;
}

Node* NodeInternals::findAttr(const Node* element, std::u16string_view qname) noexcept {
  if (element->type_ != NodeType::Element)
    return nullptr;
  if (ElementIndex* idx = indexOf(element); idx && idx->attributesBuilt) {
    // Keys are compared by address, so the text is first turned into the document's interned name;
    // if there is none, no attribute can carry it.
    const Name* name = internedName(element, qname);
    Node** slot = name ? idx->attributes.find(name) : nullptr;
    return slot ? *slot : nullptr;
  }
  size_t seen = 0;
  Node* found = nullptr;
  for (Node* a = firstAttr(const_cast<Node*>(element)); a; a = a->nextSibling_, ++seen) {
    if (a->name_->qname == qname) {
      found = a;
      break;
    }
  }
  // A lookup that had to go this far is worth an index for the next ones.
  if (seen > kWideAttributes)
    attributeIndex(const_cast<Node*>(element));
  return found;
}

int32_t NodeInternals::attributeCount(Node* element) noexcept {
  if (ElementIndex* idx = indexOf(element); idx && idx->attributesBuilt)
    return static_cast<int32_t>(idx->attributeCount);
  size_t count = 0;
  for (const Node* a = element->rawFirstAttribute(); a; a = a->rawNextSibling())
    ++count;
  if (count > kWideAttributes)
    attributeIndex(element);
  return static_cast<int32_t>(count);
}

Node* NodeInternals::attributeAt(Node* element, int32_t index) noexcept {
  if (index < 0)
    return nullptr;
  Node* first = element->rawFirstAttribute();
  ElementIndex* idx = nullptr;
  // Low positions are reached from the front without a record, so reading the first 32 attributes
  // allocates nothing.
  if (static_cast<size_t>(index) >= kWideAttributes) {
    try {
      idx = &obtain(element);
    } catch (...) {
      idx = nullptr;
    }
  }
  Node* at = first;
  int32_t i = 0;
  if (idx && idx->cursor) {
    if (idx->cursorIndex <= index) {
      at = idx->cursor;
      // Going forward from the cursor: after item 39, item 40 takes one step.
      i = idx->cursorIndex;
    } else if (idx->cursorIndex - index < index) {
      // Walks back when that is shorter than starting at the front. From a cursor at 100, item 70
      // is 30 steps back against 70 forward; item 40 would be 60 back, so it starts from the
      // front.
      at = idx->cursor;
      for (i = idx->cursorIndex; i > index; --i)
        at = at->prevSibling_;
    }
  }
  while (at && i < index) {
    at = at->nextSibling_;
    ++i;
  }
  // A position past the end leaves at null and the old cursor in place.
  if (idx && at) {
    idx->cursor = at;
    idx->cursorIndex = i;
  }
  return at;
}

// --- lookups ----------------------------------------------------------------------------------

bool indexedChildren(Node* parent, std::u16string_view qname, ChildRun& out) noexcept {
  const NodeType t = parent->nodeType();
  if (t != NodeType::Element && t != NodeType::Document && t != NodeType::DocumentFragment)
    return false;
  ElementIndex* idx = NodeInternals::indexOf(parent);
  if (!idx || idx->children != ElementIndex::Children::Built) {
    // After a drop, two lookups return false and scan; the third rebuilds.
    if (idx && idx->children == ElementIndex::Children::Dropped &&
        ++idx->staleLookups <= kStaleLookups)
      return false;
    if (!buildChildIndex(parent))
      return false;
    // Fetched again because the build may have just created the record.
    idx = NodeInternals::indexOf(parent);
  }
  // True with an empty run is a definite answer: no such child. The run points into the index
  // itself, so it must be used before the children change.
  out = ChildRun{};
  // A name the document never held names no child.
  if (const Name* name = internedName(parent, qname))
    if (const NameRun* run = idx->byName.find(name))
      out = ChildRun{run->data(), run->size()};
  return true;
}

Node* findChildElement(Node* parent, std::u16string_view qname, size_t nth) noexcept {
  ChildRun run;
  if (indexedChildren(parent, qname, run))
    return nth < run.size ? run.first[nth] : nullptr;
  // nth is decremented for matching elements alone, thanks to the short circuit: with nth 2 the
  // third match is returned.
  for (Node* c = parent->rawFirstChild(); c; c = c->rawNextSibling())
    if (isElement(c) && c->rawName()->qname == qname && nth-- == 0)
      return c;
  return nullptr;
}

size_t countChildElements(Node* parent, std::u16string_view qname) noexcept {
  ChildRun run;
  if (indexedChildren(parent, qname, run))
    return run.size;
  size_t count = 0;
  for (Node* c = parent->rawFirstChild(); c; c = c->rawNextSibling())
    count += isElement(c) && c->rawName()->qname == qname ? 1 : 0;
  return count;
}

Node* findAttribute(Node* element, std::u16string_view qname) noexcept {
  return NodeInternals::findAttr(element, qname);
}

} // namespace xmldom
