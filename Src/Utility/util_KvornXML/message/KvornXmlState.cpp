// The state every member shares: construction, termination, the empty message, the mode and
// the accessors the subsystems use to reach the document, the root and the current record.
#include "util_KvornXML/KvornXml.h"
#include "util_KvornXML/Server.h"

#include "automation/Error.h"

namespace util_KvornXML {

namespace {

constexpr std::u16string_view kRootName = u"KvornMSG";

// Programs make and drop message objects one after another: each thread keeps the memory of
// the last few it freed for the next ones it makes. Under AddressSanitizer nothing is kept, so
// a use of a freed object is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepMemory = false;
#else
constexpr bool kKeepMemory = true;
#endif
thread_local bool t_keptGone = false; // set for good once the thread's kept blocks are freed
struct KeptBlocks {
  static constexpr size_t kMost = 4;
  void* blocks[kMost] = {};
  size_t count = 0;
  KeptBlocks() = default;
  KeptBlocks(const KeptBlocks&) = delete;
  KeptBlocks& operator=(const KeptBlocks&) = delete;
  ~KeptBlocks() {
    while (count != 0)
      ::operator delete(blocks[--count]);
    t_keptGone = true; // objects freed later in the thread's exit go back to the heap
  }
};
thread_local KeptBlocks t_kept;

} // namespace

void* KvornXml::operator new(size_t bytes) {
  if (kKeepMemory && bytes == sizeof(KvornXml) && !t_keptGone && t_kept.count != 0)
    return t_kept.blocks[--t_kept.count];
  return ::operator new(bytes);
}

void KvornXml::operator delete(void* p, size_t bytes) noexcept {
  if (kKeepMemory && bytes == sizeof(KvornXml) && !t_keptGone &&
      t_kept.count != KeptBlocks::kMost) {
    t_kept.blocks[t_kept.count++] = p;
    return;
  }
  ::operator delete(p);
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
  auto doc = xmldom::Document::create();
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
