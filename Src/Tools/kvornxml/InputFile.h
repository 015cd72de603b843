// Reading the tool's input files. The library keeps quiet about files it cannot load (they load
// as the empty message); the tool does not: a file that cannot be read, or that is not
// well-formed XML, is reported with the reason (and for XML the line and column).
#pragma once

#include <filesystem>
#include <string>

namespace kvornxml {

// Reads a whole file ("-" = standard input) as bytes. Returns false and sets `reason`
// ("No such file or directory", "Is a directory", ...) when it cannot be read.
bool ReadAll(const std::string& name, std::string& bytes, std::string& reason);

// A file given on the command line, made available by path: standard input ("-") is copied to
// a private temporary file that is removed again with this object.
class InputFile {
public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // false with `reason` set when the file (or standard input) cannot be read.
  bool Open(const std::string& name, std::string& reason);
  const std::filesystem::path& Path() const { return path_; }
  // How messages name the file: as given, or "<stdin>".
  const std::string& Shown() const { return shown_; }

private:
  std::filesystem::path path_;
  std::string shown_;
  bool temporary_ = false;
};

} // namespace kvornxml
