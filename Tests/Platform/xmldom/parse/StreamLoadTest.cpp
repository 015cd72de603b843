// Loads of what is not a regular file: a stream (a device, a pipe) is read up to a limit, so
// that one that never ends is a failed load that says so instead of filling memory; a load
// from an open descriptor reads what it gives; read failures carry the file error code.
#include "AutomationTestSupport.h"

#include "xmldom/Dom.h"
#include "xmldom/DomErrors.h"

#include "automation/Text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace xmldom;

namespace {

using automation_test::TempDir;
using automation_test::WriteFile;

// The length counts the characters only: the array also holds a terminating null, which the
// string_view built from it in FilledPipe leaves out. The limits 18 and 17 in the cases below are
// this length and one less.
constexpr char kDoc[] = "<a><b>text</b></a>"; // 18 bytes

// A pipe holding `text`, its writing end closed: the reading end is a stream of that text.
class FilledPipe {
public:
  explicit FilledPipe(std::string_view text) {
    if (::pipe(fds_) != 0)
      throw std::runtime_error("pipe failed");
    // The whole text is written before anything reads, so it must fit the pipe's buffer, or this
    // call would block. The writing end is closed afterwards because a reader meets the end of the
    // stream only once no writer is left.
    if (::write(fds_[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      throw std::runtime_error("write failed");
    ::close(fds_[1]);
  }
  ~FilledPipe() { ::close(fds_[0]); }
  // A copy would close the same descriptor a second time.
  FilledPipe(const FilledPipe&) = delete;
  FilledPipe& operator=(const FilledPipe&) = delete;
  int ReadEnd() const { return fds_[0]; }

private:
  int fds_[2];
};

TEST(StreamLoad, AFileThatNeverEndsIsAFailedLoadAtTheLimit) {
  auto doc = Document::create();
  // No limit is passed here, so the default one applies, which the reason below gives as 256 MiB.
  EXPECT_FALSE(doc->load(u"/dev/zero"));
  EXPECT_EQ(doc->parseError().errorCode, kErrDomFileIo);
  EXPECT_EQ(doc->parseError().reason,
            u"Cannot read the file '/dev/zero': it is not a regular file, and it holds more than "
            u"256 MiB, the most read from a stream");
  EXPECT_EQ(doc->documentElement(), nullptr);
}

TEST(StreamLoad, AStreamIsReadUpToItsLimitAndAFileWhole) {
  TempDir dir;
  WriteFile(dir / "doc.xml", kDoc);
  struct Case {
    const char* what;
    bool regular;
    size_t limit;
    bool loads;
    std::u16string reason;
  } cases[] = {
      {"a stream of the limit", false, 18, true, u""},
      {"a stream above it", false, 17, false,
       u"Cannot read the file 'in': it is not a regular file, and it holds more than 17 bytes, "
       u"the most read from a stream"},
      {"a stream of a KiB limit", false, 1024, true, u""},
      {"a regular file above the limit", true, 1, true, u""},
  };
  // The regular file is given a limit of 1 and still loads all 18 bytes: the limit binds streams
  // alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = Document::create();
    bool loaded = false;
    if (c.regular) {
      const int fd = ::open((dir / "doc.xml").c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      loaded = doc->loadFrom(fd, u"in", c.limit);
      ::close(fd);
    } else {
      // Reading drains a pipe, so each stream case fills its own.
      FilledPipe pipe(kDoc);
      loaded = doc->loadFrom(pipe.ReadEnd(), u"in", c.limit);
    }
    EXPECT_EQ(loaded, c.loads);
    if (c.loads) {
      EXPECT_EQ(doc->xml(), automation::FromUtf8(kDoc));
    } else {
      EXPECT_EQ(doc->parseError().errorCode, kErrDomFileIo);
      EXPECT_EQ(doc->parseError().reason, c.reason);
    }
  }
}

TEST(StreamLoad, ADescriptorIsReadFromWhereItStands) {
  TempDir dir;
  WriteFile(dir / "doc.xml", std::string("garbage") + kDoc);
  const int fd = ::open((dir / "doc.xml").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // "garbage" is 7 bytes long, so offset 7 is the '<' of the document. A load that went back to
  // the start would meet the garbage and fail to parse.
  ASSERT_EQ(::lseek(fd, 7, SEEK_SET), 7);
  auto doc = Document::create();
  EXPECT_TRUE(doc->loadFrom(fd, u"doc.xml"));
  ::close(fd);
  EXPECT_EQ(doc->xml(), automation::FromUtf8(kDoc));
}

TEST(StreamLoad, ReadFailuresCarryTheFileErrorCodeAndParseFailuresDoNot) {
  TempDir dir;
  WriteFile(dir / "bad.xml", "<a>");
  struct Case {
    std::filesystem::path file;
    // Zero stands for a parse failure: the error code must then merely differ from the file error.
    int32_t code;
    std::u16string reason;
  } cases[] = {
      {"/proc/self/mem", kErrDomFileIo,
       u"Cannot read the file '/proc/self/mem': Input/output error"},
      {dir.Path(), kErrDomFileIo, u"Cannot read the file 'folder': Is a directory"},
      {dir / "missing.xml", kErrDomFileIo, u""},
      {dir / "bad.xml", 0, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    auto doc = Document::create();
    // An empty reason also selects the load by path, and the message is then not compared.
    if (c.reason.empty()) {
      EXPECT_FALSE(doc->load(c.file.u16string()));
    } else {
      // Opening succeeds even for a directory, so the failure comes from the read itself.
      const int fd = ::open(c.file.c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      // The temporary directory's path varies, so a fixed name is passed for the expected message.
      EXPECT_FALSE(doc->loadFrom(fd, c.file == dir.Path() ? u"folder" : c.file.u16string()));
      ::close(fd);
      EXPECT_EQ(doc->parseError().reason, c.reason);
    }
    if (c.code != 0)
      EXPECT_EQ(doc->parseError().errorCode, c.code);
    else
      EXPECT_NE(doc->parseError().errorCode, kErrDomFileIo) << "not well-formed is no read error";
  }
}

} // namespace
