// Indented rendering of the message for people to read. The message is serialized and parsed
// into a scratch document, so the rendering sees exactly the tree a reader of GetXML would
// get; the message itself is never touched.
//
// The layout: the top node at level 0; every child of an element at level n goes on its own
// line after CR LF and n + 1 TABs, and the end tag of an element at level n that has children
// after CR LF and n TABs. A childless element, text, CDATA, comments and processing
// instructions are written as the DOM serializes them, so values keep their escaping (a CR
// inside a value stays a character reference) while the line breaks and TABs of the layout are
// written as they are.
//
// Rather than inserting layout text nodes into the copy and serializing it, the walk writes
// the layout straight into the output while it serializes; the text is the same and no node
// is created. The walk is iterative (an explicit stack of open elements), so the depth of the
// message costs heap, not call stack, and the time is linear in the size of the message.
#include "util_KvornXML/KvornXml.h"

#include <vector>

namespace util_KvornXML {

namespace {

// The start tag of an element that has children. Without attributes it is "<name>"; with
// attributes the serializer's own text of a childless copy ("<name a="v"/>") is reused, so
// attribute escaping is exactly the serializer's.
void AppendStartTag(std::u16string& out, const xmldom::Node& element) {
  const xmldom::Node* attr = element.rawFirstAttribute();
  if (!attr) {
    out.push_back(u'<');
    out.append(element.rawName()->qname);
    out.push_back(u'>');
    return;
  }
  const std::u16string empty = element.cloneNode(false)->xml();
  // The empty-element form ends in "/>".
  out.append(std::u16string_view(empty).substr(0, empty.size() - 2));
  out.push_back(u'>');
}

void AppendEndTag(std::u16string& out, const xmldom::Node& element) {
  out.append(u"</");
  out.append(element.rawName()->qname);
  out.push_back(u'>');
}

void AppendLineBreak(std::u16string& out, size_t tabs) {
  out.append(u"\r\n");
  out.append(tabs, u'\t');
}

std::u16string Render(xmldom::Node& top) {
  std::u16string out;
  struct Open {
    const xmldom::Node* element;
    const xmldom::Node* next; // next child to write
  };
  std::vector<Open> open;

  // Writes one node at the current level: an element with children is opened (its children
  // follow from the loop below); anything else is written whole.
  auto write = [&](const xmldom::Node& node) {
    if (node.nodeType() == xmldom::NodeType::Element && node.hasChildNodes()) {
      AppendStartTag(out, node);
      open.push_back({&node, node.rawFirstChild()});
    } else {
      // Childless elements and leaf nodes; the parser makes no other kind of node that has
      // children, so nothing inside a non-element is laid out.
      out.append(node.xml());
    }
  };

  write(top);
  while (!open.empty()) {
    Open& frame = open.back();
    const size_t level = open.size(); // children of this element stand one level deeper
    if (frame.next) {
      const xmldom::Node& child = *frame.next;
      frame.next = child.rawNextSibling();
      AppendLineBreak(out, level);
      write(child); // may push, invalidating frame
    } else {
      AppendLineBreak(out, level - 1);
      AppendEndTag(out, *frame.element);
      open.pop_back();
    }
  }
  return out;
}

} // namespace

std::u16string KvornXml::PrettyXML() {
  auto scratch = xmldom::Document::create();
  scratch->async(false);
  // An unreadable copy is no error: it leaves the scratch document empty.
  scratch->loadXML(Doc().xml());
  xmldom::Ref<xmldom::Node> top = scratch->selectSingleNode(u"KvornMSG");
  if (!top)
    top = scratch->lastChild();
  if (!top)
    return u"UnKnown";
  return Render(*top);
}

} // namespace util_KvornXML
