// The registration store: a plain-text file, one class per line.
//
//   # comment
//   {CLSID}<TAB>ProgID=name<TAB>ThreadingModel=Apartment<TAB>TypeLib={LIBID}<TAB>Version=3.0<TAB>Server=/abs/path.so
//
// Fields after the CLSID are KEY=VALUE (keys in any letter case, unknown keys ignored); values
// escape backslash, TAB, LF and CR as \\ \t \n \r. The file is shared by every server of the
// user, so reading is forgiving (a broken line costs only that line) and updating is careful:
//   - one update at a time: an update holds an advisory lock on "<registry>.lock" from its read
//     to its rename, so that servers registered at once by several processes are all kept;
//   - never a half-written file: the new contents go to "<registry>.tmp" beside it, are flushed
//     to disk and renamed over the old file; readers take no lock and see the old file or the
//     new one. The temporary name is written only under the lock, so what a killed process left
//     there is removed by the next update;
//   - only a regular file (or a link to one) is read or replaced: a device, a FIFO or a folder
//     named as the registry is refused before it is opened, and a file is read up to
//     RegistryFile::kMaxBytes.
#include "automation/Component.h"

#include "automation/Error.h"
#include "automation/HostText.h"
#include "automation/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace automation {

namespace {

constexpr int32_t kErrFileAccess = 75; // "Path/File access error"
constexpr char16_t kSource[] = u"automation.RegistryFile";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

[[noreturn]] void raiseFileError(std::string_view what, const std::filesystem::path& path,
                                 int err) {
  Error::Raise(kErrFileAccess, kSource,
               host::DiagnosticText(std::string(what) + " the registry file '" + path.string() +
                                    "': " + std::strerror(err)));
}

std::string escape(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (char c : v) {
    switch (c) {
    case '\\':
      out += "\\\\";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      out.push_back(c);
    }
  }
  return out;
}

// nullopt for a bad escape or a NUL, which no path or name may hold.
std::optional<std::string> unescape(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    if (c == '\0')
      return std::nullopt;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i == v.size())
      return std::nullopt;
    switch (v[i]) {
    case '\\':
      out.push_back('\\');
      break;
    case 't':
      out.push_back('\t');
      break;
    case 'n':
      out.push_back('\n');
      break;
    case 'r':
      out.push_back('\r');
      break;
    default:
      return std::nullopt;
    }
  }
  return out;
}

bool isBlankOrComment(std::string_view line) {
  const size_t p = line.find_first_not_of(" \t");
  return p == std::string_view::npos || line[p] == '#';
}

// One line of the file: a registration, or the reason it is not one. Blank lines and comments
// are neither (both empty).
struct ParsedLine {
  std::optional<ClassRegistration> reg;
  std::string problem;
};

ParsedLine parseLine(std::string_view line) {
  ParsedLine out;
  if (line.ends_with('\r'))
    line.remove_suffix(1); // a line end of CR LF
  if (isBlankOrComment(line))
    return out;
  auto fail = [&out](std::string why) {
    out.problem = std::move(why);
    return out;
  };
  size_t tab = line.find('\t');
  const std::string_view first = line.substr(0, tab);
  const std::optional<Guid> clsid = Guid::Parse(first);
  if (!clsid)
    return fail(host::Quote(first) + " is not a CLSID");
  ClassRegistration reg;
  reg.clsid = *clsid;
  reg.threadingModel.clear();
  bool seen[5] = {};
  static constexpr std::string_view kKeys[5] = {"ProgID", "ThreadingModel", "TypeLib", "Version",
                                                "Server"};
  while (tab != std::string_view::npos) {
    const size_t start = tab + 1;
    tab = line.find('\t', start);
    const std::string_view field =
        line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    if (field.empty())
      continue;
    const size_t eq = field.find('=');
    if (eq == std::string_view::npos)
      return fail("field '" + std::string(field) + "' is not KEY=VALUE");
    const std::string_view key = field.substr(0, eq);
    std::optional<std::string> value = unescape(field.substr(eq + 1));
    if (!value)
      return fail("the value of " + std::string(key) + " has a bad escape or a NUL");
    size_t k = 0;
    while (k < 5 && !host::EqualsIgnoreAsciiCase(key, kKeys[k]))
      ++k;
    if (k == 5)
      continue; // a key of a later format: ignored here, kept in the file
    if (seen[k])
      return fail(std::string(kKeys[k]) + " appears twice");
    seen[k] = true;
    switch (k) {
    case 0:
      try {
        reg.progId = FromUtf8(*value);
      } catch (const Error&) {
        return fail("the ProgID is not UTF-8");
      }
      break;
    case 1:
      reg.threadingModel = std::move(*value);
      break;
    case 2: {
      const std::optional<Guid> libid = Guid::Parse(*value);
      if (!libid)
        return fail("TypeLib '" + *value + "' is not a GUID");
      reg.libid = *libid;
      break;
    }
    case 3:
      reg.typeLibVersion = std::move(*value);
      break;
    default:
      reg.serverPath = std::move(*value);
      break;
    }
  }
  if (reg.progId.empty())
    return fail("the entry has no ProgID");
  out.reg = std::move(reg);
  return out;
}

std::string formatLine(const ClassRegistration& reg) {
  std::string line = reg.clsid.ToString();
  line += "\tProgID=" + escape(ToUtf8(reg.progId));
  if (!reg.threadingModel.empty())
    line += "\tThreadingModel=" + escape(reg.threadingModel);
  if (reg.libid != Guid{})
    line += "\tTypeLib=" + reg.libid.ToString();
  if (!reg.typeLibVersion.empty())
    line += "\tVersion=" + escape(reg.typeLibVersion);
  if (!reg.serverPath.empty())
    line += "\tServer=" + escape(reg.serverPath);
  return line;
}

// What stands at a path that is not a regular file, for the error that refuses it.
const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode))
    return "a folder";
  if (S_ISCHR(mode))
    return "a character device";
  if (S_ISBLK(mode))
    return "a block device";
  if (S_ISFIFO(mode))
    return "a FIFO";
  if (S_ISSOCK(mode))
    return "a socket";
  return "something else";
}

std::string notRegular(mode_t mode) {
  return std::string("it is ") + kindOf(mode) + ", not a regular file";
}

[[noreturn]] void raiseNotRegular(const std::filesystem::path& path, mode_t mode) {
  Error::Raise(kErrFileAccess, kSource,
               host::DiagnosticText("Cannot use the registry file '" + path.string() +
                                    "': " + notRegular(mode)));
}

// True when a regular file (or a link to one) is at path, false when nothing is. Anything else
// (a device, a FIFO, a folder, a link loop) raises without being opened: opening a FIFO waits
// for a writer, and opening some devices does things.
bool regularFileAt(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      return false;
    raiseFileError("Cannot reach", path, errno);
  }
  if (!S_ISREG(st.st_mode))
    raiseNotRegular(path, st.st_mode);
  return true;
}

// The file's text: its lines as they are (without LF, with the CR of a CR LF end, which
// parseLine passes over), so that a rewrite keeps the lines it does not replace byte for byte,
// and whether a byte order mark came first (an editor may have saved the file with one), which
// a rewrite keeps too. No lines for a missing file.
struct RegistryText {
  bool bom = false;
  std::vector<std::string> lines;
};

RegistryText readText(const std::filesystem::path& path) {
  RegistryText text;
  if (!regularFileAt(path))
    return text;
  // O_NONBLOCK: should a FIFO have taken the file's place since the check, the open does not
  // wait for a writer; the check after it refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      return text; // removed since the check
    raiseFileError("Cannot open", path, errno);
  }
  std::string bytes;
  try {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
      raiseFileError("Cannot read", path, errno);
    if (!S_ISREG(st.st_mode))
      raiseNotRegular(path, st.st_mode);
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR)
          continue;
        raiseFileError("Cannot read", path, errno);
      }
      if (n == 0)
        break;
      if (bytes.size() + static_cast<size_t>(n) > RegistryFile::kMaxBytes)
        Error::Raise(kErrFileAccess, kSource,
                     host::DiagnosticText("Cannot read the registry file '" + path.string() +
                                          "': it holds more than " +
                                          std::to_string(RegistryFile::kMaxBytes >> 20) +
                                          " MiB, more than a registry may"));
      bytes.append(buf, static_cast<size_t>(n));
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  std::string_view rest = bytes;
  text.bom = rest.starts_with(kBom);
  if (text.bom)
    rest.remove_prefix(kBom.size());
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    text.lines.emplace_back(rest.substr(0, nl));
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
  }
  return text;
}

// The file a write replaces: the target of a symbolic link, so that a linked registry stays
// linked.
std::filesystem::path writeTarget(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_symlink(path, ec)) {
    std::filesystem::path target = std::filesystem::weakly_canonical(path, ec);
    if (!ec)
      return target;
  }
  return path;
}

std::filesystem::path beside(const std::filesystem::path& target, const char* suffix) {
  std::filesystem::path p = target;
  p += suffix;
  return p;
}

[[noreturn]] void raiseBesideError(std::string_view what, const std::filesystem::path& file,
                                   const std::filesystem::path& target, int err) {
  Error::Raise(kErrFileAccess, kSource,
               host::DiagnosticText(std::string(what) + " '" + file.string() +
                                    "' beside the registry file '" + target.string() +
                                    "': " + std::strerror(err)));
}

// The update lock: an advisory lock on "<registry>.lock", held from the read to the rename, so
// that updates by several processes (or threads) follow one another and none is lost. Readers
// take no lock: they see the old file or the new one, as rename() replaces it at once.
class UpdateLock {
public:
  explicit UpdateLock(const std::filesystem::path& target) {
    const std::filesystem::path file = beside(target, ".lock");
    // Never created through a link; a FIFO or device in its place is refused, not waited on.
    fd_ = ::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                 0644);
    if (fd_ < 0)
      raiseBesideError("Cannot open the lock file", file, target, errno);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      const int err = errno;
      ::close(fd_);
      raiseBesideError("Cannot open the lock file", file, target, err);
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(fd_);
      Error::Raise(kErrFileAccess, kSource,
                   host::DiagnosticText("Cannot use the lock file '" + file.string() +
                                        "' beside the registry file '" + target.string() +
                                        "': " + notRegular(st.st_mode)));
    }
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR)
        continue;
      const int err = errno;
      ::close(fd_);
      raiseBesideError("Cannot lock the lock file", file, target, err);
    }
  }
  UpdateLock(const UpdateLock&) = delete;
  UpdateLock& operator=(const UpdateLock&) = delete;
  ~UpdateLock() { ::close(fd_); } // closing the descriptor releases the lock

private:
  int fd_ = -1;
};

void writeAll(int fd, std::string_view data, const std::filesystem::path& tmp) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      raiseFileError("Cannot write", tmp, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
}

// Replaces the file at target with the lines; the caller holds the update lock. The new text
// goes to "<registry>.tmp", is flushed and renamed over the registry. Only the holder of the
// lock writes that name, so a file there is what a process killed while it held the lock left
// behind: it is removed first, and never survives the next update.
void writeText(const std::filesystem::path& target, const RegistryText& text) {
  const std::filesystem::path dir = target.parent_path();
  std::string data(text.bom ? kBom : std::string_view());
  for (const std::string& l : text.lines) {
    data += l;
    data += '\n';
  }
  const std::filesystem::path tmp = beside(target, ".tmp");
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT)
    raiseBesideError("Cannot remove the stale temporary file", tmp, target, errno);
  // O_EXCL | O_NOFOLLOW: never writes through someone else's file or link.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0)
    raiseBesideError("Cannot create the temporary file", tmp, target, errno);
  struct stat old {};
  try {
    if (::stat(target.c_str(), &old) == 0)
      ::fchmod(fd, old.st_mode & 07777);
    writeAll(fd, data, tmp);
    if (::fsync(fd) != 0)
      raiseFileError("Cannot flush", tmp, errno);
  } catch (...) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    raiseFileError("Cannot write", tmp, err);
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    raiseFileError("Cannot replace", target, err);
  }
  // Make the rename itself durable.
  const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

// One read-modify-write of the registry under the update lock: `change` edits the lines and
// says whether anything changed; only then is the file written. Returns what `change` said.
template <class Change> bool update(const std::filesystem::path& path, Change change) {
  const std::filesystem::path target = writeTarget(path);
  // Refused before anything is created beside it.
  if (!regularFileAt(target)) {
    const std::filesystem::path dir = target.parent_path();
    if (!dir.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(dir, ec);
      if (ec)
        raiseFileError("Cannot create the folder of", target, ec.value());
    }
  }
  const UpdateLock lock(target);
  RegistryText text = readText(target);
  if (!change(text.lines))
    return false;
  writeText(target, text);
  return true;
}

std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return home;
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr)
    return found->pw_dir;
  return {};
}

} // namespace

std::filesystem::path RegistryFile::DefaultPath() {
  if (const char* p = std::getenv("KVORN_REGISTRY"); p != nullptr && *p != '\0')
    return p;
  // Relative values of XDG_CONFIG_HOME are invalid and ignored, as the base-directory rules say.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && *x == '/')
    return std::filesystem::path(x) / "kvorn" / "registry";
  const std::string home = homeFolder();
  if (home.empty())
    Error::Raise(kErrFileAccess, kSource,
                 u"Cannot locate the registry file: KVORN_REGISTRY, XDG_CONFIG_HOME and HOME are "
                 u"unset and the user has no home folder");
  return std::filesystem::path(home) / ".config" / "kvorn" / "registry";
}

RegistryFile::RegistryFile(std::filesystem::path path) : path_(std::move(path)) {}

std::vector<ClassRegistration> RegistryFile::Read(std::vector<std::string>* problems) const {
  std::vector<ClassRegistration> out;
  const std::vector<std::string> lines = readText(path_).lines;
  for (size_t i = 0; i < lines.size(); ++i) {
    ParsedLine p = parseLine(lines[i]);
    if (p.reg)
      out.push_back(std::move(*p.reg));
    else if (!p.problem.empty() && problems != nullptr)
      problems->push_back(path_.string() + ":" + std::to_string(i + 1) + ": " + p.problem);
  }
  return out;
}

void RegistryFile::Add(const ClassRegistration& reg) const {
  if (reg.progId.empty())
    Error::Raise(kErrInvalidArgument, kSource, u"A class cannot be registered without a ProgID");
  update(path_, [&reg](std::vector<std::string>& lines) {
    std::erase_if(lines, [&reg](const std::string& line) {
      const ParsedLine p = parseLine(line);
      return p.reg &&
             (p.reg->clsid == reg.clsid || host::EqualsIgnoreAsciiCase(p.reg->progId, reg.progId));
    });
    if (lines.empty())
      lines.emplace_back("# Component registry: one class per line (CLSID, then KEY=VALUE fields "
                         "separated by TABs).");
    lines.push_back(formatLine(reg));
    return true;
  });
}

bool RegistryFile::Remove(const Guid& clsid) const {
  auto isEntry = [&clsid](const std::string& line) {
    const ParsedLine p = parseLine(line);
    return p.reg && p.reg->clsid == clsid;
  };
  // A class that is not registered needs no lock and no write (a missing file stays missing).
  if (std::ranges::none_of(readText(path_).lines, isEntry))
    return false;
  return update(path_, [&isEntry](std::vector<std::string>& lines) {
    return std::erase_if(lines, isEntry) > 0;
  });
}

std::optional<ClassRegistration> RegistryFile::FindByProgId(std::u16string_view progId) const {
  std::optional<ClassRegistration> found;
  for (ClassRegistration& r : Read())
    if (host::EqualsIgnoreAsciiCase(r.progId, progId))
      found = std::move(r); // the last line wins, as it would have been written last
  return found;
}

} // namespace automation
