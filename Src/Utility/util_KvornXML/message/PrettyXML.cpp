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
//   white space disappears where the white-space rule of loading drops it (the DOM's own
//   predicates, xmldom::direct::dropsBlankText and its kin, decide). The walk screens for
//   anything whose serialization would not come back the same (a document type, a comment
//   holding "--", a processing instruction holding "?>", a CDATA section holding "]]>" or a
//   CR, ...); meeting one abandons the direct walk.
// - Copy: the serialization is parsed into a scratch document and that tree is walked.
// The direct way spares the parse, which costs several times the serialization.
//
// Either way the text is written in one walk over the tree, straight from the nodes' names and
// values, into the string returned (see Writer). The walk is iterative (an explicit stack of open
// elements), so the depth of the message costs heap, not call stack, and the time is linear in the
// size of the message.
#include "support/TextRoom.h"
#include "util_KvornXML/KvornXml.h"
#include "util_KvornXML/message/MessageForm.h"
#include "xmldom/DirectAccess.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace util_KvornXML {

namespace {

using xmldom::Node;
using xmldom::NodeType;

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

// Thrown by the walk on the direct way when it meets a node that needs the copy.
struct NeedsCopy {};

// CR LF and the TABs of the first levels, copied whole.
constexpr char16_t kBreak[] = u"\r\n\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
constexpr size_t kBreakChars = std::size(kBreak) - 1;

// The room a line break with `tabs` TABs takes (the whole run of kBreak is copied).
constexpr size_t BreakRoom(size_t tabs) {
  return kBreakChars + tabs;
}

inline char16_t* Copy(char16_t* p, const char16_t* from, size_t n) noexcept {
  return xmldom::direct::copyUnits(p, from, n);
}
inline char16_t* Copy(char16_t* p, std::u16string_view s) noexcept {
  return Copy(p, s.data(), s.size());
}

[[gnu::noinline]] char16_t* PutLongBreak(char16_t* p, size_t tabs) noexcept {
  *p++ = u'\r';
  *p++ = u'\n';
  return std::fill_n(p, tabs, u'\t');
}

// CR LF and `tabs` TABs, in BreakRoom(tabs).
inline char16_t* PutBreak(char16_t* p, size_t tabs) noexcept {
  if (tabs + 2 > kBreakChars) [[unlikely]]
    return PutLongBreak(p, tabs);
  std::memcpy(p, kBreak, sizeof(char16_t) * kBreakChars);
  return p + tabs + 2;
}

template <size_t N> inline char16_t* PutLiteral(char16_t* p, const char16_t (&s)[N]) noexcept {
  std::memcpy(p, s, (N - 1) * sizeof(char16_t));
  return p + N - 1;
}

template <uint64_t kMask>
[[gnu::noinline]] char16_t* PutEscapedRuns(char16_t* p, std::u16string_view s) noexcept;

// s with the characters of kMask escaped, in room for its longest form.
template <uint64_t kMask> inline char16_t* PutEscaped(char16_t* p, std::u16string_view s) noexcept {
  if (!xmldom::direct::needsEscape<kMask>(s.data(), s.size())) [[likely]]
    return Copy(p, s);
  return PutEscapedRuns<kMask>(p, s);
}

// The same for a value that needs escapes: the runs between them are copied whole.
template <uint64_t kMask> char16_t* PutEscapedRuns(char16_t* p, std::u16string_view s) noexcept {
  for (;;) {
    const size_t plain = xmldom::direct::plainPrefix<kMask>(s.data(), s.size());
    p = Copy(p, s.data(), plain);
    if (plain == s.size())
      return p;
    xmldom::direct::putEscape(s[plain], [&p](const auto& ref) { p = PutLiteral(p, ref); });
    s.remove_prefix(plain + 1);
  }
}

// Values are escaped in pieces of at most this many characters, so that the room made for
// their longest form stays small.
constexpr size_t kPiece = size_t{1} << 16;

// The rendering as it is written, straight into the string returned (see support::TextRoom;
// rendering into blocks joined at the end instead would touch twice the memory and copy the
// whole text once). Before every piece room is made for the piece's longest form, so the pieces
// themselves are written without checks.
class Writer {
public:
  explicit Writer(size_t guess) : room_(out_, guess) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void Put(char16_t c) {
    Room(1);
    *room_.at()++ = c;
  }
  void Put(std::u16string_view s) {
    Room(s.size());
    if (!s.empty())
      std::memcpy(room_.at(), s.data(), s.size() * sizeof(char16_t));
    room_.at() += s.size();
  }
  template <size_t N> void Put(const char16_t (&s)[N]) {
    Room(N - 1);
    room_.at() = PutLiteral(room_.at(), s);
  }
  void Break(size_t tabs) {
    Room(BreakRoom(tabs));
    room_.at() = PutBreak(room_.at(), tabs);
  }
  // "<name>", then a line break when tabs is given.
  void StartTag(std::u16string_view name) {
    Room(name.size() + 2);
    room_.at() = PutStartTag(room_.at(), name);
  }
  void StartTag(std::u16string_view name, size_t tabs) {
    Room(name.size() + 2 + BreakRoom(tabs));
    room_.at() = PutBreak(PutStartTag(room_.at(), name), tabs);
  }
  // A line break, then "</name>".
  void EndTag(size_t tabs, std::u16string_view name) {
    Room(BreakRoom(tabs) + 3 + name.size());
    room_.at() = PutEndTag(PutBreak(room_.at(), tabs), name);
  }
  // "<name/>"
  void EmptyTag(std::u16string_view name) {
    Room(name.size() + 3);
    *room_.at()++ = u'<';
    room_.at() = Copy(room_.at(), name);
    *room_.at()++ = u'/';
    *room_.at()++ = u'>';
  }
  // A field, the bulk of a message, in one piece: a line break with `tabs` TABs, "<name>", a
  // line break one level deeper, value (of at most kPiece characters) escaped as text, a line
  // break and "</name>".
  void Field(std::u16string_view name, std::u16string_view value, size_t tabs) {
    Room(3 * BreakRoom(tabs + 1) + 2 * name.size() + 5 +
         xmldom::direct::kLongestTextEscape * value.size());
    char16_t* p = room_.at();
    if (tabs + 3 > kBreakChars) [[unlikely]] {
      p = PutStartTag(PutBreak(p, tabs), name);
      p = PutEscaped<xmldom::direct::kTextEscapes>(PutBreak(p, tabs + 1), value);
      room_.at() = PutEndTag(PutBreak(p, tabs), name);
      return;
    }
    // Each of the three line breaks copies the whole of kBreak and keeps what it needs.
    std::memcpy(p, kBreak, sizeof(char16_t) * kBreakChars);
    p += tabs + 2;
    *p = u'<';
    p = Copy(p + 1, name);
    *p = u'>';
    std::memcpy(p + 1, kBreak, sizeof(char16_t) * kBreakChars);
    p = PutEscaped<xmldom::direct::kTextEscapes>(p + tabs + 4, value);
    std::memcpy(p, kBreak, sizeof(char16_t) * kBreakChars);
    p += tabs + 2;
    p[0] = u'<';
    p[1] = u'/';
    p = Copy(p + 2, name);
    *p = u'>';
    room_.at() = p + 1;
  }
  void Text(std::u16string_view s) {
    Escaped<xmldom::direct::kTextEscapes, xmldom::direct::kLongestTextEscape>(s);
  }
  void Attr(std::u16string_view s) {
    Escaped<xmldom::direct::kAttrEscapes, xmldom::direct::kLongestAttrEscape>(s);
  }
  // The DOM's writers put their pieces here.
  void put(std::u16string_view s) { Put(s); }

  // The text written.
  std::u16string Take() {
    room_.finish();
    return std::move(out_);
  }

private:
  static char16_t* PutStartTag(char16_t* p, std::u16string_view name) noexcept {
    *p++ = u'<';
    p = Copy(p, name);
    *p++ = u'>';
    return p;
  }
  static char16_t* PutEndTag(char16_t* p, std::u16string_view name) noexcept {
    *p++ = u'<';
    *p++ = u'/';
    p = Copy(p, name);
    *p++ = u'>';
    return p;
  }

  template <uint64_t kMask, size_t kLongest> void Escaped(std::u16string_view s) {
    for (; s.size() > kPiece; s.remove_prefix(kPiece)) {
      Room(kLongest * kPiece);
      room_.at() = PutEscaped<kMask>(room_.at(), s.substr(0, kPiece));
    }
    Room(kLongest * s.size());
    room_.at() = PutEscaped<kMask>(room_.at(), s);
  }

  void Room(size_t count) { room_.room(count); }

  std::u16string out_;
  support::TextRoom room_; // over out_
};

// "<name a="v" ..." of a start tag or a childless element, attribute values escaped as the
// serializer escapes them.
void PutTagOpen(Writer& out, const Node& e) {
  out.Put(u'<');
  out.Put(e.rawName()->qname);
  for (const Node* a = e.rawFirstAttribute(); a; a = a->rawNextSibling()) {
    out.Put(u' ');
    out.Put(a->rawName()->qname);
    out.Put(u"=\"");
    out.Attr(a->rawValue());
    out.Put(u'"');
  }
}

class Walk {
public:
  // rules: apply the parser's text rules (the direct way; on a parsed copy they change
  // nothing). screen: check every node for a faithful round trip.
  Walk(Writer& out, bool rules, bool screen) : out_(out), rules_(rules), screen_(screen) {}

  void Run(const Node& top) {
    OpenElement(top, false, 0);
    while (!open_.empty()) {
      Frame& f = open_.back();
      const size_t level = open_.size(); // the children of f stand one level deeper
      if (!f.item.first) {
        out_.EndTag(level - 1, f.element->rawName()->qname);
        open_.pop_back();
        continue;
      }
      const Item item = f.item;
      const bool preserve = f.preserve;
      if (item.first->nodeType() == NodeType::Element) {
        // A run of sibling fields is written at once: fields leave the stack alone.
        const Node* n = PutFields(item.first, level);
        if (n && n->nodeType() == NodeType::Element) {
          Advance(f, n->rawNextSibling());
          out_.Break(level);
          OpenElement(*n, preserve, level); // may invalidate f
        } else {
          Advance(f, n);
        }
        continue;
      }
      Advance(f, item.end);
      out_.Break(level);
      PutItem(item, preserve, level); // may invalidate f
    }
  }

private:
  // A child as the parser would give it: a single node, or a run of text nodes [first, end)
  // that becomes one text node (text: its value when only one node of the run has one).
  struct Item {
    const Node* first = nullptr; // null: no child left
    const Node* end = nullptr;
    const char16_t* text = nullptr; // null: write every node of the run
    size_t textSize = 0;
  };
  // An open element and its next child.
  struct Frame {
    const Node* element;
    Item item;
    bool preserve; // xml:space="preserve" is in force
    int8_t markup; // has element, comment or PI children: -1 not looked at yet,
                   // 0, 1
  };

  void PutText(const Item& item) {
    if (item.text) {
      out_.Text({item.text, item.textSize});
      return;
    }
    for (const Node* t = item.first; t != item.end; t = t->rawNextSibling())
      out_.Text(t->rawValue());
  }

  void PutItem(const Item& item, bool preserve, size_t level) {
    const Node& n = *item.first;
    switch (n.nodeType()) {
    case NodeType::Text:
      PutText(item);
      break;
    case NodeType::Element:
      OpenElement(n, preserve, level);
      break;
    case NodeType::CDataSection:
      // Split at "]]>" and CR as the serializer splits it (only a tree edited node by node
      // holds them, and that one is rendered from a parsed copy).
      xmldom::direct::writeCData(out_, n.rawValue());
      break;
    case NodeType::Comment:
      out_.Put(u"<!--");
      out_.Put(n.rawValue());
      out_.Put(u"-->");
      break;
    case NodeType::ProcessingInstruction:
      out_.Put(u"<?");
      out_.Put(n.rawName()->qname);
      if (!n.rawValue().empty()) {
        out_.Put(u' ');
        out_.Put(n.rawValue());
      }
      out_.Put(u"?>");
      break;
    default: // nothing a parsed copy holds; written as the serializer writes it
      out_.Put(n.xml());
      break;
    }
  }

  // Whether all-white-space text is dropped below f's element, by the rule of loading
  // (xmldom::direct::dropsBlankText). Only asked when a blank text run is met, so most elements
  // are never scanned for markup children.
  bool DropsBlank(Frame& f) const {
    if (!rules_ || f.preserve)
      return false;
    if (f.markup < 0) {
      f.markup = 0;
      for (const Node* c = f.element->rawFirstChild(); c; c = c->rawNextSibling()) {
        if (xmldom::direct::isMarkupChild(c->nodeType())) {
          f.markup = 1;
          break;
        }
      }
    }
    return xmldom::direct::dropsBlankText(f.preserve, f.markup == 1);
  }

  // Sets f's next child to the first one the parser would keep from n on.
  void Advance(Frame& f, const Node* n) const {
    while (n) {
      const NodeType type = n->nodeType();
      if (type != NodeType::Text) {
        if (screen_ && type != NodeType::Element && !RoundTrips(*n))
          throw NeedsCopy{};
        f.item = {n, n->rawNextSibling(), nullptr, 0};
        return;
      }
      std::u16string_view value;
      size_t valued = 0; // nodes of the run that hold text
      bool blank = true;
      const Node* e = n;
      do {
        const auto v = e->rawValue();
        if (!v.empty()) {
          value = v;
          ++valued;
          blank = blank && xmldom::direct::isBlankText(v);
        }
        e = e->rawNextSibling();
      } while (e && e->nodeType() == NodeType::Text);
      if (valued != 0 && !(blank && DropsBlank(f))) {
        f.item = {n, e, valued == 1 ? value.data() : nullptr, value.size()};
        return;
      }
      n = e;
    }
    f.item = {};
  }

  // Whether e is a field, the bulk of a message: no attributes and one text child, whose
  // value the parser keeps whatever the rules; sets its value.
  static bool IsField(const Node& e, std::u16string_view& value) {
    const Node* c = e.rawFirstChild();
    if (!c || c->nodeType() != NodeType::Text || c->rawNextSibling() || e.rawFirstAttribute())
      return false;
    value = c->rawValue();
    return !value.empty() && value.size() <= kPiece;
  }

  // Writes e, a line break before it, and so on for the siblings that follow it while they
  // are fields; returns the first node from e on that is no field (null when none is left).
  [[gnu::noinline]] const Node* PutFields(const Node* e, size_t level) {
    std::u16string_view value;
    for (; IsField(*e, value); e = e->rawNextSibling()) {
      out_.Field(e->rawName()->qname, value, level);
      const Node* next = e->rawNextSibling();
      if (!next || next->nodeType() != NodeType::Element)
        return next;
    }
    return e;
  }

  // Writes e at the given level: the childless form, or the start tag and, when the first
  // child is text, that text. An element that holds nothing but one text run is thus written
  // whole; any other is left open on the stack with its next child.
  void OpenElement(const Node& e, bool inheritedPreserve, size_t level) {
    bool preserve = inheritedPreserve;
    const Node* attributes = e.rawFirstAttribute();
    for (const Node* a = attributes; a; a = a->rawNextSibling())
      preserve = xmldom::direct::preservesSpace(preserve, a->rawName()->qname, a->rawValue());
    Frame f{&e, {}, preserve, -1};
    Advance(f, e.rawFirstChild());
    const std::u16string_view name = e.rawName()->qname;
    if (!f.item.first) { // no child that the parser would keep: the childless form
      if (attributes) {
        PutTagOpen(out_, e);
        out_.Put(u"/>");
      } else {
        out_.EmptyTag(name);
      }
      return;
    }
    if (f.item.first->nodeType() != NodeType::Text) {
      if (attributes) {
        PutTagOpen(out_, e);
        out_.Put(u'>');
      } else {
        out_.StartTag(name);
      }
      open_.push_back(f);
      return;
    }
    const Item text = f.item;
    Advance(f, text.end);
    if (attributes) {
      PutTagOpen(out_, e);
      out_.Put(u'>');
      out_.Break(level + 1);
    } else {
      out_.StartTag(name, level + 1);
    }
    PutText(text);
    if (f.item.first)
      open_.push_back(f);
    else
      out_.EndTag(level, name);
  }

  Writer& out_;
  bool rules_;
  bool screen_;
  std::vector<Frame> open_;
};

// The guess of the length of a rendering, per node of the document: a field (an element and its
// text) a few levels down, with a name and a value of a few characters each, takes about thirty.
constexpr size_t kCharsPerNode = 24;

// Renders the element top. direct: the direct way (see above); throws NeedsCopy when the tree
// needs the copy.
std::u16string Render(const Node& top, bool direct) {
  Writer writer(top.rawOwner()->nodeCount() * kCharsPerNode);
  Walk(writer, direct, direct).Run(top);
  return writer.Take();
}

// The node the rendering starts from: the "KvornMSG" document element, else the last
// top-level node.
const Node* TopNode(const xmldom::Document& doc) {
  if (const Node* root = message::FindRootNode(doc))
    return root;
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

// A top node that is no element is written alone, as the serializer writes it.
std::u16string RenderTop(const Node& top, bool direct) {
  if (top.nodeType() != NodeType::Element)
    return top.xml();
  return Render(top, direct);
}

} // namespace

std::u16string KvornXml::PrettyXML() {
  xmldom::Document& doc = Doc();
  if (TopLevelRoundTrips(doc)) {
    try {
      return RenderTop(*TopNode(doc), true);
    } catch (const NeedsCopy&) {
      // something inside does not come back the same through the parser: use the copy
    }
  }
  auto scratch = message::NewDocument();
  // An unreadable copy is no error: it leaves the scratch document empty.
  scratch->loadXML(doc.xml());
  const Node* top = TopNode(*scratch);
  if (!top)
    return u"UnKnown";
  return RenderTop(*top, false);
}

} // namespace util_KvornXML
