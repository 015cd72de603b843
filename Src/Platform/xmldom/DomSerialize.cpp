// The serializer. Nothing is added that the tree does not hold (no declaration, no line
// breaks); attributes are written in double quotes, and values are escaped so that parsing the
// output gives them back (DomEscape.h). The walk is a loop over the links, never one call per
// level.
#include "automation/Error.h"
#include "automation/Text.h"
#include "support/LargePages.h"
#include "support/TextRoom.h"
#include "xmldom/DomChecks.h"
#include "xmldom/DomEscape.h"
#include "xmldom/NodeInternals.h"
#include "xmldom/OutUnits.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace xmldom {

namespace {

// The writers below run on a sink of units U (OutUnits.h): Measure counts what they would
// write, Write puts it into room already made. serialize
// measures each node before it writes it, so the output grows by exact amounts and every write
// is a plain copy.
template <class U> struct Measure {
  size_t n = 0;
  void put(char16_t) noexcept { ++n; }
  template <size_t N> void put(const char16_t (&)[N]) noexcept { n += N - 1; } // markup: ASCII
  void put(std::u16string_view s) noexcept { n += OutUnits<U>::length(s); }
};

template <class U> struct Write {
  U* p;
  void put(char16_t c) noexcept { *p++ = static_cast<U>(c); } // markup: ASCII
  template <size_t N> void put(const char16_t (&s)[N]) noexcept {
    for (size_t i = 0; i + 1 < N; ++i)
      *p++ = static_cast<U>(s[i]);
  }
  void put(std::u16string_view s) { p = OutUnits<U>::put(p, s); }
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

// The bulk of a message: elements without attributes, and text that needs no escaping (and in
// UTF-8 is ASCII). These are handled inline, everything else by the writers above.
inline bool isPlainElement(const Node* n) noexcept {
  return n->nodeType() == NodeType::Element && !NodeInternals::firstAttr(const_cast<Node*>(n));
}

inline std::u16string_view textOf(const Node* n) noexcept {
  return NodeInternals::valueOf(n);
}

template <class U> inline bool needsTextLook(std::u16string_view s) noexcept {
  return OutUnits<U>::template needsLook<kTextEscapes>(s);
}

template <class U> [[gnu::noinline]] size_t otherStartSize(const Node* n, bool& open) {
  Measure<U> m;
  open = writeStart(m, n);
  return m.n;
}

template <class U> [[gnu::noinline]] U* putOtherStart(U* p, const Node* n, bool& open) {
  Write<U> w{p};
  open = writeStart(w, n);
  return w.p;
}

// Length of what comes before n's children; open: whether the children and an end follow.
// escaped is set for a text node that needs a look.
template <class U> inline size_t startSize(const Node* n, bool& open, bool& escaped) {
  if (isPlainElement(n)) {
    open = n->rawFirstChild() != nullptr;
    return OutUnits<U>::nameLength(*n->rawName()) + (open ? 2 : 3);
  }
  if (n->nodeType() == NodeType::Text) {
    const std::u16string_view v = textOf(n);
    if (!needsTextLook<U>(v)) {
      open = false;
      return v.size();
    }
    escaped = true;
  }
  return otherStartSize<U>(n, open);
}

// Writes what startSize measured at p; returns the end of it. kPlainText: no text node needs a
// look (the measuring walk found none), so text is copied without a look at it.
template <bool kPlainText, class U> inline U* putStart(U* p, const Node* n, bool& open) {
  if (isPlainElement(n)) {
    *p++ = '<';
    p = OutUnits<U>::putName(p, *n->rawName());
    open = n->rawFirstChild() != nullptr;
    if (open) {
      *p++ = '>';
    } else {
      *p++ = '/';
      *p++ = '>';
    }
    return p;
  }
  if (n->nodeType() == NodeType::Text) {
    const std::u16string_view v = textOf(n);
    if (kPlainText || !needsTextLook<U>(v)) {
      open = false;
      return OutUnits<U>::putPlain(p, v);
    }
  }
  return putOtherStart(p, n, open);
}

template <class U> inline size_t endSize(const Node* n) noexcept {
  return n->nodeType() == NodeType::Element ? OutUnits<U>::nameLength(*n->rawName()) + 3 : 0;
}

template <class U> inline U* putEnd(U* p, const Node* n) {
  if (n->nodeType() == NodeType::Element) {
    *p++ = '<';
    *p++ = '/';
    p = OutUnits<U>::putName(p, *n->rawName());
    *p++ = '>';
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
template <bool kPlainText, class U> void writeMeasured(const Node* top, U* p) {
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

// A small document: one look at each node decides its length and writes it. A whole
// document's text is made room for at a typical length per node, so that a message is mostly
// written without growing the text on the way.
template <class U> void serializeSmall(const Node* top, std::basic_string<U>& out) {
  const size_t expected = top->nodeType() == NodeType::Document
                              ? NodeInternals::impl(top->rawOwner()).liveNodes * kCharsPerNode
                              : 0;
  support::BasicTextRoom<U> room(out, expected);
  walk(
      top,
      [&](const Node* n) {
        bool open = false;
        if (isPlainElement(n)) {
          const Name& name = *n->rawName();
          const size_t nameSize = OutUnits<U>::nameLength(name);
          const Node* c = n->rawFirstChild();
          // A field, an element holding plain text alone, is written whole at once.
          if (c && c->nodeType() == NodeType::Text && !c->rawNextSibling()) {
            const std::u16string_view v = textOf(c);
            if (!needsTextLook<U>(v)) {
              U* p = room.take(2 * nameSize + v.size() + 5);
              *p++ = '<';
              p = OutUnits<U>::putName(p, name);
              *p++ = '>';
              p = OutUnits<U>::putPlain(p, v);
              *p++ = '<';
              *p++ = '/';
              p = OutUnits<U>::putName(p, name);
              *p = '>';
              return false;
            }
          }
          open = c != nullptr;
          U* p = room.take(nameSize + (open ? 2 : 3));
          *p++ = '<';
          p = OutUnits<U>::putName(p, name);
          if (open) {
            *p = '>';
          } else {
            p[0] = '/';
            p[1] = '>';
          }
          return open;
        }
        if (n->nodeType() == NodeType::Text) {
          const std::u16string_view v = textOf(n);
          if (!needsTextLook<U>(v)) {
            OutUnits<U>::putPlain(room.take(v.size()), v);
            return false;
          }
        }
        putOtherStart(room.take(otherStartSize<U>(n, open)), n, open);
        return open;
      },
      [&](const Node* n) { putEnd(room.take(endSize<U>(n)), n); });
}

template <class U> void serializeAny(const Node* top, std::basic_string<U>& out) {
  if (NodeInternals::impl(top->rawOwner()).liveNodes <= kMeasureFirst) {
    serializeSmall(top, out);
    return;
  }
  size_t total = 0;
  bool escaped = false;
  walk(
      top,
      [&](const Node* n) {
        bool open = false;
        total += startSize<U>(n, open, escaped);
        return open;
      },
      [&](const Node* n) { total += endSize<U>(n); });
  const size_t old = out.size();
  out.reserve(old + total);
  // A large output is about to be written into memory not touched yet.
  support::adviseLargePagesInside(out.data() + old, total * sizeof(U));
  out.resize(old + total);
  if (escaped)
    writeMeasured<false>(top, out.data() + old);
  else
    writeMeasured<true>(top, out.data() + old);
}

} // namespace

void raiseUnpairedSurrogate() {
  automation::Error::Raise(automation::kErrNoUnicodeTranslation, u"xmldom",
                           u"The text holds an unpaired surrogate, which UTF-8 cannot carry");
}

void serialize(const Node* top, std::u16string& out) {
  serializeAny(top, out);
}

void serialize(const Node* top, std::string& out) {
  serializeAny(top, out);
}

} // namespace xmldom
