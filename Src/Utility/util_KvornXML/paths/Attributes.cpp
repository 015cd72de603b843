// Attribute writing: GenerateAttribute and SetAttribute are one operation under two names.
// The attribute goes on the field element a tag names; a missing bare-tag field is first added
// with GenerateElement.
#include "util_KvornXML/KvornXml.h"
#include "util_KvornXML/paths/PathSupport.h"

#include "automation/Error.h"

namespace util_KvornXML {

using paths::PathContext;
using xmldom::Node;
using xmldom::Ref;

void KvornXml::GenerateAttribute(std::u16string_view strTag, std::u16string_view strAttr,
                                 std::u16string_view strContent, bool bForce) {
  if (strContent.empty() && !bForce)
    return;
  Ref<Node> element;
  const PathContext ctx = paths::ContextOf(m_intStatus, m_objLines != nullptr);
  if (ctx == PathContext::Message) {
    const std::u16string qualified = QualifyPath(strTag);
    element = Root().selectSingleNode(qualified);
    if (!element)
      element = GenerateElement(qualified, u"", true);
  } else {
    // In a record a field counts as present only when it holds a text node.
    const auto record = [&] {
      return paths::RequireRecord(ctx == PathContext::RecordBeingBuilt ? m_objLine
                                                                       : CurrentRecord());
    };
    if (!record()->selectSingleNode(paths::TextChildren(strTag)))
      element = GenerateElement(strTag, u"", true);
    else
      element = record()->selectSingleNode(strTag);
  }
  if (!element)
    automation::RaiseObjectNotSet(kRuntimeSource);
  // Only an element carries attributes (a path may select a text or attribute node).
  if (element->nodeType() != xmldom::NodeType::Element)
    automation::RaiseTypeMismatch(kRuntimeSource);

  xmldom::Document& doc = Doc();
  Ref<Node> attribute = doc.createAttribute(strAttr);
  attribute->nodeValue(strContent);
  // Replaces an attribute of the same name: an element never carries a name twice.
  element->attributes()->setNamedItem(attribute);
}

void KvornXml::SetAttribute(std::u16string_view strTag, std::u16string_view strAttr,
                            std::u16string_view strContent, bool bForce) {
  GenerateAttribute(strTag, strAttr, strContent, bForce);
}

} // namespace util_KvornXML
