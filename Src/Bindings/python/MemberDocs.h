// One-line help for the members of the classes the package shows, by class and member name.
// Both the module (docstrings, help()) and the stub generator (the .pyi file) read it, so the
// help an editor shows is the help Python shows. Signatures come from the type library.
#pragma once

#include <string_view>

namespace kvornxml_python {

// One row of the help table: owner and name together form the key, doc is the value. The struct is
// a plain aggregate of views and a pointer, so the table can be constexpr and memberDoc can run in
// a constant expression. It owns no characters: each row in the table points at string literals,
// which live as long as the process. A row built at run time from a temporary string would be left
// pointing at freed text.
struct MemberDoc {
  // The Python class name, not an interface name such as _KvornXml. It is part of the key because
  // member names repeat across classes: cloneNode stands under both KvornXml and Node, while item
  // and length stand under both NodeList and NamedNodeMap. Without the owner, help for
  // Node.cloneNode would come from the KvornXml row, which stands earlier in the table.
  std::string_view owner; // "KvornXml", "Node", "NodeList", "NamedNodeMap"
  // Compared whole and with case, so it must be spelled exactly as the member is bound: XML
  // belongs to KvornXml and xml to Node, and asking for XML does not stop at the GetXML row. A
  // property has a single row that covers reading and assigning. Renaming a member in the bindings
  // means renaming its row too, because the two are tied by this text alone.
  std::string_view name;
  // A C string where the key fields are views, because pybind11 takes docstrings as
  // null-terminated const char*. memberDoc hands the pointer out as it is, so callers neither copy
  // nor free it.
  const char* doc;
};

// clang-format off
inline constexpr MemberDoc kMemberDocs[] = {
  {"KvornXml", "ResetContent", "Empties the message (a new document holding <KvornMSG/>); mode stsMessage, index 0."},
  {"KvornXml", "SetIntStatus", "Sets the mode: 1 stsMessage, 2 stsAddNew, 3 stsEdit, 4 stsRecordSet (other values act as 1)."},
  {"KvornXml", "MoveNext", "Moves the record cursor to the next record (stsRecordSet); raises ERR_EOF past the end."},
  {"KvornXml", "MovePrev", "Moves the record cursor to the previous record; raises ERR_BOF before the first."},
  {"KvornXml", "MoveFirst", "Moves the record cursor to the first record, taking the record list when none is held."},
  {"KvornXml", "MoveLast", "Moves the record cursor to the last record."},
  {"KvornXml", "AddNew", "Starts a new record (a Line element); field writes go to it until Update."},
  {"KvornXml", "Edit", "Goes back to editing the record last made by AddNew."},
  {"KvornXml", "Update", "Appends the record being built to the message."},
  {"KvornXml", "IsEOF", "True when the cursor stands past the last record (always outside stsRecordSet)."},
  {"KvornXml", "IsBOF", "True when the cursor stands before the first record (always outside stsRecordSet)."},
  {"KvornXml", "GetCount", "The number of records in the held record list (0 outside stsRecordSet)."},
  {"KvornXml", "Generate", "Writes strContent into the field at the tag path strTag, creating the elements on the way; an empty content is written only with bForce."},
  {"KvornXml", "GenerateElement", "Generate, returning the field element as a Node."},
  {"KvornXml", "GenerateAttribute", "Puts the attribute strAttr with strContent on the field at strTag, creating it when missing."},
  {"KvornXml", "SetAttribute", "The same as GenerateAttribute."},
  {"KvornXml", "Revise", "Replaces the content of the field at strTag (creating it when missing)."},
  {"KvornXml", "Delete", "Removes the field at strTag. Returns the path as the member wrote it back (qualified in message context); None when strTag is omitted."},
  {"KvornXml", "Query", "The text of the field at strTag (empty when there is none)."},
  {"KvornXml", "QueryInt", "The field at strTag as a 16-bit integer (automation conversion; 13 or 6 when it does not convert)."},
  {"KvornXml", "QueryLng", "The field at strTag as a 32-bit integer."},
  {"KvornXml", "QueryDbl", "The field at strTag as a float."},
  {"KvornXml", "QueryDte", "The field at strTag as a datetime.datetime."},
  {"KvornXml", "QueryAttribute", "The value of the attribute strAttr of the field at strTag."},
  {"KvornXml", "ExtractMRS", "Copies the record set at strMRSTag into a new message. Returns (message, qualified path)."},
  {"KvornXml", "ExtractMsg", "Copies the sub-message at strMRSTag into a new plain message. Returns (message, qualified path)."},
  {"KvornXml", "MergeMRS", "Puts the message objMRS in as a record set under a new chain of elements named by strMRSTag."},
  {"KvornXml", "MergeMsg", "Puts the message objMRS in as a sub-message under the root, below the chain strMRSTag."},
  {"KvornXml", "cloneNode", "A deep copy of the root element, as a Node detached from the message."},
  {"KvornXml", "GetCore", "The XML text of the whole message (the same as GetXML and the XML property)."},
  {"KvornXml", "GetXML", "The XML text of the whole message."},
  {"KvornXml", "SetCore", "Replaces the message by the text strData (wrapped in <KvornMSG> when it has no such root)."},
  {"KvornXml", "loadXML", "Replaces the message by the text strData (the same as SetCore)."},
  {"KvornXml", "CopyXML", "Loads the fragment strData whose top element is strTag and makes its records browsable (stsRecordSet)."},
  {"KvornXml", "XML", "The XML text of the message; assigning replaces the message (as loadXML)."},
  {"KvornXml", "PrettyXML", "The message indented for reading: one TAB per level, CR LF line ends."},
  {"KvornXml", "AppendMsg", "Appends the elements of the XML text strXML to the root."},
  {"KvornXml", "AppendSibling", "Appends the content of the message objKvornXML to the root."},
  {"KvornXml", "AppendChild", "Appends the content of the message objKvornXML to the element at strPattern."},
  {"KvornXml", "GetMRSCount", "The number of records of the record set at strTag."},
  {"KvornXml", "GetTailTag", "The last step of the tag path strTag."},
  {"KvornXml", "PrcsPathTag", "strTag with /Line/ between its steps: the path through nested record sets."},
  {"KvornXml", "Load", "Loads the message file strXmlPath (the empty message when it cannot be read or parsed)."},
  {"KvornXml", "CopyRootAttrs", "Copies the attributes of the top element of the XML text strXML onto the message's root."},
  {"KvornXml", "Tags", "The name (elTag_Name) or the text (elTag_Value) of child intIndex of the current container."},
  {"KvornXml", "TagsCount", "The number of child nodes of the current container (the current record in stsRecordSet, else the root)."},
  {"KvornXml", "RevisePath", "Moves the content of the node at strOrgTag so that strNewTag reaches it (renames or dissolves)."},
  {"KvornXml", "ReFormat", "Re-parses the message from its own serialization."},
  {"Node", "nodeName", "The qualified name (elements, attributes), the PI target, or #text, #comment, #document ..."},
  {"Node", "nodeType", "The DOM node type number (1 element, 2 attribute, 3 text, ...)."},
  {"Node", "nodeTypeString", "The node type as text: element, attribute, text, ..."},
  {"Node", "nodeValue", "The data of text, CDATA, comment, PI and attribute nodes; None for the others. Assignable."},
  {"Node", "text", "All text below the node; assigning replaces the children by one text node."},
  {"Node", "xml", "The serialization of the node and its subtree."},
  {"Node", "baseName", "The name after the colon of a qualified name."},
  {"Node", "parentNode", "The parent, or None."},
  {"Node", "firstChild", "The first child, or None."},
  {"Node", "lastChild", "The last child, or None."},
  {"Node", "previousSibling", "The previous sibling, or None."},
  {"Node", "nextSibling", "The next sibling, or None."},
  {"Node", "childNodes", "The children, as a live NodeList."},
  {"Node", "attributes", "The attributes of an element as a NamedNodeMap; None for other nodes."},
  {"Node", "appendChild", "Appends newChild (moved when it has a parent) and returns it."},
  {"Node", "removeChild", "Removes the child childNode and returns it."},
  {"Node", "cloneNode", "A copy of the node (with its subtree when deep), detached, owned by the same document."},
  {"Node", "selectSingleNode", "The first node the selection pattern queryString selects, or None."},
  {"Node", "selectNodes", "Every node the selection pattern queryString selects (a snapshot NodeList)."},
  {"Node", "getAttribute", "The value of the attribute name of an element, None when absent."},
  {"Node", "setAttribute", "Sets the attribute name of an element to value (as text)."},
  {"Node", "ownerDocument", "The document that owns the node (a Node of type document)."},
  {"Node", "hasChildNodes", "True when the node has children."},
  {"Node", "insertBefore", "Inserts newChild before refChild (None: at the end) and returns it."},
  {"Node", "replaceChild", "Replaces the child oldChild by newChild and returns oldChild."},
  {"NodeList", "item", "The node at index, or None outside 0 .. length-1."},
  {"NodeList", "length", "The number of nodes."},
  {"NamedNodeMap", "item", "The attribute at index, or None outside 0 .. length-1."},
  {"NamedNodeMap", "length", "The number of attributes."},
  {"NamedNodeMap", "getNamedItem", "The attribute named name, or None."},
};
// clang-format on

// The help of one member; empty when the table has none.
constexpr const char* memberDoc(std::string_view owner, std::string_view name) {
  // Scans the rows in order and returns the first match, so the order of rows has no meaning as
  // long as no key appears twice; a second row with the same key would not be reached. For
  // example, ("Node", "cloneNode") passes the KvornXml row of that name because the owner differs,
  // and stops at the Node row. Each lookup walks the table from the top, which is cheap enough
  // here because Message.cpp looks help up while the class is being bound, not on each member
  // call.
  for (const MemberDoc& d : kMemberDocs)
    if (d.owner == owner && d.name == name)
      return d.doc;
  // An empty literal, not null, so that the result can go straight into a pybind11 definition
  // without a check. A misspelled or missing name therefore breaks neither the build nor the
  // import; the member just shows empty help. A caller that wants to know whether a row exists has
  // to test for an empty string, not for a null pointer.
  return "";
}

} // namespace kvornxml_python
