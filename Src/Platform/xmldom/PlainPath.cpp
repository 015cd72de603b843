// Reading and walking plain paths (see PlainPath.h).
//
// The walk is depth first with one cursor per step, exactly as the streaming evaluation of a
// chain finds its first node: each step's candidates are met in document order, and a step
// whose node leads nowhere below moves on to its next candidate. A chain of names compares the
// first few children of a parent by the text of their names and the rest as the document's
// interned names (a name the document never held matches nothing); the general walk takes
// every interned name first and ends before it starts when one is missing.
#include "xmldom/PlainPath.h"

#include "xmldom/DomInternal.h"
#include "xmldom/DomLookup.h"
#include "xmldom/StepMatch.h"

namespace xmldom::pattern {
namespace {

constexpr bool isAsciiLetter(char16_t c) noexcept {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Per ASCII unit: bit 0 a unit that may start a plain name, bit 1 one that may continue it.
constexpr std::array<uint8_t, 128> kPlainNameUnits = [] {
  std::array<uint8_t, 128> t{};
  for (char16_t c = 0; c < 128; ++c) {
    const bool start = isAsciiLetter(c) || c == u'_';
    const bool more = start || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
    t[c] = static_cast<uint8_t>((start ? 1 : 0) | (more ? 2 : 0));
  }
  return t;
}();

constexpr bool isPlainNameStart(char16_t c) noexcept {
  return c < 128 && (kPlainNameUnits[c] & 1) != 0;
}

constexpr bool isPlainNameChar(char16_t c) noexcept {
  return c < 128 && (kPlainNameUnits[c] & 2) != 0;
}

constexpr std::u16string_view kTextName = u"text";

bool matches(const Node* n, StepKind kind, const Name* name) noexcept {
  return matchesKind(n, kind) && (!isNamedKind(kind) || n->rawName() == name);
}

} // namespace

bool isPlainName(std::u16string_view name) noexcept {
  if (name.empty() || !isPlainNameStart(name[0]))
    return false;
  for (size_t i = 1; i < name.size(); ++i)
    if (!isPlainNameChar(name[i]))
      return false;
  return true;
}

bool readPlainPath(std::u16string_view text, PlainPath& out) noexcept {
  out.absolute = false;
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
      // Only the final step may be the node test text().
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

// The element children of one parent with one name, in document order: scanned while the parent
// may be narrow, read from its index once it has one or proves wide. The first few children
// are compared by the text of their names; a longer scan looks the name up in the document
// once and compares interned names, and ends at once when the document holds no such name.
// The scan switches to the index after more children than a narrow element has, continuing
// after the matches it gave.
class NameCursor {
public:
  void open(Node* parent, const PlainStep& step, Document* doc) noexcept {
    step_ = &step;
    doc_ = doc;
    name_ = nullptr;
    resolved_ = false;
    at_ = end_ = nullptr;
    parent_ = nullptr;
    scanned_ = matched_ = 0;
    const NodeType t = parent->nodeType();
    sibling_ = t == NodeType::Element || t == NodeType::Document ||
                       t == NodeType::DocumentFragment || t == NodeType::EntityReference
                   ? parent->rawFirstChild()
                   : nullptr;
    if (!sibling_)
      return;
    if (NodeInternals::flags(parent) & kFlagIndexed) {
      if (!resolve())
        return;
      if (ChildRun run; indexedChildren(parent, step.name, run)) {
        at_ = run.first;
        end_ = run.first + run.size;
      }
      return;
    }
    parent_ = parent;
  }

  Node* next() noexcept {
    if (at_)
      return at_ != end_ ? *at_++ : nullptr;
    Node* n = sibling_;
    while (n && !matches(n)) {
      n = n->rawNextSibling();
      if (++scanned_ > kTextCompares && !resolved_ && !resolve())
        return nullptr;
      if (parent_ && scanned_ > kWideChildren) {
        Node* parent = parent_;
        parent_ = nullptr;
        if (ChildRun run; indexedChildren(parent, step_->name, run)) {
          // The run lists the matches in document order; the scan gave the first ones.
          at_ = run.first + (matched_ < run.size ? matched_ : run.size);
          end_ = run.first + run.size;
          return at_ != end_ ? *at_++ : nullptr;
        }
      }
    }
    if (n) {
      sibling_ = n->rawNextSibling();
      ++matched_;
      ++scanned_;
    }
    return n;
  }

private:
  bool matches(const Node* n) const noexcept {
    if (n->nodeType() != NodeType::Element)
      return false;
    return resolved_ ? n->rawName() == name_ : n->rawName()->qname == step_->name;
  }
  // Takes the interned name; false (and nothing more to give) when the document has none.
  bool resolve() noexcept {
    resolved_ = true;
    name_ = NodeInternals::findName(doc_, step_->name);
    if (!name_) {
      sibling_ = nullptr;
      parent_ = nullptr;
    }
    return name_ != nullptr;
  }

  const PlainStep* step_;
  Document* doc_;
  const Name* name_; // the interned name, once resolved
  bool resolved_;
  Node* sibling_;
  Node* const* at_; // null while scanning
  Node* const* end_;
  Node* parent_; // of a scan that may still switch to the index, else null
  uint32_t scanned_;
  uint32_t matched_;
};

// A chain of element names, of which the last may instead be text() or an attribute: the
// form readPlainPath gives. Only the steps before the last need cursors; the last one's first
// node below each candidate parent is all the walk asks for.
Node* firstOfNamesChain(const PlainPath& p, Node* start, Document* doc) noexcept {
  const size_t last = p.count - 1;
  const PlainStep& final = p.steps[last];
  auto finalHit = [&](Node* parent) noexcept -> Node* {
    switch (final.kind) {
    case StepKind::Text:
      for (Node* c = parent->rawFirstChild(); c; c = c->rawNextSibling())
        if (c->nodeType() == NodeType::Text || c->nodeType() == NodeType::CDataSection)
          return c;
      return nullptr;
    case StepKind::Attribute:
      return findAttribute(parent, final.name);
    default: {
      NameCursor c;
      c.open(parent, final, doc);
      return c.next();
    }
    }
  };
  if (last == 0)
    return finalHit(start);
  if (last == 1 && start->nodeType() == NodeType::Element &&
      !(NodeInternals::flags(start) & kFlagIndexed)) {
    // One parent that may be narrow (a record and its fields): its first children are
    // compared by the text of their names right here. A longer scan starts over below, where
    // it takes the interned name or the index: the first children gave no hit, so the answer
    // is the same.
    const std::u16string_view want = p.steps[0].name;
    uint32_t seen = 0;
    Node* c = start->rawFirstChild();
    for (; c && seen < kTextCompares; c = c->rawNextSibling(), ++seen)
      if (c->nodeType() == NodeType::Element && c->rawName()->qname == want)
        if (Node* hit = finalHit(c))
          return hit;
    if (!c)
      return nullptr;
  }
  std::array<NameCursor, kMaxPlainSteps> cursor;
  size_t depth = 0;
  cursor[0].open(start, p.steps[0], doc);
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
    cursor[depth].open(n, p.steps[depth], doc);
  }
}

} // namespace

Node* firstOfPlainPath(const PlainPath& p, Node* context) noexcept {
  if (!context || p.count == 0 || p.count > kMaxPlainSteps)
    return nullptr;
  Node* start = context;
  if (p.absolute && context->nodeType() != NodeType::Document)
    start = context->rawOwner();
  if (!start)
    return nullptr;
  // A first step other than an attribute step looks at the children: without any, nothing is
  // selected (a record or a field just made, before its names are looked up).
  if (!start->rawFirstChild() && !isAttrKind(p.steps[0].kind))
    return nullptr;
  // Every node of the tree below start belongs to start's owner document (a document owns
  // itself) and carries that document's interned names.
  Document* doc = start->rawOwner();

  bool namesFirst = true;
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
  auto open = [&](size_t depth, Node* parent) noexcept {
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
    c.sibling = firstCandidate(parent, kind);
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

} // namespace xmldom::pattern
