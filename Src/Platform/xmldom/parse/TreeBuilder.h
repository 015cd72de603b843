// TreeBuilder: builds a document from a stream of parse events, at the current position.
// Every parser of this layer drives it, so that the tree it gives and the white-space rule are
// the same whichever parser read the text:
// - a text node that is all white space is dropped when its element also has element,
//   comment or processing-instruction children, and kept when it is the element's whole
//   content (a field whose value is blanks keeps it);
// - below an element with xml:space="preserve" every text node is kept;
// - character data outside the document element is ignored.
// The parser hands over what XML makes of the text: names and characters already checked,
// line ends normalized, entities and character references expanded, attribute values
// normalized. The builder checks nothing of that again.
#pragma once

#include "support/Utf16.h"
#include "xmldom/NodeInternals.h"

#include <string>
#include <string_view>
#include <vector>

namespace xmldom {

class TreeBuilder {
  struct Frame {
    Node* node;
    bool markup;    // has an element, comment or PI child
    bool pendingWs; // has white-space-only text children that markup would drop
    bool preserve;  // xml:space="preserve" is in force
  };

public:
  // The memory a builder works in, lent by one that parses many documents so that each of
  // them starts without an allocation; its contents do not matter.
  struct Storage {
    std::vector<Frame> stack;
    std::u16string text;
  };

  // The document must be empty.
  explicit TreeBuilder(Document& doc);
  TreeBuilder(Document& doc, Storage& lent);
  ~TreeBuilder();
  TreeBuilder(const TreeBuilder&) = delete;
  TreeBuilder& operator=(const TreeBuilder&) = delete;

  const Name* name(std::u16string_view qname) { return NodeInternals::intern(doc_, qname); }

  // Opens an element below the current position; it becomes the current position.
  [[gnu::always_inline]] void startElement(const Name* name) {
    if (!text_.empty() || !stack_.back().markup)
      markupChild();
    Node* e = NodeInternals::buildElement(doc_, stack_.back().node, name);
    ++built_;
    stack_.push_back(Frame{e, false, false, stack_.back().preserve});
  }
  // Adds an attribute to the element just opened (before any child).
  void attribute(const Name* name, std::u16string_view value);
  // The same for a value given as well-formed UTF-8 that is `units` UTF-16 units long, widened
  // straight into its node.
  void attributeUtf8(const Name* name, std::string_view value, size_t units);
  void endElement() {
    if (!text_.empty())
      flushText();
    stack_.pop_back();
  }

  // Character data is appended here and becomes one node at the next markup.
  std::u16string& textBuffer() noexcept { return text_; }
  // A whole run of character data, ended by markup: the same as appending it to textBuffer()
  // before the next event, without copying it there first.
  void characters(std::u16string_view run) {
    if (run.empty())
      return;
    if (!text_.empty()) {
      appendText(run);
    } else if (stack_.size() > 1 && (run.front() > u' ' || stack_.back().preserve)) {
      addValued(NodeType::Text, nullptr, run); // not blank: kept, as flushText() decides
    } else {
      flushText(run);
    }
  }
  // The same for a run given as well-formed UTF-8 that is `units` UTF-16 units long, widened
  // straight into its node.
  void charactersUtf8(std::string_view run, size_t units) {
    if (!run.empty() && text_.empty() && stack_.size() > 1 &&
        (static_cast<unsigned char>(run.front()) > ' ' || stack_.back().preserve)) {
      // Not blank: kept, as flushText() decides.
      ++built_;
      support::writeUtf8AsUtf16(
          NodeInternals::buildValued(doc_, stack_.back().node, NodeType::Text, nullptr, units),
          run.data(), run.size());
    } else {
      charactersUtf8Rest(run, units);
    }
  }
  void startCData();
  void endCData(); // the data since startCData() becomes a CDATA section
  void comment(std::u16string_view data);
  void processingInstruction(const Name* target, std::u16string_view data);
  void documentType(const Name* name, DocTypeData data);

  size_t depth() const noexcept { return stack_.size() - 1; }
  // The name of the element at the current position (null at the document).
  const Name* openName() const noexcept { return stack_.back().node->rawName(); }

private:
  void flushText();
  void flushText(std::u16string_view text);
  void appendText(std::u16string_view run); // run after text_: both become one node
  void charactersUtf8Rest(std::string_view run, size_t units);
  void markupChild();
  void addValued(NodeType type, const Name* name, std::u16string_view value) {
    NodeInternals::buildValued(doc_, stack_.back().node, type, name, value);
    ++built_;
  }

  Document* doc_;
  std::vector<Frame> stack_;
  std::u16string text_;
  Storage* lent_ = nullptr; // given back its memory when the builder goes
  // Children linked with NodeInternals::appendBuilt; the document's version goes on by as many
  // when the builder ends, as if each link had advanced it.
  uint64_t built_ = 0;
};

} // namespace xmldom
