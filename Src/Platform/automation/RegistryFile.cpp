// The registration store: a plain-text file, one class per line.
//
//   # comment
//   {CLSID}<TAB>ProgID=name<TAB>ThreadingModel=Apartment<TAB>TypeLib={LIBID}<TAB>Version=3.0<TAB>Server=/abs/path.so
//
// Fields after the CLSID are KEY=VALUE (keys in any letter case, unknown keys ignored); values
// escape backslash, TAB, LF and CR as \\ \t \n \r. The file is shared by every server of the
// user, so reading is forgiving (a broken line costs only that line) and writing never leaves a
// half-written file behind: the new contents go to a temporary file in the same folder, which is
// flushed to disk and renamed over the old one.
#include "automation/Component.h"

#include "automation/Error.h"
#include "automation/HostText.h"
#include "automation/Text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace automation {

namespace {

constexpr int32_t kErrFileAccess = 75; // "Path/File access error"
constexpr char16_t kSource[] = u"automation.RegistryFile";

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

// The raw lines of the file (without line ends); empty for a missing file.
std::vector<std::string> readLines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int err = errno;
    std::error_code missing;
    if (!std::filesystem::exists(path, missing) && !missing)
      return lines;
    raiseFileError("Cannot open", path, err != 0 ? err : EIO);
  }
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    raiseFileError("Cannot read", path, EISDIR);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    // An editor may have saved the file with a byte order mark.
    if (lines.empty() && line.starts_with("\xEF\xBB\xBF"))
      line.erase(0, 3);
    lines.push_back(std::move(line));
  }
  if (in.bad())
    raiseFileError("Cannot read", path, errno != 0 ? errno : EIO);
  return lines;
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

void writeLines(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  const std::filesystem::path target = writeTarget(path);
  const std::filesystem::path dir = target.parent_path();
  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
      raiseFileError("Cannot create the folder of", target, ec.value());
  }
  std::string data;
  for (const std::string& l : lines) {
    data += l;
    data += '\n';
  }

  // O_EXCL on a fresh name: never writes through someone else's file or link.
  std::filesystem::path tmp;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0; ++attempt) {
    tmp = target;
    tmp += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(attempt);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && (errno != EEXIST || attempt > 100))
      raiseFileError("Cannot create a temporary file beside", target, errno);
  }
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
  const std::vector<std::string> lines = readLines(path_);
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
  std::vector<std::string> lines = readLines(path_);
  std::erase_if(lines, [&reg](const std::string& line) {
    const ParsedLine p = parseLine(line);
    return p.reg &&
           (p.reg->clsid == reg.clsid || host::EqualsIgnoreAsciiCase(p.reg->progId, reg.progId));
  });
  if (lines.empty())
    lines.emplace_back("# Component registry: one class per line (CLSID, then KEY=VALUE fields "
                       "separated by TABs).");
  lines.push_back(formatLine(reg));
  writeLines(path_, lines);
}

bool RegistryFile::Remove(const Guid& clsid) const {
  std::vector<std::string> lines = readLines(path_);
  const size_t removed = std::erase_if(lines, [&clsid](const std::string& line) {
    const ParsedLine p = parseLine(line);
    return p.reg && p.reg->clsid == clsid;
  });
  if (removed == 0)
    return false;
  writeLines(path_, lines);
  return true;
}

std::optional<ClassRegistration> RegistryFile::FindByProgId(std::u16string_view progId) const {
  std::optional<ClassRegistration> found;
  for (ClassRegistration& r : Read())
    if (host::EqualsIgnoreAsciiCase(r.progId, progId))
      found = std::move(r); // the last line wins, as it would have been written last
  return found;
}

} // namespace automation
