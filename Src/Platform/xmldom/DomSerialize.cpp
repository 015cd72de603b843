// The serializer. Nothing is added that the tree does not hold (no declaration, no line
// breaks); attributes are written in double quotes, and values are escaped so that parsing the
// output gives them back (DomEscape.h). The walk is a loop over the links, never one call per
// level.
#include "support/LargePages.h"
#include "support/TextRoom.h"
#include "xmldom/DomChecks.h"
#include "xmldom/DomEscape.h"
#include "xmldom/NodeInternals.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace xmldom {

namespace {

// The writers below run on a sink: Measure counts what they would write, Write puts it into
// room already made, Append appends it to a string. serialize measures each node before it
// writes it, so the output grows by exact amounts and every write is a plain copy.
struct Measure {
  size_t n = 0;
  void put(char16_t) noexcept { ++n; }
  void put(std::u16string_view s) noexcept { n += s.size(); }
};

struct Write {
  char16_t* p;
  void put(char16_t c) noexcept { *p++ = c; }
  void put(std::u16string_view s) noexcept {
    if (!s.empty())
      std::memcpy(p, s.data(), s.size() * sizeof(char16_t));
    p += s.size();
  }
};

struct Append {
  std::u16string& out;
  void put(char16_t c) { out += c; }
  void put(std::u16string_view s) { out.append(s); }
};

template <class Out> void writeQuotedId(Out& out, std::u16string_view id) {
  char16_t q = id.find(u'"') == std::u16string_view::npos ? u'"' : u'\'';
  out.put(q);
  out.put(id);
  out.put(q);
}

// Writes what comes before n's children; true when the children and an end follow.
template <class Out> bool writeStart(Out& out, const Node* n) {
  switch (n->nodeType()) {
  case NodeType::Element: {
    out.put(u'<');
    out.put(n->rawName()->qname);
    for (const Node* a = n->rawFirstAttribute(); a; a = a->rawNextSibling()) {
      out.put(u' ');
      out.put(a->rawName()->qname);
      out.put(u"=\"");
      writeEscaped<kAttrEscapes>(out, a->rawValue());
      out.put(u'"');
    }
    if (n->rawFirstChild()) {
      out.put(u'>');
      return true;
    }
    out.put(u"/>");
    return false;
  }
  case NodeType::Attribute:
    out.put(n->rawName()->qname);
    out.put(u"=\"");
    writeEscaped<kAttrEscapes>(out, n->rawValue());
    out.put(u'"');
    return false;
  case NodeType::Text:
    writeEscaped<kTextEscapes>(out, n->rawValue());
    return false;
  case NodeType::CDataSection:
    writeCData(out, n->rawValue());
    return false;
  case NodeType::Comment:
    out.put(u"<!--");
    out.put(n->rawValue());
    out.put(u"-->");
    return false;
  case NodeType::ProcessingInstruction:
    out.put(u"<?");
    out.put(n->rawName()->qname);
    if (!n->rawValue().empty()) {
      out.put(u' ');
      out.put(n->rawValue());
    }
    out.put(u"?>");
    return false;
  case NodeType::DocumentType: {
    out.put(u"<!DOCTYPE ");
    out.put(n->rawName()->qname);
    const DocTypeData* dt = NodeInternals::docType(const_cast<Node*>(n));
    if (dt) {
      if (!dt->publicId.empty()) {
        out.put(u" PUBLIC ");
        writeQuotedId(out, dt->publicId);
        out.put(u' ');
        writeQuotedId(out, dt->systemId);
      } else if (!dt->systemId.empty()) {
        out.put(u" SYSTEM ");
        writeQuotedId(out, dt->systemId);
      }
      if (!dt->internalSubset.empty()) {
        out.put(u" [");
        out.put(dt->internalSubset);
        out.put(u']');
      }
    }
    out.put(u'>');
    return false;
  }
  case NodeType::Document:
  case NodeType::DocumentFragment:
    return n->rawFirstChild() != nullptr;
  default:
    return false;
  }
}

// Copies a run (short ones without a call).
inline char16_t* copyRun(char16_t* p, std::u16string_view s) noexcept {
  return copyUnits(p, s.data(), s.size());
}

// Whether text escaping changes s.
inline bool needsTextEscape(std::u16string_view s) noexcept {
  return needsEscape<kTextEscapes>(s.data(), s.size());
}

// The bulk of a message: elements without attributes, and text that needs no escaping. These
// are handled inline, everything else by the writers above.
inline bool isPlainElement(const Node* n) noexcept {
  return n->nodeType() == NodeType::Element && !NodeInternals::firstAttr(const_cast<Node*>(n));
}

inline std::u16string_view textOf(const Node* n) noexcept {
  return NodeInternals::valueOf(n);
}

[[gnu::noinline]] size_t otherStartSize(const Node* n, bool& open) {
  Measure m;
  open = writeStart(m, n);
  return m.n;
}

[[gnu::noinline]] char16_t* putOtherStart(char16_t* p, const Node* n, bool& open) {
  Write w{p};
  open = writeStart(w, n);
  return w.p;
}

// Length of what comes before n's children; open: whether the children and an end follow.
// escaped is set for a text node that needs escaping.
inline size_t startSize(const Node* n, bool& open, bool& escaped) {
  if (isPlainElement(n)) {
    open = n->rawFirstChild() != nullptr;
    return n->rawName()->qname.size() + (open ? 2 : 3);
  }
  if (n->nodeType() == NodeType::Text) {
    const std::u16string_view v = textOf(n);
    if (!needsTextEscape(v)) {
      open = false;
      return v.size();
    }
    escaped = true;
  }
  return otherStartSize(n, open);
}

// Writes what startSize measured at p; returns the end of it. kPlainText: no text node needs
// escaping (the measuring walk found none), so text is copied without a look at it.
template <bool kPlainText> inline char16_t* putStart(char16_t* p, const Node* n, bool& open) {
  if (isPlainElement(n)) {
    *p++ = u'<';
    p = copyRun(p, n->rawName()->qname);
    open = n->rawFirstChild() != nullptr;
    if (open) {
      *p++ = u'>';
    } else {
      *p++ = u'/';
      *p++ = u'>';
    }
    return p;
  }
  if (n->nodeType() == NodeType::Text) {
    const std::u16string_view v = textOf(n);
    if (kPlainText || !needsTextEscape(v)) {
      open = false;
      return copyRun(p, v);
    }
  }
  return putOtherStart(p, n, open);
}

inline size_t endSize(const Node* n) noexcept {
  return n->nodeType() == NodeType::Element ? n->rawName()->qname.size() + 3 : 0;
}

inline char16_t* putEnd(char16_t* p, const Node* n) noexcept {
  if (n->nodeType() == NodeType::Element) {
    *p++ = u'<';
    *p++ = u'/';
    p = copyRun(p, n->rawName()->qname);
    *p++ = u'>';
  }
  return p;
}

// The walk over the subtree at top in document order: start(n) for every node (true when
// n's children and end follow), end(n) after the children of such a node.
template <class Start, class End> void walk(const Node* top, Start&& start, End&& end) {
  const Node* n = top;
  for (;;) {
    if (start(n)) {
      n = n->rawFirstChild();
      continue;
    }
    // n is complete: move on to its next sibling, closing the parents it is the last child of.
    for (;;) {
      if (n == top)
        return;
      if (const Node* s = n->rawNextSibling()) {
        n = s;
        break;
      }
      n = n->rawParent();
      end(n);
    }
  }
}

// Writes the subtree at top from p, into room measured for it.
template <bool kPlainText> void writeMeasured(const Node* top, char16_t* p) {
  walk(
      top,
      [&](const Node* n) {
        bool open = false;
        p = putStart<kPlainText>(p, n, open);
        return open;
      },
      [&](const Node* n) { p = putEnd(p, n); });
}

// Documents of more nodes than this are measured whole before anything is written: one
// allocation of the exact size then replaces a series of ever larger ones, each copied and
// each touching fresh memory. Small ones are written in one walk, growing as they go.
constexpr size_t kMeasureFirst = 1024;
// Characters a node of a small document takes in its text, about: a field is an element and
// its text, and with names and values of a few characters each takes twenty or more.
constexpr size_t kCharsPerNode = 12;

} // namespace

void serialize(const Node* top, std::u16string& out) {
  if (NodeInternals::impl(top->rawOwner()).liveNodes <= kMeasureFirst) {
    // One look at each node decides its length and writes it. A whole document's text is
    // made room for at a typical length per node, so that a message is mostly written without
    // growing the text on the way.
    const size_t expected = top->nodeType() == NodeType::Document
                                ? NodeInternals::impl(top->rawOwner()).liveNodes * kCharsPerNode
                                : 0;
    support::TextRoom room(out, expected);
    walk(
        top,
        [&](const Node* n) {
          bool open = false;
          if (isPlainElement(n)) {
            const std::u16string& name = n->rawName()->qname;
            const Node* c = n->rawFirstChild();
            // A field, an element holding plain text alone, is written whole at once.
            if (c && c->nodeType() == NodeType::Text && !c->rawNextSibling()) {
              const std::u16string_view v = textOf(c);
              if (!needsTextEscape(v)) {
                char16_t* p = room.take(2 * name.size() + v.size() + 5);
                *p++ = u'<';
                p = copyRun(p, name);
                *p++ = u'>';
                p = copyRun(p, v);
                *p++ = u'<';
                *p++ = u'/';
                p = copyRun(p, name);
                *p = u'>';
                return false;
              }
            }
            open = c != nullptr;
            char16_t* p = room.take(name.size() + (open ? 2 : 3));
            *p++ = u'<';
            p = copyRun(p, name);
            if (open) {
              *p = u'>';
            } else {
              p[0] = u'/';
              p[1] = u'>';
            }
            return open;
          }
          if (n->nodeType() == NodeType::Text) {
            const std::u16string_view v = textOf(n);
            if (!needsTextEscape(v)) {
              copyRun(room.take(v.size()), v);
              return false;
            }
          }
          putOtherStart(room.take(otherStartSize(n, open)), n, open);
          return open;
        },
        [&](const Node* n) { putEnd(room.take(endSize(n)), n); });
    return;
  }
  size_t total = 0;
  bool escaped = false;
  walk(
      top,
      [&](const Node* n) {
        bool open = false;
        total += startSize(n, open, escaped);
        return open;
      },
      [&](const Node* n) { total += endSize(n); });
  const size_t old = out.size();
  out.reserve(old + total);
  // A large output is about to be written into memory not touched yet.
  support::adviseLargePagesInside(out.data() + old, total * sizeof(char16_t));
  out.resize(old + total);
  if (escaped)
    writeMeasured<false>(top, out.data() + old);
  else
    writeMeasured<true>(top, out.data() + old);
}

} // namespace xmldom
