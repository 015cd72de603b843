// The XML DOM services: documents, nodes, node lists and attribute maps, parsing (a strict parser
// of XML 1.0 fifth edition), serialization and selection patterns.
//
// Lifetime: a Ref<Node> keeps its node and the node's owner document (with its whole tree)
// alive. Trees own their children; a node moved into another document belongs to that document
// from then on. Releasing the last reference frees exactly what can no longer be reached.
// Nothing in this layer recurses once per level of the input.
//
// Threading: a document and its nodes are used by one thread at a time; separate documents on
// separate threads share no mutable state.
//
// Errors: failing calls raise automation::Error with a DOM number (DomErrors.h) and a
// description that says what failed and where.
#pragma once

#include "automation/Ref.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xmldom {

template <class T> using Ref = automation::Ref<T>;

enum class NodeType : uint8_t {
  Element = 1,
  Attribute = 2,
  Text = 3,
  CDataSection = 4,
  EntityReference = 5,
  Entity = 6,
  ProcessingInstruction = 7,
  Comment = 8,
  Document = 9,
  DocumentType = 10,
  DocumentFragment = 11,
  Notation = 12,
};

class Document;
class Element;
class NodeList;
class NamedNodeMap;
struct Name;

class Node {
public:
  // Reference counting (see the lifetime rule above). Not thread-safe by design.
  void AddRef() noexcept;
  void Release() noexcept;

  NodeType nodeType() const noexcept { return type_; }
  // "element", "attribute", "text", "cdatasection", "entityreference", "entity",
  // "processinginstruction", "comment", "document", "documenttype", "documentfragment",
  // "notation".
  std::u16string_view nodeTypeString() const noexcept;
  // Qualified name for elements and attributes, target for PIs, "#text", "#cdata-section",
  // "#comment", "#document", "#document-fragment", the name for a document type.
  std::u16string nodeName() const;
  // The part after the colon of a qualified name (the whole name when there is none).
  std::u16string baseName() const;
  // Data of text, CDATA, comment, PI and attribute nodes; empty for every other node.
  std::u16string nodeValue() const;
  // Sets the data; raises for nodes that have no value (elements, documents).
  void nodeValue(std::u16string_view value);
  // All text below the node (text and CDATA descendants, document order).
  std::u16string text() const;
  // Replaces all children by one text node (elements, documents: by one text child).
  void text(std::u16string_view value);
  // The serialization of the node and its subtree.
  std::u16string xml() const;
  // The same text as UTF-8, written straight from the tree into `out`, which it replaces (the
  // memory out holds is used again). Raises automation::kErrNoUnicodeTranslation where
  // automation::ToUtf8(xml()) would.
  void xmlUtf8(std::string& out) const;

  // An attribute holds its value in one text child (empty for the empty value), whose parent is
  // the attribute: the children below are those of every node, an attribute's text included
  // (made the first time something asks for it, which is why firstChild and lastChild may
  // allocate). Writing the value of either node sets both.
  Ref<Node> parentNode() const noexcept;
  Ref<Node> firstChild() const;
  Ref<Node> lastChild() const;
  Ref<Node> previousSibling() const noexcept;
  Ref<Node> nextSibling() const noexcept;
  bool hasChildNodes() const noexcept {
    return rawFirstChild() != nullptr || type_ == NodeType::Attribute;
  }
  // Live list of the children (every kind, document order; attributes excluded); sequential
  // item(i) is O(1) amortised.
  Ref<NodeList> childNodes();
  // The attribute map of an element; null for every other node.
  Ref<NamedNodeMap> attributes();
  // The owning document; null for a document itself.
  Ref<Document> ownerDocument() const noexcept;

  // Tree editing. A new child that has a parent (in this or another document) is moved.
  // Hierarchy errors (a node into its own subtree, a second document element, an attribute or
  // document as child, a reference child that is not a child) raise DOM errors. An attribute
  // keeps exactly one text child: replaceChild with another text node is the one edit of its
  // children (the value becomes that text's), and its text cannot be moved elsewhere.
  Ref<Node> appendChild(const Ref<Node>& newChild);
  Ref<Node> insertBefore(const Ref<Node>& newChild, const Ref<Node>& refChild);
  Ref<Node> replaceChild(const Ref<Node>& newChild, const Ref<Node>& oldChild);
  Ref<Node> removeChild(const Ref<Node>& oldChild);
  // Appends a new element named tagName holding one text node with `text`, both made by this
  // node's document: what createElement, createTextNode and two appendChild calls do, with the
  // same checks and errors, in one step.
  void appendTextElement(std::u16string_view tagName, std::u16string_view text);
  // Detached copy, owned by the same document; deep copies the whole subtree.
  Ref<Node> cloneNode(bool deep) const;

  // Selection patterns (the XSL Patterns language). The first match in document order or null;
  // a static list of every match. A malformed pattern raises a DOM error naming the pattern
  // and the column; the empty pattern selects nothing.
  Ref<Node> selectSingleNode(std::u16string_view pattern);
  Ref<NodeList> selectNodes(std::u16string_view pattern);

  // --- Raw navigation for the layer's own fast paths (no reference counting) ---
  // The raw links make nothing: an attribute's text child shows only once it has been made
  // (DomLookup.h: attributeText).
  Node* rawParent() const noexcept { return parent_; }
  Node* rawFirstChild() const noexcept { // null for the kinds without children
    return flags_ & kValueEarly ? nullptr : firstChild_;
  }
  Node* rawLastChild() const noexcept {
    Node* first = rawFirstChild();
    return first ? first->prevSibling_ : nullptr;
  }
  Node* rawNextSibling() const noexcept { return nextSibling_; }
  Node* rawPreviousSibling() const noexcept;
  Node* rawFirstAttribute() const noexcept { // elements only, else null
    return type_ == NodeType::Element ? static_cast<Node*>(data_) : nullptr;
  }
  Document* rawOwner() const noexcept { return owner_; }
  const Name* rawName() const noexcept { // null for unnamed kinds
    return flags_ & kValueEarly ? nullptr : name_;
  }
  // Text/CDATA/comment/PI/attribute data; empty for every other node.
  std::u16string_view rawValue() const noexcept {
    if (flags_ & kValueInNode) // most values: held in the node itself
      return {reinterpret_cast<const char16_t*>(flags_ & kValueEarly
                                                    ? static_cast<const void*>(&firstChild_)
                                                    : static_cast<const void*>(&data_)),
              lengthOrChanges_};
    return rawHeldValue();
  }

protected:
  Node(NodeType type, Document* owner) noexcept : type_(type), owner_(owner) {}
  ~Node() = default;

  friend class Document;
  friend struct NodeInternals;

  static constexpr uint8_t kValueInNode = 2; // flags_: see kFlagInlineValue (NodeInternals.h)
  static constexpr uint8_t kValueEarly = 8;  // flags_: see kFlagValueEarly (NodeInternals.h)
  std::u16string_view rawHeldValue() const noexcept; // a value not held in the node

  NodeType type_;
  uint8_t flags_ = 0;
  // One of two counts, by kind, never both: the length of a value held in the node
  // (kValueInNode), or the changes of the node's child list (a node that can have children;
  // the count wraps). NodeInternals::inlineLength and NodeInternals::childChanges name them.
  uint16_t lengthOrChanges_ = 0;
  uint32_t refs_ = 0; // external references
  Document* owner_;
  Node* parent_ = nullptr;
  Node* nextSibling_ = nullptr;
  Node* prevSibling_ = nullptr; // cyclic: the first child's prevSibling_ is the last child
  Node* firstChild_ = nullptr;  // the last three fields: see rawValue()
  const Name* name_ = nullptr;
  void* data_ = nullptr; // elements: first attribute; valued nodes: their text storage
};

// Interned qualified name, shared by the nodes of one document.
struct Name {
  std::u16string qname;
  uint32_t colon;     // position of the ':' in qname, or npos-like UINT32_MAX
  bool ascii = false; // every unit is below 0x80 (a UTF-8 writer copies it narrowed)
  std::u16string_view base() const noexcept {
    return colon == UINT32_MAX ? std::u16string_view(qname)
                               : std::u16string_view(qname).substr(colon + 1);
  }
};

class Element : public Node {
public:
  std::u16string tagName() const { return nodeName(); }
  // Empty text when the attribute is absent.
  std::u16string getAttribute(std::u16string_view name) const;
  bool hasAttribute(std::u16string_view name) const noexcept;
  void setAttribute(std::u16string_view name, std::u16string_view value);
  void removeAttribute(std::u16string_view name);
  Ref<Node> getAttributeNode(std::u16string_view name) const;

protected:
  using Node::Node;
};

// A static snapshot (selectNodes) or a live view of a node's children (childNodes).
class NodeList {
public:
  virtual ~NodeList() = default;
  void AddRef() noexcept { ++refs_; }
  void Release() noexcept {
    if (--refs_ == 0)
      delete this;
  }
  virtual int32_t length() = 0;
  // Null outside 0 .. length-1.
  virtual Ref<Node> item(int32_t index) = 0;

private:
  uint32_t refs_ = 0;
};

// The attributes of one element, in source order.
class NamedNodeMap {
public:
  explicit NamedNodeMap(Ref<Node> element) : element_(std::move(element)) {}
  void AddRef() noexcept { ++refs_; }
  void Release() noexcept {
    if (--refs_ == 0)
      delete this;
  }
  int32_t length() const noexcept;
  Ref<Node> item(int32_t index) const;
  Ref<Node> getNamedItem(std::u16string_view name) const;
  // Adds the attribute node or replaces the one of the same name; returns the replaced one.
  Ref<Node> setNamedItem(const Ref<Node>& attribute);
  Ref<Node> removeNamedItem(std::u16string_view name);

private:
  Ref<Node> element_;
  uint32_t refs_ = 0;
};

// Why the last load failed: reason, line and column (1-based), 0 when it succeeded.
struct ParseError {
  int32_t errorCode = 0;
  std::u16string reason;
  int32_t line = 0;
  int32_t linepos = 0;
  int64_t filepos = 0;
};

// The most a load reads from a stream (not a regular file) unless its caller says otherwise.
inline constexpr size_t kStreamLimit = size_t{256} << 20;

class Document : public Node {
public:
  static Ref<Document> create();

  // Loads are always synchronous; the property is kept for callers that set it.
  bool async() const noexcept { return false; }
  void async(bool) noexcept {}

  // Replace the whole content. A text or file that does not parse leaves the document empty
  // and returns false; parseError() then says why. No external entity or DTD is ever loaded.
  // A file that cannot be opened or read fails with the error code kErrDomFileIo
  // (DomErrors.h) and a reason that names it; anything else that fails did not parse.
  bool loadXML(std::u16string_view text);
  // loadXML for a text given as UTF-8 bytes: the same tree and the same verdict as
  // loadXML(automation::FromUtf8(text)), with no UTF-16 copy of the text (a byte order mark is
  // skipped as loadXML skips U+FEFF; the declaration's encoding is not consulted). Bytes that
  // are not well-formed UTF-8 do not parse: parseError() names the byte. Positions in
  // parseError() count bytes.
  bool loadXMLUtf8(std::string_view text);
  bool load(std::u16string_view path);
  // load of a file the caller opened: what the descriptor `fd` reads, to its end (the
  // descriptor stays the caller's, and is read from where it stands). `name` is how reasons
  // name the file. Only a regular file is read whatever its size; anything else (a pipe, a
  // FIFO, a device) is a stream that may never end, and a stream of more than `streamLimit`
  // bytes is a failed load that says so. load(path) reads streams up to kStreamLimit.
  bool loadFrom(int fd, std::u16string_view name, size_t streamLimit = kStreamLimit);
  const ParseError& parseError() const noexcept { return parseError_; }

  Ref<Element> documentElement() const noexcept;

  // True when one reference alone (the caller's) holds the document and its nodes, and it owns
  // at most maxNodes nodes: a load into it then gives what a load into a new document gives.
  bool soleAndSmall(size_t maxNodes) const noexcept;
  // Nodes the document owns (in its tree or detached), itself excluded.
  size_t nodeCount() const noexcept;
  // A number that changes whenever a child list of the document changes (and is never that of
  // another document): a reader that keeps raw pointers into the tree knows them valid while
  // it is the same.
  uint64_t childListsVersion() const noexcept;

  // Creation; invalid names and characters XML 1.0 cannot carry raise DOM errors.
  Ref<Element> createElement(std::u16string_view tagName);
  Ref<Node> createTextNode(std::u16string_view data);
  Ref<Node> createCDATASection(std::u16string_view data);
  Ref<Node> createComment(std::u16string_view data);
  Ref<Node> createProcessingInstruction(std::u16string_view target, std::u16string_view data);
  Ref<Node> createAttribute(std::u16string_view name);
  // type: a node type number or its nodeTypeString name ("element", case-insensitive);
  // the namespace URI must be empty (namespaces are not processed).
  Ref<Node> createNode(int32_t type, std::u16string_view name, std::u16string_view namespaceURI);
  Ref<Node> createNode(std::u16string_view typeName, std::u16string_view name,
                       std::u16string_view namespaceURI);

  ~Document();

private:
  Document() noexcept;
  // The memory of a few freed documents is kept by each thread for its next ones.
  static void* operator new(size_t bytes);
  static void operator delete(void* p, size_t bytes) noexcept;
  friend class Node;
  friend struct NodeInternals;
  struct Impl;
  Impl* impl_;
  ParseError parseError_;
};

// How much work one selection call (selectNodes, selectSingleNode) may do: `base` evaluation
// steps plus `perNode` for every node the document owns. A step is a node that a pattern step
// or a filter examines, or a node or 64 characters of a value that a comparison reads. A call
// that goes beyond it fails with kErrDomPatternTooCostly, naming the pattern and the column it
// was working at, instead of running on. The evaluation shares what it can between candidates
// (the parts of a filter that do not depend on the node tested, or only on an ancestor of it,
// are evaluated once per selection or once per ancestor), so a pattern that looks at each node
// a bounded number of times stays far below the default: the error means work that grows with
// the square of the document, such as each node compared with every node. The setting is the
// process's, for every thread; perNode 0 with a large base is a fixed budget.
struct PatternBudget {
  uint64_t base = uint64_t{1} << 22;
  uint64_t perNode = 64;
};
PatternBudget patternBudget() noexcept;
void setPatternBudget(const PatternBudget& budget) noexcept;

} // namespace xmldom
