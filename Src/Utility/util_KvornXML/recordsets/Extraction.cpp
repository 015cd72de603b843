// Cutting record sets and sub-messages out of the message into new, independent objects, and
// counting the records at a path. The new objects come from the component system by ProgID and
// are filled only through their public CopyXML and SetIntStatus, exactly as a client would.
#include "util_KvornXML/message/MessageForm.h"
#include "util_KvornXML/recordsets/Composition.h"

#include "automation/Component.h"
#include "automation/Error.h"

namespace util_KvornXML {

namespace {

constexpr std::u16string_view kLineStartTag = u"<Line>";

automation::Ref<_KvornXml> NewMessageObject() {
  automation::Ref<automation::IDispatch> created = automation::CreateObject(kProgId);
  void* p = nullptr;
  if (!created || created->QueryInterface(IID__KvornXml, &p) != automation::S_OK || !p)
    automation::Error::Raise(automation::kErrCannotCreateObject, kClassSource,
                             u"The object created for the ProgID util_KvornXML.KvornXml does not "
                             u"offer the interface _KvornXml");
  return automation::Ref<_KvornXml>::adopt(static_cast<_KvornXml*>(p));
}

// The tag the copy selects its root and records with. The copy holds the extracted element
// alone, so an index or filter on the last step ("Orders[1]") would select nothing there; the
// bracketed part names which element to copy, not how to find it in the copy.
std::u16string CopyTag(std::u16string tail) {
  if (!tail.empty() && tail.back() == u']') {
    const size_t open = tail.find(u'[');
    if (open != std::u16string::npos && open > 0)
      tail.resize(open);
  }
  return tail;
}

} // namespace

void RequireCursorOnRecord(_KvornXml& self) {
  if (self.IsEOF())
    automation::Error::Raise(kErrEOF, kClassSource, u"Error: Already in the EOF!");
  if (self.IsBOF())
    automation::Error::Raise(kErrBOF, kClassSource, u"Error: Already in the BOF!");
}

automation::Ref<_KvornXml> KvornXml::ExtractMRS(std::u16string& strMRSTag) {
  // The caller keeps the qualified path, also when the call fails afterwards.
  strMRSTag = QualifyPath(strMRSTag);
  automation::Ref<_KvornXml> extracted = NewMessageObject();

  xmldom::Ref<xmldom::Node> found;
  if (m_intStatus == stsRecordSet) {
    RequireCursorOnRecord(*this);
    xmldom::Ref<xmldom::Node> record = CurrentRecord();
    if (!record)
      automation::RaiseObjectNotSet(kRuntimeSource);
    found = record->selectSingleNode(strMRSTag);
  } else {
    found = Root().selectSingleNode(strMRSTag);
  }
  if (!found)
    return extracted;

  const std::u16string text = found->xml();
  extracted->CopyXML(CopyTag(GetTailTag(strMRSTag)), text);
  if (text.find(kLineStartTag) == std::u16string::npos)
    extracted->SetIntStatus(static_cast<int16_t>(stsMessage));
  return extracted;
}

automation::Ref<_KvornXml> KvornXml::ExtractMsg(std::u16string& strMRSTag) {
  strMRSTag = QualifyPath(strMRSTag);
  automation::Ref<_KvornXml> extracted = NewMessageObject();
  // Always looked up from the root: a sub-message does not depend on the cursor.
  if (xmldom::Ref<xmldom::Node> found = Root().selectSingleNode(strMRSTag))
    extracted->CopyXML(CopyTag(GetTailTag(strMRSTag)), found->xml());
  extracted->SetIntStatus(static_cast<int16_t>(stsMessage));
  return extracted;
}

automation::Variant KvornXml::GetMRSCount(std::u16string_view strTag) {
  // Resolved on the document: a qualified path names its element from the top, and of the bare
  // tags only "KvornMSG" (the root) has records to count.
  std::u16string lines = QualifyPath(strTag);
  lines.append(message::kRecordsStep);
  return {Doc().selectNodes(lines)->length()};
}

} // namespace util_KvornXML
