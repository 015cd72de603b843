// Field writers: Generate, GenerateElement, Revise and Delete. Each resolves its path where the
// mode says (the record being built, the current record, or the message) and creates missing
// paths through CreateNode.
#include "util_KvornXML/KvornXml.h"
#include "util_KvornXML/paths/PathSupport.h"

#include "automation/Error.h"
#include "support/UnitScan.h"
#include "xmldom/DirectAccess.h"

namespace util_KvornXML {

using paths::PathContext;
using xmldom::Node;
using xmldom::NodeType;
using xmldom::Ref;

namespace paths {

void SetNodeText(Node& node, std::u16string_view content) {
  switch (node.nodeType()) {
  case NodeType::Element:
  case NodeType::Document:
  case NodeType::DocumentFragment:
  case NodeType::EntityReference:
    node.text(content);
    break;
  default:
    node.nodeValue(content);
    break;
  }
}

} // namespace paths

namespace {

// Whether the tag is a path.
[[gnu::always_inline]] inline bool HasSlash(std::u16string_view tag) noexcept {
  return support::hasUnit(tag, u'/');
}

// A new field: an element named `tag` holding one text node with `content`.
Ref<xmldom::Element> NewField(xmldom::Document& doc, std::u16string_view tag,
                              std::u16string_view content) {
  Ref<xmldom::Element> element = doc.createElement(tag);
  element->appendChild(doc.createTextNode(content));
  return element;
}

// The pattern of a field's first text node. A path ending in "/" is malformed, but with
// "/text()" added it would read as "path//text()", any text at any depth below the field; such
// a path is handed to the DOM as it is, which refuses it and says where.
std::u16string FieldText(Node& context, std::u16string_view path) {
  if (path.ends_with(u'/'))
    (void)context.selectSingleNode(path);
  return paths::TextChildren(path);
}

// The first node `path` selects on `context`, as selectSingleNode gives it (a plain path is
// read once here and walked). `namesOnly` tells whether the path is a chain of element names
// alone (xmldom::direct::readPlainPath): when such a path selects nothing, the creation walk makes
// a new element for its last step, and the path then selects that element, whose one child is the
// empty text node the walk gave it.
Ref<Node> SelectField(Node& context, std::u16string_view path, bool& namesOnly) {
  xmldom::direct::PlainPath chain;
  if (!xmldom::direct::readPlainPath(path, chain)) {
    namesOnly = false;
    return context.selectSingleNode(path);
  }
  namesOnly = true;
  for (size_t i = 0; i < chain.count; ++i)
    namesOnly = namesOnly && chain.steps[i].kind == xmldom::direct::StepKind::Name;
  return {xmldom::direct::firstOfPlainPath(chain, &context)};
}

// Writes a field's content. In a field the creation walk has just made, nothing else holds the
// empty text node it gave the field: setting that node's value leaves the same tree as
// replacing it by a new one, after the same check of the characters.
void WriteField(Node& node, std::u16string_view content, bool made) {
  if (made && node.nodeType() == NodeType::Element) {
    Node* text = node.rawFirstChild();
    if (text && text == node.rawLastChild() && text->nodeType() == NodeType::Text &&
        text->rawValue().empty()) {
      text->nodeValue(content);
      return;
    }
  }
  paths::SetNodeText(node, content);
}

// The first element child of `parent` named `name`; `several` tells whether another follows.
Node* FirstChildNamed(Node& parent, std::u16string_view name, bool& several) noexcept {
  several = false;
  xmldom::direct::ChildRun run;
  if (xmldom::direct::indexedChildren(&parent, name, run)) {
    several = run.size > 1;
    return run.size != 0 ? run.first[0] : nullptr;
  }
  Node* first = nullptr;
  for (Node* c = parent.rawFirstChild(); c; c = c->rawNextSibling()) {
    if (c->nodeType() != NodeType::Element || c->rawName()->qname != name)
      continue;
    if (first) {
      several = true;
      break;
    }
    first = c;
  }
  return first;
}

// Generate of a relative path of plain names ("Header/Date") in message context, below the
// root `root` of the document: what selecting the qualified path, the creation walk and the
// write do, walked once from the root. As long as each step's element is the only child of its
// name, it is the only node its prefix selects; the field found there, or else the elements
// made for the missing steps (each with an empty text child, as the walk makes them, the text
// then set in the last), are what the general route finds and makes. False, with nothing
// changed, when the path is not such a chain (or has more steps than are held here) or a
// step's name is shared by several children: the general route decides then.
bool GeneratePlainPath(Node& root, std::u16string_view path, std::u16string_view content) {
  constexpr size_t kMostSteps = 8;
  std::u16string_view steps[kMostSteps];
  size_t count = 0;
  // The steps, each a plain name, found in one scan.
  for (size_t begin = 0, i = 0;; ++i) {
    if (i != path.size() && path[i] != u'/') {
      if (!(i == begin ? xmldom::direct::isPlainNameStart(path[i])
                       : xmldom::direct::isPlainNameChar(path[i])))
        return false;
      continue;
    }
    if (i == begin || count == kMostSteps) // an empty step ("/a", "a//b", "a/"), or too many
      return false;
    steps[count++] = path.substr(begin, i - begin);
    if (i == path.size())
      break;
    begin = i + 1;
  }
  Node* at = &root;
  size_t k = 0;
  for (; k < count; ++k) {
    bool several = false;
    Node* child = FirstChildNamed(*at, steps[k], several);
    if (!child)
      break;
    if (k + 1 == count) {
      paths::SetNodeText(*child, content); // the first field of the name
      return true;
    }
    if (several)
      return false;
    at = child;
  }
  // The rest of the path is missing below `at`.
  for (; k + 1 < count; ++k) {
    at->appendTextElement(steps[k], u"");
    at = at->rawLastChild();
  }
  // A content that cannot fail is written with the last field, which then holds what the
  // field with an empty text and the write after it would hold.
  if (xmldom::direct::plainChars(content)) {
    at->appendTextElement(steps[k], content);
    return true;
  }
  at->appendTextElement(steps[k], u"");
  WriteField(*at->rawLastChild(), content, true);
  return true;
}

} // namespace

void KvornXml::Generate(std::u16string_view strTag, std::u16string_view strContent, bool bForce) {
  // The ways that take references or walk a path are out of line, so that the commonest call,
  // a bare tag in the record being built or in the message, takes none and saves little.
  struct Way {
    // A bare tag in the current record of a list, which is taken with a reference of its own.
    [[gnu::noinline]] static void inCurrentRecord(KvornXml& self, std::u16string_view strTag,
                                                  std::u16string_view strContent) {
      const Ref<Node> current = self.CurrentRecord();
      if (!current) // a record context without its record
        automation::RaiseObjectNotSet(kRuntimeSource);
      (void)self.Doc(); // without a document the field cannot be made (91)
      current->appendTextElement(strTag, strContent);
    }
    [[gnu::noinline]] static void atPath(KvornXml& self, PathContext ctx,
                                         std::u16string_view strTag,
                                         std::u16string_view strContent) {
      Ref<Node> node;
      bool namesOnly = false;
      bool made = false; // the path selected nothing before the creation walk made it
      switch (ctx) {
      case PathContext::RecordBeingBuilt:
      case PathContext::CurrentRecord: {
        const Ref<Node> record = paths::RequireRecord(
            ctx == PathContext::RecordBeingBuilt ? self.m_objLine : self.CurrentRecord());
        node = SelectField(*record, strTag, namesOnly);
        if (!node) {
          node = self.CreateAndSelect(*record, strTag);
          made = namesOnly;
        }
        break;
      }
      case PathContext::Message: {
        xmldom::Document& doc = self.Doc();
        // Below the message root, when it is the document's element, a plain path is walked
        // directly (the root a CopyXML selected may be something else).
        Node* root = self.m_objRoot.get();
        if (root && root->rawParent() == &doc && message::IsRootElement(*root) &&
            GeneratePlainPath(*root, strTag, strContent))
          return;
        const std::u16string qualified = QualifyPath(strTag);
        node = SelectField(doc, qualified, namesOnly);
        if (!node) {
          node = self.CreateAndSelect(doc, qualified);
          made = namesOnly;
        }
        break;
      }
      }
      // The creation walk does not build every path it is given (a filter, a step above the
      // root); then there is nothing to write to.
      if (!node)
        automation::RaiseObjectNotSet(kRuntimeSource);
      WriteField(*node, strContent, made);
    }
  };

  if (strContent.empty() && !bForce)
    return;
  const PathContext ctx = paths::ContextOf(m_intStatus, m_objLines != nullptr);
  if (HasSlash(strTag)) {
    Way::atPath(*this, ctx, strTag, strContent);
    return;
  }
  // A bare tag always adds a new field, even beside one of the same name. The object holds the
  // record being built and the root for the length of the call.
  Node* parent;
  if (ctx == PathContext::RecordBeingBuilt) {
    parent = m_objLine.get();
    if (!parent) // a record context without its record
      automation::RaiseObjectNotSet(kRuntimeSource);
  } else if (ctx == PathContext::CurrentRecord) {
    Way::inCurrentRecord(*this, strTag, strContent);
    return;
  } else {
    parent = &Root();
  }
  (void)Doc(); // without a document the field cannot be made (91), wherever it would go
  parent->appendTextElement(strTag, strContent);
}

xmldom::Ref<xmldom::Element>
KvornXml::GenerateElement(std::u16string_view strTag, std::u16string_view strContent, bool bForce) {
  if (strContent.empty() && !bForce)
    return nullptr;
  Ref<Node> parent;
  switch (paths::ContextOf(m_intStatus, m_objLines != nullptr)) {
  case PathContext::RecordBeingBuilt:
    parent = paths::RequireRecord(m_objLine);
    break;
  case PathContext::CurrentRecord:
    parent = paths::RequireRecord(CurrentRecord());
    break;
  case PathContext::Message:
    parent = &Root();
    break;
  }
  // The whole tag is the element's name: a tag with "/" is refused by the DOM.
  Ref<xmldom::Element> element = NewField(Doc(), strTag, strContent);
  parent->appendChild(element);
  return element;
}

void KvornXml::Revise(std::u16string_view strTag, std::u16string_view strContent, bool bForce) {
  if (strContent.empty() && !bForce)
    return;
  Ref<Node> node;
  switch (paths::ContextOf(m_intStatus, m_objLines != nullptr)) {
  case PathContext::RecordBeingBuilt: {
    // Only the field's first text node is replaced; its other children stay.
    const Ref<Node> record = paths::RequireRecord(m_objLine);
    node = record->selectSingleNode(FieldText(*record, strTag));
    if (!node)
      node = CreateAndSelect(*record, strTag);
    break;
  }
  case PathContext::CurrentRecord: {
    // In the current record the field's whole content is replaced.
    const Ref<Node> record = paths::RequireRecord(CurrentRecord());
    node = record->selectSingleNode(strTag);
    if (!node)
      node = CreateAndSelect(*record, strTag);
    break;
  }
  case PathContext::Message: {
    const std::u16string qualified = QualifyPath(strTag);
    Node& root = Root();
    node = root.selectSingleNode(FieldText(root, qualified));
    if (node)
      break;
    if (!HasSlash(qualified)) {
      // A bare field without a text node: the first field of that name below the root gets
      // the text as its whole content, and a missing field is added as Generate adds one.
      // (Resolving the bare tag on the document, as for paths, would find nothing but the
      // root itself.)
      node = root.selectSingleNode(qualified);
      if (!node) {
        root.appendChild(NewField(Doc(), qualified, strContent));
        return;
      }
      break;
    }
    node = CreateAndSelect(Doc(), qualified);
    break;
  }
  }
  if (!node)
    automation::RaiseObjectNotSet(kRuntimeSource);
  paths::SetNodeText(*node, strContent);
}

void KvornXml::Delete(std::u16string& strTag) {
  Ref<Node> node;
  switch (paths::ContextOf(m_intStatus, m_objLines != nullptr)) {
  case PathContext::RecordBeingBuilt:
    node = paths::RequireRecord(m_objLine)->selectSingleNode(strTag);
    break;
  case PathContext::CurrentRecord:
    node = paths::RequireRecord(CurrentRecord())->selectSingleNode(strTag);
    break;
  case PathContext::Message:
    // The caller's variable receives the qualified path.
    strTag = QualifyPath(strTag);
    node = Root().selectSingleNode(strTag);
    break;
  }
  if (!node)
    return;
  // An empty text node takes the removed node's place, so the parent keeps its child count.
  // An attribute has no parent node and cannot be deleted this way.
  Ref<Node> parent = node->parentNode();
  if (!parent)
    automation::RaiseObjectNotSet(kRuntimeSource);
  parent->replaceChild(Doc().createNode(static_cast<int32_t>(NodeType::Text), u"", u""), node);
}

} // namespace util_KvornXML
