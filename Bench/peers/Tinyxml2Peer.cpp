// tinyxml2 in the comparison: XMLDocument with its defaults, FirstChildElement(name) and
// GetText() for reading, InsertNewChildElement and SetText for building, XMLPrinter for output.
#include "Workloads.h"

#include <tinyxml2.h>

#include <cstring>

namespace peers {
namespace {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using tinyxml2::XMLPrinter;

// Runs the workloads through tinyxml2, which reports a missing element or text as a null pointer;
// TextLength turns both into length 0. BuildMessage fills a document, an XMLPrinter visits it and
// holds the output, and View wraps the printer's buffer without copying, so the printer of the
// last build or pretty has to stay alive in out_. pretty and lookups read the document that
// prepare parsed, and browseLoaded the one that loadFile made, so those calls come first.
size_t TextLength(const XMLElement* e) {
  const char* text = e ? e->GetText() : nullptr;
  return text ? std::strlen(text) : 0;
}

Tally Browse(const XMLDocument& doc) {
  Tally t;
  const XMLElement* root = doc.RootElement();
  // An empty document has no root element; the loop is then skipped and the tally stays 0.
  for (const XMLElement* line = root ? root->FirstChildElement("Line") : nullptr; line;
       line = line->NextSiblingElement("Line")) {
    ++t.records;
    for (const XMLElement* field = line->FirstChildElement(); field;
         field = field->NextSiblingElement())
      t.chars += TextLength(field);
  }
  return t;
}

// The header and `count` records; pick(k) is the index in d of the k-th record.
template <class Pick> void BuildMessage(XMLDocument& doc, const Data& d, int count, Pick pick) {
  XMLElement* root = doc.NewElement("KvornMSG");
  // NewElement only allocates the node in the document; until it is inserted it is not in the tree
  // and Print would not write it.
  doc.InsertEndChild(root);
  XMLElement* header = root->InsertNewChildElement("Header");
  header->InsertNewChildElement("Date")->SetText(kHeaderDate);
  header->InsertNewChildElement("Sender")->SetText(kHeaderSender);
  for (int k = 0; k < count; ++k) {
    const std::array<std::string, kFields>& record = d.values[pick(k)];
    XMLElement* line = root->InsertNewChildElement("Line");
    for (int f = 0; f < kFields; ++f)
      line->InsertNewChildElement(kFieldNames[f])->SetText(record[f].c_str());
  }
}

TextView View(const XMLPrinter& p) {
  // CStrSize counts the terminating null, which is not part of the text: 4 characters of output
  // report 5.
  return {p.CStr(), static_cast<size_t>(p.CStrSize() - 1)};
}

class Tinyxml2Library final : public Library {
public:
  const char* name() const override { return "tinyxml2"; }
  const char* route() const override {
    return "XMLDocument::Parse(bytes); XMLPrinter; W6 LoadFile(path)";
  }

  TextView build(const Data& d) override {
    XMLDocument doc;
    BuildMessage(doc, d, d.records, [](int k) { return k; });
    // A printer appends to what it already holds, so each text gets a new one. The null file makes
    // it print to memory, and true selects the compact form.
    out_ = std::make_unique<XMLPrinter>(nullptr, true);
    doc.Print(out_.get());
    return View(*out_);
  }

  Tally parseBrowse(const Data& d) override {
    XMLDocument doc;
    if (doc.Parse(d.text.data(), d.text.size()) != tinyxml2::XML_SUCCESS)
      return {};
    return Browse(doc);
  }

  Tally small(const Data& d, int messages) override {
    Tally t;
    for (int i = 0; i < messages; ++i) {
      XMLPrinter text(nullptr, true);
      {
        // The source document ends with this block, while the printer keeps its own copy of the
        // output for the parse below.
        XMLDocument doc;
        BuildMessage(doc, d, kSmallRecords, [&](int k) { return SmallRecord(d, i, k); });
        doc.Print(&text);
      }
      XMLDocument in;
      // A failed parse also discards the counts of the earlier messages, since a zero tally is
      // returned.
      if (in.Parse(text.CStr(), static_cast<size_t>(text.CStrSize() - 1)) != tinyxml2::XML_SUCCESS)
        return {};
      const XMLElement* root = in.RootElement();
      const XMLElement* header = root->FirstChildElement("Header");
      // Date and Sender add 10 + 15 = 25 characters per message; with the Ids 1, 2 and 3, message
      // 0 comes to 28.
      t.chars += TextLength(header->FirstChildElement("Date"));
      t.chars += TextLength(header->FirstChildElement("Sender"));
      for (const XMLElement* line = root->FirstChildElement("Line"); line;
           line = line->NextSiblingElement("Line")) {
        ++t.records;
        t.chars += TextLength(line->FirstChildElement("Id"));
      }
    }
    return t;
  }

  void prepare(const Data& d) override {
    if (!held_.NoChildren())
      return;
    held_.Parse(d.text.data(), d.text.size());
  }

  TextView pretty() override {
    out_ = std::make_unique<XMLPrinter>(nullptr, false);
    held_.Print(out_.get());
    return View(*out_);
  }

  Tally lookups() override {
    Tally t;
    for (const XMLElement* line = held_.RootElement()->FirstChildElement("Line"); line;
         line = line->NextSiblingElement("Line")) {
      ++t.records;
      t.chars += TextLength(held_.FirstChildElement("KvornMSG")
                                ->FirstChildElement("Header")
                                ->FirstChildElement("Date"));
      for (const char* name : kFieldNames)
        t.chars += TextLength(line->FirstChildElement(name));
    }
    return t;
  }

  void loadFile(const std::string& path) override {
    // The assignment frees a tree that is still held, so that cost falls into this call unless
    // dropLoaded ran before it.
    loaded_ = std::make_unique<XMLDocument>();
    loaded_->LoadFile(path.c_str());
  }
  Tally browseLoaded() override { return Browse(*loaded_); }
  void dropLoaded() override { loaded_.reset(); }

private:
  std::unique_ptr<XMLPrinter> out_;
  XMLDocument held_;
  std::unique_ptr<XMLDocument> loaded_;
};

} // namespace

std::unique_ptr<Library> MakeTinyxml2() {
  return std::make_unique<Tinyxml2Library>();
}

} // namespace peers
