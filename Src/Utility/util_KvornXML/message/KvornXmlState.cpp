// The state every member shares: construction, termination, the empty message, the mode and
// the accessors the subsystems use to reach the document, the root and the current record.
#include "util_KvornXML/KvornXml.h"
#include "util_KvornXML/Server.h"
#include "util_KvornXML/message/MessageForm.h"

#include "automation/Error.h"
#include "support/KeptBlocks.h"

namespace util_KvornXML {

// Programs make and drop message objects one after another: each thread keeps the memory of
// the last few it freed for the next ones it makes.
void* KvornXml::operator new(size_t bytes) {
  return support::KeptBlocks<KvornXml>::allocate(bytes);
}

void KvornXml::operator delete(void* p, size_t bytes) noexcept {
  support::KeptBlocks<KvornXml>::deallocate(p, bytes);
}

KvornXml::Ref<_KvornXml> KvornXml::Create() {
  return Ref<_KvornXml>(new KvornXml());
}

KvornXml::KvornXml() {
  // The empty message waits for its first need (m_emptyPending).
  ModuleLife().ObjectCreated();
}

KvornXml::~KvornXml() {
  // The document goes first; the other references go with the object. Nodes that callers
  // still hold keep their own documents alive.
  m_objDoc = nullptr;
  ModuleLife().ObjectDestroyed();
}

void KvornXml::BuildPendingMessage() {
  BuildEmptyMessage();
}

void KvornXml::BuildEmptyMessage() {
  // Drop the old document before creating the new one: if creation fails the object holds no
  // document and no root, which ResetContent and Load know how to recover from.
  m_emptyPending = false;
  m_objRoot = nullptr;
  m_objDoc = nullptr;
  // The empty message is the root element alone: built directly, it gives the tree a load of
  // "<KvornMSG></KvornMSG>" gives, without running the parser for every new object.
  auto doc = message::NewDocument();
  xmldom::Ref<xmldom::Node> root = doc->createElement(kRootName);
  doc->appendChild(root);
  m_objDoc = std::move(doc);
  m_objRoot = std::move(root);
}

void KvornXml::RaiseNotSet() {
  automation::RaiseObjectNotSet(kRuntimeSource);
}

xmldom::Ref<xmldom::Node> KvornXml::CurrentRecord() {
  // No record list held is an absent object (91); an index outside the list gives no node.
  if (!m_objLines)
    automation::RaiseObjectNotSet(kRuntimeSource);
  return m_objLines->item(m_lngIndex);
}

void KvornXml::ResetContent() {
  m_lngIndex = 0;
  m_intStatus = stsMessage;
  // Without a document (a rebuild failed while creating it) only index and mode are reset; an
  // empty message still pending stays so.
  if (m_objDoc)
    BuildEmptyMessage();
}

void KvornXml::SetIntStatus(int16_t IntStatus) {
  // Any value is stored; values other than 2, 3 and 4 act as stsMessage.
  m_intStatus = IntStatus;
}

} // namespace util_KvornXML
