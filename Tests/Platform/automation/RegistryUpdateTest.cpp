// Updating the registration store safely: many processes registering at once, paths that are
// not regular files, an oversized file, what a killed update leaves behind, and the reason of a
// failed registration reaching the caller.
#include "AutomationTestSupport.h"

#include "automation/Component.h"
#include "automation/Error.h"
#include "automation/Text.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace automation;
namespace fs = std::filesystem;

namespace {

using automation_test::ErrorRaisedBy;
using automation_test::PrivateRegistry;

// A registration store of the test's own ("registry" in a private folder).
class RegistryUpdate : public ::testing::Test {
protected:
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      names.insert(e.path().filename().string());
    return names;
  }

  PrivateRegistry store_;
  const fs::path dir_ = store_.Dir();
  const fs::path registry_ = store_.File();
};

std::vector<std::string> numberedServers() {
  std::vector<std::string> paths;
  std::stringstream all(KVORN_TEST_SERVERS);
  for (std::string p; std::getline(all, p, ':');)
    paths.push_back(p);
  return paths;
}

// The CLSID of test server n (Tests/Extra/testserver, built with KVORN_TEST_SERVER_NUMBER=n).
Guid serverClsid(unsigned n) {
  return {0x6B1D3A20,
          0x4C7E,
          0x4F0A,
          {0x9E, 0x21, 0x35, 0x0C, 0x8D, 0x44, static_cast<uint8_t>(0x71 + n), 0x02}};
}

ClassRegistration entry(unsigned n) {
  return {serverClsid(n), u"Entry." + AsciiToUtf16(std::to_string(n)), "Apartment", Guid{}, "1.0",
          "/lib/entry.so"};
}

// The description of the file error f raises.
template <class F> std::string description(F&& f) {
  const Error e = ErrorRaisedBy(f);
  EXPECT_EQ(e.Number(), 75);
  return ToUtf8Lenient(e.Description());
}

TEST_F(RegistryUpdate, EightServersRegisteredAndUnregisteredAtOnceAreAllKept) {
  const std::vector<std::string> servers = numberedServers();
  ASSERT_EQ(servers.size(), 8u);
  // A class no test server owns and a comment: every update keeps them.
  const std::string other = "{0000ABCD-1111-2222-0102-030405060708}\tProgID=Other.Class";
  automation_test::WriteFile(registry_, "# kept\n" + other + "\n");
  uint32_t seed = 20240131;
  for (int round = 0; round < 50; ++round) {
    // Each server registers or unregisters; all of them register in the first round.
    std::vector<bool> registers(servers.size());
    for (auto&& r : registers) {
      seed = seed * 1103515245 + 12345;
      r = round == 0 || ((seed >> 16) & 1) != 0;
    }
    // The children wait on the gate until all of them exist, then start together.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (size_t i = 0; i < servers.size(); ++i) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(gate[1]);
        char c;
        while (::read(gate[0], &c, 1) < 0 && errno == EINTR) {
        }
        std::string why;
        const HRESULT hr = CallServerRegistration(servers[i], !registers[i], &why);
        if (Failed(hr))
          std::fprintf(stderr, "%s\n", why.c_str());
        ::_exit(Succeeded(hr) ? 0 : 1);
      }
      children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }

    std::set<std::string> expected;
    for (size_t i = 0; i < servers.size(); ++i)
      if (registers[i])
        expected.insert(serverClsid(static_cast<unsigned>(i + 1)).ToString());
    std::set<std::string> found;
    bool otherKept = false;
    for (const ClassRegistration& r : RegistryFile().Read()) {
      if (r.progId == u"Other.Class")
        otherKept = true;
      else
        EXPECT_TRUE(found.insert(r.clsid.ToString()).second) << "twice: " << r.clsid.ToString();
    }
    EXPECT_EQ(found, expected) << "round " << round;
    EXPECT_TRUE(otherKept) << "round " << round;
    EXPECT_EQ(Entries(), (std::set<std::string>{"registry", "registry.lock"})) << "round " << round;
    if (HasFailure())
      break;
  }
}

TEST_F(RegistryUpdate, PathsThatAreNotRegularFilesAreRefusedAndLeftAsTheyWere) {
  // A device of its own where the test may make one (as root), so that no system device is at
  // stake; otherwise a link to the system's (which such a user cannot replace).
  auto device = [this](const char* name, unsigned minor) {
    const fs::path p = dir_ / name;
    if (::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, minor)) != 0)
      fs::create_symlink(minor == 3 ? "/dev/null" : "/dev/zero", p);
    return p;
  };
  struct Case {
    fs::path path;
    const char* reason;
  };
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0644), 0);
  fs::create_directory(dir_ / "folder");
  fs::create_symlink(dir_ / "loop", dir_ / "loop");
  const Case cases[] = {
      {dir_ / "fifo", "it is a FIFO, not a regular file"},
      {device("null", 3), "it is a character device, not a regular file"},
      {device("zero", 5), "it is a character device, not a regular file"},
      {dir_ / "folder", "it is a folder, not a regular file"},
      {dir_ / "loop", "Too many levels of symbolic links"},
  };
  const std::set<std::string> before = Entries();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    struct stat st {};
    ASSERT_EQ(::lstat(c.path.c_str(), &st), 0);
    const std::string quoted = "'" + c.path.string() + "'";
    const RegistryFile reg(c.path);
    for (const std::string& why :
         {description([&] { reg.Read(); }), description([&] { reg.Add(entry(1)); }),
          description([&] { reg.Remove(serverClsid(1)); })}) {
      EXPECT_NE(why.find(quoted), std::string::npos) << why;
      EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    struct stat after {};
    ASSERT_EQ(::lstat(c.path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, st.st_mode);
    EXPECT_EQ(after.st_ino, st.st_ino);
  }
  EXPECT_EQ(Entries(), before) << "nothing was created beside them";
  EXPECT_FALSE(fs::exists("/dev/null.lock") || fs::exists("/dev/null.tmp"));
}

TEST_F(RegistryUpdate, AFileLargerThanARegistryMayBeIsRefused) {
  const RegistryFile reg(registry_);
  reg.Add(entry(1));
  ASSERT_EQ(::truncate(registry_.c_str(), RegistryFile::kMaxBytes), 0);
  EXPECT_EQ(reg.Read().size(), 1u) << "a file of the largest size is read";
  ASSERT_EQ(::truncate(registry_.c_str(), RegistryFile::kMaxBytes + 1), 0);
  for (const std::string& why :
       {description([&] { reg.Read(); }), description([&] { reg.Add(entry(2)); })})
    EXPECT_NE(why.find("'" + registry_.string() + "': it holds more than 16 MiB"),
              std::string::npos)
        << why;
  EXPECT_EQ(fs::file_size(registry_), RegistryFile::kMaxBytes + 1);
}

TEST_F(RegistryUpdate, WhatAKilledUpdateLeftBehindIsGoneAfterTheNextUpdate) {
  const RegistryFile reg(registry_);
  reg.Add(entry(1));
  // An update killed between writing its temporary file and renaming it leaves this behind.
  automation_test::WriteFile(dir_ / "registry.tmp", "{half-written");
  reg.Add(entry(2));
  EXPECT_EQ(reg.Read().size(), 2u);
  EXPECT_EQ(Entries(), (std::set<std::string>{"registry", "registry.lock"}));
  automation_test::WriteFile(dir_ / "registry.tmp", "{half-written");
  EXPECT_TRUE(reg.Remove(serverClsid(1)));
  EXPECT_EQ(reg.Read().size(), 1u);
  EXPECT_EQ(Entries(), (std::set<std::string>{"registry", "registry.lock"}));
}

TEST_F(RegistryUpdate, AFailedRegistrationSaysWhyToItsCaller) {
  fs::create_directory(dir_ / "folder");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0644), 0);
  struct Case {
    fs::path registry;
    bool unregister;
    const char* reason;
  } cases[] = {
      {dir_ / "folder", false, "it is a folder, not a regular file"},
      {dir_ / "fifo", true, "it is a FIFO, not a regular file"},
  };
  for (const Case& c : cases) {
    store_.NameFile(c.registry);
    std::string why;
    EXPECT_EQ(CallServerRegistration(KVORN_TEST_SERVER, c.unregister, &why), SELFREG_E_CLASS);
    const std::string entry = c.unregister ? "DllUnregisterServer" : "DllRegisterServer";
    EXPECT_EQ(why.rfind(entry + " of '" + fs::path(KVORN_TEST_SERVER).string() +
                            "' failed with 0x80040201: Cannot use the registry file '" +
                            c.registry.string() + "': " + c.reason,
                        0),
              0u)
        << why;
  }
  // Success leaves nothing to report.
  store_.NameFile(registry_);
  std::string why = "unchanged";
  EXPECT_EQ(CallServerRegistration(KVORN_TEST_SERVER, false, &why), S_OK);
  EXPECT_EQ(why, "");
}

TEST(ErrorInfo, IsTakenOnceAndSetByAFailingRegistration) {
  ExcepInfo info;
  EXPECT_FALSE(GetErrorInfo(info));
  EXPECT_EQ(RunServerRegistration(u"Here", [] { Error::Raise(75, u"There", u"the reason"); }),
            SELFREG_E_CLASS);
  ASSERT_TRUE(GetErrorInfo(info));
  EXPECT_EQ(info.number, 75);
  EXPECT_EQ(info.source, u"There");
  EXPECT_EQ(info.description, u"the reason");
  EXPECT_FALSE(GetErrorInfo(info)) << "taken";
  EXPECT_EQ(RunServerRegistration(u"Here", [] { throw std::bad_alloc(); }), E_OUTOFMEMORY);
  ASSERT_TRUE(GetErrorInfo(info));
  EXPECT_EQ(info.source, u"Here");
  SetErrorInfo({1, u"a", u"b"});
  EXPECT_EQ(RunServerRegistration(u"Here", [] {}), S_OK);
  EXPECT_FALSE(GetErrorInfo(info)) << "a success clears what an earlier failure left";
}

} // namespace
