// libxml2 in the comparison: the tree API with direct access to the node structs (as its
// experienced users write it), xmlReadMemory/xmlReadFile with XML_PARSE_COMPACT, output with
// xmlNodeDump into an xmlBuffer (no declaration, like the others).
#include "Workloads.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>

namespace peers {
namespace {

const xmlChar* X(const char* s) {
  // xmlChar is unsigned char, so the cast only changes the pointer type. The bytes are not copied
  // or converted and must already be UTF-8.
  return reinterpret_cast<const xmlChar*>(s);
}

// XML_PARSE_NONET forbids network access while parsing. Blank text nodes are not stripped by these
// options, so the walks below test the type of each node.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_COMPACT;

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;
struct BufferFree {
  void operator()(xmlBuffer* b) const { xmlBufferFree(b); }
};
using BufferPtr = std::unique_ptr<xmlBuffer, BufferFree>;

bool IsElement(const xmlNode* n, const xmlChar* name) {
  return n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, name);
}

// The first child element with the name, or null.
xmlNode* Child(xmlNode* parent, const xmlChar* name) {
  // A null parent gives null, so lookups can be nested without a check between them; TextLength
  // then turns a missing element into 0.
  for (xmlNode* c = parent ? parent->children : nullptr; c; c = c->next)
    if (IsElement(c, name))
      return c;
  return nullptr;
}

// Length of the element's first text child (0 when there is none).
size_t TextLength(const xmlNode* e) {
  // Only the first child is looked at, and it counts only if it is a text node. The length is in
  // UTF-8 bytes, not characters.
  const xmlNode* c = e ? e->children : nullptr;
  return c && c->type == XML_TEXT_NODE && c->content
             ? std::strlen(reinterpret_cast<const char*>(c->content))
             : 0;
}

Tally Browse(xmlDoc* doc) {
  Tally t;
  // The document needs a root element, because the result is dereferenced unchecked; callers test
  // for a failed parse first.
  for (xmlNode* line = xmlDocGetRootElement(doc)->children; line; line = line->next) {
    if (!IsElement(line, X("Line")))
      continue;
    ++t.records;
    for (xmlNode* field = line->children; field; field = field->next)
      if (field->type == XML_ELEMENT_NODE)
        t.chars += TextLength(field);
  }
  return t;
}

void AddField(xmlDoc* doc, xmlNode* parent, const char* name, std::string_view value) {
  xmlNode* e = xmlNewChild(parent, nullptr, X(name), nullptr);
  // The value goes in as a raw text node of explicit length, so it needs no terminator, and
  // characters such as & are escaped on output. The content argument of xmlNewChild would read &
  // as the start of an entity reference.
  xmlAddChild(e, xmlNewDocTextLen(doc, X(value.data()), static_cast<int>(value.size())));
}

// The header and `count` records; pick(k) is the index in d of the k-th record.
template <class Pick> DocPtr BuildMessage(const Data& d, int count, Pick pick) {
  DocPtr doc(xmlNewDoc(X("1.0")));
  xmlNode* root = xmlNewDocNode(doc.get(), nullptr, X("KvornMSG"), nullptr);
  xmlDocSetRootElement(doc.get(), root);
  xmlNode* header = xmlNewChild(root, nullptr, X("Header"), nullptr);
  AddField(doc.get(), header, "Date", kHeaderDate);
  AddField(doc.get(), header, "Sender", kHeaderSender);
  // xmlNewChild appends at the end, so the header comes first and the records follow in the order
  // of k. W1 compares the text byte for byte and depends on this order.
  for (int k = 0; k < count; ++k) {
    const std::array<std::string, kFields>& record = d.values[pick(k)];
    xmlNode* line = xmlNewChild(root, nullptr, X("Line"), nullptr);
    for (int f = 0; f < kFields; ++f)
      AddField(doc.get(), line, kFieldNames[f], record[f]);
  }
  return doc;
}

BufferPtr Dump(xmlDoc* doc, bool indent) {
  BufferPtr buf(xmlBufferCreate());
  // The buffer gets its own copy of the text, so the document can be freed once this returns.
  xmlNodeDump(buf.get(), doc, xmlDocGetRootElement(doc), 0, indent ? 1 : 0);
  return buf;
}

TextView View(const xmlBuffer* buf) {
  // The view borrows the buffer's memory and is valid only while that buffer lives unchanged.
  return {reinterpret_cast<const char*>(xmlBufferContent(buf)),
          static_cast<size_t>(xmlBufferLength(buf))};
}

DocPtr Parse(std::string_view text) {
  // A failed parse gives a null DocPtr, which callers must test.
  return DocPtr(
      xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, kParseOptions));
}

class Libxml2Library final : public Library {
public:
  Libxml2Library() { xmlInitParser(); }
  ~Libxml2Library() override { xmlCleanupParser(); }
  const char* name() const override { return "libxml2"; }
  const char* route() const override {
    return "xmlReadMemory(bytes); xmlNodeDump into an xmlBuffer; W6 xmlReadFile(path)";
  }

  TextView build(const Data& d) override {
    DocPtr doc = BuildMessage(d, d.records, [](int k) { return k; });
    // This frees the buffer of the previous build() or pretty(), so a view returned earlier is no
    // longer valid.
    out_ = Dump(doc.get(), false);
    return View(out_.get());
  }

  Tally parseBrowse(const Data& d) override {
    DocPtr doc = Parse(d.text);
    // An empty tally on failure cannot equal the expected one, which has at least one record, so
    // the benchmark reports an error.
    return doc ? Browse(doc.get()) : Tally{};
  }

  Tally small(const Data& d, int messages) override {
    Tally t;
    for (int i = 0; i < messages; ++i) {
      // Declared outside the block so that the text outlives the tree it was written from, which
      // is freed before parsing starts.
      BufferPtr text;
      {
        DocPtr doc = BuildMessage(d, kSmallRecords, [&](int k) { return SmallRecord(d, i, k); });
        text = Dump(doc.get(), false);
      }
      DocPtr in = Parse(View(text.get()));
      if (!in)
        return {};
      xmlNode* root = xmlDocGetRootElement(in.get());
      xmlNode* header = Child(root, X("Header"));
      t.chars += TextLength(Child(header, X("Date")));
      t.chars += TextLength(Child(header, X("Sender")));
      for (xmlNode* line = root->children; line; line = line->next)
        if (IsElement(line, X("Line"))) {
          ++t.records;
          t.chars += TextLength(Child(line, X("Id")));
        }
    }
    return t;
  }

  void prepare(const Data& d) override {
    // Later calls keep the first tree, whatever data they pass. W4 and W5 call this before their
    // timed loops.
    if (!held_)
      held_ = Parse(d.text);
  }

  TextView pretty() override {
    out_ = Dump(held_.get(), true);
    return View(out_.get());
  }

  Tally lookups() override {
    Tally t;
    xmlNode* root = xmlDocGetRootElement(held_.get());
    for (xmlNode* line = root->children; line; line = line->next) {
      if (!IsElement(line, X("Line")))
        continue;
      ++t.records;
      // The header is searched again from the root for every record, as the workload requires:
      // with 100000 records the date's length is added 100000 times.
      t.chars +=
          TextLength(Child(Child(xmlDocGetRootElement(held_.get()), X("Header")), X("Date")));
      // Each name is searched from the line's first child, so later fields take more steps.
      for (const char* name : kFieldNames)
        t.chars += TextLength(Child(line, X(name)));
    }
    return t;
  }

  void loadFile(const std::string& path) override {
    // The new file is parsed before reset() frees any earlier tree. A failed load leaves null,
    // which browseLoaded() turns into an empty tally.
    loaded_.reset(xmlReadFile(path.c_str(), nullptr, kParseOptions));
  }
  Tally browseLoaded() override { return loaded_ ? Browse(loaded_.get()) : Tally{}; }
  void dropLoaded() override { loaded_.reset(); }

private:
  BufferPtr out_;
  DocPtr held_;
  DocPtr loaded_;
};

} // namespace

std::unique_ptr<Library> MakeLibxml2() {
  return std::make_unique<Libxml2Library>();
}

} // namespace peers
