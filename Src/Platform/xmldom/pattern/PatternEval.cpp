// How a pattern is evaluated.
//
// A path turns a set of context nodes into the next set step by step. For each context node a
// step builds its collection (children by name, attributes, the node itself, its parent, a
// group's whole result), applies the step's filters to that collection left to right, and the
// filtered collections are merged in document order.
//
// Two strategies share the step code:
// - streaming (paths the compiler marked streamable): depth first, one collection per level,
//   children examined lazily while no filter needs end(). Every context set stays free of
//   nested nodes, so the order in which nodes come out is document order, and the first node
//   found ends selectSingleNode and existence tests without looking at the rest;
// - eager (all other paths): whole sets per step, merged through an order index (pre-order
//   numbers with subtree spans) that is built once per selection call and only when a merge
//   really has to reorder or remove duplicates.
// '//' walks each subtree once in pre-order, keeping a stack of the collections of the
// ancestors, so "X//B[0]" keeps the per-parent meaning of the filter without recursion.
//
// Work that a filter would repeat for every candidate is shared: an expression with a memo
// slot (the compiler gives one to what does not depend on the candidate, or only on an
// ancestor of it) keeps its value for each node it depends on, so one value per parent serves
// all candidates below it: "Line[../Line/B = 'x']" reads the records once, not once per
// record. What is left of a pattern's work is counted against the selection's budget (Dom.h:
// PatternBudget): a node examined, or a node or 64 characters of a value read, is one step.
#include "xmldom/pattern/PatternEval.h"

#include "xmldom/Dom.h"
#include "xmldom/DomChecks.h"
#include "xmldom/DomErrors.h"
#include "xmldom/DomLookup.h"
#include "xmldom/XmlChars.h"
#include "xmldom/pattern/PlainPath.h"
#include "xmldom/pattern/StepMatch.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace xmldom {
namespace {

// The budget of every selection (Dom.h), read once per selection.
std::atomic<uint64_t> g_budgetBase{PatternBudget{}.base};
std::atomic<uint64_t> g_budgetPerNode{PatternBudget{}.perNode};

} // namespace

PatternBudget patternBudget() noexcept {
  return PatternBudget{g_budgetBase.load(std::memory_order_relaxed),
                       g_budgetPerNode.load(std::memory_order_relaxed)};
}

void setPatternBudget(const PatternBudget& budget) noexcept {
  g_budgetBase.store(budget.base, std::memory_order_relaxed);
  g_budgetPerNode.store(budget.perNode, std::memory_order_relaxed);
}

} // namespace xmldom

namespace xmldom::pattern {
namespace {

// A non-owning callable reference, cheaper than std::function on the per-node paths.
template <class Sig> class FnRef;
template <class R, class... A> class FnRef<R(A...)> {
public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FnRef>>>
  FnRef(F&& f) noexcept // NOLINT(google-explicit-constructor)
      : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o, A... a) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
        }) {}
  R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }

private:
  void* obj_;
  R (*call_)(void*, A...);
};

struct Hit {
  Node* node;
  size_t pos; // position in the collection of the last step, after its filters
};
using HitVec = std::vector<Hit>;
using Sink = FnRef<bool(const Hit&)>; // false: stop

bool isLeafKind(StepKind k) noexcept {
  switch (k) {
  case StepKind::Attribute:
  case StepKind::AnyAttribute:
  case StepKind::Text:
  case StepKind::TextNode:
  case StepKind::CData:
  case StepKind::Comment:
  case StepKind::Pi:
    return true;
  default:
    return false;
  }
}
bool isChildLike(StepKind k) noexcept {
  return k != StepKind::Self && k != StepKind::Parent && k != StepKind::Group;
}

// The number a text stands for: optional white space, an optional '-', digits, optionally a
// '.' and digits, optional white space. Anything else is NaN.
double toNumber(std::u16string_view s) noexcept {
  size_t b = 0, e = s.size();
  while (b < e && isXmlSpace(s[b]))
    ++b;
  while (e > b && isXmlSpace(s[e - 1]))
    --e;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (b == e || e - b > 400)
    return nan;
  char buf[404];
  size_t n = 0, i = b;
  if (s[i] == u'-')
    buf[n++] = '-', ++i;
  size_t digits = 0;
  while (i < e && s[i] >= u'0' && s[i] <= u'9')
    buf[n++] = static_cast<char>(s[i++]), ++digits;
  if (digits == 0)
    return nan;
  if (i < e && s[i] == u'.') {
    buf[n++] = '.', ++i;
    size_t frac = 0;
    while (i < e && s[i] >= u'0' && s[i] <= u'9')
      buf[n++] = static_cast<char>(s[i++]), ++frac;
    if (frac == 0)
      return nan;
  }
  if (i != e)
    return nan;
  double v = 0;
  auto r = std::from_chars(buf, buf + n, v);
  if (r.ec == std::errc::result_out_of_range)
    return buf[0] == '-' ? -std::numeric_limits<double>::infinity()
                         : std::numeric_limits<double>::infinity();
  return v;
}

std::u16string numberToText(double v) {
  if (std::isnan(v))
    return u"NaN";
  if (std::isinf(v))
    return v < 0 ? u"-Infinity" : u"Infinity";
  char buf[64];
  std::to_chars_result r;
  if (v == std::floor(v) && std::fabs(v) < 1e18)
    r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v));
  else
    r = std::to_chars(buf, buf + sizeof buf, v);
  return {buf, r.ptr};
}

// Simple one-to-one lower-case mapping for the alphabets with case in the Basic Multilingual
// Plane's common blocks (Latin, Greek, Cyrillic, Armenian, Georgian, full-width Latin).
char16_t foldCase(char16_t c) noexcept {
  if (c < 0x80)
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7))
    return static_cast<char16_t>(c + 32);
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x130)
      return u'i';
    if (c == 0x178)
      return 0xFF;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
      return (c & 1) ? static_cast<char16_t>(c + 1) : c;
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F)
      return c;
    return (c & 1) ? c : static_cast<char16_t>(c + 1);
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
    return static_cast<char16_t>(c + 32);
  if (c == 0x386)
    return 0x3AC;
  if (c >= 0x388 && c <= 0x38A)
    return static_cast<char16_t>(c + 37);
  if (c == 0x38C)
    return 0x3CC;
  if (c == 0x38E || c == 0x38F)
    return static_cast<char16_t>(c + 63);
  if (c >= 0x400 && c <= 0x40F)
    return static_cast<char16_t>(c + 80);
  if (c >= 0x410 && c <= 0x42F)
    return static_cast<char16_t>(c + 32);
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
    return (c & 1) ? c : static_cast<char16_t>(c + 1);
  if (c == 0x4C0)
    return 0x4CF;
  if (c >= 0x4C1 && c <= 0x4CE)
    return (c & 1) ? static_cast<char16_t>(c + 1) : c;
  if (c >= 0x531 && c <= 0x556)
    return static_cast<char16_t>(c + 48);
  if (c >= 0x10A0 && c <= 0x10C5)
    return static_cast<char16_t>(c + 0x1C60);
  if (c >= 0x1E00 && c <= 0x1EFF && !(c >= 0x1E96 && c <= 0x1E9F))
    return (c & 1) ? c : static_cast<char16_t>(c + 1);
  if (c >= 0xFF21 && c <= 0xFF3A)
    return static_cast<char16_t>(c + 32);
  return c;
}

void foldInPlace(std::u16string& s) noexcept {
  for (char16_t& c : s)
    c = foldCase(c);
}

// Code-point order of UTF-16 texts (surrogates sort after the rest of the BMP).
int compareCodePoints(std::u16string_view a, std::u16string_view b) noexcept {
  auto fix = [](char16_t c) -> uint32_t {
    if (c >= 0xD800)
      return c >= 0xE000 ? c - 0x800u : c + 0x2000u;
    return c;
  };
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i])
      return fix(a[i]) < fix(b[i]) ? -1 : 1;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool holds(CmpOp op, int c) noexcept {
  switch (op) {
  case CmpOp::Eq:
    return c == 0;
  case CmpOp::Ne:
    return c != 0;
  case CmpOp::Lt:
    return c < 0;
  case CmpOp::Le:
    return c <= 0;
  case CmpOp::Gt:
    return c > 0;
  case CmpOp::Ge:
    return c >= 0;
  }
  return false;
}

bool holdsNumeric(CmpOp op, double a, double b) noexcept {
  if (std::isnan(a) || std::isnan(b))
    return op == CmpOp::Ne;
  switch (op) {
  case CmpOp::Eq:
    return a == b;
  case CmpOp::Ne:
    return a != b;
  case CmpOp::Lt:
    return a < b;
  case CmpOp::Le:
    return a <= b;
  case CmpOp::Gt:
    return a > b;
  case CmpOp::Ge:
    return a >= b;
  }
  return false;
}

struct Scalar {
  bool isNumber = false;
  double number = 0;
  std::u16string text;
  bool truthy() const noexcept {
    return isNumber ? (number != 0 && !std::isnan(number)) : !text.empty();
  }
  double asNumber() const noexcept { return isNumber ? number : toNumber(text); }
  std::u16string asText() const { return isNumber ? numberToText(number) : text; }
};

// The parent in the pattern's sense: an attribute's parent is its element, the document node
// has none.
Node* parentOf(const Node* n) noexcept {
  if (n->nodeType() == NodeType::Document)
    return nullptr;
  return n->rawParent();
}

Node* documentOf(Node* n) noexcept {
  if (n->nodeType() == NodeType::Document)
    return n;
  return n->rawOwner();
}

// Visits n and its descendants (children only, never attributes) in pre-order until f returns
// false. Returns false when stopped.
template <class F> bool preorder(Node* root, F&& f) {
  Node* n = root;
  while (true) {
    if (!f(n))
      return false;
    if (Node* c = n->rawFirstChild()) {
      n = c;
      continue;
    }
    while (n != root && !n->rawNextSibling())
      n = n->rawParent();
    if (n == root)
      return true;
    n = n->rawNextSibling();
  }
}

// A walk that starts at an attribute sees its one child, the text of its value.
Node* walkRoot(Node* r) {
  if (r->nodeType() == NodeType::Attribute)
    attributeText(r);
  return r;
}

[[gnu::always_inline]] inline bool matches(const Node* n, const Step& s) noexcept {
  return matchesKind(n, s.kind) &&
         (!isNamedKind(s.kind) || (n->rawName() && n->rawName()->qname == s.name));
}

struct Focus {
  Node* node;
  size_t pos;
  const std::vector<Node*>* coll; // null when the filter does not ask end()
};

class Evaluator {
public:
  // The budget starts at its base; the part that grows with the document is added when the
  // base runs out, so that the many small selections never look at the document's size.
  Evaluator(const CompiledPattern& pattern, Node* context)
      : pattern_(pattern), context_(context), where_(pattern.root.get()) {
    const PatternBudget b = patternBudget();
    budget_ = left_ = b.base;
    perNode_ = b.perNode;
  }

  void selectAll(const Expr& e, Node* ctx, std::vector<Node*>& out) {
    HitVec hv;
    evalSet(e, ctx, hv);
    out.reserve(out.size() + hv.size());
    for (const Hit& h : hv)
      out.push_back(h.node);
  }

  Node* selectFirst(const Expr& e, Node* ctx) {
    Node* found = nullptr;
    forEachNode(e, ctx, [&](const Hit& h) {
      found = h.node;
      return false;
    });
    return found;
  }

private:
  // ---------------------------------------------------------------- budget
  // Steps of work: nodes examined, values read. Loops over many nodes count them in a tally and
  // spend them a batch at a time.
  void spend(uint64_t steps = 1) {
    if (steps > left_) [[unlikely]]
      overBase(steps);
    left_ -= steps;
  }

  // The base is used up: the rest of the budget, once, or the end.
  [[gnu::noinline]] void overBase(uint64_t steps) {
    if (!grown_) {
      grown_ = true;
      Document* doc = context_->nodeType() == NodeType::Document ? static_cast<Document*>(context_)
                                                                 : context_->rawOwner();
      nodes_ = doc->nodeCount();
      uint64_t more = 0;
      if (__builtin_mul_overflow(perNode_, nodes_, &more))
        more = UINT64_MAX;
      budget_ = budget_ > UINT64_MAX - more ? UINT64_MAX : budget_ + more;
      left_ = left_ > UINT64_MAX - more ? UINT64_MAX : left_ + more;
    }
    if (steps > left_)
      outOfBudget();
  }

  [[noreturn, gnu::noinline, gnu::cold]] void outOfBudget() const {
    raiseDom(kErrDomPatternTooCostly,
             u"Pattern " + quoted(pattern_.source) + u" was stopped at column " +
                 decimal(where_ ? where_->column : 1) + u": it took more than " + decimal(budget_) +
                 u" evaluation steps, the budget of one selection on a document of " +
                 decimal(nodes_) +
                 u" nodes (a filter that compares each node with every other node does this)");
  }

  static constexpr uint64_t kTallyBatch = 1024;
  void tally(uint64_t& walked) {
    if (++walked == kTallyBatch) {
      spend(walked);
      walked = 0;
    }
  }

  // A filter's truth for one node; the filter is where the work goes meanwhile, for the error
  // above.
  bool filterTruth(const Filter& f, const Focus& focus) {
    const Expr* outer = where_;
    where_ = f.expr.get();
    const bool kept = truth(*f.expr, focus);
    where_ = outer;
    return kept;
  }

  // ---------------------------------------------------------------- shared values
  // The value of an expression with a memo slot (PatternAst.h) for one node it depends on.
  // Only the part the expression's place asks for is set: a truth value, the right-hand side
  // of a comparison, or a node set.
  struct MemoValue {
    bool set = false; // computed
    bool truth = false;
    bool present = false; // a right-hand side: whether its path selected a node
    Scalar scalar;
    HitVec nodes;
  };
  // The values of one expression: the one value of an expression that depends on no node, or
  // one per ancestor it depends on. Candidates come grouped by parent, so the last one asked
  // for is looked at first; the others stay for candidates that come back to an ancestor after
  // a walk below another (the records of a record set between the records nested in them).
  struct Memo {
    MemoValue single;
    Node* lastKey = nullptr;
    MemoValue* last = nullptr;
    std::unordered_map<const Node*, MemoValue> byKey; // node-based: values never move
  };

  // The value of e for the node n: `set` when it is known, otherwise for the caller to compute,
  // store and set.
  MemoValue& memoOf(const Expr& e, Node* n) {
    if (memos_.empty())
      memos_.resize(pattern_.memoSlots); // never resized again: references stay valid
    Memo& m = memos_[e.memo];
    spend();
    if (e.memoUp == 0)
      return m.single;
    Node* key = n;
    for (uint32_t i = 0; i < e.memoUp && key; ++i)
      key = parentOf(key);
    if (m.last && m.lastKey == key)
      return *m.last;
    m.lastKey = key;
    m.last = &m.byKey[key];
    return *m.last;
  }

  const HitVec& sharedNodes(const Expr& e, Node* ctx) {
    MemoValue& m = memoOf(e, ctx);
    if (!m.set) {
      evalSetOnce(e, ctx, m.nodes);
      m.set = true;
    }
    return m.nodes;
  }

  // ---------------------------------------------------------------- order index
  struct Span {
    uint64_t pre = 0;
    uint64_t last = 0; // pre of the last node of the subtree (attributes included)
  };

  // Open-addressing map from node to span: the index covers every node of a tree, so it is
  // built in one go at the tree's size and never rehashes while it is filled.
  class SpanMap {
  public:
    const Span* find(const Node* k) const noexcept {
      if (slots_.empty())
        return nullptr;
      for (size_t i = hash(k) & mask_;; i = (i + 1) & mask_) {
        if (slots_[i].key == k)
          return &slots_[i].span;
        if (!slots_[i].key)
          return nullptr;
      }
    }
    // The slot of k, created when absent. The map must have room (reserve).
    Span& slot(const Node* k) noexcept {
      for (size_t i = hash(k) & mask_;; i = (i + 1) & mask_) {
        if (slots_[i].key == k)
          return slots_[i].span;
        if (!slots_[i].key) {
          slots_[i].key = k;
          ++size_;
          return slots_[i].span;
        }
      }
    }
    void reserve(size_t more) {
      size_t need = (size_ + more) * 2 + 16;
      if (need <= slots_.size())
        return;
      size_t cap = 16;
      while (cap < need)
        cap <<= 1;
      std::vector<Entry> old;
      old.swap(slots_);
      slots_.assign(cap, Entry{});
      mask_ = cap - 1;
      size_ = 0;
      for (const Entry& e : old)
        if (e.key)
          slot(e.key) = e.span;
    }

  private:
    struct Entry {
      const Node* key = nullptr;
      Span span;
    };
    static size_t hash(const Node* p) noexcept {
      // Nodes are mostly allocated in document order, so neighbouring slots for neighbouring
      // addresses keep the fill and the lookups cache-friendly; nodes are larger than 16
      // bytes, so distinct nodes rarely share a slot.
      return static_cast<size_t>(reinterpret_cast<uintptr_t>(p) >> 4);
    }
    std::vector<Entry> slots_;
    size_t mask_ = 0;
    size_t size_ = 0;
  };

  Span span(Node* n) {
    if (const Span* s = order_.find(n))
      return *s;
    // The text of an attribute made after its tree was numbered takes the number kept for it.
    if (isAttributeText(n))
      if (const Span* a = order_.find(n->rawParent())) {
        const Span s{a->pre + 1, a->pre + 1};
        order_.reserve(1);
        order_.slot(n) = s;
        return s;
      }
    Node* top = n;
    while (Node* p = parentOf(top))
      top = p;
    indexTree(top);
    return *order_.find(n);
  }

  // Visits every node of the tree below top in document order: enter(node) on the way down
  // (an element's attributes and their text right after it), leave(node) once its subtree is
  // done; gap() where the text of an attribute would stand that has not been made yet.
  template <class Enter, class Leave, class Gap>
  static void walkTree(Node* top, Enter&& enter, Leave&& leave, Gap&& gap) {
    auto enterWithAttributes = [&](Node* n) {
      enter(n);
      if (n->nodeType() == NodeType::Attribute && !n->rawFirstChild())
        gap(); // a detached attribute at the top
      if (n->nodeType() != NodeType::Element)
        return;
      for (Node* a = n->rawFirstAttribute(); a; a = a->rawNextSibling()) {
        enter(a);
        if (Node* v = a->rawFirstChild()) {
          enter(v);
          leave(v);
        } else {
          gap();
        }
        leave(a);
      }
    };
    Node* n = top;
    while (true) {
      enterWithAttributes(n);
      if (Node* c = n->rawFirstChild()) {
        n = c;
        continue;
      }
      while (true) {
        leave(n);
        if (n == top)
          return;
        if (Node* s = n->rawNextSibling()) {
          n = s;
          break;
        }
        n = n->rawParent();
      }
    }
  }

  // Numbers the tree below top in document order. The document's own tree sorts before every
  // detached tree; detached trees sort in the order they were first met. An attribute whose
  // text is not made yet keeps the number after its own for it (see span).
  void indexTree(Node* top) {
    size_t count = 0;
    walkTree(
        top, [&](Node*) { ++count; }, [](Node*) {}, [] {});
    spend(count);
    order_.reserve(count);
    uint64_t counter = top->nodeType() == NodeType::Document ? 0 : (nextTree_++ << 40);
    walkTree(
        top, [&](Node* n) { order_.slot(n).pre = counter++; },
        [&](Node* n) { order_.slot(n).last = counter - 1; }, [&] { ++counter; });
  }

  // Sorts into document order and drops repeated nodes (keeping the first occurrence).
  void normalize(HitVec& v) {
    if (v.size() <= 1)
      return;
    std::vector<std::pair<uint64_t, size_t>> keys;
    keys.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i)
      keys.emplace_back(span(v[i].node).pre, i);
    // Merged sets are mostly one or two sorted runs (a union of two paths): merge those in
    // linear time, sort anything else.
    auto descent = std::is_sorted_until(keys.begin(), keys.end());
    if (descent != keys.end()) {
      if (std::is_sorted(descent, keys.end()))
        std::inplace_merge(keys.begin(), descent, keys.end());
      else
        std::sort(keys.begin(), keys.end());
    }
    HitVec out;
    out.reserve(v.size());
    for (size_t i = 0; i < keys.size(); ++i)
      if (i == 0 || keys[i].first != keys[i - 1].first)
        out.push_back(v[keys[i].second]);
    v.swap(out);
  }

  // ---------------------------------------------------------------- steps
  // byName: a name step may read the children of its name from the parent's index. Walks
  // that visit every child anyway ('//') scan instead. The children scanned are what a walk
  // pays for the nodes it then visits.
  void collect(Node* c, const Step& s, std::vector<Node*>& out, bool byName) {
    switch (s.kind) {
    case StepKind::Self:
      spend();
      out.push_back(c);
      return;
    case StepKind::Parent:
      spend();
      if (Node* p = parentOf(c))
        out.push_back(p);
      return;
    case StepKind::Group: {
      HitVec hv;
      evalSet(*s.group, c, hv);
      for (const Hit& h : hv)
        out.push_back(h.node);
      return;
    }
    default:
      if (ChildRun run; byName && s.kind == StepKind::Name && indexedChildren(c, s.name, run)) {
        spend(run.size + 1);
        out.insert(out.end(), run.first, run.first + run.size);
        return;
      }
      if (s.kind == StepKind::Attribute) {
        spend();
        // Names are unique among the attributes of an element.
        if (Node* a = findAttribute(c, s.name))
          out.push_back(a);
        return;
      }
      uint64_t examined = 0;
      for (Node* n = firstCandidateMaking(c, s.kind); n; n = n->rawNextSibling()) {
        ++examined;
        if (matches(n, s))
          out.push_back(n);
      }
      spend(examined);
    }
  }

  void applyFilters(std::vector<Node*>& coll, const std::vector<Filter>& filters) {
    std::vector<Node*> kept;
    for (const Filter& f : filters) {
      if (coll.empty())
        return;
      if (f.isSubscript) {
        if (f.index < coll.size()) {
          Node* n = coll[static_cast<size_t>(f.index)];
          coll.assign(1, n);
        } else {
          coll.clear();
        }
        continue;
      }
      kept.clear();
      const Expr* outer = where_;
      where_ = f.expr.get(); // for the budget's error (see filterTruth)
      for (size_t i = 0; i < coll.size(); ++i)
        if (truth(*f.expr, Focus{coll[i], i, &coll}))
          kept.push_back(coll[i]);
      where_ = outer;
      coll.swap(kept);
    }
  }

  void collectFiltered(Node* c, const Step& s, std::vector<Node*>& coll, bool byName = true) {
    coll.clear();
    collect(c, s, coll, byName);
    applyFilters(coll, s.filters);
  }

  // '//' followed by a child-like step or '.': visits the subtree of r in pre-order and
  // produces, in document order, the filtered collection of every node of it. *nested (when
  // given) becomes true if a produced node lies below another produced node.
  bool descWalk(Node* r, const Step& s, Sink sink, bool* nested = nullptr) {
    if (s.kind == StepKind::Self) {
      std::vector<Node*> one;
      size_t produced = 0;
      uint64_t walked = 0;
      const bool whole = preorder(walkRoot(r), [&](Node* d) {
        tally(walked);
        one.assign(1, d);
        applyFilters(one, s.filters);
        if (one.empty())
          return true;
        if (nested && ++produced > 1)
          *nested = true; // without the ancestor stack, assume the worst
        return sink(Hit{d, 0});
      });
      spend(walked);
      return whole;
    }
    struct Frame {
      Node* cursor = nullptr; // next child to visit
      std::vector<Node*> coll;
      size_t next = 0;       // next entry of coll still to be met
      bool produced = false; // the frame's own node was produced
    };
    std::vector<Frame> frames;
    size_t top = 0;
    size_t producedOpen = 0; // produced nodes among the open frames
    const bool attrs = isAttrKind(s.kind);
    auto enter = [&](Node* d, bool produced) -> bool {
      if (top == frames.size())
        frames.emplace_back();
      Frame& f = frames[top];
      collectFiltered(d, s, f.coll, false);
      f.next = 0;
      f.cursor = d->rawFirstChild();
      f.produced = produced;
      producedOpen += produced ? 1 : 0;
      ++top;
      if (attrs) {
        // Attributes follow their element directly, before its children.
        for (size_t i = 0; i < f.coll.size(); ++i)
          if (!sink(Hit{f.coll[i], i}))
            return false;
        f.coll.clear();
      }
      return true;
    };
    if (!enter(r, false))
      return false;
    uint64_t walked = 0; // the children an attribute step's scan did not pay for
    while (top > 0) {
      Frame& f = frames[top - 1];
      Node* n = f.cursor;
      if (!n) {
        producedOpen -= f.produced ? 1 : 0;
        --top;
        continue;
      }
      f.cursor = n->rawNextSibling(); // else paid for by the scan of enter
      if (attrs)
        tally(walked);
      bool produced = false;
      if (f.next < f.coll.size() && f.coll[f.next] == n) {
        size_t pos = f.next++;
        if (nested && producedOpen > 0)
          *nested = true;
        if (!sink(Hit{n, pos}))
          return false;
        produced = true;
      }
      if (n->nodeType() == NodeType::Element || n->rawFirstChild())
        if (!enter(n, produced))
          return false;
    }
    spend(walked);
    return true;
  }

  // ---------------------------------------------------------------- streaming paths
  struct Level {
    const Step* step = nullptr;
    Node* ctx = nullptr;
    bool eager = false;
    bool done = false;
    Node* cursor = nullptr;
    // A name step on an indexed parent walks the children of that name instead.
    bool byName = false;
    Node* const* runAt = nullptr;
    Node* const* runEnd = nullptr;
    Node* attribute = nullptr; // the run of an attribute step
    std::vector<size_t> seen;  // per filter: how many nodes it has been shown
    size_t out = 0;
    std::vector<Node*> coll;
    size_t idx = 0;
  };

  [[gnu::always_inline]] void initLevel(Level& l, const Step& s, Node* ctx) {
    l.step = &s;
    l.ctx = ctx;
    l.done = false;
    l.out = 0;
    l.idx = 0;
    bool needsEnd = false;
    for (const Filter& f : s.filters)
      needsEnd = needsEnd || f.usesEnd;
    l.eager = !isChildLike(s.kind) || needsEnd;
    if (s.descendant)
      return;
    if (l.eager) {
      collectFiltered(ctx, s, l.coll);
    } else {
      l.seen.assign(s.filters.size(), 0);
      ChildRun run;
      if (s.kind == StepKind::Attribute) {
        l.attribute = findAttribute(ctx, s.name);
        run = ChildRun{&l.attribute, l.attribute ? size_t{1} : 0};
        l.byName = true;
      } else {
        l.byName = s.kind == StepKind::Name && indexedChildren(ctx, s.name, run);
      }
      if (l.byName) {
        l.cursor = nullptr;
        l.runAt = run.first;
        l.runEnd = run.first + run.size;
        // A leading subscript rejects every node before its own: skip them.
        if (!s.filters.empty() && s.filters[0].isSubscript) {
          const uint64_t skip = std::min<uint64_t>(s.filters[0].index, run.size);
          l.runAt += skip;
          l.seen[0] = static_cast<size_t>(skip);
        }
      } else {
        l.cursor = firstCandidateMaking(ctx, s.kind);
      }
    }
  }

  bool nextHit(Level& l, Hit& h) {
    if (l.eager) {
      if (l.idx >= l.coll.size())
        return false;
      h = Hit{l.coll[l.idx], l.idx};
      ++l.idx;
      return true;
    }
    const Step& s = *l.step;
    uint64_t examined = 0;
    while (!l.done) {
      ++examined;
      Node* n;
      if (l.byName) {
        if (l.runAt == l.runEnd)
          break;
        n = *l.runAt++;
      } else {
        if (!l.cursor)
          break;
        n = l.cursor;
        l.cursor = n->rawNextSibling();
      }
      if (!matches(n, s))
        continue;
      if (s.kind == StepKind::Attribute)
        l.done = true;
      bool keep = true;
      for (size_t j = 0; j < s.filters.size(); ++j) {
        const Filter& f = s.filters[j];
        size_t p = l.seen[j]++;
        if (f.isSubscript) {
          if (p != f.index) {
            keep = false;
            break;
          }
          l.done = true; // nothing after this one can pass the subscript
        } else if (!filterTruth(f, Focus{n, p, nullptr})) {
          keep = false;
          break;
        }
      }
      if (keep) {
        spend(examined);
        h = Hit{n, l.out++};
        return true;
      }
    }
    spend(examined);
    return false;
  }

  // Level storage is reused across the nested evaluations of one selection call.
  std::vector<Level>& acquireLevels() {
    if (levelDepth_ == levelPool_.size())
      levelPool_.push_back(std::make_unique<std::vector<Level>>());
    return *levelPool_[levelDepth_++];
  }
  struct LevelLease {
    Evaluator& ev;
    std::vector<Level>& levels;
    explicit LevelLease(Evaluator& e) : ev(e), levels(e.acquireLevels()) {}
    ~LevelLease() { --ev.levelDepth_; }
    LevelLease(const LevelLease&) = delete;
    LevelLease& operator=(const LevelLease&) = delete;
  };

  bool streamPath(const Path& p, Node* start, Sink sink) {
    const size_t n = p.steps.size();
    if (n == 0)
      return sink(Hit{start, 0});
    LevelLease lease(*this);
    std::vector<Level>& levels = lease.levels;
    if (levels.size() < n)
      levels.resize(n);
    size_t depth = 0;
    initLevel(levels[0], p.steps[0], start);
    while (true) {
      Level& l = levels[depth];
      if (l.step->descendant) {
        if (!descWalk(l.ctx, *l.step, sink))
          return false;
        if (depth == 0)
          return true;
        --depth;
        continue;
      }
      Hit h{};
      if (!nextHit(l, h)) {
        if (depth == 0)
          return true;
        --depth;
        continue;
      }
      if (depth + 1 == n) {
        if (!sink(h))
          return false;
      } else {
        ++depth;
        initLevel(levels[depth], p.steps[depth], h.node);
      }
    }
  }

  // ---------------------------------------------------------------- eager paths
  void evalPathEager(const Path& p, Node* start, HitVec& out) {
    HitVec cur{Hit{start, 0}};
    HitVec next;
    bool antichain = true; // no node of cur lies below another one
    std::vector<Node*> coll;
    for (const Step& s : p.steps) {
      next.clear();
      if (!s.descendant) {
        for (const Hit& h : cur) {
          collectFiltered(h.node, s, coll);
          for (size_t i = 0; i < coll.size(); ++i)
            next.push_back(Hit{coll[i], i});
        }
        bool ordered =
            cur.size() <= 1 || s.kind == StepKind::Self || (antichain && isChildLike(s.kind));
        if (!ordered)
          normalize(next);
        antichain = next.size() <= 1 || isLeafKind(s.kind) ||
                    (antichain && (isChildLike(s.kind) || s.kind == StepKind::Self));
      } else {
        bool reorder = false;
        std::vector<Node*> roots = coverRoots(cur, antichain, reorder);
        auto add = [&](const Hit& h) {
          next.push_back(h);
          return true;
        };
        bool nested = false;
        if (isChildLike(s.kind) || s.kind == StepKind::Self) {
          for (Node* r : roots)
            descWalk(r, s, add, &nested);
        } else {
          nested = true;
          reorder = true;
          for (Node* r : roots)
            preorder(walkRoot(r), [&](Node* d) { // each node pays in collect
              collectFiltered(d, s, coll, false);
              for (size_t i = 0; i < coll.size(); ++i)
                next.push_back(Hit{coll[i], i});
              return true;
            });
        }
        if (reorder)
          normalize(next);
        antichain = next.size() <= 1 || isLeafKind(s.kind) || !nested;
      }
      cur.swap(next);
      if (cur.empty())
        break;
    }
    out.swap(cur);
  }

  // The nodes of a document-ordered set whose descendant-or-self sets are not already covered
  // by an earlier node of the set; their subtrees are disjoint. Attributes are never covered
  // by their element (they are not its descendants), which may leave the result out of order;
  // the text of an attribute is covered by its attribute alone.
  std::vector<Node*> coverRoots(const HitVec& cur, bool antichain, bool& reorder) {
    std::vector<Node*> roots;
    roots.reserve(cur.size());
    if (antichain || cur.size() <= 1) {
      for (const Hit& h : cur)
        roots.push_back(h.node);
      return roots;
    }
    Span last{};
    bool have = false;
    const Node* attributeRoot = nullptr;
    for (const Hit& h : cur) {
      Span sp = span(h.node);
      bool inside = have && sp.pre >= last.pre && sp.pre <= last.last;
      bool covered = inside;
      if (h.node->nodeType() == NodeType::Attribute) {
        covered = false;
        attributeRoot = h.node;
      } else if (isAttributeText(h.node)) {
        covered = h.node->rawParent() == attributeRoot;
      }
      if (covered)
        continue;
      if (inside)
        reorder = true;
      else {
        last = sp;
        have = true;
      }
      roots.push_back(h.node);
    }
    return roots;
  }

  // ---------------------------------------------------------------- node-set expressions
  // Path and PathMethod expressions both walk their path here; '!' is applied by the caller.
  bool forEachNode(const Expr& e, Node* ctx, Sink sink) {
    if (e.kind == ExprKind::Path || e.kind == ExprKind::PathMethod) {
      Node* start = e.path.absolute ? documentOf(ctx) : ctx;
      if (!start)
        return true;
      if (e.path.streamable)
        return streamPath(e.path, start, sink);
      HitVec hv;
      evalPathEager(e.path, start, hv);
      for (const Hit& h : hv)
        if (!sink(h))
          return false;
      return true;
    }
    HitVec hv;
    evalSet(e, ctx, hv);
    for (const Hit& h : hv)
      if (!sink(h))
        return false;
    return true;
  }

  void evalSet(const Expr& e, Node* ctx, HitVec& out) {
    if (e.memo != kNoMemo) {
      out = sharedNodes(e, ctx);
      return;
    }
    evalSetOnce(e, ctx, out);
  }

  // evalSet without looking at the memo.
  void evalSetOnce(const Expr& e, Node* ctx, HitVec& out) {
    out.clear();
    if (e.kind == ExprKind::Path || e.kind == ExprKind::PathMethod) {
      Node* start = e.path.absolute ? documentOf(ctx) : ctx;
      if (!start)
        return;
      if (e.path.streamable) {
        streamPath(e.path, start, [&](const Hit& h) {
          out.push_back(h);
          return true;
        });
      } else {
        evalPathEager(e.path, start, out);
      }
      return;
    }
    // SetOp: left to right; consecutive unions are merged with one sort.
    evalSet(*e.operands[0], ctx, out);
    bool pending = false;
    HitVec other;
    for (size_t i = 1; i < e.operands.size(); ++i) {
      evalSet(*e.operands[i], ctx, other);
      if (!e.intersect[i]) {
        out.insert(out.end(), other.begin(), other.end());
        pending = true;
        continue;
      }
      if (pending) {
        normalize(out);
        pending = false;
      }
      std::unordered_set<const Node*> in;
      in.reserve(other.size());
      for (const Hit& h : other)
        in.insert(h.node);
      HitVec kept;
      for (const Hit& h : out)
        if (in.count(h.node))
          kept.push_back(h);
      out.swap(kept);
    }
    if (pending)
      normalize(out);
  }

  Node* firstNode(const Expr& e, Node* ctx, size_t* pos = nullptr) {
    Node* found = nullptr;
    forEachNode(e, ctx, [&](const Hit& h) {
      found = h.node;
      if (pos)
        *pos = h.pos;
      return false;
    });
    return found;
  }

  // ---------------------------------------------------------------- values
  // A value costs a step per node it is read from and one per kValueUnitsPerStep characters,
  // so that a long text read again and again counts for its length.
  static constexpr size_t kValueUnitsPerStep = 64;

  void appendValue(Node* n, std::u16string& out) {
    const size_t before = out.size();
    uint64_t walked = 1;
    switch (n->nodeType()) {
    case NodeType::Element:
    case NodeType::Document:
    case NodeType::DocumentFragment:
    case NodeType::EntityReference: {
      // Most values are a field's: one text child and nothing else.
      const Node* c = n->rawFirstChild();
      if (c && !c->rawNextSibling() && !c->rawFirstChild()) {
        if (c->nodeType() == NodeType::Text || c->nodeType() == NodeType::CDataSection)
          out += c->rawValue();
        ++walked;
        break;
      }
      preorder(n, [&](Node* d) {
        ++walked;
        if (d->nodeType() == NodeType::Text || d->nodeType() == NodeType::CDataSection)
          out += d->rawValue();
        return true;
      });
      break;
    }
    default:
      out += n->rawValue();
    }
    spend(walked + (out.size() - before) / kValueUnitsPerStep);
  }

  std::u16string valueOf(Node* n) {
    std::u16string s;
    appendValue(n, s);
    return s;
  }

  Scalar methodValue(Method m, Node* n, size_t pos) {
    Scalar s;
    switch (m) {
    case Method::Index:
      s.isNumber = true;
      s.number = static_cast<double>(pos);
      break;
    case Method::NodeType:
      s.isNumber = true;
      s.number = static_cast<double>(static_cast<int>(n->nodeType()));
      break;
    case Method::NodeName:
      s.text = n->nodeName();
      break;
    case Method::Number:
      s.isNumber = true;
      s.number = toNumber(valueOf(n));
      break;
    default: // Value
      s.text = valueOf(n);
      break;
    }
    return s;
  }

  Scalar scalarOf(const Expr& e, const Focus& f) {
    switch (e.kind) {
    case ExprKind::Literal: {
      Scalar s;
      s.text = e.text;
      return s;
    }
    case ExprKind::NumberLit: {
      Scalar s;
      s.isNumber = true;
      s.number = e.number;
      return s;
    }
    case ExprKind::Method:
      if (e.method == Method::NumberOf) {
        Scalar s;
        s.isNumber = true;
        s.number = numberOf(*e.operands[0], f);
        return s;
      }
      if (e.method == Method::End) {
        Scalar s;
        s.isNumber = true;
        s.number = truth(e, f) ? 1 : 0;
        return s;
      }
      return methodValue(e.method, f.node, f.pos);
    case ExprKind::PathMethod: {
      size_t pos = 0;
      Node* n = firstNode(e, f.node, &pos);
      if (!n) {
        Scalar s;
        s.isNumber = e.type == ValueType::Number;
        s.number = std::numeric_limits<double>::quiet_NaN();
        return s;
      }
      return methodValue(e.method, n, pos);
    }
    default: {
      Scalar s;
      if (e.type == ValueType::NodeSet) {
        Node* n = firstNode(e, f.node);
        if (n)
          s.text = valueOf(n);
      } else {
        s.isNumber = true;
        s.number = truth(e, f) ? 1 : 0;
      }
      return s;
    }
    }
  }

  double numberOf(const Expr& arg, const Focus& f) {
    if (arg.type == ValueType::NodeSet && arg.kind != ExprKind::PathMethod) {
      Node* n = firstNode(arg, f.node);
      return n ? toNumber(valueOf(n)) : std::numeric_limits<double>::quiet_NaN();
    }
    return scalarOf(arg, f).asNumber();
  }

  // The right side of a comparison: one value. A path gives the value of its first node; false
  // when it selects none (the comparison is then false).
  [[gnu::always_inline]] bool rightValue(const Expr& right, const Focus& f, Scalar& r) {
    if (right.kind == ExprKind::Path || right.kind == ExprKind::SetOp) {
      Node* n = firstNode(right, f.node);
      if (!n)
        return false;
      r.text = valueOf(n);
    } else if (right.kind == ExprKind::PathMethod) {
      size_t pos = 0;
      Node* n = firstNode(right, f.node, &pos);
      if (!n)
        return false;
      r = methodValue(right.method, n, pos);
    } else {
      r = scalarOf(right, f);
    }
    return true;
  }

  // rightValue (or the scalar of a left side that is no node set) of an expression with a memo.
  bool sharedValue(const Expr& e, const Focus& f, Scalar& r) {
    MemoValue& m = memoOf(e, f.node);
    if (!m.set) {
      m.present = rightValue(e, f, m.scalar);
      m.set = true;
    }
    r = m.scalar;
    return m.present;
  }

  bool compare(const Expr& e, const Focus& f) {
    const Expr& left = *e.operands[0];
    const Expr& right = *e.operands[1];
    const bool numeric = right.type == ValueType::Number;
    Scalar r;
    if (right.memo != kNoMemo) [[unlikely]] {
      if (!sharedValue(right, f, r))
        return false;
    } else if (!rightValue(right, f, r)) {
      return false;
    }
    double rn = 0;
    std::u16string rs;
    if (numeric) {
      rn = r.asNumber();
    } else {
      rs = r.asText();
      if (e.ignoreCase)
        foldInPlace(rs);
    }
    auto test = [&](const Scalar& l) {
      if (numeric)
        return holdsNumeric(e.cmp, l.asNumber(), rn);
      std::u16string ls = l.asText();
      if (e.ignoreCase)
        foldInPlace(ls);
      return holds(e.cmp, compareCodePoints(ls, rs));
    };
    const bool all = e.quant == Quant::All;
    bool any = false, every = true, seen = false;
    auto visit = [&](const Scalar& l) {
      spend();
      seen = true;
      if (test(l))
        any = true;
      else
        every = false;
      return all ? every : !any; // continue while the answer is still open
    };
    const bool nodes = left.kind == ExprKind::Path || left.kind == ExprKind::SetOp;
    Scalar l;
    auto nodeValue = [&](const Hit& h) {
      l.text.clear();
      appendValue(h.node, l.text);
      return visit(l);
    };
    auto methodOfNode = [&](const Hit& h) {
      return visit(methodValue(left.method, h.node, h.pos));
    };
    if (left.memo != kNoMemo) [[unlikely]] {
      if (nodes || left.kind == ExprKind::PathMethod) {
        // The left side's nodes are shared; their values are read for each comparison, since
        // keeping the values of every element of a set could take the square of its size.
        for (const Hit& h : sharedNodes(left, f.node))
          if (!(nodes ? nodeValue(h) : methodOfNode(h)))
            break;
      } else if (sharedValue(left, f, l)) {
        visit(l);
      }
    } else if (nodes) {
      forEachNode(left, f.node, nodeValue);
    } else if (left.kind == ExprKind::PathMethod) {
      forEachNode(left, f.node, methodOfNode);
    } else {
      visit(scalarOf(left, f));
    }
    if (!seen)
      return false;
    return all ? every : any;
  }

  [[gnu::noinline]] bool sharedTruth(const Expr& e, const Focus& f) {
    MemoValue& m = memoOf(e, f.node);
    if (!m.set) {
      m.truth = truth(e, f, false);
      m.set = true;
    }
    return m.truth;
  }

  // `shared`: an expression with a memo slot answers from it.
  bool truth(const Expr& e, const Focus& f, bool shared = true) {
    if (shared && e.memo != kNoMemo) [[unlikely]]
      return sharedTruth(e, f);
    switch (e.kind) {
    case ExprKind::Path:
    case ExprKind::SetOp:
      return firstNode(e, f.node) != nullptr;
    case ExprKind::Or:
      for (const auto& o : e.operands)
        if (truth(*o, f))
          return true;
      return false;
    case ExprKind::And:
      for (const auto& o : e.operands)
        if (!truth(*o, f))
          return false;
      return true;
    case ExprKind::Not:
      return !truth(*e.operands[0], f);
    case ExprKind::Compare:
      return compare(e, f);
    case ExprKind::Method:
      if (e.method == Method::End)
        return f.coll && f.pos + 1 == f.coll->size();
      return scalarOf(e, f).truthy();
    case ExprKind::PathMethod: {
      bool found = false;
      forEachNode(e, f.node, [&](const Hit& h) {
        found = methodValue(e.method, h.node, h.pos).truthy();
        return !found;
      });
      return found;
    }
    default:
      return scalarOf(e, f).truthy();
    }
  }

  const CompiledPattern& pattern_;
  Node* context_;
  uint64_t budget_ = 0;  // evaluation steps this selection may take, so far
  uint64_t left_ = 0;    // of them
  uint64_t perNode_ = 0; // steps the budget grows by for each node of the document
  uint64_t nodes_ = 0;   // of the document, once the budget has grown
  bool grown_ = false;
  const Expr* where_ = nullptr;
  std::vector<Memo> memos_; // by Expr::memo, made when the first one is needed
  SpanMap order_;
  uint64_t nextTree_ = 1;
  std::vector<std::unique_ptr<std::vector<Level>>> levelPool_;
  size_t levelDepth_ = 0;
};

// A path of plain child-like steps: no '//', no filters, no '.', '..' or group. Its first match
// in document order is found by the direct walk of PlainPath.h, exactly as the streaming
// evaluation finds it, but without the evaluator's per-call level storage, so the common lookup
// of a field ("Line/Id/text()", "/KvornMSG/Header/Date") costs no allocation.
bool toPlainPath(const Expr& e, PlainPath& out) noexcept {
  if (e.kind != ExprKind::Path || !e.path.streamable || e.path.steps.empty() ||
      e.path.steps.size() > kMaxPlainSteps)
    return false;
  out.absolute = e.path.absolute;
  out.count = 0;
  out.reachesAttributeText = false;
  for (const Step& s : e.path.steps) {
    if (s.descendant || !s.filters.empty() || !isChildLike(s.kind))
      return false;
    const bool afterAttribute = out.count > 0 && isAttrKind(out.steps[out.count - 1].kind);
    if (afterAttribute || (out.count == 0 && selectsAttributeText(s.kind)))
      out.reachesAttributeText = true;
    out.push(s.kind, s.name);
  }
  return true;
}

} // namespace

void selectAll(const CompiledPattern& pattern, Node* context, std::vector<Node*>& out) {
  if (!pattern.root || !context)
    return;
  Evaluator ev(pattern, context);
  ev.selectAll(*pattern.root, context, out);
}

Node* selectFirst(const CompiledPattern& pattern, Node* context) {
  if (!pattern.root || !context)
    return nullptr;
  if (PlainPath plain; toPlainPath(*pattern.root, plain))
    return firstOfPlainPath(plain, context);
  Evaluator ev(pattern, context);
  return ev.selectFirst(*pattern.root, context);
}

} // namespace xmldom::pattern
