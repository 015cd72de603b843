/*
 * Turns parse events into nodes under the top frame of a stack whose bottom frame is the document
 * itself, so a stack of size one means outside the document element. Character data gathers in
 * text_ or arrives as a whole run, and the next markup event ends it. Whether blank text stays
 * depends on siblings still to come, so it is linked provisionally and removed when the first
 * markup child arrives.
 */
#include "xmldom/parse/TreeBuilder.h"

#include "xmldom/XmlChars.h"
#include "xmldom/parse/WhiteSpaceRule.h"

namespace xmldom {

TreeBuilder::TreeBuilder(Document& doc) : doc_(&doc) {
  stack_.reserve(16); // a message's depth, without growing step by step
  stack_.push_back(Frame{&doc, false, false, false});
}

TreeBuilder::TreeBuilder(Document& doc, Storage& lent)
    : doc_(&doc), stack_(std::move(lent.stack)), text_(std::move(lent.text)), lent_(&lent) {
  // Clearing discards an earlier builder's frames and text but keeps the capacity, which is the
  // point of the loan.
  stack_.clear();
  text_.clear();
  if (stack_.capacity() < 16)
    stack_.reserve(16);
  stack_.push_back(Frame{&doc, false, false, false});
}

TreeBuilder::~TreeBuilder() {
  NodeInternals::impl(doc_).version += built_;
  KVORN_DCHECK_DOCUMENT(doc_, false);
  if (lent_) {
    lent_->stack = std::move(stack_);
    lent_->text = std::move(text_);
  }
}

void TreeBuilder::flushText() {
  if (text_.empty())
    return;
  flushText(text_);
  text_.clear();
}

void TreeBuilder::flushText(std::u16string_view text) {
  Frame& f = stack_.back();
  if (stack_.size() > 1) {
    // Text is never empty here.
    bool blank = !f.preserve && isBlankText(text);
    if (!blank || !f.markup) {
      addValued(NodeType::Text, nullptr, text);
      if (blank)
        f.pendingWs = true;
    }
  }
}

// Blankness is judged on the joined text: a buffered blank followed by "a" is kept whole as one
// node.
void TreeBuilder::appendText(std::u16string_view run) {
  text_.append(run);
  flushText();
}

void TreeBuilder::charactersUtf8Rest(std::string_view run, size_t units) {
  if (run.empty())
    return;
  if (!text_.empty()) {
    support::appendUtf8AsUtf16(text_, run.data(), run.size());
    flushText();
    return;
  }
  if (stack_.size() == 1)
    return;
  // As flushText() decides; white space is ASCII, so the bytes tell it.
  Frame& f = stack_.back();
  // The cast keeps a lead byte such as 0xC3 from counting as negative where char is signed.
  bool blank = !f.preserve && static_cast<unsigned char>(run.front()) <= ' ' &&
               run.find_first_not_of(" \t\n\r") == std::string_view::npos;
  if (blank && f.markup)
    return;
  ++built_;
  if (blank)
    f.pendingWs = true;
  // The node is sized from units before the bytes are widened, so units must match the run
  // exactly.
  support::writeUtf8AsUtf16(
      NodeInternals::buildValued(doc_, f.node, NodeType::Text, nullptr, units), run.data(),
      run.size());
}

void TreeBuilder::markupChild() {
  // Must precede setting markup: in "<a> <b/>" the blank is linked, marks pendingWs, and is
  // dropped below. Later blanks find markup set and are never linked.
  flushText();
  Frame& f = stack_.back();
  if (f.markup)
    return;
  f.markup = true;
  if (!f.pendingWs)
    return;
  f.pendingWs = false;
  // Until now the element held only character data: drop the blank text nodes.
  Node* c = f.node->rawFirstChild();
  while (c) {
    Node* next = c->rawNextSibling();
    // The type test spares blank CDATA sections.
    if (c->nodeType() == NodeType::Text && isAllXmlSpace(c->rawValue()))
      NodeInternals::dropChild(c);
    c = next;
  }
}

void TreeBuilder::attribute(const Name* name, std::u16string_view value) {
  Frame& f = stack_.back();
  NodeInternals::appendAttr(f.node,
                            NodeInternals::newValuedNode(doc_, NodeType::Attribute, name, value));
  // Changes the element's own frame, from which child elements then inherit.
  f.preserve = preservesSpace(f.preserve, name->qname, value);
}

void TreeBuilder::attributeUtf8(const Name* name, std::string_view value, size_t units) {
  Frame& f = stack_.back();
  char16_t* chars;
  Node* a = NodeInternals::newValuedNode(doc_, NodeType::Attribute, name, units, chars);
  support::writeUtf8AsUtf16(chars, value.data(), value.size());
  NodeInternals::appendAttr(f.node, a);
  f.preserve = preservesSpace(f.preserve, name->qname, value);
}

void TreeBuilder::startCData() {
  flushText();
}

void TreeBuilder::endCData() {
  // Bypasses flushText(), so a blank or empty section still becomes a node.
  if (stack_.size() > 1) {
    addValued(NodeType::CDataSection, nullptr, text_);
  }
  text_.clear();
}

void TreeBuilder::comment(std::u16string_view data) {
  markupChild();
  addValued(NodeType::Comment, nullptr, data);
}

void TreeBuilder::processingInstruction(const Name* target, std::u16string_view data) {
  markupChild();
  addValued(NodeType::ProcessingInstruction, target, data);
}

void TreeBuilder::documentType(const Name* name, DocTypeData data) {
  flushText();
  Node* d = NodeInternals::newNode(doc_, NodeType::DocumentType, name);
  NodeInternals::link(stack_.back().node, d, nullptr);
  NodeInternals::docType(d) = new DocTypeData(std::move(data));
}

} // namespace xmldom
