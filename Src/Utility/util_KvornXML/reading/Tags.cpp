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

xmldom::NodeList& KvornXml::TagChildren() {
  const xmldom::Ref<xmldom::Node> container = m_intStatus != stsRecordSet ? RootRef()
                                              : m_objLines                ? CurrentRecord()
                                                                          : nullptr;
  if (!container)
    automation::RaiseObjectNotSet(kRuntimeSource);
  if (m_objTagContainer != container || !m_objTagChildren) {
    m_objTagChildren = container->childNodes();
    m_objTagContainer = container;
  }
  return *m_objTagChildren;
}

int16_t KvornXml::TagsCount() {
  try {
    const int32_t count = TagChildren().length();
    if (count > std::numeric_limits<int16_t>::max())
      automation::RaiseOverflow(kRuntimeSource);
    return static_cast<int16_t>(count);
  } catch (const automation::Error& e) {
    e.Reraise(kTagsCountSource);
  }
}

std::u16string KvornXml::Tags(int16_t intIndex, KMSGTagType elType) {
  try {
    // Child intIndex in document order; none for a negative index or one past the children.
    // The live list remembers its last position, so a walk over 0, 1, 2 ... is linear.
    const xmldom::Ref<xmldom::Node> child = intIndex >= 0 ? TagChildren().item(intIndex) : nullptr;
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
