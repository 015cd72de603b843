// pugixml in the comparison: xml_document with its default parse options, children by name
// with child(), text by child_value(), output through an xml_writer into a string.
#include "Workloads.h"

#include <pugixml.hpp>

#include <cstring>

namespace peers {
namespace {

// Runs the timed workloads through pugixml: BuildMessage fills a tree, StringWriter collects what
// save() emits, and Browse totals the records and text lengths of a tree. Between calls the
// library object keeps the last output text, the tree that prepare loads for pretty and lookups,
// and the tree that loadFile loads for browseLoaded. So prepare must come before pretty and
// lookups, and loadFile before browseLoaded. The other workloads use documents of their own.
struct StringWriter final : pugi::xml_writer {
  std::string text;
  void write(const void* data, size_t size) override {
    // save() may deliver its output in several chunks, so each one is appended; assigning would
    // keep only the last.
    text.append(static_cast<const char*>(data), size);
  }
};

Tally Browse(const pugi::xml_document& doc) {
  Tally t;
  // pugixml gives an empty handle for a missing node, so without a KvornMSG root the loop runs
  // zero times and the tally stays 0.
  for (pugi::xml_node line : doc.child("KvornMSG").children("Line")) {
    ++t.records;
    for (pugi::xml_node field : line.children())
      t.chars += std::strlen(field.child_value());
  }
  return t;
}

// The header and `count` records; pick(k) is the index in d of the k-th record.
template <class Pick>
void BuildMessage(pugi::xml_document& doc, const Data& d, int count, Pick pick) {
  pugi::xml_node root = doc.append_child("KvornMSG");
  pugi::xml_node header = root.append_child("Header");
  header.append_child("Date").text().set(kHeaderDate);
  header.append_child("Sender").text().set(kHeaderSender);
  for (int k = 0; k < count; ++k) {
    const std::array<std::string, kFields>& record = d.values[pick(k)];
    pugi::xml_node line = root.append_child("Line");
    for (int f = 0; f < kFields; ++f)
      line.append_child(kFieldNames[f]).text().set(record[f].c_str());
  }
}

constexpr unsigned kCompact = pugi::format_raw | pugi::format_no_declaration;

class PugixmlLibrary final : public Library {
public:
  const char* name() const override { return "pugixml"; }
  const char* route() const override {
    return "load_buffer(bytes, encoding_utf8); save(xml_writer, encoding_utf8); W6 load_file(path)";
  }

  TextView build(const Data& d) override {
    pugi::xml_document doc;
    BuildMessage(doc, d, d.records, [](int k) { return k; });
    StringWriter w;
    doc.save(w, "", kCompact, pugi::encoding_utf8);
    // The writer is a local, so its text moves into out_ before the view is taken; a view of
    // w.text would dangle on return.
    out_ = std::move(w.text);
    return out_;
  }

  Tally parseBrowse(const Data& d) override {
    pugi::xml_document doc;
    doc.load_buffer(d.text.data(), d.text.size(), pugi::parse_default, pugi::encoding_utf8);
    return Browse(doc);
  }

  Tally small(const Data& d, int messages) override {
    Tally t;
    for (int i = 0; i < messages; ++i) {
      pugi::xml_document doc;
      // With 5 records in d, message 2 takes the indexes 6, 7 and 8 modulo 5, that is 1, 2 and 3.
      BuildMessage(doc, d, kSmallRecords, [&](int k) { return SmallRecord(d, i, k); });
      StringWriter w;
      doc.save(w, "", kCompact, pugi::encoding_utf8);

      pugi::xml_document in;
      in.load_buffer(w.text.data(), w.text.size(), pugi::parse_default, pugi::encoding_utf8);
      pugi::xml_node root = in.child("KvornMSG");
      pugi::xml_node header = root.child("Header");
      t.chars += std::strlen(header.child_value("Date"));
      t.chars += std::strlen(header.child_value("Sender"));
      for (pugi::xml_node line : root.children("Line")) {
        ++t.records;
        t.chars += std::strlen(line.child_value("Id"));
      }
    }
    return t;
  }

  void prepare(const Data& d) override {
    // Once a tree is held, later calls do nothing, even when they pass another d.
    if (held_.first_child())
      return;
    held_.load_buffer(d.text.data(), d.text.size(), pugi::parse_default, pugi::encoding_utf8);
  }

  TextView pretty() override {
    StringWriter w;
    held_.save(w, "\t", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    out_ = std::move(w.text);
    return out_;
  }

  Tally lookups() override {
    Tally t;
    for (pugi::xml_node line : held_.child("KvornMSG").children("Line")) {
      ++t.records;
      // The path is walked again from the document for each record; taking it out of the loop
      // would give the same tally but less work to measure.
      t.chars += std::strlen(held_.child("KvornMSG").child("Header").child_value("Date"));
      for (const char* name : kFieldNames)
        t.chars += std::strlen(line.child_value(name));
    }
    return t;
  }

  void loadFile(const std::string& path) override {
    loaded_ = std::make_unique<pugi::xml_document>();
    loaded_->load_file(path.c_str());
  }
  Tally browseLoaded() override { return Browse(*loaded_); }
  void dropLoaded() override { loaded_.reset(); }

private:
  std::string out_;
  pugi::xml_document held_;
  std::unique_ptr<pugi::xml_document> loaded_;
};

} // namespace

std::unique_ptr<Library> MakePugixml() {
  return std::make_unique<PugixmlLibrary>();
}

} // namespace peers
