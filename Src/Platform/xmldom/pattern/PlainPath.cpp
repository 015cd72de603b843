// Reading and walking plain paths (see PlainPath.h).
//
// The walk is depth first with one cursor per step, exactly as the streaming evaluation of a
// chain finds its first node: each step's candidates are met in document order, and a step
// whose node leads nowhere below moves on to its next candidate. A chain of names compares the
// first few children of a parent by the text of their names and the rest as the document's
// interned names (a name the document never held matches nothing); the general walk takes
// every interned name first and ends before it starts when one is missing. A chain of names
// first tries the path of first matches (a field below a record, the header below the root),
// which is where the depth-first walk starts too: when that path ends in a hit, it is the
// walk's answer. A field read by its name alone (readChildText), asked for record after record,
// takes the interned name the thread remembers and compares the children by it. A caller that
// asks the same absolute chain again and again keeps its last answer with it, which stands
// while the document is unchanged.
#include "xmldom/pattern/PlainPath.h"

#include "support/Caches.h"
#include "support/Check.h"
#include "xmldom/DomChecks.h"
#include "xmldom/DomLookup.h"
#include "xmldom/NodeInternals.h"
#include "xmldom/pattern/StepMatch.h"

#include <cstring>

namespace xmldom::pattern {
namespace {

constexpr std::u16string_view kTextName = u"text";

bool matches(const Node* n, StepKind kind, const Name* name) noexcept {
  return matchesKind(n, kind) && (!isNamedKind(kind) || n->rawName() == name);
}

} // namespace

bool readPlainPath(std::u16string_view text, PlainPath& out) noexcept {
  out.absolute = false;
  out.reachesAttributeText = false;
  out.count = 0;
  const char16_t* p = text.data();
  const char16_t* const end = p + text.size();
  if (p != end && *p == u'/') {
    out.absolute = true;
    ++p;
  }
  if (p == end)
    return false; // empty, or '/' alone: not a chain
  for (;;) {
    // p is at the start of a step.
    const char16_t* const step = p;
    if (isPlainNameStart(*p)) {
      ++p;
      while (p != end && isPlainNameChar(*p))
        ++p;
      const std::u16string_view name(step, static_cast<size_t>(p - step));
      if (p == end)
        return out.push(StepKind::Name, name);
      if (*p == u'/') {
        if (!out.push(StepKind::Name, name))
          return false;
        if (++p == end)
          return false; // a trailing '/'
        continue;
      }
      // Only the final step may be the node test text(); a chain of it alone may select an
      // attribute's text.
      out.reachesAttributeText = out.count == 0;
      return name == kTextName && end - p == 2 && p[0] == u'(' && p[1] == u')' &&
             out.push(StepKind::Text);
    }
    // ... or an attribute.
    if (*p != u'@' || ++p == end || !isPlainNameStart(*p))
      return false;
    const char16_t* const name = p++;
    while (p != end && isPlainNameChar(*p))
      ++p;
    return p == end &&
           out.push(StepKind::Attribute, std::u16string_view(name, static_cast<size_t>(p - name)));
  }
}

namespace {

// Children a name scan compares by text before it takes the document's interned name.
constexpr uint32_t kTextCompares = 8;
// Children of a parent that already has an index record scanned before the index is read: a
// match among the first few (a message's header before its records) costs no lookup there.
constexpr uint32_t kScanBeforeIndex = kTextCompares;

bool isParentKind(NodeType t) noexcept {
  return t == NodeType::Element || t == NodeType::Document || t == NodeType::DocumentFragment ||
         t == NodeType::EntityReference;
}

// Whether a and b are the same text. From four to eight units, the first four and the last
// four of each (which overlap below eight) are compared as two words, without a loop.
bool sameUnits(std::u16string_view a, std::u16string_view b) noexcept {
  const size_t n = a.size();
  if (n != b.size())
    return false;
  constexpr size_t kWord = sizeof(uint64_t) / sizeof(char16_t);
  if (n >= kWord && n <= 2 * kWord) {
    uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, a.data(), sizeof a0);
    std::memcpy(&a1, a.data() + n - kWord, sizeof a1);
    std::memcpy(&b0, b.data(), sizeof b0);
    std::memcpy(&b1, b.data() + n - kWord, sizeof b1);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i])
      return false;
  return true;
}

// Whether n is an element whose qualified name is `want`, compared by text.
bool isElementNamed(const Node* n, std::u16string_view want) noexcept {
  return n->nodeType() == NodeType::Element && sameUnits(n->rawName()->qname, want);
}

// The first text or CDATA child of n.
Node* firstTextChild(const Node* n) noexcept {
  for (Node* c = n->rawFirstChild(); c; c = c->rawNextSibling())
    if (c->nodeType() == NodeType::Text || c->nodeType() == NodeType::CDataSection)
      return c;
  return nullptr;
}

// --- the interned names of plain names, remembered per thread ----------------------------------
//
// A document's interned names never change and live as long as the document. The thread keeps
// the names of the fields it read lately, each with the document it belongs to, so that a name
// asked for again (the same fields of record after record) costs one comparison of its text
// instead of a lookup in the document. An entry is tied to its document by the document's
// serial, which no other document has (a later document at the same address included), and it
// is only read when the serial matches, so that its name is still alive. Only plain names are
// remembered.

struct KnownName {
  uint64_t serial = 0; // of the document, which no other document has
  const Name* name = nullptr;
  uint64_t key = 0; // nameKey of the name
};

constexpr size_t kKnownSets = 64; // of two entries each

struct KnownNames {
  KnownName entries[2 * kKnownSets];
};

thread_local KnownNames t_known;

uint64_t documentSerial(Document* d) noexcept {
  return NodeInternals::impl(d).serial;
}

// The document's key of a name (nameKey) holds the whole text of a name of up to three units.
constexpr size_t kKeyedUnits = 3;

// The two entries a name of this key may have.
KnownName* knownSet(uint64_t key) noexcept {
  static_assert(kKnownSets == 64, "the set is the top 6 bits of the hash");
  return &t_known.entries[2 * static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 58)];
}

// The interned name of `text` (of that key) in `doc` when the set remembers it, else null.
// The key tells a name of up to three units whole; a longer one is compared.
const Name* knownName(const KnownName* set, uint64_t serial, uint64_t key,
                      std::u16string_view text) noexcept {
  for (size_t w = 0; w < 2; ++w)
    if (set[w].key == key && set[w].serial == serial &&
        (text.size() <= kKeyedUnits || sameUnits(set[w].name->qname, text)))
      return set[w].name;
  return nullptr;
}

// Remembers a name looked up in the document, before the one the set took last.
void remember(uint64_t serial, const Name* name) noexcept {
  if (!support::cachesOn())
    return;
  const uint64_t key = nameKey(name->qname);
  KnownName* set = knownSet(key);
  set[1] = set[0];
  set[0] = KnownName{serial, name, key};
}

// The element children of one parent with one name, in document order. The first few children
// are compared by the text of their names; a longer scan looks the name up in the document
// once and compares interned names, and ends at once when the document holds no such name.
// Once the scan has examined more children than the parent is expected to hold (a few for one
// that already has an index record, a narrow element's width for any other), the rest is read
// from the parent's index when it has or can make one, continuing after the matches the scan
// gave.
class NameCursor {
public:
  void open(Node* parent, std::u16string_view want, Document* doc) noexcept {
    want_ = want;
    doc_ = doc;
    name_ = nullptr;
    at_ = end_ = nullptr;
    scanned_ = matched_ = 0;
    sibling_ = isParentKind(parent->nodeType()) ? parent->rawFirstChild() : nullptr;
    parent_ = parent;
    switchAt_ = NodeInternals::flags(parent) & kFlagIndexed ? kScanBeforeIndex : kWideChildren;
  }

  Node* next() noexcept {
    if (at_)
      return at_ != end_ ? *at_++ : nullptr;
    Node* n = sibling_;
    for (; n && scanned_ < kTextCompares; n = n->rawNextSibling()) {
      ++scanned_;
      if (isElementNamed(n, want_))
        return took(n);
    }
    sibling_ = n;
    return n ? nextLong() : nullptr;
  }

private:
  Node* took(Node* n) noexcept {
    sibling_ = n->rawNextSibling();
    ++matched_;
    return n;
  }

  // The scan past the first few children: interned names, and the index once the parent
  // proves wide.
  Node* nextLong() noexcept {
    if (!name_) {
      name_ = NodeInternals::findName(doc_, want_);
      if (!name_) {
        sibling_ = nullptr; // no node of the document has that name
        return nullptr;
      }
    }
    for (Node* n = sibling_; n; n = n->rawNextSibling()) {
      if (parent_ && scanned_ >= switchAt_) {
        Node* parent = parent_;
        parent_ = nullptr;
        if (ChildRun run; indexedChildren(parent, want_, run)) {
          // The run lists the matches in document order; the scan gave the first ones.
          at_ = run.first + (matched_ < run.size ? matched_ : run.size);
          end_ = run.first + run.size;
          return at_ != end_ ? *at_++ : nullptr;
        }
      }
      ++scanned_;
      if (n->rawName() == name_ && n->nodeType() == NodeType::Element)
        return took(n);
    }
    sibling_ = nullptr;
    return nullptr;
  }

  std::u16string_view want_;
  Document* doc_;
  const Name* name_; // the interned name, once the scan needs it
  Node* sibling_;    // the next child to examine
  Node* const* at_;  // null while scanning
  Node* const* end_;
  Node* parent_; // of a scan that may still switch to the index, else null
  uint32_t scanned_;
  uint32_t matched_;
  uint32_t switchAt_;
};

// The first text or CDATA child of the first element child of `parent` named `want` that has
// one: what the chain want/text() selects. Every node below `parent` belongs to `doc`. Kept
// out of line, so that the scans of a narrow parent before it set up no cursor.
[[gnu::noinline]] Node* firstFieldText(Node* parent, std::u16string_view want,
                                       Document* doc) noexcept {
  NameCursor c;
  c.open(parent, want, doc);
  while (Node* field = c.next())
    if (Node* text = firstTextChild(field))
      return text;
  return nullptr;
}

// What the chain name/text() selects first on `context`, where `matches` tells a child named
// so: while `context` may be narrow (a record and its fields), its first `narrow` children are
// compared right here. A longer scan starts over in the cursor, which takes the interned name
// or the index: the children scanned gave no hit, so the answer is the same.
template <class Matches>
Node* narrowFieldText(Node* context, uint32_t narrow, std::u16string_view name,
                      Matches&& matches) noexcept {
  Node* c = context->rawFirstChild();
  if (!c)
    return nullptr;
  if (context->nodeType() == NodeType::Element && !(NodeInternals::flags(context) & kFlagIndexed)) {
    for (uint32_t seen = 0; seen < narrow; ++seen) {
      if (matches(c))
        if (Node* text = firstTextChild(c))
          return text;
      c = c->rawNextSibling();
      if (!c)
        return nullptr;
    }
  }
  return firstFieldText(context, name, context->rawOwner());
}

// The first children compared by the text of their names.
Node* fieldText(Node* context, std::u16string_view name) noexcept {
  return narrowFieldText(context, kTextCompares, name,
                         [name](const Node* c) { return isElementNamed(c, name); });
}

// The children compared by `name`, the interned name of `text`.
Node* fieldTextNamed(Node* context, const Name* name, std::u16string_view text) noexcept {
  return narrowFieldText(context, kWideChildren, text, [name](const Node* c) {
    return c->rawName() == name && c->nodeType() == NodeType::Element;
  });
}

// The first element child of `parent` named `want` when it is among the first few children;
// null when it is not (there is none, or it is further down).
Node* firstNearChild(const Node* parent, std::u16string_view want) noexcept {
  if (!isParentKind(parent->nodeType()))
    return nullptr;
  Node* c = parent->rawFirstChild();
  for (uint32_t seen = 0; c && seen < kTextCompares; c = c->rawNextSibling(), ++seen)
    if (isElementNamed(c, want))
      return c;
  return nullptr;
}

// A chain of element names, of which the last may instead be text() or an attribute: the
// form readPlainPath gives. Only the steps before the last need cursors; the last one's first
// node below each candidate parent is all the walk asks for.
Node* firstOfNamesChain(const PlainPath& p, Node* start, Document* doc) noexcept {
  const size_t last = p.count - 1;
  const PlainStep& final = p.steps[last];
  if (last == 1 && final.kind == StepKind::Text)
    return fieldText(start, p.steps[0].name);
  auto finalHit = [&](Node* parent) noexcept -> Node* {
    switch (final.kind) {
    case StepKind::Text:
      return firstTextChild(parent);
    case StepKind::Attribute:
      return findAttribute(parent, final.name);
    default: {
      NameCursor c;
      c.open(parent, final.name, doc);
      return c.next();
    }
    }
  };
  if (last == 0)
    return finalHit(start);
  // The path of first matches, each among the first few children of its parent: the first
  // path the walk below takes, so a hit at its end is the walk's answer.
  Node* near = start;
  for (size_t i = 0; near && i < last; ++i)
    near = firstNearChild(near, p.steps[i].name);
  if (near)
    if (Node* hit = finalHit(near))
      return hit;
  std::array<NameCursor, kMaxPlainSteps> cursor;
  size_t depth = 0;
  cursor[0].open(start, p.steps[0].name, doc);
  for (;;) {
    Node* n = cursor[depth].next();
    if (!n) {
      if (depth == 0)
        return nullptr;
      --depth;
      continue;
    }
    if (depth + 1 == last) {
      if (Node* hit = finalHit(n))
        return hit;
      continue; // the next candidate at this depth
    }
    ++depth;
    cursor[depth].open(n, p.steps[depth].name, doc);
  }
}

} // namespace

Node* firstTextOfChild(Node* context, std::u16string_view name) noexcept {
  return context ? fieldText(context, name) : nullptr;
}

namespace {

// The ends of readChildText that are not taken record after record, out of line and entered
// last with the arguments as they came, so that the common read keeps everything it needs in
// the registers a call may change and saves none.

ChildText textOf(const Node* text) noexcept {
  if (!text)
    return ChildText{nullptr, 0};
  const std::u16string_view v = NodeInternals::valueOf(text);
  return ChildText{v.data(), v.size()};
}

// A name the thread does not remember for the document: checked, looked up and remembered.
[[gnu::noinline]] ChildText readNewChildText(Node* context, std::u16string_view name) noexcept {
  if (!isPlainName(name))
    return ChildText{nullptr, kNoChildText};
  Document* doc = context->rawOwner();
  const Name* interned = NodeInternals::findName(doc, name);
  if (!interned)
    return ChildText{nullptr, 0}; // no node of the document has that name
  remember(documentSerial(doc), interned);
  return textOf(fieldTextNamed(context, interned, name));
}

// A context whose first children did not give the field: the rest of the scan, or the index.
[[gnu::noinline]] ChildText readFarChildText(Node* context, std::u16string_view name) noexcept {
  return textOf(firstFieldText(context, name, context->rawOwner()));
}

} // namespace

ChildText readChildText(Node* context, std::u16string_view name) noexcept {
  // A path (with its '/' first) or an empty tag is refused before any name is looked for.
  if (name.empty() || !isPlainNameStart(name[0]))
    return ChildText{nullptr, kNoChildText};
  // A name the thread remembers is plain; any other is checked before it is looked up.
  Document* doc = context->rawOwner();
  const uint64_t key = nameKey(name);
  const Name* interned = knownName(knownSet(key), documentSerial(doc), key, name);
  if (!interned) [[unlikely]]
    return readNewChildText(context, name);
  // The first children of a narrow element, compared right here (see narrowFieldText).
  Node* c = context->rawFirstChild();
  if (!c)
    return ChildText{nullptr, 0};
  if (context->nodeType() == NodeType::Element && !(NodeInternals::flags(context) & kFlagIndexed)) {
    for (uint32_t seen = 0; seen < kWideChildren; ++seen) {
      if (c->rawName() == interned && c->nodeType() == NodeType::Element)
        for (const Node* t = c->rawFirstChild(); t; t = t->rawNextSibling())
          if (t->nodeType() == NodeType::Text || t->nodeType() == NodeType::CDataSection)
            return textOf(t);
      c = c->rawNextSibling();
      if (!c)
        return ChildText{nullptr, 0};
    }
  }
  return readFarChildText(context, name);
}

Node* firstOfPlainPath(const PlainPath& p, Node* context, PlainPathAnswer& last) {
  if (!context)
    return nullptr;
  // `last` only ever holds an answer of this chain, and only when the chain is one it may hold.
  Document* doc = context->rawOwner();
  const auto& im = NodeInternals::impl(doc);
  if (last.doc == doc && last.serial == im.serial && last.version == im.version)
    return last.node;
  Node* node = firstOfPlainPath(p, context);
  // Only child lists decide what a chain of names and a final text() selects; an attribute
  // step would also depend on attribute lists, which leave the version as it is.
  bool names = p.absolute && p.count > 0 && p.count <= kMaxPlainSteps;
  for (size_t i = 0; names && i < p.count; ++i)
    names = p.steps[i].kind == StepKind::Name ||
            (i + 1 == p.count && p.steps[i].kind == StepKind::Text);
  if (names)
    last = PlainPathAnswer{doc, im.serial, im.version, node};
  return node;
}

namespace {

// The walk of firstOfPlainPath; kMakesText: the one that makes an attribute's text child when
// a step looks at the attribute's children.
template <bool kMakesText>
[[gnu::always_inline]] inline Node* walkPlainPath(const PlainPath& p,
                                                  Node* context) noexcept(!kMakesText) {
  if (!context || p.count == 0 || p.count > kMaxPlainSteps)
    return nullptr;
  Node* start = context;
  if (p.absolute && context->nodeType() != NodeType::Document)
    start = context->rawOwner();
  if (!start)
    return nullptr;
  // A first step other than an attribute step looks at the children: without any, nothing is
  // selected (a record or a field just made, before its names are looked up). An attribute's
  // one child, the text of its value, is there once something asks for it.
  if (!start->rawFirstChild() && !isAttrKind(p.steps[0].kind)) {
    if (!kMakesText || start->nodeType() != NodeType::Attribute) {
      KVORN_DCHECK(kMakesText || start->nodeType() != NodeType::Attribute ||
                   !selectsAttributeText(p.steps[0].kind));
      return nullptr;
    }
    attributeText(start);
  }
  // Every node of the tree below start belongs to start's owner document (a document owns
  // itself) and carries that document's interned names.
  Document* doc = start->rawOwner();

  // The walk that makes attributes' text takes the general way for every chain: it is rare.
  bool namesFirst = !kMakesText;
  for (size_t i = 0; i + 1 < p.count; ++i)
    namesFirst = namesFirst && p.steps[i].kind == StepKind::Name;
  const StepKind final = p.steps[p.count - 1].kind;
  if (namesFirst &&
      (final == StepKind::Name || final == StepKind::Text || final == StepKind::Attribute))
    return firstOfNamesChain(p, start, doc);

  std::array<const Name*, kMaxPlainSteps> names;
  for (size_t i = 0; i < p.count; ++i) {
    names[i] = nullptr;
    const StepKind k = p.steps[i].kind;
    if (k == StepKind::Name || k == StepKind::Attribute) {
      names[i] = NodeInternals::findName(doc, p.steps[i].name);
      if (!names[i])
        return nullptr; // no node of the document has that name
    }
  }

  // Per step: the next sibling to examine, or the rest of a run of nodes (the children of one
  // name of an indexed parent, or the attribute of an attribute step). A scan of a name step
  // that has examined more children than a narrow element has switches to the parent's index,
  // continuing after the matches it already gave. A cursor is set whole when its step is
  // opened, so the array is left uninitialised rather than cleared on every lookup.
  struct Cursor {
    Node* sibling;
    Node* const* at; // null while scanning
    Node* const* end;
    Node* parent;     // of a name scan that may still switch to the index, else null
    uint32_t scanned; // children a name scan has examined
    uint32_t matched; // matches a name scan has given
    Node* attribute;  // the run of an attribute step
  };
  const size_t last = p.count - 1;
  std::array<Cursor, kMaxPlainSteps> cursor;
  auto open = [&](size_t depth, Node* parent) noexcept(!kMakesText) {
    const StepKind kind = p.steps[depth].kind;
    Cursor& c = cursor[depth];
    c = Cursor{nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr};
    if (kind == StepKind::Attribute) {
      c.attribute = findAttribute(parent, p.steps[depth].name);
      c.at = &c.attribute;
      c.end = c.at + (c.attribute ? 1 : 0);
      return;
    }
    if (kind == StepKind::Name) {
      // An element that already has an index record is looked up there; any other is
      // scanned until it proves wide.
      ChildRun run;
      if ((NodeInternals::flags(parent) & kFlagIndexed) &&
          indexedChildren(parent, p.steps[depth].name, run)) {
        c.at = run.first;
        c.end = run.first + run.size;
        return;
      }
      if (!(NodeInternals::flags(parent) & kFlagIndexed))
        c.parent = parent;
    }
    if constexpr (kMakesText) {
      c.sibling = firstCandidateMaking(parent, kind);
    } else {
      KVORN_DCHECK(parent->nodeType() != NodeType::Attribute || !selectsAttributeText(kind));
      c.sibling = firstCandidate(parent, kind);
    }
  };
  size_t depth = 0;
  open(0, start);
  for (;;) {
    Cursor& c = cursor[depth];
    Node* n = nullptr;
    if (c.at) {
      if (c.at != c.end)
        n = *c.at++;
    } else {
      const StepKind kind = p.steps[depth].kind;
      n = c.sibling;
      while (n && !matches(n, kind, names[depth])) {
        n = n->rawNextSibling();
        if (c.parent && ++c.scanned > kWideChildren) {
          ChildRun run;
          Node* parent = c.parent;
          c.parent = nullptr;
          if (indexedChildren(parent, p.steps[depth].name, run)) {
            // The run lists the matches in document order; the scan gave the first ones.
            c.at = run.first + (c.matched < run.size ? c.matched : run.size);
            c.end = run.first + run.size;
            n = c.at != c.end ? *c.at++ : nullptr;
            break;
          }
        }
      }
      if (n && !c.at) {
        c.sibling = n->rawNextSibling();
        ++c.matched;
        ++c.scanned;
      }
    }
    if (!n) {
      if (depth == 0)
        return nullptr;
      --depth;
      continue;
    }
    if (depth == last)
      return n;
    ++depth;
    open(depth, n);
  }
}

} // namespace

Node* firstOfPlainChain(const PlainPath& p, Node* context) noexcept {
  return walkPlainPath<false>(p, context);
}

Node* firstThroughAttribute(const PlainPath& p, Node* context) {
  return walkPlainPath<true>(p, context);
}

} // namespace xmldom::pattern
