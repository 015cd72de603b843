// Plain paths: chains of child steps that selectSingleNode (and the layer above, through
// DirectAccess.h) walk directly, without compiling a pattern or looking one up in the cache.
//
// A compiled pattern whose whole text is one path of child-like steps without '//', filters,
// '.', '..' or groups is such a chain, and so is a text that readPlainPath accepts. Both are
// walked by firstOfPlainPath, so the text route and the compiled route give the same node by
// construction: the first match in document order, found depth first with one cursor per step.
#pragma once

#include "xmldom/XmlChars.h"
#include "xmldom/pattern/PatternAst.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>

namespace xmldom {
class Document;
class Node;
} // namespace xmldom

namespace xmldom::pattern {

// Longest chain the direct walk takes; longer ones go through the evaluator.
inline constexpr size_t kMaxPlainSteps = 16;

// One step: its kind (any child-like StepKind) and, for Name and Attribute, the qualified name.
// The name is a view: its text must outlive the walk.
struct PlainStep {
  StepKind kind;
  std::u16string_view name;
};

// The steps of a chain, each left unset until it is pushed: a chain is made for every lookup,
// and setting all kMaxPlainSteps steps up front would cost more than most walks.
class PlainSteps {
public:
  PlainSteps() noexcept {}
  PlainStep& operator[](size_t i) noexcept { return slots_[i].step; }
  const PlainStep& operator[](size_t i) const noexcept { return slots_[i].step; }
  void set(size_t i, StepKind kind, std::u16string_view name) noexcept {
    ::new (static_cast<void*>(&slots_[i].step)) PlainStep{kind, name};
  }

private:
  union Slot {
    Slot() noexcept {}
    PlainStep step;
  };
  std::array<Slot, kMaxPlainSteps> slots_;
};

struct PlainPath {
  bool absolute = false; // starts at the document node
  // The chain may select the text child of an attribute (see firstOfPlainPath): its first step
  // is text(), textnode() or node(), which select it on an attribute, or a step follows an
  // attribute step. Set by readPlainPath and the compiled route; a chain made by hand of names
  // and a final text() leaves it false.
  bool reachesAttributeText = false;
  size_t count = 0;
  PlainSteps steps; // the first `count` are set

  // Appends a step; false when the chain is already at its longest.
  bool push(StepKind kind, std::u16string_view name = {}) noexcept {
    if (count == kMaxPlainSteps)
      return false;
    steps.set(count++, kind, name);
    return true;
  }
};

namespace detail {
// Per ASCII unit: bit 0 a unit that may start a plain name, bit 1 one that may continue it:
// the ASCII name characters but ':'.
inline constexpr std::array<uint8_t, 128> kPlainNameUnits = [] {
  std::array<uint8_t, 128> t{};
  for (unsigned c = 0; c < 128; ++c) {
    const bool start = c != ':' && isAsciiNameStart(c);
    const bool more = c != ':' && isAsciiNameChar(c);
    t[c] = static_cast<uint8_t>((start ? 1 : 0) | (more ? 2 : 0));
  }
  return t;
}();
} // namespace detail

constexpr bool isPlainNameStart(char16_t c) noexcept {
  return c < 128 && (detail::kPlainNameUnits[c] & 1) != 0;
}

constexpr bool isPlainNameChar(char16_t c) noexcept {
  return c < 128 && (detail::kPlainNameUnits[c] & 2) != 0;
}

// Whether `name` is a name the pattern language reads as an element name test wherever it
// stands as a whole step between '/' separators: ASCII letters, digits, '_', '-' and '.',
// starting with a letter or '_'. (Other names may be valid too; they go through the compiler.)
constexpr bool isPlainName(std::u16string_view name) noexcept {
  if (name.empty() || !isPlainNameStart(name[0]))
    return false;
  for (size_t i = 1; i < name.size(); ++i)
    if (!isPlainNameChar(name[i]))
      return false;
  return true;
}

// Reads `text` as a plain path: an optional leading '/', then plain names separated by single
// '/', of which the last may instead be "text()" or '@' followed by a plain name. Sets `out`
// (its names are views into `text`) and returns true exactly when the compiler would read the
// text as that chain; false for every other text, which the caller hands to the compiler (so
// that malformed patterns keep their errors). No white space, '*', ':', '(' other than in the
// final "text()", keyword or operator is ever accepted.
bool readPlainPath(std::u16string_view text, PlainPath& out) noexcept;

// The walks of firstOfPlainPath: the one for chains that stay away from attributes' children,
// which never allocates, and the one that may make the text child of an attribute (Dom.h).
Node* firstOfPlainChain(const PlainPath& path, Node* context) noexcept;
Node* firstThroughAttribute(const PlainPath& path, Node* context);

// The first node in document order that the chain selects on `context` (from its owner
// document when the path is absolute), or null. A chain that may reach an attribute's text
// may make it, and so allocate.
inline Node* firstOfPlainPath(const PlainPath& path, Node* context) {
  if (path.reachesAttributeText) [[unlikely]]
    return firstThroughAttribute(path, context);
  return firstOfPlainChain(path, context);
}

// The node an absolute chain of element names (the last possibly text()) selected first, with
// the state of the document it was read in: the document, its serial and its version. Until
// that document changes a child list, which moves its version on, the same chain selects the
// same node there; values may change, the node they are read from does not.
struct PlainPathAnswer {
  const Document* doc = nullptr;
  uint64_t serial = 0;
  uint64_t version = 0;
  Node* node = nullptr;
};

// firstOfPlainPath of a chain that is always the same (the caller keeps `last` with it): an
// absolute chain of element names, the last possibly text(), is answered from `last` while the
// document is the one it was read in and unchanged, and `last` takes every new answer. Other
// chains are walked every time.
Node* firstOfPlainPath(const PlainPath& path, Node* context, PlainPathAnswer& last);

// What the relative chain `name`/text() selects first on `context` (`name` a plain name, see
// isPlainName), as firstOfPlainPath walks it: the first text or CDATA child of the first
// element child of that name that has one; null when none has.
Node* firstTextOfChild(Node* context, std::u16string_view name) noexcept;

// The text readChildText gives, in two registers: its characters, or kNoChildText in `size`
// when the name is no plain name.
struct ChildText {
  const char16_t* data;
  size_t size;
};
inline constexpr size_t kNoChildText = SIZE_MAX;

// The value of the text child of `context`'s element child `name` (`context` not null): the
// value of the node firstTextOfChild gives, empty when there is none, and valid while that
// node keeps it; kNoChildText, reading nothing, when `name` is no plain name (the caller then
// selects name/text() through the evaluator).
ChildText readChildText(Node* context, std::u16string_view name) noexcept;

// readChildText as a view: false, and `value` empty, for kNoChildText.
inline bool readChildText(Node* context, std::u16string_view name,
                          std::u16string_view& value) noexcept {
  const ChildText v = readChildText(context, name);
  if (v.size == kNoChildText) {
    value = {};
    return false;
  }
  value = std::u16string_view(v.data, v.size);
  return true;
}

} // namespace xmldom::pattern
