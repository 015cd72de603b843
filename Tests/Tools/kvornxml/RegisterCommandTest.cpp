// register and unregister when the registry cannot be used: the tool says why, naming the file.
#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#ifdef KVORN_SERVER_LIB
namespace {

using kvornxml_test::RunTool;
using kvornxml_test::TempDir;
using kvornxml_test::ToolResult;
using kvornxml_test::WriteFile;

// Points KVORN_REGISTRY at four paths that cannot serve as a registry file and runs register and
// unregister on each. Both must fail with status 1, print nothing on standard output, and give on
// standard error the failing entry point, the library, the code and the reason. The paths are made
// first in a TempDir, and at the end the FIFO is looked at again to see that the tool did not
// replace it.
TEST(RegisterCommand, SaysWhyTheRegistryCannotBeUpdated) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  // A plain open of a FIFO with no other end blocks, so a tool that did not look at the kind of
  // file first could hang here.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  // A link to itself never resolves, which the system reports as too many levels of links.
  std::filesystem::create_symlink(dir / "loop", dir / "loop");
  WriteFile(dir / "file", "x");
  // The messages name the library by its absolute path, though the command gets it as configured.
  const std::string lib = std::filesystem::absolute(KVORN_SERVER_LIB).string();
  struct Case {
    std::string registry;
    std::string reason;
  } cases[] = {
      {(dir / "folder").string(), "Cannot use the registry file '" + (dir / "folder").string() +
                                      "': it is a folder, not a regular file"},
      {(dir / "fifo").string(), "Cannot use the registry file '" + (dir / "fifo").string() +
                                    "': it is a FIFO, not a regular file"},
      {(dir / "loop").string(), "Cannot reach the registry file '" + (dir / "loop").string() +
                                    "': Too many levels of symbolic links"},
      {(dir / "file" / "registry").string(), "Cannot create the folder of the registry file '" +
                                                 (dir / "file" / "registry").string() + "': "},
  };
  for (const Case& c : cases) {
    for (const char* command : {"register", "unregister"}) {
      if (std::string(command) == "unregister" && c.registry.ends_with("/registry"))
        continue; // nothing to unregister from a registry that is not there
      ToolResult r = RunTool({command, KVORN_SERVER_LIB}, {}, {"KVORN_REGISTRY=" + c.registry});
      EXPECT_EQ(r.status, 1) << command << " " << c.registry;
      const std::string entry =
          std::string(command) == "register" ? "DllRegisterServer" : "DllUnregisterServer";
      // The text is compared as a prefix, since the last case leaves the system's own wording
      // open.
      EXPECT_EQ(r.err.rfind("kvornxml " + std::string(command) + ": " + entry + " of '" + lib +
                                "' failed with 0x80040201: " + c.reason,
                            0),
                0u)
          << r.err;
      EXPECT_EQ(r.out, "");
    }
  }
  struct stat st {};
  ASSERT_EQ(::stat((dir / "fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is left as it was";
}

} // namespace
#endif
