// Recursive-descent compiler of the pattern language. Recursion follows the nesting of the
// pattern text only (brackets, parentheses, negations), never the document, and is bounded by
// kMaxPatternNesting. Precedence, loosest first: or, and, $not$, union/intersect, comparison,
// '!' and paths, filters, parentheses. The static rules (what may be compared, what a set
// operator and the whole pattern must yield) are checked here, so evaluation never meets an
// ill-typed tree.
#include "xmldom/pattern/PatternCompiler.h"

#include "automation/Text.h"
#include "xmldom/pattern/PatternLexer.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace xmldom::pattern {
namespace {

using ExprPtr = std::unique_ptr<Expr>;

struct MethodInfo {
  std::u16string_view name;
  Method method;
  ValueType type;
};

constexpr MethodInfo kInfoMethods[] = {
    {u"end", Method::End, ValueType::Boolean},
    {u"index", Method::Index, ValueType::Number},
    {u"nodeName", Method::NodeName, ValueType::String},
    {u"nodeType", Method::NodeType, ValueType::Number},
    {u"value", Method::Value, ValueType::String},
    {u"number", Method::Number, ValueType::Number},
};

struct NodeTestInfo {
  std::u16string_view name;
  StepKind kind;
};

constexpr NodeTestInfo kNodeTests[] = {
    {u"text", StepKind::Text},
    {u"textnode", StepKind::TextNode},
    {u"cdata", StepKind::CData},
    {u"comment", StepKind::Comment},
    {u"pi", StepKind::Pi},
    {u"node", StepKind::AnyNode},
    {u"element", StepKind::AnyElement},
    {u"attribute", StepKind::AnyAttribute},
};

// Methods of related languages that callers may try; named in the error so the failure is
// recognisable as "not supported" rather than a typo.
constexpr std::u16string_view kUnsupportedMethods[] = {
    u"date",
    u"ancestor",
    u"id",
    u"context",
    u"baseName",
    u"namespace",
    u"prefix",
    u"count",
    u"string",
    u"position",
    u"last",
    u"contains",
    u"sum",
    u"boolean",
    u"concat",
    u"starts-with",
    u"substring",
    u"string-length",
    u"normalize-space",
    u"true",
    u"false",
    u"lang",
    u"name",
    u"local-name",
    u"namespace-uri",
    u"translate",
    u"floor",
    u"ceiling",
    u"round",
    u"processing-instruction",
};

const MethodInfo* findInfoMethod(std::u16string_view n) noexcept {
  for (const MethodInfo& m : kInfoMethods)
    if (m.name == n)
      return &m;
  return nullptr;
}

const NodeTestInfo* findNodeTest(std::u16string_view n) noexcept {
  for (const NodeTestInfo& t : kNodeTests)
    if (t.name == n)
      return &t;
  return nullptr;
}

bool isUnsupportedMethod(std::u16string_view n) noexcept {
  for (std::u16string_view u : kUnsupportedMethods)
    if (u == n)
      return true;
  return false;
}

std::u16string num(uint32_t v) {
  return automation::AsciiToUtf16(std::to_string(v));
}

bool childLike(StepKind k) noexcept {
  return k != StepKind::Self && k != StepKind::Parent && k != StepKind::Group;
}

// Whether the evaluator may produce the path's nodes lazily, depth first: every context set
// stays free of nested nodes and in document order, so the first node found is the first in
// document order. '..' and groups may merge or reorder, so they are allowed only while every
// earlier step yields at most one node; '//' only as the last step.
void markStreamable(Path& p) {
  bool single = true;
  p.streamable = true;
  for (size_t i = 0; i < p.steps.size(); ++i) {
    const Step& s = p.steps[i];
    if (s.descendant &&
        (i + 1 != p.steps.size() || !(childLike(s.kind) || s.kind == StepKind::Self))) {
      p.streamable = false;
      return;
    }
    if (s.kind == StepKind::Group || (s.kind == StepKind::Parent && !single)) {
      p.streamable = false;
      return;
    }
    if (childLike(s.kind) || s.descendant)
      single = false;
  }
}

// ---- what the evaluator may share between the evaluations of a sub-expression ----
//
// A filter is evaluated once for every candidate, and everything inside it with it. Much of a
// filter often does not depend on the candidate: an absolute path, or a path from the
// candidate's parent that all candidates under one parent share ("Line[../Line/B = 'x']").
// Such an expression gets a memo slot, so that one selection evaluates it once (or once per
// distinct ancestor) instead of once per candidate.
//
// What a value depends on: nothing (kFree), the node k parents up (k >= 1), the node itself
// (0), or also the node's position in its collection (kPositional). An expression depends on
// the least of what its parts depend on; a path on where it starts: nothing when absolute, the
// node reached by its leading '..' steps (filterless '.' steps between them change nothing),
// or, for a path that starts with a group, what the group depends on. Paths inside filters of
// later steps start from the nodes of those steps, not from the context. The recursion follows
// the pattern's own nesting, which the parser bounds.

constexpr int kFree = INT_MAX;
constexpr int kPositional = -1;

int pathDependsOn(const Path& p) {
  if (p.absolute)
    return kFree;
  int up = 0;
  for (const Step& s : p.steps) {
    if (s.descendant)
      break;
    if (s.kind == StepKind::Parent) {
      ++up; // any filters see the one parent only: they depend on nothing else
      continue;
    }
    if (s.kind == StepKind::Self && s.filters.empty())
      continue;
    if (s.kind == StepKind::Group && up == 0)
      return s.group->depends; // evaluated on the context itself
    break;
  }
  return up;
}

// Sets what e depends on (Expr::depends) from what its parts depend on: the parser calls it for
// every expression it completes, its parts being complete before it.
void settle(Expr& e) {
  int d = 0;
  switch (e.kind) {
  case ExprKind::Path:
  case ExprKind::PathMethod:
    d = pathDependsOn(e.path);
    break;
  case ExprKind::Literal:
  case ExprKind::NumberLit:
    d = kFree;
    break;
  case ExprKind::Method:
    if (e.method == Method::End || e.method == Method::Index)
      d = kPositional;
    else
      d = e.method == Method::NumberOf ? e.operands[0]->depends : 0;
    break;
  default:
    d = kFree;
    for (const auto& o : e.operands)
      d = std::min(d, o->depends);
  }
  e.depends = d;
}

class Parser {
public:
  explicit Parser(std::u16string_view src) : src_(src), toks_(tokenizePattern(src)) {}

  ExprPtr parseTop() {
    if (peek().kind == Tok::End)
      return nullptr;
    ExprPtr e = parseOr();
    if (peek().kind != Tok::End)
      unexpected(peek());
    if (e->kind == ExprKind::PathMethod)
      fail(e->column, u"'!' yields values, not nodes; the pattern must select nodes");
    if (e->type != ValueType::NodeSet) {
      switch (e->kind) {
      case ExprKind::Compare:
        fail(e->column, u"a comparison yields a truth value, not nodes; put it in a filter");
      case ExprKind::Method:
        fail(e->column, u"information methods can only be used inside a filter");
      default:
        fail(e->column, u"a Boolean expression yields a truth value, not nodes; put it in a "
                        u"filter");
      }
    }
    return e;
  }

private:
  // ---- tokens ----
  const Token& peek(size_t k = 0) const noexcept {
    size_t i = pos_ + k;
    return toks_[i < toks_.size() ? i : toks_.size() - 1];
  }
  const Token& take() noexcept {
    const Token& t = toks_[pos_];
    if (pos_ + 1 < toks_.size())
      ++pos_;
    return t;
  }

  [[noreturn]] void fail(uint32_t column, std::u16string_view what) const {
    raisePatternError(src_, column, what);
  }
  [[noreturn]] void fail(const Token& t, std::u16string_view what) const { fail(t.column(), what); }

  std::u16string shown(const Token& t) const {
    std::u16string s(src_.substr(t.start, t.end - t.start));
    if (s.size() > 40)
      s = s.substr(0, 40) + u"...";
    return u"'" + s + u"'";
  }

  [[noreturn]] void unexpected(const Token& t) const {
    switch (t.kind) {
    case Tok::End:
      fail(t, u"the pattern ends where a step or a value is expected");
    case Tok::RBracket:
      fail(t, u"']' has no matching '['");
    case Tok::RParen:
      fail(t, u"')' has no matching '('");
    case Tok::LBracket:
      fail(t, u"a filter must follow a step");
    case Tok::Slash:
    case Tok::DSlash:
      fail(t, shown(t) + u" must follow a step");
    case Tok::Bang:
      fail(t, u"'!' must follow a path");
    case Tok::Name:
    case Tok::Literal:
    case Tok::Number:
    case Tok::Star:
    case Tok::At:
    case Tok::Dot:
    case Tok::DDot:
    case Tok::LParen:
      fail(t, u"'/' or an operator is expected before " + shown(t));
    default:
      fail(t, u"unexpected " + shown(t));
    }
  }

  bool delimiter(size_t at) const noexcept {
    if (at >= src_.size())
      return false;
    char16_t c = src_[at];
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\'' || c == u'"' ||
           c == u'(' || c == u')';
  }

  // The token at the current position read in operator position: a bare keyword ('and', 'eq',
  // 'union' ...) counts as its operator when white space, a quote or a parenthesis stands on
  // both sides of it; everywhere else such a word is an element name.
  Token op() const {
    Token t = peek();
    if (t.kind != Tok::Name || t.start == 0 || !delimiter(t.start - 1) || !delimiter(t.end))
      return t;
    static constexpr struct {
      std::u16string_view w;
      Tok k;
      CmpOp c;
      bool i;
    } kBare[] = {
        {u"and", Tok::AndAnd, CmpOp::Eq, false},
        {u"or", Tok::OrOr, CmpOp::Eq, false},
        {u"union", Tok::KwUnion, CmpOp::Eq, false},
        {u"intersect", Tok::KwIntersect, CmpOp::Eq, false},
        {u"eq", Tok::Cmp, CmpOp::Eq, false},
        {u"ne", Tok::Cmp, CmpOp::Ne, false},
        {u"lt", Tok::Cmp, CmpOp::Lt, false},
        {u"le", Tok::Cmp, CmpOp::Le, false},
        {u"gt", Tok::Cmp, CmpOp::Gt, false},
        {u"ge", Tok::Cmp, CmpOp::Ge, false},
        {u"ieq", Tok::Cmp, CmpOp::Eq, true},
        {u"ine", Tok::Cmp, CmpOp::Ne, true},
        {u"ilt", Tok::Cmp, CmpOp::Lt, true},
        {u"ile", Tok::Cmp, CmpOp::Le, true},
        {u"igt", Tok::Cmp, CmpOp::Gt, true},
        {u"ige", Tok::Cmp, CmpOp::Ge, true},
    };
    for (const auto& b : kBare) {
      if (b.w == t.text) {
        t.kind = b.k;
        t.cmp = b.c;
        t.ignoreCase = b.i;
        break;
      }
    }
    return t;
  }

  void enter(const Token& t) {
    if (++depth_ > kMaxPatternNesting)
      fail(t, u"the pattern nests deeper than " + num(kMaxPatternNesting) + u" levels");
  }
  void leave() noexcept { --depth_; }

  void expectClose(Tok kind, const Token& open) {
    if (peek().kind == kind) {
      take();
      return;
    }
    std::u16string what = kind == Tok::RParen ? u"')'" : u"']'";
    std::u16string opener = kind == Tok::RParen ? u"'('" : u"'['";
    if (peek().kind == Tok::End)
      fail(peek(), u"the " + opener + u" at column " + num(open.column()) + u" is not closed");
    if (peek().kind == Tok::Name || peek().kind == Tok::Literal || peek().kind == Tok::Number ||
        peek().kind == Tok::At || peek().kind == Tok::Star || peek().kind == Tok::Dot ||
        peek().kind == Tok::DDot || peek().kind == Tok::LParen)
      fail(peek(), u"'/' or an operator is expected before " + shown(peek()));
    fail(peek(), what + u" is expected to close the " + opener + u" at column " +
                     num(open.column()) + u", not " + shown(peek()));
  }

  static ExprPtr make(ExprKind k, ValueType type, uint32_t column) {
    auto e = std::make_unique<Expr>();
    e->kind = k;
    e->type = type;
    e->column = column;
    return e;
  }

  // ---- expressions ----
  ExprPtr parseOr() {
    ExprPtr first = parseAnd();
    if (op().kind != Tok::OrOr)
      return first;
    ExprPtr e = make(ExprKind::Or, ValueType::Boolean, peek().column());
    e->operands.push_back(std::move(first));
    while (op().kind == Tok::OrOr) {
      take();
      e->operands.push_back(parseAnd());
    }
    settle(*e);
    return e;
  }

  ExprPtr parseAnd() {
    ExprPtr first = parseNot();
    if (op().kind != Tok::AndAnd)
      return first;
    ExprPtr e = make(ExprKind::And, ValueType::Boolean, peek().column());
    e->operands.push_back(std::move(first));
    while (op().kind == Tok::AndAnd) {
      take();
      e->operands.push_back(parseNot());
    }
    settle(*e);
    return e;
  }

  ExprPtr parseNot() {
    if (peek().kind != Tok::KwNot)
      return parseSet();
    const Token& t = take();
    enter(t);
    ExprPtr inner = parseNot();
    leave();
    ExprPtr e = make(ExprKind::Not, ValueType::Boolean, t.column());
    e->operands.push_back(std::move(inner));
    settle(*e);
    return e;
  }

  void checkSetOperand(const Expr& e, const Token& opTok) const {
    if (e.type != ValueType::NodeSet || e.kind == ExprKind::PathMethod)
      fail(e.column, u"the operands of " + shown(opTok) + u" must select nodes");
  }

  ExprPtr parseSet() {
    ExprPtr first = parseCmp();
    Token t = op();
    if (t.kind != Tok::Pipe && t.kind != Tok::KwUnion && t.kind != Tok::KwIntersect)
      return first;
    checkSetOperand(*first, t);
    ExprPtr e = make(ExprKind::SetOp, ValueType::NodeSet, first->column);
    e->operands.push_back(std::move(first));
    e->intersect.push_back(false);
    while (true) {
      t = op();
      if (t.kind != Tok::Pipe && t.kind != Tok::KwUnion && t.kind != Tok::KwIntersect)
        break;
      take();
      ExprPtr next = parseCmp();
      checkSetOperand(*next, t);
      e->operands.push_back(std::move(next));
      e->intersect.push_back(t.kind == Tok::KwIntersect);
    }
    settle(*e);
    return e;
  }

  ExprPtr parseCmp() {
    const Token* quant = nullptr;
    if (peek().kind == Tok::KwAny || peek().kind == Tok::KwAll)
      quant = &take();
    ExprPtr left = parseOperand();
    Token t = op();
    if (t.kind != Tok::Cmp) {
      if (quant)
        fail(*quant, shown(*quant) + u" must be followed by a comparison");
      return left;
    }
    if (left->type == ValueType::Boolean)
      fail(left->column, u"a truth value cannot be compared");
    take();
    ExprPtr right = parseRValue(t);
    if (op().kind == Tok::Cmp)
      fail(peek(), u"comparisons cannot be chained; join them with 'and'");
    ExprPtr e = make(ExprKind::Compare, ValueType::Boolean, t.column());
    e->cmp = t.cmp;
    e->ignoreCase = t.ignoreCase;
    e->quant = quant && quant->kind == Tok::KwAll ? Quant::All : Quant::Any;
    e->operands.push_back(std::move(left));
    e->operands.push_back(std::move(right));
    settle(*e);
    return e;
  }

  ExprPtr parseRValue(const Token& opTok) {
    const Token& t = peek();
    if (t.kind == Tok::Literal) {
      take();
      ExprPtr e = make(ExprKind::Literal, ValueType::String, t.column());
      e->text = std::u16string(t.text);
      settle(*e);
      return e;
    }
    if (t.kind == Tok::Number) {
      take();
      ExprPtr e = make(ExprKind::NumberLit, ValueType::Number, t.column());
      e->number = t.number;
      settle(*e);
      return e;
    }
    if (!startsOperand(t))
      fail(t, u"a value is expected after " + shown(opTok));
    ExprPtr e = parseOperand();
    if (e->type == ValueType::Boolean)
      fail(e->column, u"a truth value cannot be compared");
    return e;
  }

  static bool startsStep(const Token& t) noexcept {
    switch (t.kind) {
    case Tok::Name:
    case Tok::Star:
    case Tok::At:
    case Tok::Dot:
    case Tok::DDot:
    case Tok::LParen:
      return true;
    default:
      return false;
    }
  }
  static bool startsOperand(const Token& t) noexcept {
    return startsStep(t) || t.kind == Tok::Slash || t.kind == Tok::DSlash;
  }

  ExprPtr parseOperand() {
    const Token& t = peek();
    switch (t.kind) {
    case Tok::Literal:
      fail(t, u"a string literal can only be the right side of a comparison");
    case Tok::Number:
      fail(t, u"a number can only be the right side of a comparison");
    case Tok::Name:
      if (peek(1).kind == Tok::LParen && !findNodeTest(t.text))
        return parseMethod();
      return parsePathOperand();
    case Tok::LParen:
      return parseParen();
    default:
      if (startsOperand(t))
        return parsePathOperand();
      unexpected(t);
    }
  }

  ExprPtr parseParen() {
    const Token& open = take();
    enter(open);
    ExprPtr inner = parseOr();
    expectClose(Tok::RParen, open);
    leave();
    if (inner->type == ValueType::NodeSet && inner->kind != ExprKind::PathMethod) {
      Path path;
      Step s;
      s.kind = StepKind::Group;
      s.group = std::move(inner);
      parseFilters(s);
      path.steps.push_back(std::move(s));
      parseRestOfPath(path);
      return finishPath(std::move(path), open.column());
    }
    const Token& n = peek();
    if (n.kind == Tok::LBracket || n.kind == Tok::Slash || n.kind == Tok::DSlash ||
        n.kind == Tok::Bang)
      fail(n, u"only a group of nodes can be followed by " + shown(n));
    return inner;
  }

  [[noreturn]] void unknownMethod(const Token& name) const {
    std::u16string m = u"'" + std::u16string(name.text) + u"()'";
    if (isUnsupportedMethod(name.text))
      fail(name, u"the method " + m + u" is not supported");
    fail(name, u"unknown method " + m);
  }

  void expectNoArgs(const Token& name) {
    const Token& open = take(); // '('
    if (peek().kind == Tok::RParen) {
      take();
      return;
    }
    if (peek().kind == Tok::End)
      fail(peek(), u"the '(' at column " + num(open.column()) + u" is not closed");
    fail(peek(), u"'" + std::u16string(name.text) + u"()' takes no argument");
  }

  // A name followed by '(' in operand position that is not a node test.
  ExprPtr parseMethod() {
    const Token& name = take();
    if (name.text == u"not") {
      const Token& open = take();
      enter(open);
      if (peek().kind == Tok::RParen)
        fail(peek(), u"'not()' needs an argument");
      ExprPtr inner = parseOr();
      expectClose(Tok::RParen, open);
      leave();
      ExprPtr e = make(ExprKind::Not, ValueType::Boolean, name.column());
      e->operands.push_back(std::move(inner));
      return afterMethod(std::move(e), name);
    }
    const MethodInfo* m = findInfoMethod(name.text);
    if (!m)
      unknownMethod(name);
    if (m->method == Method::Number && peek(1).kind != Tok::RParen) {
      const Token& open = take();
      enter(open);
      if (!startsOperand(peek()))
        fail(peek(), u"'number()' takes a path or a method");
      ExprPtr arg = parseOperand();
      expectClose(Tok::RParen, open);
      leave();
      ExprPtr e = make(ExprKind::Method, ValueType::Number, name.column());
      e->method = Method::NumberOf;
      e->operands.push_back(std::move(arg));
      return afterMethod(std::move(e), name);
    }
    expectNoArgs(name);
    ExprPtr e = make(ExprKind::Method, m->type, name.column());
    e->method = m->method;
    if (m->method == Method::End && !endFlags_.empty())
      endFlags_.back() = true;
    return afterMethod(std::move(e), name);
  }

  ExprPtr afterMethod(ExprPtr e, const Token& name) {
    settle(*e);
    const Token& n = peek();
    if (n.kind == Tok::Slash || n.kind == Tok::DSlash)
      fail(name, u"'" + std::u16string(name.text) + u"()' is an information method, not a step");
    if (n.kind == Tok::LBracket || n.kind == Tok::Bang)
      fail(n, shown(n) + u" must follow a step");
    return e;
  }

  ExprPtr parsePathOperand() {
    uint32_t column = peek().column();
    Path path;
    const Token& t = peek();
    if (t.kind == Tok::Slash) {
      take();
      path.absolute = true;
      if (!startsStep(peek())) {
        if (peek().kind == Tok::Number)
          fail(peek(), u"a step is expected after '/', not a number");
        if (peek().kind == Tok::LBracket)
          fail(peek(), u"a filter must follow a step");
        return finishPath(std::move(path), column); // '/' alone: the document node
      }
      path.steps.push_back(parseStep(false));
    } else if (t.kind == Tok::DSlash) {
      take();
      path.absolute = true;
      requireStep(u"'//'");
      path.steps.push_back(parseStep(true));
    } else {
      path.steps.push_back(parseStep(false));
    }
    parseRestOfPath(path);
    return finishPath(std::move(path), column);
  }

  void requireStep(std::u16string_view after) const {
    const Token& n = peek();
    if (startsStep(n))
      return;
    if (n.kind == Tok::Number)
      fail(n, u"a step is expected after " + std::u16string(after) + u", not a number");
    fail(n, u"a step is expected after " + std::u16string(after));
  }

  void parseRestOfPath(Path& path) {
    while (peek().kind == Tok::Slash || peek().kind == Tok::DSlash) {
      bool desc = take().kind == Tok::DSlash;
      requireStep(desc ? u"'//'" : u"'/'");
      path.steps.push_back(parseStep(desc));
    }
  }

  ExprPtr finishPath(Path path, uint32_t column) {
    markStreamable(path);
    if (peek().kind != Tok::Bang) {
      ExprPtr e = make(ExprKind::Path, ValueType::NodeSet, column);
      e->path = std::move(path);
      settle(*e);
      return e;
    }
    const Token& bang = take();
    const Token& name = peek();
    if (name.kind != Tok::Name || peek(1).kind != Tok::LParen)
      fail(name, u"an information method is expected after '!'");
    take();
    const MethodInfo* m = findInfoMethod(name.text);
    if (!m)
      unknownMethod(name);
    if (m->method == Method::End)
      fail(name, u"'end()' cannot follow '!'");
    expectNoArgs(name);
    ExprPtr e = make(ExprKind::PathMethod, m->type, bang.column());
    e->method = m->method;
    e->path = std::move(path);
    return afterMethod(std::move(e), name);
  }

  Step parseStep(bool descendant) {
    Step s;
    s.descendant = descendant;
    const Token& t = take();
    switch (t.kind) {
    case Tok::Name:
      if (peek().kind == Tok::LParen) {
        const NodeTestInfo* nt = findNodeTest(t.text);
        if (!nt) {
          if (findInfoMethod(t.text) || t.text == u"not")
            fail(t, u"'" + std::u16string(t.text) + u"()' is an information method, not a step");
          unknownMethod(t);
        }
        expectNoArgs(t);
        s.kind = nt->kind;
      } else {
        s.kind = StepKind::Name;
        s.name = std::u16string(t.text);
      }
      break;
    case Tok::Star:
      s.kind = StepKind::AnyElement;
      break;
    case Tok::At: {
      const Token& n = peek();
      if (t.spaceAfter || (n.kind != Tok::Name && n.kind != Tok::Star))
        fail(t, u"'@' must be followed directly by an attribute name or '*'");
      take();
      if (n.kind == Tok::Star) {
        s.kind = StepKind::AnyAttribute;
      } else {
        s.kind = StepKind::Attribute;
        s.name = std::u16string(n.text);
      }
      break;
    }
    case Tok::Dot:
      s.kind = StepKind::Self;
      break;
    case Tok::DDot:
      s.kind = StepKind::Parent;
      break;
    case Tok::LParen: {
      enter(t);
      ExprPtr inner = parseOr();
      expectClose(Tok::RParen, t);
      leave();
      if (inner->type != ValueType::NodeSet || inner->kind == ExprKind::PathMethod)
        fail(inner->column, u"a group used as a step must select nodes");
      s.kind = StepKind::Group;
      s.group = std::move(inner);
      break;
    }
    default:
      unexpected(t);
    }
    parseFilters(s);
    return s;
  }

  static uint64_t saturatedIndex(std::u16string_view digits) noexcept {
    uint64_t v = 0;
    for (char16_t c : digits) {
      auto d = static_cast<uint64_t>(c - u'0');
      if (v > (UINT64_MAX - d) / 10)
        return UINT64_MAX;
      v = v * 10 + d;
    }
    return v;
  }

  void parseFilters(Step& s) {
    while (peek().kind == Tok::LBracket) {
      const Token& open = take();
      Filter f;
      const Token& a = peek();
      const Token& b = peek(1);
      if (a.kind == Tok::RBracket)
        fail(open, u"the filter is empty");
      if (a.kind == Tok::Number && b.kind == Tok::RBracket) {
        if (a.negative)
          fail(a, u"negative subscripts are not supported");
        if (!a.integer)
          fail(a, u"a subscript must be a whole number");
        f.isSubscript = true;
        f.index = saturatedIndex(a.text);
        take();
        take();
        s.filters.push_back(std::move(f));
        continue;
      }
      if (a.kind == Tok::Literal && b.kind == Tok::RBracket)
        fail(a, u"a filter cannot be a lone string literal");
      if (a.kind == Tok::Number && b.kind != Tok::Cmp)
        fail(a, u"a subscript must be a single whole number (ranges and lists are not "
                u"supported)");
      enter(open);
      endFlags_.push_back(false);
      f.expr = parseOr();
      f.usesEnd = endFlags_.back();
      endFlags_.pop_back();
      expectClose(Tok::RBracket, open);
      leave();
      s.filters.push_back(std::move(f));
    }
  }

  std::u16string_view src_;
  std::vector<Token> toks_;
  size_t pos_ = 0;
  unsigned depth_ = 0;
  std::vector<bool> endFlags_;
};

void sharePath(Path& p, bool once, uint32_t& slots);

// Gives slots to the largest expressions below e that may be shared, when e is evaluated more
// than `once` per selection. A literal is not worth a slot.
void share(Expr& e, bool once, uint32_t& slots) {
  if (!once && e.kind != ExprKind::Literal && e.kind != ExprKind::NumberLit) {
    const int d = e.depends;
    if (d == kFree || d >= 1) {
      e.memo = slots++;
      e.memoUp = d == kFree ? 0 : static_cast<uint32_t>(d);
      once = true;
    }
  }
  for (auto& o : e.operands)
    share(*o, once, slots);
  if (e.kind == ExprKind::Path || e.kind == ExprKind::PathMethod)
    sharePath(e.path, once, slots);
}

void sharePath(Path& p, bool once, uint32_t& slots) {
  for (size_t i = 0; i < p.steps.size(); ++i) {
    Step& s = p.steps[i];
    for (Filter& f : s.filters)
      if (f.expr)
        share(*f.expr, false, slots); // once per candidate
    if (s.group)
      share(*s.group, i == 0 && once, slots); // a first step's group runs once per path
  }
}

} // namespace

std::shared_ptr<const CompiledPattern> compilePattern(std::u16string_view pattern) {
  auto out = std::make_shared<CompiledPattern>();
  out->source = std::u16string(pattern);
  Parser parser(out->source);
  out->root = parser.parseTop();
  if (out->root)
    share(*out->root, true, out->memoSlots); // the whole pattern runs once per selection
  return out;
}

} // namespace xmldom::pattern
