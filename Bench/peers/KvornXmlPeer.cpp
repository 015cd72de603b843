// This library in the comparison, driven only through its public interface with UTF-16 text,
// as a client program would drive it.
#include "Workloads.h"

#include "automation/Text.h"
#include "util_KvornXML/KvornXml.h"

namespace peers {
namespace {

using util_KvornXML::_KvornXml;
using util_KvornXML::KvornXml;
using Object = automation::Ref<_KvornXml>;

// Status handed to SetIntStatus ahead of the cursor walks in Browse, small and lookups.
constexpr int16_t kRecordSet = util_KvornXML::stsRecordSet;

// Every field of every record, walking the cursor.
Tally Browse(_KvornXml& m) {
  // The chars total adds UTF-16 units here, while the expected totals in PeerBench.cpp come from
  // the UTF-8 values or their counts. The two agree as long as the data takes one unit for each
  // character in both encodings.
  Tally t;
  m.SetIntStatus(kRecordSet);
  for (m.MoveFirst(); !m.IsEOF(); m.MoveNext()) {
    ++t.records;
    for (const char16_t* name : kFieldNames16)
      t.chars += m.Query(name).size();
  }
  return t;
}

// Keeps three things between calls: out_ backs the views that build and pretty return, held_ is
// the message that prepare loads for pretty and lookups, and loaded_ lives from loadFile to
// dropLoaded.
class KvornXmlLibrary final : public Library {
public:
  const char* name() const override { return "kvornxml"; }

  TextView build(const Data& d) override {
    Object m = KvornXml::Create();
    m->Generate(u"Header/Date", kHeaderDate16);
    m->Generate(u"Header/Sender", kHeaderSender16);
    for (const std::array<std::u16string, kFields>& record : d.values16) {
      // The fields of a record are generated between AddNew and Update, one such pair for each
      // record.
      m->AddNew();
      for (int f = 0; f < kFields; ++f)
        m->Generate(kFieldNames16[f], record[f]);
      m->Update();
    }
    // The text goes into a member because the returned view points into it. The next build or
    // pretty replaces it, so a view has to be used before that.
    out_ = m->GetXML();
    return {{}, out_};
  }

  Tally parseBrowse(const Data& d) override {
    Object m = KvornXml::Create();
    m->loadXML(d.text16);
    return Browse(*m);
  }

  Tally small(const Data& d, int messages) override {
    Tally t;
    for (int i = 0; i < messages; ++i) {
      Object m = KvornXml::Create();
      m->Generate(u"Header/Date", kHeaderDate16);
      m->Generate(u"Header/Sender", kHeaderSender16);
      for (int k = 0; k < kSmallRecords; ++k) {
        const std::array<std::u16string, kFields>& record = d.values16[SmallRecord(d, i, k)];
        m->AddNew();
        for (int f = 0; f < kFields; ++f)
          m->Generate(kFieldNames16[f], record[f]);
        m->Update();
      }
      const std::u16string text = m->GetXML();

      // A second object parses the text, so the tally is read from what was parsed and not from
      // the message just built.
      Object r = KvornXml::Create();
      r->loadXML(text);
      t.chars += r->Query(u"Header/Date").size();
      t.chars += r->Query(u"Header/Sender").size();
      r->SetIntStatus(kRecordSet);
      for (r->MoveFirst(); !r->IsEOF(); r->MoveNext()) {
        ++t.records;
        t.chars += r->Query(u"Id").size();
      }
    }
    return t;
  }

  void prepare(const Data& d) override {
    // W4 and W5 both call prepare on the same instance; the message is parsed on the first call
    // and kept.
    if (held_)
      return;
    held_ = KvornXml::Create();
    held_->loadXML(d.text16);
  }

  TextView pretty() override {
    out_ = held_->PrettyXML();
    return {{}, out_};
  }

  Tally lookups() override {
    Tally t;
    held_->SetIntStatus(kRecordSet);
    for (held_->MoveFirst(); !held_->IsEOF(); held_->MoveNext()) {
      ++t.records;
      // The header is looked up by its full path once for each record, which is why W5 expects the
      // length of the date once per record.
      t.chars += held_->Query(u"/KvornMSG/Header/Date").size();
      for (const char16_t* name : kFieldNames16)
        t.chars += held_->Query(name).size();
    }
    return t;
  }

  void loadFile(const std::string& path) override {
    loaded_ = KvornXml::Create();
    loaded_->Load(automation::FromUtf8(path));
  }
  Tally browseLoaded() override { return Browse(*loaded_); }
  // Gives up the reference, so that the next load does not start with this document still held.
  void dropLoaded() override { loaded_ = nullptr; }

private:
  std::u16string out_;
  Object held_;
  Object loaded_;
};

} // namespace

std::unique_ptr<Library> MakeKvornXml() {
  return std::make_unique<KvornXmlLibrary>();
}

} // namespace peers
