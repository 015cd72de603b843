// This library in the comparison, driven only through its public interface, as a client
// program would drive it. Field values come as UTF-8 bytes like every library's and are
// converted for the writers (which take UTF-16) inside the timing; text comes in and goes out
// as UTF-8 bytes by the route below.
#include "Workloads.h"

#include "automation/Text.h"
#include "util_KvornXML/KvornXml.h"
#include "util_KvornXML/MessageBytes.h"

namespace peers {
namespace {

using util_KvornXML::_KvornXml;
using util_KvornXML::KvornXml;
using Object = automation::Ref<_KvornXml>;

// The way from UTF-8 bytes into a message and back out, the one a client holding bytes calls.
// Every workload goes through these three functions only, so a route over other entry points is
// a struct of the same members and the `using Route` line below. This one: the byte entry points
// beside the interface (util_KvornXML/MessageBytes.h), parsed straight from the bytes and
// serialized straight into them, into the same string each time.
struct ByteRoute {
  static constexpr const char* kName =
      "LoadXmlUtf8(bytes); GetXmlUtf8(out), PrettyXmlUtf8(out); W6 Load(path)";
  static void load(_KvornXml& m, std::string_view bytes) { util_KvornXML::LoadXmlUtf8(m, bytes); }
  static void xml(_KvornXml& m, std::string& out) { util_KvornXML::GetXmlUtf8(m, out); }
  static void pretty(_KvornXml& m, std::string& out) { util_KvornXML::PrettyXmlUtf8(m, out); }
};
using Route = ByteRoute;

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

class KvornXmlLibrary final : public Library {
public:
  const char* name() const override { return "kvornxml"; }
  const char* route() const override { return Route::kName; }

  TextView build(const Data& d) override {
    Object m = KvornXml::Create();
    m->Generate(u"Header/Date", kHeaderDate16);
    m->Generate(u"Header/Sender", kHeaderSender16);
    for (const std::array<std::string, kFields>& record : d.values) {
      m->AddNew();
      for (int f = 0; f < kFields; ++f)
        m->Generate(kFieldNames16[f], automation::FromUtf8(record[f]));
      m->Update();
    }
    Route::xml(*m, out_);
    return out_;
  }

  Tally parseBrowse(const Data& d) override {
    Object m = KvornXml::Create();
    Route::load(*m, d.text);
    return Browse(*m);
  }

  Tally small(const Data& d, int messages) override {
    Tally t;
    for (int i = 0; i < messages; ++i) {
      Object m = KvornXml::Create();
      m->Generate(u"Header/Date", kHeaderDate16);
      m->Generate(u"Header/Sender", kHeaderSender16);
      for (int k = 0; k < kSmallRecords; ++k) {
        const std::array<std::string, kFields>& record = d.values[SmallRecord(d, i, k)];
        m->AddNew();
        for (int f = 0; f < kFields; ++f)
          m->Generate(kFieldNames16[f], automation::FromUtf8(record[f]));
        m->Update();
      }
      Route::xml(*m, wire_);

      Object r = KvornXml::Create();
      Route::load(*r, wire_);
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
    if (held_)
      return;
    held_ = KvornXml::Create();
    Route::load(*held_, d.text);
  }

  TextView pretty() override {
    Route::pretty(*held_, out_);
    return out_;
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
  std::string out_;
  std::string wire_; // W3's bytes on the wire
  Object held_;
  Object loaded_;
};

} // namespace

std::unique_ptr<Library> MakeKvornXml() {
  return std::make_unique<KvornXmlLibrary>();
}

} // namespace peers
