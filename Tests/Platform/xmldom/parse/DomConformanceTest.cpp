// The XML conformance suite (shared/xmlconf), run through Document::load from the files on
// disk. The parser follows the XML 1.0 rules of the editions before the fifth (the fifth
// widened the characters allowed in names) and does not process namespaces. For those rules,
// and for the tests that need no external entity, the verdict must be right: not-wf documents
// are refused, valid and invalid ones accepted (the parser does not validate). The other tests
// (fifth-edition names, namespace rules, external entities, optional errors) are counted only.
#include "XmlTestSupport.h"
#include "xmldom/Dom.h"

#include "automation/Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace xmldom;

namespace {

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> cols;
  std::string col;
  std::istringstream in(line);
  while (std::getline(in, col, '\t'))
    cols.push_back(col);
  if (!line.empty() && line.back() == '\t')
    cols.emplace_back();
  return cols;
}

} // namespace

TEST(DomConformance, WellFormednessVerdicts) {
  std::filesystem::path dir = xmldom_test::suiteDir();
  if (dir.empty())
    GTEST_SKIP() << "the conformance suite (shared/xmlconf) is not beside the sources";

  // id -> recommendation, version, edition
  std::map<std::string, std::vector<std::string>> meta;
  {
    std::ifstream in(dir / "tests-meta.tsv");
    for (std::string line; std::getline(in, line);) {
      auto cols = split(line);
      if (cols.size() >= 4)
        meta[cols[0]] = cols;
    }
  }
  struct Count {
    int run = 0, pass = 0;
  };
  std::map<std::string, Count> strict, informational;
  std::vector<std::string> failures;
  std::ifstream in(dir / "tests.tsv");
  for (std::string line; std::getline(in, line);) {
    auto cols = split(line);
    ASSERT_GE(cols.size(), 4u) << line;
    const std::string &id = cols[0], &type = cols[1], &entities = cols[2], &uri = cols[3];
    const auto& m = meta[id];
    ASSERT_GE(m.size(), 4u) << "no metadata for " << id;
    const std::string &rec = m[1], &version = m[2], &edition = m[3];
    if (rec == "XML1.1" || rec == "NS1.1" ||
        (!version.empty() && version.find("1.0") == std::string::npos))
      continue;
    Ref<Document> d = Document::create();
    bool accepted = d->load(automation::FromUtf8((dir / uri).string()));
    bool expectAccept = type != "not-wf";
    std::string group;
    if (rec.rfind("NS", 0) == 0)
      group = "namespace rules (not processed)";
    else if (edition == "5")
      group = "fifth-edition rules";
    else if (entities != "none")
      group = "needing external entities";
    else if (type == "error")
      group = "optional errors";
    if (group.empty()) {
      Count& c = strict[type];
      ++c.run;
      if (accepted == expectAccept)
        ++c.pass;
      else
        failures.push_back(
            id + " (" + type + ", " + uri + "): " +
            (accepted ? "accepted" : "refused: " + automation::ToUtf8(d->parseError().reason)));
    } else {
      Count& c = informational[group + ", " + type];
      ++c.run;
      if (type == "error" || accepted == expectAccept)
        ++c.pass;
    }
  }
  for (const auto& [type, c] : strict)
    std::printf("conformance %-8s: %d of %d right\n", type.c_str(), c.pass, c.run);
  for (const auto& [type, c] : informational)
    std::printf("conformance, counted only (%s): %d of %d as the type says\n", type.c_str(), c.pass,
                c.run);
  for (const std::string& f : failures)
    ADD_FAILURE() << f;
}
