// Tag enumeration: TagsCount and Tags list the child nodes (every kind, attributes excluded)
// of the current container: the current record in record-set mode, the message root in every
// other mode. Neither applies the cursor's end and start checks: a missing container is an
// unset object (91), which both properties re-raise under their own source.
#include "util_KvornXML/KvornXml.h"

#include "automation/Error.h"

#include <limits>

namespace util_KvornXML {

namespace {

constexpr char16_t kTagsSource[] = u"KvornXML.Tags()";
constexpr char16_t kTagsCountSource[] = u"KvornXML.TagsCount()";

} // namespace

int16_t KvornXml::TagsCount() {
  try {
    const xmldom::Ref<xmldom::Node> container = m_intStatus != stsRecordSet ? m_objRoot
                                                : m_objLines                ? CurrentRecord()
                                                                            : nullptr;
    if (!container)
      automation::RaiseObjectNotSet(kRuntimeSource);
    int32_t count = 0;
    for (const xmldom::Node* c = container->rawFirstChild(); c; c = c->rawNextSibling()) {
      if (count == std::numeric_limits<int16_t>::max())
        automation::RaiseOverflow(kRuntimeSource);
      ++count;
    }
    return static_cast<int16_t>(count);
  } catch (const automation::Error& e) {
    e.Reraise(kTagsCountSource);
  }
}

std::u16string KvornXml::Tags(int16_t intIndex, KMSGTagType elType) {
  try {
    const xmldom::Ref<xmldom::Node> container = m_intStatus != stsRecordSet ? m_objRoot
                                                : m_objLines                ? CurrentRecord()
                                                                            : nullptr;
    if (!container)
      automation::RaiseObjectNotSet(kRuntimeSource);
    // Child intIndex in document order; none for a negative index or one past the children.
    xmldom::Node* child = nullptr;
    if (intIndex >= 0) {
      child = container->rawFirstChild();
      for (int32_t i = 0; child && i < intIndex; ++i)
        child = child->rawNextSibling();
    }
    if (!child)
      automation::RaiseObjectNotSet(kRuntimeSource);
    return elType == elTag_Value ? child->text() : child->nodeName();
  } catch (const automation::Error& e) {
    if (e.Number() == automation::kErrObjectNotSet)
      automation::Error::Raise(automation::kErrObjectNotSet, kTagsSource,
                               u"Tag Index out of range!");
    e.Reraise(kTagsSource);
  }
}

} // namespace util_KvornXML
