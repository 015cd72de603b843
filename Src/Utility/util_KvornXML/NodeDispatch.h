// Late-bound access to DOM nodes: the nodes that members hand out (GenerateElement,
// cloneNode) are passed to automation clients wrapped in a dispatchable object with the
// common node members (nodeName, nodeType, text, xml, childNodes, appendChild,
// selectNodes, getAttribute, ...). Node lists and attribute maps returned by those members
// are dispatchable as well (length, item).
#pragma once

#include "automation/TypeInfo.h"
#include "automation/Unknown.h"
#include "xmldom/Dom.h"

namespace util_KvornXML {

// Type descriptions of the wrappers ("IXMLDOMElement" for elements, "IXMLDOMNode" for other
// nodes, "IXMLDOMNodeList", "IXMLDOMNamedNodeMap").
const automation::TypeInfo& ElementTypeInfo() noexcept;
const automation::TypeInfo& NodeTypeInfo() noexcept;
const automation::TypeInfo& NodeListTypeInfo() noexcept;
const automation::TypeInfo& NamedNodeMapTypeInfo() noexcept;

// A dispatchable wrapper of the node, or null for a null node.
automation::Ref<automation::IDispatch> WrapNode(xmldom::Ref<xmldom::Node> node);
// The node behind a wrapper made by WrapNode; null for null and for any other object.
xmldom::Ref<xmldom::Node> UnwrapNode(automation::IDispatch* object);
// The node as an automation value: an object, or Nothing for a null node.
automation::Variant NodeVariant(xmldom::Ref<xmldom::Node> node);

automation::Ref<automation::IDispatch> WrapNodeList(xmldom::Ref<xmldom::NodeList> list);
automation::Ref<automation::IDispatch> WrapNamedNodeMap(xmldom::Ref<xmldom::NamedNodeMap> map);

} // namespace util_KvornXML
