// The serializer. Nothing is added that the tree does not hold (no declaration, no line
// breaks); attributes are written in double quotes. Escaping is chosen so that parsing the
// output gives back the same values: in text '&', '<', '>' and CR (which a parser would turn
// into LF); in attribute values '&', '<', '"' and TAB, LF, CR (which a parser would turn into
// blanks). The walk is a loop over the links, never one call per level.
#include "xmldom/DomInternal.h"

namespace xmldom {

namespace {

void escapeAttr(std::u16string& out, std::u16string_view s) {
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t* rep;
    switch (s[i]) {
    case u'&':
      rep = u"&amp;";
      break;
    case u'<':
      rep = u"&lt;";
      break;
    case u'"':
      rep = u"&quot;";
      break;
    case u'\t':
      rep = u"&#9;";
      break;
    case u'\n':
      rep = u"&#10;";
      break;
    case u'\r':
      rep = u"&#13;";
      break;
    default:
      continue;
    }
    out.append(s.substr(run, i - run));
    out += rep;
    run = i + 1;
  }
  out.append(s.substr(run));
}

// A CDATA section cannot hold "]]>" nor keep a CR, so those split it.
void writeCData(std::u16string& out, std::u16string_view s) {
  out += u"<![CDATA[";
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'\r') {
      out.append(s.substr(run, i - run));
      out += u"]]>&#13;<![CDATA[";
      run = i + 1;
    } else if (s[i] == u']' && s.substr(i, 3) == u"]]>") {
      out.append(s.substr(run, i + 2 - run));
      out += u"]]><![CDATA[";
      run = i + 2;
      i += 1;
    }
  }
  out.append(s.substr(run));
  out += u"]]>";
}

void writeQuotedId(std::u16string& out, std::u16string_view id) {
  char16_t q = id.find(u'"') == std::u16string_view::npos ? u'"' : u'\'';
  out += q;
  out.append(id);
  out += q;
}

// Writes what comes before n's children; true when the children and an end follow.
bool writeStart(std::u16string& out, const Node* n) {
  switch (n->nodeType()) {
  case NodeType::Element: {
    out += u'<';
    out += n->rawName()->qname;
    for (const Node* a = n->rawFirstAttribute(); a; a = a->rawNextSibling()) {
      out += u' ';
      out += a->rawName()->qname;
      out += u"=\"";
      escapeAttr(out, a->rawValue());
      out += u'"';
    }
    if (n->rawFirstChild()) {
      out += u'>';
      return true;
    }
    out += u"/>";
    return false;
  }
  case NodeType::Attribute:
    out += n->rawName()->qname;
    out += u"=\"";
    escapeAttr(out, n->rawValue());
    out += u'"';
    return false;
  case NodeType::Text:
    appendEscapedText(out, n->rawValue());
    return false;
  case NodeType::CDataSection:
    writeCData(out, n->rawValue());
    return false;
  case NodeType::Comment:
    out += u"<!--";
    out += n->rawValue();
    out += u"-->";
    return false;
  case NodeType::ProcessingInstruction:
    out += u"<?";
    out += n->rawName()->qname;
    if (!n->rawValue().empty()) {
      out += u' ';
      out += n->rawValue();
    }
    out += u"?>";
    return false;
  case NodeType::DocumentType: {
    out += u"<!DOCTYPE ";
    out += n->rawName()->qname;
    const DocTypeData* dt = NodeInternals::docType(const_cast<Node*>(n));
    if (dt) {
      if (!dt->publicId.empty()) {
        out += u" PUBLIC ";
        writeQuotedId(out, dt->publicId);
        out += u' ';
        writeQuotedId(out, dt->systemId);
      } else if (!dt->systemId.empty()) {
        out += u" SYSTEM ";
        writeQuotedId(out, dt->systemId);
      }
      if (!dt->internalSubset.empty()) {
        out += u" [";
        out += dt->internalSubset;
        out += u']';
      }
    }
    out += u'>';
    return false;
  }
  case NodeType::Document:
  case NodeType::DocumentFragment:
    return n->rawFirstChild() != nullptr;
  default:
    return false;
  }
}

void writeEnd(std::u16string& out, const Node* n) {
  if (n->nodeType() == NodeType::Element) {
    out += u"</";
    out += n->rawName()->qname;
    out += u'>';
  }
}

} // namespace

void appendEscapedText(std::u16string& out, std::u16string_view s) {
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t* rep;
    switch (s[i]) {
    case u'&':
      rep = u"&amp;";
      break;
    case u'<':
      rep = u"&lt;";
      break;
    case u'>':
      rep = u"&gt;";
      break;
    case u'\r':
      rep = u"&#13;";
      break;
    default:
      continue;
    }
    out.append(s.substr(run, i - run));
    out += rep;
    run = i + 1;
  }
  out.append(s.substr(run));
}

void serialize(const Node* top, std::u16string& out) {
  const Node* n = top;
  for (;;) {
    if (writeStart(out, n)) {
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
      writeEnd(out, n);
    }
  }
}

} // namespace xmldom
