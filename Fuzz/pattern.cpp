// Fuzzes the pattern compiler and evaluator: arbitrary text as a pattern, evaluated on a small
// document from the document node, an element, an attribute and a detached element. A
// malformed pattern must fail with the DOM's invalid-pattern error and nothing else; a valid
// one must give selectSingleNode == the first node of selectNodes, and a list in strict
// document order (which also rules out duplicates).
#include "automation/Error.h"
#include "xmldom/Dom.h"
#include "xmldom/DomErrors.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_map>

namespace {

using xmldom::Document;
using xmldom::Node;
using xmldom::Ref;

struct Fixture {
  Ref<Document> doc = Document::create();
  Ref<Node> contexts[4];
  Fixture() {
    doc->loadXML(u"<?app go?><!--top--><Msg id=\"m1\" ver=\"2\"><Header><Id>42</Id></Header>"
                 u"<Body><Item id=\"7\" type=\"A\"><Name>Pen</Name><Qty>10</Qty></Item>"
                 u"<Item id=\"8\"><Name>ink</Name><Qty>9</Qty><Item id=\"x\"/></Item></Body>"
                 u"<Note>Hi <!--c--><![CDATA[<x>]]> there<Em>!</Em>end</Note></Msg>");
    contexts[0] = doc;
    contexts[1] = doc->selectSingleNode(u"/Msg/Body/Item[1]");
    contexts[2] = doc->selectSingleNode(u"/Msg/@ver");
    Ref<Node> line = doc->createElement(u"Line");
    line->appendChild(doc->createElement(u"Name"))->appendChild(doc->createTextNode(u"a"));
    contexts[3] = line;
    number(doc.get());
    number(line.get());
  }

  // Document order of every node of the fixture: the document's tree, then the detached one.
  std::unordered_map<Node*, size_t> order;
  void number(Node* top) {
    Node* n = top;
    while (true) {
      order[n] = order.size();
      for (Node* a = n->rawFirstAttribute(); a; a = a->rawNextSibling())
        order[a] = order.size();
      if (Node* c = n->rawFirstChild()) {
        n = c;
        continue;
      }
      while (n != top && !n->rawNextSibling())
        n = n->rawParent();
      if (n == top)
        return;
      n = n->rawNextSibling();
    }
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void check(const Ref<Node>& ctx, const std::u16string& pattern) {
  Ref<xmldom::NodeList> all;
  try {
    all = ctx->selectNodes(pattern);
  } catch (const automation::Error& e) {
    if (e.Number() != xmldom::kErrDomInvalidPattern)
      std::abort();
    try {
      ctx->selectSingleNode(pattern);
    } catch (const automation::Error&) {
      return;
    }
    std::abort(); // one call failed and the other did not
  }
  Ref<Node> first = ctx->selectSingleNode(pattern);
  if (first.get() != all->item(0).get())
    std::abort();
  size_t previous = 0;
  for (int32_t i = 0; i < all->length(); ++i) {
    auto it = fixture().order.find(all->item(i).get());
    if (it == fixture().order.end() || (i > 0 && it->second <= previous))
      std::abort();
    previous = it->second;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096)
    return 0;
  std::u16string pattern;
  pattern.reserve(size);
  for (size_t i = 0; i < size; ++i)
    pattern += static_cast<char16_t>(data[i] < 0x80 ? data[i] : 0xC0 + (data[i] & 0x3F));
  for (const Ref<Node>& ctx : fixture().contexts)
    check(ctx, pattern);
  return 0;
}
