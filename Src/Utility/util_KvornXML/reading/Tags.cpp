// Tag enumeration: TagsCount and Tags list the child nodes (every kind, attributes excluded)
// of the current container: the current record in record-set mode, the message root in every
// other mode. Neither applies the cursor's end and start checks: a missing container is an
// unset object (91), which both properties re-raise under their own source.
#include "util_KvornXML/KvornXml.h"

#include "automation/Error.h"

#include <limits>

namespace util_KvornXML {

namespace {

constexpr char16_t kTagsSource[] = u"KvornXML.Tags()";
constexpr char16_t kTagsCountSource[] = u"KvornXML.TagsCount()";

// What text() gives for n, read in place where it is one value of the tree (a field's text, a
// valued node's own value), else written into `held`.
std::u16string_view TextView(const xmldom::Node& n, std::u16string& held) {
  using xmldom::Node;
  using xmldom::NodeType;
  switch (n.nodeType()) {
  case NodeType::Text:
  case NodeType::CDataSection:
  case NodeType::Comment:
  case NodeType::ProcessingInstruction:
  case NodeType::Attribute:
    return n.rawValue();
  default:
    break;
  }
  // The text and CDATA nodes below n: one alone is the text.
  const Node* only = nullptr;
  for (const Node* d = n.rawFirstChild(); d;) {
    if (d->nodeType() == NodeType::Text || d->nodeType() == NodeType::CDataSection) {
      if (only) {
        held = n.text();
        return held;
      }
      only = d;
    }
    if (const Node* c = d->rawFirstChild()) {
      d = c;
      continue;
    }
    while (d != &n && !d->rawNextSibling())
      d = d->rawParent();
    d = d == &n ? nullptr : d->rawNextSibling();
  }
  return only ? only->rawValue() : std::u16string_view();
}

} // namespace

xmldom::NodeList& KvornXml::TagChildren() {
  const xmldom::Ref<xmldom::Node> container = m_intStatus != stsRecordSet ? RootRef()
                                              : m_objLines                ? CurrentRecord()
                                                                          : nullptr;
  if (!container)
    automation::RaiseObjectNotSet(kRuntimeSource);
  if (m_objTagContainer != container || !m_objTagChildren) {
    m_objTagChildren = container->childNodes();
    m_objTagContainer = container;
  }
  return *m_objTagChildren;
}

int16_t KvornXml::TagsCount() {
  try {
    const int32_t count = TagChildren().length();
    if (count > std::numeric_limits<int16_t>::max())
      automation::RaiseOverflow(kRuntimeSource);
    return static_cast<int16_t>(count);
  } catch (const automation::Error& e) {
    e.Reraise(kTagsCountSource);
  }
}

std::u16string KvornXml::Tags(int16_t intIndex, KMSGTagType elType) {
  try {
    // Child intIndex in document order; none for a negative index or one past the children.
    // The last position is remembered, so a walk over 0, 1, 2 ... is linear.
    const xmldom::Node* const child = TagChildRaw(intIndex);
    if (!child)
      automation::RaiseObjectNotSet(kRuntimeSource);
    return elType == elTag_Value ? child->text() : child->nodeName();
  } catch (const automation::Error& e) {
    if (e.Number() == automation::kErrObjectNotSet)
      automation::Error::Raise(automation::kErrObjectNotSet, kTagsSource,
                               u"Tag Index out of range!");
    e.Reraise(kTagsSource);
  }
}

xmldom::Node* KvornXml::TagChildRaw(int16_t intIndex) {
  if (intIndex < 0)
    return nullptr;
  // The container as TagChildren finds it; a record of the cursor's own list, or the root,
  // without a reference of its own (the list or the object holds it).
  xmldom::Node* container = m_intStatus != stsRecordSet ? RootRef().get() : HeldRecord();
  if (!container) {
    const xmldom::Ref<xmldom::Node> child = TagChildren().item(intIndex);
    m_viewContainer = nullptr;
    return child.get(); // its container keeps it
  }
  const xmldom::Document* doc = container->rawOwner();
  const uint64_t version = doc->childListsVersion();
  xmldom::Node* at = nullptr;
  int16_t i = 0;
  if (container == m_viewContainer && doc == m_viewDoc && version == m_viewVersion &&
      m_viewIndex <= intIndex) {
    at = m_viewChild;
    i = m_viewIndex;
  } else {
    at = container->rawFirstChild();
  }
  for (; at && i < intIndex; ++i)
    at = at->rawNextSibling();
  if (!at)
    return nullptr;
  m_viewDoc = doc;
  m_viewVersion = version;
  m_viewContainer = container;
  m_viewChild = at;
  m_viewIndex = i;
  return at;
}

std::u16string_view KvornXml::TagsView(int16_t intIndex, KMSGTagType elType) {
  try {
    xmldom::Node* const child = TagChildRaw(intIndex);
    if (!child)
      automation::RaiseObjectNotSet(kRuntimeSource);
    if (elType == elTag_Value)
      return TextView(*child, m_viewText);
    if (const xmldom::Name* name = child->rawName())
      return name->qname;
    m_viewText = child->nodeName(); // "#text", "#comment", ...
    return m_viewText;
  } catch (const automation::Error& e) {
    if (e.Number() == automation::kErrObjectNotSet)
      automation::Error::Raise(automation::kErrObjectNotSet, kTagsSource,
                               u"Tag Index out of range!");
    e.Reraise(kTagsSource);
  }
}

} // namespace util_KvornXML
