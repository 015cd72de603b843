// Big and deep input through the interface: a 200 MB message file loaded, browsed and
// serialized; a path of 10,000 steps; a message nested 1,000,000 deep copied, re-parsed and
// released; a 10,000-deep message pretty printed. Each test prints its time and the peak
// resident size of its process (ctest runs each one in a process of its own).
#include "Workload.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using reliability::KvornXml;
using reliability::Num;
using reliability::Obj;

class Figures {
public:
  explicit Figures(const char* what) : what_(what), start_(std::chrono::steady_clock::now()) {}
  ~Figures() {
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    std::printf("%s: %.2f s, peak resident %ld MiB\n", what_, s, u.ru_maxrss / 1024);
  }

private:
  const char* what_;
  std::chrono::steady_clock::time_point start_;
};

// A message whose root holds depth elements <a> nested in each other around the text "x".
std::u16string NestedMessage(size_t depth) {
  std::u16string text = u"<KvornMSG>";
  text.reserve(depth * 7 + 32);
  for (size_t i = 0; i < depth; ++i)
    text += u"<a>";
  text += u"x";
  for (size_t i = 0; i < depth; ++i)
    text += u"</a>";
  text += u"</KvornMSG>";
  return text;
}

TEST(BigInput, MessageOf200MegabytesLoadedBrowsedAndSerialized) {
  static constexpr char kHead[] = "<KvornMSG><Header><Date>2024-01-31</Date></Header>";
  const std::string file = reliability::ScratchPath(::testing::TempDir(), "big");
  long records = 0;
  size_t bytes = 0;
  {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(kHead, f);
    std::string line;
    while (bytes < 200u << 20) {
      line = "<Line><Id>" + std::to_string(records) + "</Id><Name>customer " +
             std::to_string(records % 977) + " &amp; sons</Name><Amount>" +
             std::to_string(records % 1000) + ".25</Amount></Line>";
      std::fputs(line.c_str(), f);
      bytes += line.size();
      ++records;
    }
    std::fputs("</KvornMSG>", f);
    std::fclose(f);
  }
  Figures figures("200 MB message: load, browse every record, serialize");
  Obj m = KvornXml::Create();
  m->Load(automation::AsciiToUtf16(file));
  std::remove(file.c_str());
  EXPECT_EQ(m->Query(u"Header/Date"), u"2024-01-31");
  EXPECT_EQ(m->GetMRSCount(u"KvornMSG").ToString(), Num(records));

  m->SetIntStatus(4);
  m->MoveFirst();
  ASSERT_EQ(m->GetCount(), records);
  long seen = 0;
  long long ids = 0;
  while (!m->IsEOF()) {
    ids += m->QueryLng(u"Id");
    ++seen;
    m->MoveNext();
  }
  EXPECT_EQ(seen, records);
  EXPECT_EQ(ids, static_cast<long long>(records) * (records - 1) / 2);
  m->MoveLast();
  EXPECT_EQ(m->Query(u"Name"), u"customer " + Num((records - 1) % 977) + u" & sons");

  const std::u16string text = m->GetXML();
  EXPECT_EQ(text.size(), sizeof kHead - 1 + bytes + 11);
  EXPECT_EQ(text.substr(text.size() - 11), u"</KvornMSG>");
}

TEST(BigInput, PathOfTenThousandStepsGivenToGenerate) {
  constexpr int kSteps = 10'000;
  std::u16string path;
  for (int i = 0; i < kSteps; ++i)
    path += i ? u"/s" : u"s";
  Figures figures("Generate, Query and Delete with a path of 10,000 steps");
  Obj m = KvornXml::Create();
  m->Generate(path, u"deep");
  EXPECT_EQ(m->Query(path), u"deep");
  m->Generate(path, u"again"); // found this time: the value is replaced
  EXPECT_EQ(m->Query(path), u"again");
  const std::u16string text = m->GetXML();
  EXPECT_EQ(text.size(), 10 + 11 + kSteps * 7 + 5);
  m->Delete(path);
  EXPECT_EQ(m->Query(path), u"");
}

TEST(BigInput, MessageNestedAMillionDeepCopiedReparsedAndReleased) {
  constexpr size_t kDepth = 1'000'000;
  const std::u16string text = NestedMessage(kDepth);
  Figures figures("1,000,000 levels: load, cloneNode, ReFormat, CopyRootAttrs, release");
  Obj m = KvornXml::Create();
  m->loadXML(text);
  ASSERT_EQ(m->GetXML(), text);
  xmldom::Ref<xmldom::Node> copy = m->cloneNode();
  EXPECT_EQ(copy->text(), u"x");
  m->ReFormat();
  m->CopyRootAttrs(u"<S deep=\"yes\"/>");
  EXPECT_EQ(m->GetXML().substr(0, 24), u"<KvornMSG deep=\"yes\"><a>");
  EXPECT_EQ(m->TagsCount(), 1);
  EXPECT_EQ(m->Tags(0, util_KvornXML::elTag_Value), u"x");
  m->ResetContent(); // releases the deep document while the copy still holds its own
  EXPECT_EQ(m->GetXML(), u"<KvornMSG/>");
  copy = nullptr;
  m = nullptr;
}

TEST(BigInput, PrettyXMLOfAMessageNestedTenThousandDeep) {
  // The indentation of a level-n line is n TABs, so the rendering of a chain n deep holds
  // about n * n characters: 10,000 levels give 10^8, a million would give 10^12.
  constexpr size_t kDepth = 10'000;
  const std::u16string text = NestedMessage(kDepth);
  Figures figures("PrettyXML of 10,000 levels");
  Obj m = KvornXml::Create();
  m->loadXML(text);
  const std::u16string pretty = m->PrettyXML();
  // Levels 1..n each have a start and an end line (CR LF and n TABs), the text x is on level
  // n + 1, and the root's end tag on a line of its own.
  size_t expected = text.size();
  for (size_t level = 1; level <= kDepth; ++level)
    expected += 2 * (2 + level);
  expected += 2 + (kDepth + 1) + 2;
  EXPECT_EQ(pretty.size(), expected);
  EXPECT_EQ(pretty.substr(0, 17), u"<KvornMSG>\r\n\t<a>\r");
  Obj back = KvornXml::Create();
  back->loadXML(pretty);
  std::u16string value;
  for (char16_t c : back->cloneNode()->text())
    if (c != u'\r' && c != u'\n' && c != u'\t')
      value += c;
  EXPECT_EQ(value, u"x") << "the rendering loads back with the one value the message holds";
}

} // namespace
