// Which nodes a child-like step examines and which of them its kind admits, shared by the
// pattern evaluator and the plain-path walk so that both read a step the same way.
#pragma once

#include "xmldom/Dom.h"
#include "xmldom/DomLookup.h"
#include "xmldom/pattern/PatternAst.h"

namespace xmldom::pattern {

inline bool isAttrKind(StepKind k) noexcept {
  return k == StepKind::Attribute || k == StepKind::AnyAttribute;
}

// Whether n is of a kind the step admits. For the named kinds (Name, Attribute) this is the
// kind alone: the caller compares the name in the way it holds it.
inline bool matchesKind(const Node* n, StepKind kind) noexcept {
  const NodeType t = n->nodeType();
  switch (kind) {
  case StepKind::Name:
  case StepKind::Attribute:
    return t == NodeType::Element || t == NodeType::Attribute;
  case StepKind::AnyElement:
    return t == NodeType::Element;
  case StepKind::AnyAttribute:
    return t == NodeType::Attribute;
  case StepKind::Text:
    return t == NodeType::Text || t == NodeType::CDataSection;
  case StepKind::TextNode:
    return t == NodeType::Text;
  case StepKind::CData:
    return t == NodeType::CDataSection;
  case StepKind::Comment:
    return t == NodeType::Comment;
  case StepKind::Pi:
    return t == NodeType::ProcessingInstruction;
  case StepKind::AnyNode:
    return t != NodeType::Attribute;
  default:
    return false;
  }
}

inline bool isNamedKind(StepKind k) noexcept {
  return k == StepKind::Name || k == StepKind::Attribute;
}

// Whether n is the text child that holds an attribute's value.
inline bool isAttributeText(const Node* n) noexcept {
  const Node* p = n->rawParent();
  return p && p->nodeType() == NodeType::Attribute && n->nodeType() == NodeType::Text;
}

// The first node a child-like step examines on c: attributes for the attribute steps, the
// children otherwise. Where the tree keeps an attribute's text child (Dom.h), it is the
// attribute's child; firstCandidateMaking makes it when a step that can select it asks.
inline Node* firstCandidate(const Node* c, StepKind k) noexcept {
  if (isAttrKind(k))
    return c->nodeType() == NodeType::Element ? c->rawFirstAttribute() : nullptr;
  if (k == StepKind::Name || k == StepKind::AnyElement) {
    const NodeType t = c->nodeType();
    if (t != NodeType::Element && t != NodeType::Document && t != NodeType::DocumentFragment &&
        t != NodeType::EntityReference)
      return nullptr;
  }
  return c->rawFirstChild();
}

// Whether a step of this kind selects the text child of an attribute it is taken on.
constexpr bool selectsAttributeText(StepKind k) noexcept {
  return k == StepKind::Text || k == StepKind::TextNode || k == StepKind::AnyNode;
}

// firstCandidate, the text of an attribute made first when the step can select it (it may
// allocate).
inline Node* firstCandidateMaking(Node* c, StepKind k) {
  if (c->nodeType() == NodeType::Attribute && selectsAttributeText(k)) [[unlikely]]
    return attributeText(c);
  return firstCandidate(c, k);
}

} // namespace xmldom::pattern
