// Copies the attributes of another XML text's top node onto the message root. A message that
// lost its "KvornMSG" root (a fragment loaded by CopyXML, a document that failed to parse) is
// first rebuilt around its last top-level node.
#include "util_KvornXML/KvornXml.h"
#include "util_KvornXML/message/MessageForm.h"

#include "automation/Error.h"

namespace util_KvornXML {

void KvornXml::CopyRootAttrs(std::u16string_view strXML) {
  auto scratch = message::NewDocument();

  if (!message::FindRootNode(Doc())) {
    scratch->loadXML(m_objDoc->xml());
    m_objDoc->loadXML(message::kEmptyMessage);
    m_objRoot = message::FindRoot(*m_objDoc);
    // Moves the former last top-level node into the new root; a former document without any
    // node leaves nothing to move and the DOM reports the null argument.
    Root().appendChild(scratch->lastChild());
  }

  scratch->loadXML(strXML);
  xmldom::Ref<xmldom::Node> source = scratch->firstChild();
  if (!source)
    automation::RaiseObjectNotSet(kRuntimeSource);
  xmldom::Ref<xmldom::NamedNodeMap> from = source->attributes();
  if (!from)
    automation::RaiseObjectNotSet(kRuntimeSource);
  const int32_t length = from->length();
  // The last index is a 16-bit Integer.
  if (length - 1 > INT16_MAX)
    automation::RaiseOverflow(kRuntimeSource);
  const auto last = static_cast<int16_t>(length - 1);
  // The counter is wider than the bound, so the loop ends also at the highest bound. The root
  // is reached only when there is an attribute to put on it: a source without attributes
  // leaves even a message without a root as it is.
  xmldom::Ref<xmldom::NamedNodeMap> to;
  for (int32_t i = 0; i <= last; ++i) {
    xmldom::Ref<xmldom::Node> attr = from->item(i);
    // Under its local name; the value as text, so references arrive as their characters.
    xmldom::Ref<xmldom::Node> copy = m_objDoc->createAttribute(attr->baseName());
    copy->nodeValue(attr->text());
    if (!to)
      to = Root().attributes();
    if (!to)
      automation::RaiseObjectNotSet(kRuntimeSource);
    to->setNamedItem(copy);
  }
}

} // namespace util_KvornXML
