// Whole-message text in and out: loading from text, from a record-set fragment and from a
// file, re-parsing the message from its own text, serializing it, and copying the root out.
#include "util_KvornXML/KvornXml.h"
#include "util_KvornXML/message/MessageForm.h"

#include "automation/Error.h"

#include <vector>

namespace util_KvornXML {

namespace {

using message::FindRoot;
using message::kEmptyMessage;
using message::LoadMessageText;
using message::NewDocument;

// Up to this many nodes a document takes no more memory than a new one does.
constexpr size_t kReusedDocumentNodes = 64;

} // namespace

std::u16string KvornXml::GetCore() {
  return Doc().xml();
}
std::u16string KvornXml::GetXML() {
  return GetCore();
}
std::u16string KvornXml::XML() {
  return GetCore();
}

void KvornXml::SetCore(std::u16string_view strData) {
  // An object whose document could not be rebuilt stays as it is.
  if (!m_objDoc && !m_emptyPending)
    return;
  m_objRoot = nullptr;
  // A small document that nothing else holds is loaded again in place: a new document would be
  // no different, only made and freed once more. An empty message still pending is not built.
  const bool pending = m_emptyPending;
  m_emptyPending = false;
  if (pending || !m_objDoc->soleAndSmall(kReusedDocumentNodes)) {
    m_objDoc = nullptr;
    m_objDoc = NewDocument();
  }
  // A text that does not parse leaves the document empty and the root absent; the reason
  // stays available from the document's parseError().
  LoadMessageText(*m_objDoc, strData);
  m_objRoot = FindRoot(*m_objDoc);
}

void KvornXml::loadXML(std::u16string_view strData) {
  SetCore(strData);
}
void KvornXml::XML(std::u16string_view value) {
  SetCore(value);
}

void KvornXml::CopyXML(std::u16string_view strTag, std::u16string_view strData) {
  m_intStatus = stsRecordSet;
  if (!m_objDoc && !m_emptyPending)
    return;
  m_emptyPending = false;
  m_objRoot = nullptr;
  m_objDoc = nullptr;
  m_objDoc = NewDocument();
  m_objDoc->loadXML(strData);
  m_objRoot = m_objDoc->selectSingleNode(strTag);
  std::u16string lines(strTag);
  lines.append(message::kRecordsStep);
  m_objLines = m_objDoc->selectNodes(lines);
  m_lngIndex = 0;
}

void KvornXml::Load(std::u16string_view strXmlPath) {
  auto file = NewDocument();
  file->load(strXmlPath);
  TakeFile(std::move(file));
}

void KvornXml::TakeFile(xmldom::Ref<xmldom::Document> file) {
  m_emptyPending = false;
  m_objRoot = nullptr;
  m_objDoc = nullptr;
  // A load that failed left the file empty: missing, unreadable or ill-formed files give the
  // empty message without an error. A new document is made in every case but the one that
  // keeps the file's, so Load also recovers an object that lost its own.
  if (file && file->documentElement()) {
    if (xmldom::Ref<xmldom::Node> root = FindRoot(*file)) {
      m_objDoc = std::move(file);
      m_objRoot = std::move(root);
      return;
    }
  }
  m_objDoc = NewDocument();
  m_objDoc->loadXML(kEmptyMessage);
  m_objRoot = FindRoot(*m_objDoc);
  if (!file || !file->documentElement())
    return;

  // The file's document element is something else: it becomes the only child of an empty
  // message; declaration, comments, processing instructions and document type stay behind.
  auto top = file->childNodes();
  const int32_t count = top->length();
  if (count > 32768)
    automation::RaiseOverflow(kRuntimeSource);
  // The top-level nodes are taken before any of them moves: moving an element out of the
  // live child list would shift the nodes behind it onto indexes already passed.
  std::vector<xmldom::Ref<xmldom::Node>> nodes;
  nodes.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i)
    nodes.push_back(top->item(i));
  for (const auto& node : nodes) {
    if (node && node->nodeTypeString() == u"element")
      Root().appendChild(node);
  }
}

KvornXml::Ref<_KvornXml> KvornXml::FromLoadedFile(xmldom::Ref<xmldom::Document> file) {
  Ref<_KvornXml> m = Create();
  static_cast<KvornXml&>(*m).TakeFile(std::move(file));
  return m;
}

xmldom::Ref<xmldom::Document> KvornXml::DocumentOf(_KvornXml& message) {
  auto* m = dynamic_cast<KvornXml*>(&message);
  return m != nullptr ? m->DocRef() : nullptr;
}

void KvornXml::ReFormat() {
  const std::u16string text = Doc().xml();
  SetCore(text);
}

xmldom::Ref<xmldom::Node> KvornXml::cloneNode() {
  return Root().cloneNode(true);
}

} // namespace util_KvornXML
