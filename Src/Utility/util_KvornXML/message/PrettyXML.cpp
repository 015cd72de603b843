// Indented rendering of the message for people to read. The rendering is that of a private
// copy: the message is serialized, parsed again, and the copy is laid out and serialized, so
// the result shows exactly the tree a reader of GetXML would get and the message itself is
// never touched.
//
// The layout: the top node at level 0; every child of an element at level n goes on its own
// line after CR LF and n + 1 TABs, and the end tag of an element at level n that has children
// after CR LF and n TABs. A childless element, text, CDATA, comments and processing
// instructions are written as the DOM serializes them, so values keep their escaping (a CR
// inside a value stays a character reference) while the line breaks and TABs of the layout are
// written as they are.
//
// Two ways to the same text:
// - Direct: the message's own tree is walked as the parser would have rebuilt it from the
//   serialization: adjacent text nodes become one, empty text disappears, and text that is all
//   white space disappears where its element also has element, comment or processing
//   instruction children (unless xml:space="preserve" is in force). The walk first screens for
//   anything whose serialization would not come back the same (a document type, a comment
//   holding "--", a processing instruction holding "?>", a CDATA section holding "]]>" or a
//   CR, ...); meeting one abandons the direct walk.
// - Copy: the serialization is parsed into a scratch document and that tree is walked.
// The direct way spares the parse, which costs several times the serialization.
//
// Both walks are iterative (an explicit stack of open elements), so the depth of the message
// costs heap, not call stack, and the time is linear in the size of the message.
#include "util_KvornXML/KvornXml.h"

#include <cstdint>
#include <vector>

namespace util_KvornXML {

namespace {

using xmldom::Node;
using xmldom::NodeType;

bool IsXmlSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool AllXmlSpace(std::u16string_view s) {
  for (char16_t c : s)
    if (!IsXmlSpace(c))
      return false;
  return true;
}

bool EqualsXmlIgnoringCase(std::u16string_view s) {
  return s.size() == 3 && (s[0] | 0x20) == u'x' && (s[1] | 0x20) == u'm' && (s[2] | 0x20) == u'l';
}

// Whether a node's serialization parses back into the same node (outside the document level).
bool RoundTrips(const Node& n) {
  switch (n.nodeType()) {
  case NodeType::Element:
  case NodeType::Text:
    return true;
  case NodeType::CDataSection: {
    const auto v = n.rawValue();
    return v.find(u'\r') == std::u16string_view::npos &&
           v.find(u"]]>") == std::u16string_view::npos;
  }
  case NodeType::Comment: {
    const auto v = n.rawValue();
    return v.find(u"--") == std::u16string_view::npos && (v.empty() || v.back() != u'-');
  }
  case NodeType::ProcessingInstruction:
    return !EqualsXmlIgnoringCase(n.rawName()->qname) &&
           n.rawValue().find(u"?>") == std::u16string_view::npos;
  default:
    return false;
  }
}

// Thrown by the direct walk when it meets a node that needs the copy.
struct NeedsCopy {};

class Renderer {
public:
  // screen: check every node for a faithful round trip (the direct walk) and apply the
  // parser's text rules; on a parsed copy the rules change nothing.
  explicit Renderer(bool screen) : screen_(screen) {}

  std::u16string Render(const Node& top) {
    if (top.nodeType() == NodeType::Element)
      OpenElement(top, false);
    else
      out_.append(top.xml());
    while (!open_.empty()) {
      Frame& f = open_.back();
      const size_t level = open_.size(); // the children of f stand one level deeper
      Item item;
      if (f.hasPending) {
        item = f.pending;
        f.hasPending = false;
      } else if (!NextItem(f, item)) {
        LineBreak(level - 1);
        out_.append(u"</").append(f.element->rawName()->qname).push_back(u'>');
        open_.pop_back();
        continue;
      }
      LineBreak(level);
      if (item.first->nodeType() == NodeType::Text) {
        for (const Node* t = item.first; t != item.end; t = t->rawNextSibling())
          xmldom::appendEscapedText(out_, t->rawValue());
      } else if (item.first->nodeType() == NodeType::Element) {
        OpenElement(*item.first, f.preserve); // may invalidate f
      } else {
        out_.append(item.first->xml());
      }
    }
    return std::move(out_);
  }

private:
  // One child as the parser would give it: a single node, or a run of text nodes [first, end)
  // that becomes one text node.
  struct Item {
    const Node* first = nullptr;
    const Node* end = nullptr;
  };
  struct Frame {
    const Node* element;
    const Node* next; // first child not yet looked at
    bool preserve;    // xml:space="preserve" is in force
    int8_t markup;    // has element, comment or PI children: -1 not looked at yet, 0, 1
    bool hasPending;
    Item pending;
  };

  // Whether all-white-space text is dropped below f's element: where it also has element,
  // comment or processing-instruction children, unless white space is preserved. Only asked
  // when a blank text run is met, so most elements are never scanned for it.
  bool DropsBlank(Frame& f) const {
    if (!screen_ || f.preserve)
      return false;
    if (f.markup < 0) {
      f.markup = 0;
      for (const Node* c = f.element->rawFirstChild(); c; c = c->rawNextSibling()) {
        const NodeType t = c->nodeType();
        if (t == NodeType::Element || t == NodeType::Comment ||
            t == NodeType::ProcessingInstruction) {
          f.markup = 1;
          break;
        }
      }
    }
    return f.markup == 1;
  }

  bool NextItem(Frame& f, Item& item) const {
    while (const Node* n = f.next) {
      if (n->nodeType() != NodeType::Text) {
        if (screen_ && !RoundTrips(*n))
          throw NeedsCopy{};
        f.next = n->rawNextSibling();
        item = {n, f.next};
        return true;
      }
      bool empty = true, blank = true;
      const Node* e = n;
      for (; e && e->nodeType() == NodeType::Text; e = e->rawNextSibling()) {
        const auto v = e->rawValue();
        if (!v.empty()) {
          empty = false;
          blank = blank && AllXmlSpace(v);
        }
      }
      f.next = e;
      if (empty || (blank && DropsBlank(f)))
        continue;
      item = {n, e};
      return true;
    }
    return false;
  }

  void OpenElement(const Node& e, bool inheritedPreserve) {
    bool preserve = inheritedPreserve;
    for (const Node* a = e.rawFirstAttribute(); a; a = a->rawNextSibling()) {
      if (a->rawName()->qname == u"xml:space") {
        if (a->rawValue() == u"preserve")
          preserve = true;
        else if (a->rawValue() == u"default")
          preserve = false;
      }
    }
    Frame f{&e, e.rawFirstChild(), preserve, -1, false, {}};
    if (!NextItem(f, f.pending)) {
      // No child that the parser would keep: the childless form. With attributes it is the
      // serializer's text of a childless copy, so attribute escaping is exactly its own.
      if (!e.rawFirstAttribute())
        out_.append(u"<").append(e.rawName()->qname).append(u"/>");
      else
        out_.append(e.cloneNode(false)->xml());
      return;
    }
    f.hasPending = true;
    AppendStartTag(e);
    open_.push_back(f);
  }

  void AppendStartTag(const Node& e) {
    if (!e.rawFirstAttribute()) {
      out_.append(u"<").append(e.rawName()->qname).push_back(u'>');
      return;
    }
    const std::u16string empty = e.cloneNode(false)->xml(); // "<name a="v"/>"
    out_.append(std::u16string_view(empty).substr(0, empty.size() - 2));
    out_.push_back(u'>');
  }

  void LineBreak(size_t tabs) {
    out_.append(u"\r\n");
    out_.append(tabs, u'\t');
  }

  bool screen_;
  std::u16string out_;
  std::vector<Frame> open_;
};

// The node the rendering starts from: the "KvornMSG" document element, else the last
// top-level node.
const Node* TopNode(const xmldom::Document& doc) {
  for (const Node* c = doc.rawFirstChild(); c; c = c->rawNextSibling())
    if (c->nodeType() == NodeType::Element && c->rawName()->qname == u"KvornMSG")
      return c;
  return doc.rawLastChild();
}

// Whether the top level of the document parses back the same: a document element, then only
// comments and processing instructions (the declaration first) around it.
bool TopLevelRoundTrips(const xmldom::Document& doc) {
  bool element = false;
  for (const Node* c = doc.rawFirstChild(); c; c = c->rawNextSibling()) {
    switch (c->nodeType()) {
    case NodeType::Element:
      element = true;
      break;
    case NodeType::Comment:
      if (!RoundTrips(*c))
        return false;
      break;
    case NodeType::ProcessingInstruction:
      if (c->rawValue().find(u"?>") != std::u16string_view::npos)
        return false;
      if (EqualsXmlIgnoringCase(c->rawName()->qname) && c != doc.rawFirstChild())
        return false;
      break;
    default: // a document type may change values when parsed again; text does not parse
      return false;
    }
  }
  return element;
}

} // namespace

std::u16string KvornXml::PrettyXML() {
  xmldom::Document& doc = Doc();
  if (TopLevelRoundTrips(doc)) {
    try {
      return Renderer(true).Render(*TopNode(doc));
    } catch (const NeedsCopy&) {
      // something inside does not come back the same through the parser: use the copy
    }
  }
  auto scratch = xmldom::Document::create();
  scratch->async(false);
  // An unreadable copy is no error: it leaves the scratch document empty.
  scratch->loadXML(doc.xml());
  const Node* top = TopNode(*scratch);
  if (!top)
    return u"UnKnown";
  return Renderer(false).Render(*top);
}

} // namespace util_KvornXML
