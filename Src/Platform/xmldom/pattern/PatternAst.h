// The compiled form of a selection pattern: a small tree of expressions whose paths hold their
// steps in flat vectors. The tree is only as deep as the pattern's own nesting of brackets,
// parentheses and negations, which the compiler bounds (kMaxPatternNesting), so walking it
// recursively is safe; unions, 'and' and 'or' chains are n-ary for the same reason.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace xmldom::pattern {

// Deepest nesting of '(' '[' 'not(' 'number(' '$not$' the compiler accepts.
inline constexpr unsigned kMaxPatternNesting = 100;

enum class ValueType : uint8_t { NodeSet, Boolean, Number, String };

enum class StepKind : uint8_t {
  Name,         // element children with this qualified name
  AnyElement,   // '*', element()
  Attribute,    // '@name'
  AnyAttribute, // '@*', attribute()
  Self,         // '.'
  Parent,       // '..'
  Text,         // text(): text and CDATA children
  TextNode,     // textnode(): text children only
  CData,        // cdata()
  Comment,      // comment()
  Pi,           // pi()
  AnyNode,      // node(): children of every kind
  Group,        // '(' union ')': the whole result is one collection
};

struct Expr;

struct Filter {
  bool isSubscript = false;
  uint64_t index = 0;         // subscript value (saturated)
  std::unique_ptr<Expr> expr; // when not a subscript
  bool usesEnd = false;       // the expression asks end() of this filter's collection
};

struct Step {
  bool descendant = false; // reached through '//' (descendant-or-self, then the step)
  StepKind kind = StepKind::Name;
  std::u16string name;         // Name, Attribute
  std::unique_ptr<Expr> group; // Group
  std::vector<Filter> filters;
};

struct Path {
  bool absolute = false;   // starts at the document node ('/' alone has no steps)
  bool streamable = false; // results can be produced lazily in document order (see PatternEval)
  std::vector<Step> steps;
};

enum class ExprKind : uint8_t {
  Path,       // node set
  SetOp,      // n-ary union / intersection of node sets
  Or,         // n-ary
  And,        // n-ary
  Not,        // operands[0]
  Compare,    // operands[0] op operands[1]
  Method,     // an information method applied to the context node
  PathMethod, // path '!' method: one value per selected node
  Literal,    // string literal (right side of a comparison only)
  NumberLit,  // number literal (right side of a comparison only)
};

enum class Method : uint8_t { End, Index, NodeName, NodeType, Value, Number, NumberOf };
enum class CmpOp : uint8_t { Eq, Ne, Lt, Le, Gt, Ge };
enum class Quant : uint8_t { Any, All };

// No memo slot (Expr::memo).
inline constexpr uint32_t kNoMemo = UINT32_MAX;

struct Expr {
  ExprKind kind = ExprKind::Path;
  ValueType type = ValueType::NodeSet; // for PathMethod: the type of each value
  uint32_t column = 0;                 // 1-based column of the token that made this expression
  Path path;                           // Path, PathMethod
  std::vector<std::unique_ptr<Expr>> operands;
  std::vector<bool> intersect; // SetOp: true when operand i (i >= 1) joins by intersection
  Method method = Method::Value;
  CmpOp cmp = CmpOp::Eq;
  bool ignoreCase = false;
  Quant quant = Quant::Any;
  std::u16string text; // Literal
  double number = 0;   // NumberLit
  // An expression that is evaluated again and again in one selection (inside a filter, a
  // group after the first step), whose value does not depend on the node it is evaluated for
  // but at most on one of that node's ancestors, has a memo slot: the evaluator keeps its
  // value for each node it depends on and reuses it for every node with the same ancestor.
  // memoUp is how many parents up that ancestor is; 0 means the value depends on no node.
  uint32_t memo = kNoMemo;
  uint32_t memoUp = 0;
  int32_t depends = 0; // what the value depends on, as the compiler found it (PatternCompiler)
};

struct CompiledPattern {
  std::u16string source;
  std::unique_ptr<Expr> root; // null for the empty (or blank) pattern: selects nothing
  uint32_t memoSlots = 0;     // memo slots of the expressions (Expr::memo)
};

} // namespace xmldom::pattern
