// The registration store's reader on arbitrary file contents, and the updates over them: a read
// never fails on a file within the size limit, each broken line is reported once with its line
// number, an added entry reads back last with every other line kept, and removing it gives the
// first reading back. Nothing but the registry and its lock file stays in the folder.
#include "automation/Component.h"
#include "automation/Error.h"
#include "automation/HostText.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace automation;
namespace fs = std::filesystem;

void check(bool ok) {
  if (!ok)
    std::abort();
}

// A folder of its own for the run, in memory where the system offers it.
const fs::path& folder() {
  static const fs::path dir = [] {
    std::string tmpl =
        (fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()).string() +
        "/kvorn-registry-fuzz-XXXXXX";
    check(::mkdtemp(tmpl.data()) != nullptr);
    std::atexit([] { fs::remove_all(folder()); });
    return fs::path(tmpl);
  }();
  return dir;
}

bool same(const ClassRegistration& a, const ClassRegistration& b) {
  return a.clsid == b.clsid && a.progId == b.progId && a.threadingModel == b.threadingModel &&
         a.libid == b.libid && a.typeLibVersion == b.typeLibVersion && a.serverPath == b.serverPath;
}

bool sameAll(const std::vector<ClassRegistration>& a, const std::vector<ClassRegistration>& b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!same(a[i], b[i]))
      return false;
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path file = folder() / "registry";
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const RegistryFile reg(file);

  std::vector<std::string> problems;
  const std::vector<ClassRegistration> first = reg.Read(&problems);
  const std::string prefix = file.string() + ":";
  size_t lastLine = 0;
  for (const std::string& p : problems) {
    check(p.rfind(prefix, 0) == 0);
    const size_t line = std::strtoul(p.c_str() + prefix.size(), nullptr, 10);
    check(line > lastLine); // one report per line, in order
    lastLine = line;
  }
  for (const ClassRegistration& r : first) {
    check(!r.progId.empty());
    const std::optional<ClassRegistration> found = reg.FindByProgId(r.progId);
    check(found.has_value());
  }

  // An entry with every kind of character the file escapes.
  const ClassRegistration added{Guid{0xF0F0F0F0, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}},
                                u"Fuzz\tAdded",
                                "Apartment",
                                Guid{},
                                "1.0",
                                "/lib/fuzz \\ added.so"};
  std::vector<ClassRegistration> kept;
  for (const ClassRegistration& r : first)
    if (!(r.clsid == added.clsid) && !host::EqualsIgnoreAsciiCase(r.progId, added.progId))
      kept.push_back(r);
  reg.Add(added);
  std::vector<std::string> problemsAfter;
  std::vector<ClassRegistration> withAdded = kept;
  withAdded.push_back(added);
  check(sameAll(reg.Read(&problemsAfter), withAdded));
  check(problemsAfter.size() == problems.size()); // broken lines are kept as they were
  check(reg.Remove(added.clsid));
  check(sameAll(reg.Read(), kept));
  check(!reg.Remove(added.clsid));

  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(folder())) {
    const std::string name = e.path().filename().string();
    check(name == "registry" || name == "registry.lock");
    ++entries;
  }
  check(entries == 2);
  return 0;
}
