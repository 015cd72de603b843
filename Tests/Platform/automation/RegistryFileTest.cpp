// The registration store file: round trips, forgiving reads, whole-file replacement.
#include "AutomationTestSupport.h"

#include "automation/Component.h"
#include "automation/Error.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>

using namespace automation;
namespace fs = std::filesystem;

namespace {

using automation_test::ErrorRaisedBy;
using automation_test::ReadFile;
using automation_test::ScopedEnv;
using automation_test::TempDir;
using automation_test::WriteFile;

// The number goes into both GUIDs and the server path, so equal numbers mean the same class and
// different ones mean distinct classes.
ClassRegistration sample(uint32_t n, std::u16string progId) {
  return {Guid{n, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}},
          std::move(progId),
          "Apartment",
          Guid{n, 0xAAAA, 0xBBBB, {8, 7, 6, 5, 4, 3, 2, 1}},
          "3.0",
          "/usr/lib/lib" + std::to_string(n) + ".so"};
}

// Compares field by field, so a failure names the field that was lost or altered.
void expectSame(const ClassRegistration& a, const ClassRegistration& b) {
  EXPECT_EQ(a.clsid, b.clsid);
  EXPECT_EQ(a.progId, b.progId);
  EXPECT_EQ(a.threadingModel, b.threadingModel);
  EXPECT_EQ(a.libid, b.libid);
  EXPECT_EQ(a.typeLibVersion, b.typeLibVersion);
  EXPECT_EQ(a.serverPath, b.serverPath);
}

TEST(RegistryFile, AddReadFindAndRemoveRoundTrip) {
  TempDir dir;
  const RegistryFile reg(dir.Path() / "sub" / "registry"); // the folder is created on write
  EXPECT_TRUE(reg.Read().empty());
  ClassRegistration odd = sample(2, u"Odd.Näme");
  odd.serverPath = "/opt/my libs/a\tb\\c\nd.so"; // every character that needs escaping
  reg.Add(sample(1, u"One.Class"));
  reg.Add(odd);
  const std::vector<ClassRegistration> all = reg.Read();
  ASSERT_EQ(all.size(), 2u);
  expectSame(all[0], sample(1, u"One.Class"));
  expectSame(all[1], odd);

  const std::optional<ClassRegistration> found = reg.FindByProgId(u"odd.NäME");
  ASSERT_TRUE(found.has_value());
  expectSame(*found, odd);
  EXPECT_FALSE(reg.FindByProgId(u"Odd").has_value());

  EXPECT_TRUE(reg.Remove(odd.clsid));
  EXPECT_FALSE(reg.Remove(odd.clsid));
  ASSERT_EQ(reg.Read().size(), 1u);
  EXPECT_FALSE(reg.FindByProgId(u"Odd.Näme").has_value());
}

TEST(RegistryFile, AddReplacesTheSameClassAndTheSameProgId) {
  TempDir dir;
  const RegistryFile reg(dir.Path() / "registry");
  reg.Add(sample(1, u"A.One"));
  reg.Add(sample(2, u"B.Two"));
  ClassRegistration moved = sample(1, u"A.Renamed");
  moved.serverPath = "/new/place.so";
  reg.Add(moved);               // same CLSID: replaced
  reg.Add(sample(3, u"b.two")); // same ProgID (any case): the old class is dropped
  const std::vector<ClassRegistration> all = reg.Read();
  ASSERT_EQ(all.size(), 2u);
  expectSame(all[0], moved);
  expectSame(all[1], sample(3, u"b.two"));
}

TEST(RegistryFile, MalformedLinesAreSkippedReportedAndKept) {
  TempDir dir;
  const fs::path file = dir.Path() / "registry";
  const std::string good = "{00000001-1111-2222-0102-030405060708}\tProgID=Good.One\t"
                           "ThreadingModel=Apartment\tServer=/lib/good.so\tFuture=kept";
  const std::string lines[] = {
      "# a comment",
      "",
      "not-a-guid\tProgID=X.Y",
      "{00000002-1111-2222-0102-030405060708}\tProgID=Bad.Escape\tServer=/a\\qb",
      "{00000003-1111-2222-0102-030405060708}\tServer=/no/progid.so",
      "{00000004-1111-2222-0102-030405060708}\tProgID=Twice\tprogid=Twice",
      "{00000005-1111-2222-0102-030405060708}\tProgID=No.Equals\tServer",
      "{00000006-1111-2222-0102-030405060708}\tProgID=Bad.Lib\tTypeLib={zz}",
      "{00000007-1111-2222-0102-030405060708}\tProgID=\xC3\x28",
      good + "\r",
      std::string("{00000008-1111-2222-0102-030405060708}\tProgID=Nul\tServer=/a") + '\0' + "b",
  };
  std::string text = "\xEF\xBB\xBF"; // saved by an editor with a byte order mark
  for (const std::string& l : lines)
    text += l + "\n";
  WriteFile(file, text);

  const RegistryFile reg(file);
  std::vector<std::string> problems;
  const std::vector<ClassRegistration> all = reg.Read(&problems);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].progId, u"Good.One");
  EXPECT_EQ(all[0].serverPath, "/lib/good.so");
  const size_t badLines[] = {3, 4, 5, 6, 7, 8, 9, 11};
  ASSERT_EQ(problems.size(), std::size(badLines));
  for (size_t i = 0; i < problems.size(); ++i)
    EXPECT_EQ(problems[i].rfind(file.string() + ":" + std::to_string(badLines[i]) + ": ", 0), 0u)
        << problems[i];
  EXPECT_NE(problems[0].find("'not-a-guid' is not a CLSID"), std::string::npos);

  // Rewriting keeps every line it does not replace, broken ones included.
  reg.Add(sample(9, u"New.One"));
  const std::string after = ReadFile(file);
  for (const std::string& l : lines) {
    if (!l.empty() && l.back() != '\r') {
      EXPECT_NE(after.find(l + "\n"), std::string::npos) << l;
    }
  }
  EXPECT_NE(after.find(good + "\r\n"), std::string::npos) << "kept with its CR LF end";
  EXPECT_EQ(reg.Read().size(), 2u);
}

TEST(RegistryFile, MissingFileIsEmptyAndUnreadableFileIsAnError) {
  TempDir dir;
  EXPECT_TRUE(RegistryFile(dir.Path() / "none").Read().empty());
  EXPECT_FALSE(RegistryFile(dir.Path() / "none").Remove(Guid{}));
  EXPECT_FALSE(fs::exists(dir.Path() / "none")) << "nothing to remove writes nothing";
  const Error folder = ErrorRaisedBy([&] { RegistryFile(dir.Path()).Read(); }); // a folder
  EXPECT_EQ(folder.Number(), 75);
  EXPECT_NE(folder.Description().find(dir.Path().u16string()), std::u16string::npos);
  // A file name that is not UTF-8 still gives the file error, its odd bytes shown as \xNN.
  const fs::path odd = dir.Path() / "reg\xFF";
  fs::create_directory(odd);
  const Error oddFolder = ErrorRaisedBy([&] { RegistryFile(odd).Read(); });
  EXPECT_EQ(oddFolder.Number(), 75);
  EXPECT_NE(oddFolder.Description().find(u"reg\\xFF'"), std::u16string::npos);
}

TEST(RegistryFile, WritesReplaceTheWholeFileAndKeepItsModeAndLink) {
  TempDir dir;
  const fs::path real = dir.Path() / "real-registry";
  const fs::path link = dir.Path() / "registry";
  const RegistryFile reg(link);
  reg.Add(sample(1, u"A.One"));
  ASSERT_EQ(::chmod(link.c_str(), 0640), 0);
  fs::rename(link, real);
  fs::create_symlink(real, link);

  reg.Add(sample(2, u"B.Two"));
  EXPECT_TRUE(fs::is_symlink(link));
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(RegistryFile(real).Read().size(), 2u);
  // No temporary file is left beside it; updates lock beside the file they replace (the first
  // one replaced "registry" before it became a link).
  std::set<std::string> entries;
  for (const auto& e : fs::directory_iterator(dir.Path()))
    entries.insert(e.path().filename().string());
  EXPECT_EQ(entries, (std::set<std::string>{"real-registry", "real-registry.lock", "registry",
                                            "registry.lock"}));
}

TEST(RegistryFile, FailedWriteLeavesTheOldFile) {
  TempDir dir;
  const fs::path blocker = dir.Path() / "file";
  WriteFile(blocker, "x");
  // The parent is a regular file.
  const Error e =
      ErrorRaisedBy([&] { RegistryFile(blocker / "registry").Add(sample(1, u"A.One")); });
  EXPECT_EQ(e.Number(), 75);
  EXPECT_NE(e.Description().find(u"registry"), std::u16string::npos);
  EXPECT_EQ(ReadFile(blocker), "x");
}

TEST(RegistryFile, DefaultPathFollowsTheEnvironment) {
  struct Row {
    const char* registry;
    const char* xdg;
    const char* home;
    const char* expected;
  } rows[] = {
      {"/r/reg", "/x", "/h", "/r/reg"},
      {"", "/x", "/h", "/x/kvorn/registry"},
      {nullptr, "/x", "/h", "/x/kvorn/registry"},
      {nullptr, "relative", "/h", "/h/.config/kvorn/registry"},
      {nullptr, "", "/h", "/h/.config/kvorn/registry"},
      {nullptr, nullptr, "/h", "/h/.config/kvorn/registry"},
  };
  for (const Row& r : rows) {
    ScopedEnv a("KVORN_REGISTRY", r.registry), b("XDG_CONFIG_HOME", r.xdg), c("HOME", r.home);
    EXPECT_EQ(RegistryFile::DefaultPath(), fs::path(r.expected));
  }
}

} // namespace
