// Appending the content of XML text or of other message objects, node by node: to the root
// (AppendMsg, AppendSibling) or to the element at a path (AppendChild). Other objects are read
// only through their XML property and parsed into a scratch document first.
#include "util_KvornXML/message/MessageForm.h"
#include "util_KvornXML/recordsets/Composition.h"

#include "automation/Error.h"

namespace util_KvornXML {

namespace {

constexpr std::u16string_view kAppendChildSource = u"KvornXML.AppendChild()";

} // namespace

void MoveChildren(xmldom::Node& from, xmldom::Node& to) {
  // Walking the children by position while they move would skip every second one; taking the
  // first one until none is left moves them all, in order, in one pass.
  while (xmldom::Node* child = from.rawFirstChild())
    to.appendChild(xmldom::Ref<xmldom::Node>(child));
}

void KvornXml::AppendMsg(std::u16string_view strXML) {
  auto scratch = message::NewDocument();
  message::LoadMessageText(*scratch, strXML);
  m_objElement = message::FindRoot(*scratch);
  if (!m_objElement)
    automation::RaiseObjectNotSet(kRuntimeSource);
  MoveChildren(*m_objElement, Root());
  m_objElement = nullptr;
}

void KvornXml::AppendSibling(const Ref<_KvornXml>& objKvornXML) {
  if (!objKvornXML)
    automation::RaiseObjectNotSet(kRuntimeSource);
  auto scratch = message::NewDocument();
  scratch->loadXML(objKvornXML->XML());
  m_objElement = message::FindRoot(*scratch);
  if (!m_objElement)
    automation::RaiseObjectNotSet(kRuntimeSource);
  MoveChildren(*m_objElement, Root());
  m_objElement = nullptr;
}

void KvornXml::AppendChild(std::u16string_view strPattern, const Ref<_KvornXml>& objKvornXML) {
  try {
    const std::u16string path = QualifyPath(strPattern);
    xmldom::Ref<xmldom::Node> target = Doc().selectSingleNode(path);
    if (!target)
      automation::Error::Raise(kErrElementNotFound, kAppendChildSource,
                               u"Element no found:" + path);
    if (!objKvornXML)
      automation::RaiseObjectNotSet(kRuntimeSource);
    auto scratch = message::NewDocument();
    scratch->loadXML(objKvornXML->XML());
    // Taken by position, not by name: the root of an extracted object is named like the element
    // it was copied from.
    xmldom::Ref<xmldom::Node> source = scratch->lastChild();
    if (!source)
      automation::RaiseObjectNotSet(kRuntimeSource);
    MoveChildren(*source, *target);
  } catch (const automation::Error& e) {
    e.Reraise(kAppendChildSource);
  }
}

} // namespace util_KvornXML
