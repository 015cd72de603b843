// The record cursor: browsing the held record list (MoveFirst/MoveNext/MovePrev/MoveLast,
// IsEOF/IsBOF/GetCount) and building records (AddNew/Edit/Update).
//
// The cursor only moves m_lngIndex, sets the mode and creates or appends the record being
// built; it never reads or writes fields. The record list is selected once, by the first
// MoveFirst in record-set mode, and is kept from then on, also across document replacement:
// callers rely on a held list never being taken again.
#include "util_KvornXML/KvornXml.h"
#include "util_KvornXML/message/MessageForm.h"
#include "util_KvornXML/reading/CursorErrors.h"

#include "automation/Error.h"

#include <cstring>
#include <vector>

namespace util_KvornXML {

using reading::RaiseBOF;
using reading::RaiseEOF;

namespace {

// The records of the message: what selecting "KvornMSG/Line" on the document lists (the "Line"
// elements below the "KvornMSG" element, in document order), found by walking those two levels
// directly. Like every selection it is a snapshot holding each node it lists.
class RecordList final : public xmldom::NodeList {
public:
  // `records` and `count` (the owner's) show the records while the list lives.
  RecordList(xmldom::Document& doc, const xmldom::Ref<xmldom::Node>*& records, int32_t& count)
      : shownRecords_(records), shownCount_(count) {
    // A message of a few records keeps them in the list itself; a longer one, counted in the
    // same walk, in an array made once at its size.
    size_t n = 0;
    forEachRecord(doc, [&](xmldom::Node* r) {
      if (n < kFew)
        few_[n] = xmldom::Ref<xmldom::Node>(r);
      ++n;
    });
    if (n > kFew) {
      for (auto& r : few_)
        r = nullptr;
      many_.reserve(n);
      forEachRecord(doc, [&](xmldom::Node* r) { many_.emplace_back(r); });
      records_ = many_.data();
    } else {
      records_ = few_;
    }
    count_ = n;
    shownRecords_ = records_;
    shownCount_ = length();
  }
  ~RecordList() override {
    shownRecords_ = nullptr;
    shownCount_ = 0;
  }
  RecordList(const RecordList&) = delete;
  RecordList& operator=(const RecordList&) = delete;

  int32_t length() override { return static_cast<int32_t>(count_); }
  xmldom::Ref<xmldom::Node> item(int32_t index) override {
    if (index < 0 || static_cast<size_t>(index) >= count_)
      return nullptr;
    return records_[static_cast<size_t>(index)];
  }

private:
  template <class F> static void forEachRecord(xmldom::Document& doc, F&& f) {
    for (xmldom::Node* m = doc.rawFirstChild(); m; m = m->rawNextSibling())
      if (message::IsRootElement(*m))
        for (xmldom::Node* r = m->rawFirstChild(); r; r = r->rawNextSibling())
          if (message::IsRecordElement(*r))
            f(r);
  }

  static constexpr size_t kFew = 8;
  xmldom::Ref<xmldom::Node> few_[kFew];
  std::vector<xmldom::Ref<xmldom::Node>> many_;
  const xmldom::Ref<xmldom::Node>* records_ = nullptr; // few_ or many_
  size_t count_ = 0;
  const xmldom::Ref<xmldom::Node>*& shownRecords_;
  int32_t& shownCount_;
};

} // namespace

namespace {

// The end test of a list the cursor did not make, out of line so that the test of its own
// list saves no register for the call.
[[gnu::noinline]] bool PastEnd(xmldom::NodeList& list, int32_t index) {
  return index >= list.length();
}

} // namespace

bool KvornXml::IsEOF() {
  if (m_intStatus != stsRecordSet || !m_objLines)
    return true;
  if (m_heldRecords) [[likely]] // the cursor's own list, which shows its length
    return m_lngIndex >= m_heldCount;
  return PastEnd(*m_objLines, m_lngIndex);
}

bool KvornXml::IsBOF() {
  // Deliberately independent of the list: only the mode and the index count.
  return m_intStatus != stsRecordSet || m_lngIndex < 0;
}

int32_t KvornXml::GetCount() {
  if (m_intStatus != stsRecordSet)
    return 0;
  if (!m_objLines)
    automation::RaiseObjectNotSet(kRuntimeSource);
  return m_objLines->length();
}

void KvornXml::MoveFirst() {
  if (m_intStatus != stsRecordSet)
    return;
  if (!m_objLines)
    m_objLines = xmldom::Ref<xmldom::NodeList>(new RecordList(Doc(), m_heldRecords, m_heldCount));
  m_lngIndex = 0;
}

void KvornXml::MoveLast() {
  if (m_intStatus != stsRecordSet)
    return;
  if (!m_objLines)
    automation::RaiseObjectNotSet(kRuntimeSource);
  // length() >= 0, so this is at least -1 and cannot overflow.
  m_lngIndex = m_objLines->length() - 1;
}

void KvornXml::MoveNext() {
  // A step inside the cursor's own list, where IsEOF answers false, tested right here; every
  // other step out of line, so that this one saves no register.
  if (m_intStatus == stsRecordSet && m_objLines && m_heldRecords && m_lngIndex < m_heldCount) {
    ++m_lngIndex;
    return;
  }
  auto step = [this]() __attribute__((noinline)) {
    if (IsEOF())
      RaiseEOF();
    // Not at the end means m_lngIndex < length() <= INT32_MAX, so +1 cannot overflow.
    if (m_intStatus == stsRecordSet)
      ++m_lngIndex;
  };
  step();
}

void KvornXml::MovePrev() {
  if (IsBOF())
    RaiseBOF();
  // Not at the start means m_lngIndex >= 0, so -1 cannot overflow.
  if (m_intStatus == stsRecordSet)
    --m_lngIndex;
}

void KvornXml::AddNew() {
  // The mode changes first, so a failure to create the record (no document) leaves the object
  // in stsAddNew.
  m_intStatus = stsAddNew;
  m_objLine = Doc().createElement(kRecordName);
}

void KvornXml::Edit() {
  m_intStatus = stsEdit;
}

void KvornXml::Update() {
  if (m_intStatus == stsRecordSet) {
    if (IsEOF())
      RaiseEOF();
    if (IsBOF())
      RaiseBOF();
    xmldom::Ref<xmldom::Node> current = CurrentRecord();
    if (!current)
      automation::RaiseObjectNotSet(kRuntimeSource);
    // appendChild moves a record that already has a parent; a null record being built (no
    // AddNew yet) is refused by the DOM with its own error.
    current->appendChild(m_objLine);
  } else {
    Root().appendChild(m_objLine);
  }
  m_intStatus = stsRecordSet;
}

} // namespace util_KvornXML
