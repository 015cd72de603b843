// Element creation along a path: every element a tag path names is made to exist, from the top
// down, so that a writer can select the whole path afterwards.
//
// Each step is looked up with the whole prefix walked so far, from the context node (the
// document in message context, the record in record context), and a missing step is appended
// as the last child of the first node the prefix selects. Existing nodes are never changed.
//
// Once the walk knows the single node its prefix selects (the root, the record, an element it
// has just created, or one that is the only child of its name below such a node), a following
// step that only names an element is looked up among that node's children directly instead of
// through the pattern engine. This gives the same node the pattern would, and keeps a walk below
// freshly created elements independent of the size of the rest of the message.
#include "util_KvornXML/KvornXml.h"
#include "util_KvornXML/paths/PathSupport.h"

#include "automation/Coercion.h"
#include "automation/Error.h"
#include "xmldom/DirectAccess.h"

#include <optional>

namespace util_KvornXML {

namespace {

using xmldom::Node;
using xmldom::Ref;

// A step that only names an element, with an optional decimal subscript ("Item", "Item[2]").
// Such a step below one known node selects that node's element children of the name (the one
// at the subscript when there is one). Anything else (filters, "text()", "@a", "*", "..",
// unions, blanks, non-ASCII names) is left to the pattern engine.
struct SimpleStep {
  std::u16string_view name;
  int32_t index = -1; // -1: no subscript
};

constexpr bool IsAsciiLetter(char16_t c) noexcept {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
constexpr bool IsDigit(char16_t c) noexcept {
  return c >= u'0' && c <= u'9';
}

std::optional<SimpleStep> ParseSimpleStep(std::u16string_view piece) noexcept {
  if (piece.empty() || !(IsAsciiLetter(piece[0]) || piece[0] == u'_'))
    return std::nullopt;
  size_t i = 1;
  while (i < piece.size()) {
    const char16_t c = piece[i];
    if (!(IsAsciiLetter(c) || IsDigit(c) || c == u'_' || c == u'-' || c == u'.' || c == u':'))
      break;
    ++i;
  }
  SimpleStep step{piece.substr(0, i)};
  if (i == piece.size())
    return step;
  // A subscript of at most nine digits closing the step.
  if (piece[i] != u'[' || piece.back() != u']')
    return std::nullopt;
  const std::u16string_view digits = piece.substr(i + 1, piece.size() - i - 2);
  if (digits.empty() || digits.size() > 9)
    return std::nullopt;
  int32_t value = 0;
  for (const char16_t c : digits) {
    if (!IsDigit(c))
      return std::nullopt;
    value = value * 10 + (c - u'0');
  }
  step.index = value;
  return step;
}

// The element child of `parent` that a simple step selects, or null. A name alone is looked up
// as the one-step plain path it is: a name the document never held is answered without
// looking at the children (nor indexing a wide parent for a name it will only gain now).
Ref<Node> FindChild(Node& parent, const SimpleStep& step) {
  if (step.index < 0) {
    xmldom::direct::PlainPath chain;
    chain.push(xmldom::direct::StepKind::Name, step.name);
    return {xmldom::direct::firstOfPlainPath(chain, &parent)};
  }
  return {xmldom::direct::findChildElement(&parent, step.name, static_cast<size_t>(step.index))};
}

int32_t CountChildren(Node& parent, std::u16string_view name) noexcept {
  // A count beyond the largest subscript never matches one.
  const size_t count = xmldom::direct::countChildElements(&parent, name);
  return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

// The walk itself; `record` is null in message context. Errors are raised as they come; the
// caller re-raises them under the creation source.
Ref<Node> Walk(const Ref<xmldom::Document>& doc, const Ref<Node>& record,
               std::u16string_view path) {
  const bool message = !record;
  // The text walked: the path itself, except that in message context its first two pieces
  // (the empty text before the leading "/" and the root name) are skipped unexamined and the
  // walk always starts at "/KvornMSG". The prefix walked so far, and each lookup pattern, are
  // then leading parts of this text.
  std::u16string rebuilt;
  std::u16string_view walked = path;
  size_t begin = 0; // where the current piece starts
  if (message) {
    const size_t first = path.find(u'/');
    const size_t second = first == std::u16string_view::npos ? first : path.find(u'/', first + 1);
    if (second == std::u16string_view::npos)
      return nullptr; // fewer than three pieces: nothing to walk
    if (!path.starts_with(message::kBelowRoot)) {
      rebuilt.assign(message::kQualifiedPrefix);
      rebuilt.append(path.substr(second));
      walked = rebuilt;
    }
    begin = message::kBelowRoot.size();
  } else if (path.empty()) {
    return nullptr; // the empty path has no pieces
  }

  Node* context = message ? static_cast<Node*>(doc.get()) : record.get();
  if (!context)
    automation::RaiseObjectNotSet(kRuntimeSource);

  // While every step of the prefix is simple, the prefix is a plain chain of child steps and
  // `known` (when set) is the only node it selects.
  bool prefixSimple = true;
  Ref<Node> known;
  if (message) {
    Ref<xmldom::Element> top = doc->documentElement();
    if (top && message::IsRootElement(*top))
      known = std::move(top);
  } else {
    known = record;
  }

  for (;;) {
    const size_t slash = walked.find(u'/', begin);
    const size_t end = slash == std::u16string_view::npos ? walked.size() : slash;
    const std::u16string_view piece = walked.substr(begin, end - begin);
    const std::u16string_view prefix = walked.substr(0, begin == 0 ? 0 : begin - 1);
    // prefix + "/" + piece, or the piece alone while the prefix is empty
    const std::u16string_view step = prefix.empty() ? piece : walked.substr(0, end);

    const std::optional<SimpleStep> simple =
        prefixSimple ? ParseSimpleStep(piece) : std::optional<SimpleStep>{};
    const bool direct = simple && known;

    Ref<Node> found = direct ? FindChild(*known, *simple) : context->selectSingleNode(step);
    if (found) {
      // A subscripted step below a single node selects exactly one node, and so does a plain
      // name that only one child of that node has (a header below the root, say); a name
      // several children share selects them all, so from here on the pattern engine decides.
      const bool single =
          direct && (simple->index >= 0 || CountChildren(*known, simple->name) == 1);
      known = single ? std::move(found) : nullptr;
    } else {
      // Name and subscript: the text before the first "[", and the text up to the first "]"
      // after it; anything after the "]" plays no part in the creation.
      std::u16string_view name = piece;
      const size_t open = piece.find(u'[');
      if (open != std::u16string_view::npos) {
        const size_t close = piece.find(u']', open + 1);
        if (close == std::u16string_view::npos)
          automation::RaiseInvalidArgument(kRuntimeSource);
        const std::u16string_view indexText = piece.substr(open + 1, close - open - 1);
        name = piece.substr(0, open);
        int32_t count = 0;
        if (direct) {
          count = CountChildren(*known, name);
        } else {
          std::u16string siblings(prefix);
          if (!prefix.empty())
            siblings.push_back(u'/');
          siblings.append(name);
          count = context->selectNodes(siblings)->length();
        }
        // The subscript is read as a number; a filter or an empty subscript is a type mismatch.
        if (static_cast<double>(count) != automation::TextToDouble(indexText, kRuntimeSource)) {
          automation::Error::Raise(kErrAccessPattern, paths::kCreateNodeSource,
                                   std::u16string(u"Invalid access pattern:") +
                                       std::u16string(path));
        }
      }

      if (!doc)
        automation::RaiseObjectNotSet(kRuntimeSource);
      // The empty text child lets a later lookup of path + "/text()" find the new field.
      Ref<Node> element;
      if (prefix.empty() || known) {
        // Below the context or the node the walk holds, one call makes the element and its
        // text child and appends them, with the checks (and errors) of the separate calls.
        Node& parent = prefix.empty() ? *context : *known;
        parent.appendTextElement(name, u"");
        element = parent.rawLastChild();
      } else {
        element = doc->createElement(name);
        element->appendChild(doc->createTextNode(u""));
        const Ref<Node> parent = context->selectSingleNode(prefix);
        if (!parent)
          automation::RaiseObjectNotSet(kRuntimeSource);
        parent->appendChild(element);
      }

      // The step matched nowhere before, so the new element is now its only match: below the
      // single known parent always, below any set of parents for a plain name.
      known = simple && (known || simple->index < 0) ? std::move(element) : nullptr;
    }

    if (!simple)
      prefixSimple = false;
    if (slash == std::u16string_view::npos)
      break;
    // The piece stays in the prefix whole, subscript included.
    begin = slash + 1;
  }
  return prefixSimple ? known : nullptr;
}

} // namespace

Ref<Node> KvornXml::CreateNode(std::u16string_view path) {
  try {
    Ref<Node> record;
    switch (paths::ContextOf(m_intStatus, m_objLines != nullptr)) {
    case paths::PathContext::RecordBeingBuilt:
      record = paths::RequireRecord(m_objLine);
      break;
    case paths::PathContext::CurrentRecord:
      record = paths::RequireRecord(CurrentRecord());
      break;
    case paths::PathContext::Message:
      break;
    }
    return Walk(DocRef(), record, path);
  } catch (const automation::Error& e) {
    e.Reraise(paths::kCreateNodeSource);
  }
}

Ref<Node> KvornXml::CreateAndSelect(Node& context, std::u16string_view path) {
  Ref<Node> node = CreateNode(path);
  // On the document, the walk's node stands for the lookup only for a path below the root.
  if (node &&
      (context.nodeType() != xmldom::NodeType::Document || paths::WalkMatchesQualifiedPath(path)))
    return node;
  return context.selectSingleNode(path);
}

} // namespace util_KvornXML
