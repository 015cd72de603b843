// The workloads of the side-by-side comparison and the interface each library implements.
//
// Every library does the same work on the same data in the same form: a message comes in as
// UTF-8 bytes in memory and goes out as UTF-8 bytes, as it does for a client that holds a file,
// a socket buffer or a queue message. The peers take and give bytes through their own fastest
// reasonable API; this library goes the way a client of it would, any conversion on that way
// inside the timing (its route(), in KvornXmlPeer.cpp). Each workload returns what it produced
// (a text, or the number of records and the sum of the lengths of the field values it read),
// and the harness checks it against the data, so a run that skipped work or read the wrong
// thing fails instead of looking fast.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace peers {

inline constexpr int kFields = 8;
inline constexpr std::array<const char*, kFields> kFieldNames = {"Id",    "Sku", "Name", "Qty",
                                                                 "Price", "Cur", "Date", "Note"};
inline constexpr std::array<const char16_t*, kFields> kFieldNames16 = {
    u"Id", u"Sku", u"Name", u"Qty", u"Price", u"Cur", u"Date", u"Note"};
inline constexpr const char* kHeaderDate = "2026-12-22";
inline constexpr const char* kHeaderSender = "Warehouse North";
inline constexpr const char16_t* kHeaderDate16 = u"2026-12-22";
inline constexpr const char16_t* kHeaderSender16 = u"Warehouse North";

// Small messages: a header of 2 fields and this many records; per message the reader reads the
// 2 header fields and the Id of every record (5 fields).
inline constexpr int kSmallRecords = 3;

// Field values of record r (short values, plain ASCII), as UTF-8 bytes: every library builds its
// messages from these, converting them inside the timing where its writers take another form.
std::array<std::string, kFields> RecordValues(int r);

// The data of the workloads on records, built once per process.
struct Data {
  int records = 0;
  std::vector<std::array<std::string, kFields>> values;
  std::string text;        // the whole message, compact, as W1 must produce it
  uint64_t fieldChars = 0; // sum of the lengths of every record field value
};
const Data& SharedData(int records);

// The compact text of a message of the given records (no declaration, no white space).
std::string MessageText(int records);

// What a reading workload saw.
struct Tally {
  uint64_t records = 0;
  uint64_t chars = 0;
  bool operator==(const Tally&) const = default;
};

// UTF-8 text a library produced.
using TextView = std::string_view;

// One library. The timed calls are build, parseBrowse, small, pretty, lookups and loadFile;
// prepare, browseLoaded and dropLoaded run outside the timing. A text returned as a view stays
// valid until the next call on the library.
class Library {
public:
  virtual ~Library() = default;
  virtual const char* name() const = 0;
  // How the library takes and gives bytes, for the report.
  virtual const char* route() const = 0;
  // W1: the header and every record of d, then the compact text as UTF-8.
  virtual TextView build(const Data& d) = 0;
  // W2: parse d's text (UTF-8 bytes), read every field of every record.
  virtual Tally parseBrowse(const Data& d) = 0;
  // W3: `messages` small messages built from d's records, each serialized to UTF-8 bytes,
  // parsed from those bytes into a new document and read (2 header fields and the Id of each
  // record).
  virtual Tally small(const Data& d, int messages) = 0;
  // W4 and W5 work on d's message held by the library: prepare loads it.
  virtual void prepare(const Data& d) = 0;
  // W4: the indented text of the held message as UTF-8.
  virtual TextView pretty() = 0;
  // W5: per record of the held message, the header's Date by its absolute path and the 8
  // fields by name.
  virtual Tally lookups() = 0;
  // W6: load a file and keep the tree; browseLoaded reads it as parseBrowse does.
  virtual void loadFile(const std::string& path) = 0;
  virtual Tally browseLoaded() = 0;
  virtual void dropLoaded() = 0;
};

std::unique_ptr<Library> MakeKvornXml();
std::unique_ptr<Library> MakePugixml();
std::unique_ptr<Library> MakeLibxml2();
std::unique_ptr<Library> MakeTinyxml2();

// The record index the k-th record of small message i is built from.
inline int SmallRecord(const Data& d, int message, int k) {
  return static_cast<int>((static_cast<int64_t>(message) * kSmallRecords + k) % d.records);
}

} // namespace peers
