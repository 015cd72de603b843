// A message made from a file its caller loaded (KvornXml::FromLoadedFile) is the message Load
// makes of that file; DocumentOf reaches a message's document without a copy; and Load reads
// its file once, whatever the file is.
#include "MessageTestSupport.h"

#include "xmldom/Dom.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace util_KvornXML::testing;
using automation_test::FifoFeed;
using automation_test::TempDir;
using automation_test::WriteFile;
using util_KvornXML::KvornXml;

// The caller's own doc->load result is not checked, so in the ill-formed and the empty case
// FromLoadedFile is given a document whose load failed and still has to match what Load leaves
// behind.
TEST(LoadedFile, GivesTheMessageLoadMakesOfTheFile) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string content;
  } cases[] = {
      {"a message", "<?xml version=\"1.0\"?><!--c--><KvornMSG><A>1</A><Line/></KvornMSG>"},
      {"another root, kept below an empty message", "<!--c--><Order><Id>7</Id></Order><?pi x?>"},
      {"not well-formed", "<KvornMSG><A></KvornMSG>"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path file = dir / "file.xml";
    WriteFile(file, c.content);
    Obj loaded = KvornXml::Create();
    loaded->Load(file.u16string());

    auto doc = xmldom::Document::create();
    doc->load(file.u16string());
    Obj made = KvornXml::FromLoadedFile(doc);
    EXPECT_EQ(Xml(made), Xml(loaded));
    // Besides the text, both objects must give the same answer when asked for a count under the
    // root's name.
    EXPECT_EQ(made->GetMRSCount(u"KvornMSG").ToString(),
              loaded->GetMRSCount(u"KvornMSG").ToString());
  }
}

TEST(LoadedFile, AMessageDocumentIsTheFilesOwnAndDocumentOfGivesIt) {
  auto doc = xmldom::Document::create();
  ASSERT_TRUE(doc->loadXML(u"<KvornMSG><A>1</A></KvornMSG>"));
  Obj m = KvornXml::FromLoadedFile(doc);
  EXPECT_EQ(KvornXml::DocumentOf(*m).get(), doc.get()) << "no copy is made";
  // A write through the message shows up in doc, so both work on one document: B stands after A in
  // doc->xml() without any copying back.
  m->Generate(u"B", u"2");
  EXPECT_EQ(U8(KvornXml::DocumentOf(*m)->xml()), Xml(m));
  EXPECT_EQ(U8(doc->xml()), "<KvornMSG><A>1</A><B>2</B></KvornMSG>");

  Obj fresh = KvornXml::Create();
  ASSERT_NE(KvornXml::DocumentOf(*fresh), nullptr) << "the empty message of a new object";
  EXPECT_EQ(U8(KvornXml::DocumentOf(*fresh)->xml()), Xml(fresh));
}

// A FIFO hands out its bytes once, so a Load that opened the file again after seeing its root
// would not get the text a second time. One text has the message root, the other needs wrapping.
TEST(LoadedFile, LoadReadsAFifoOnceWhateverItsRoot) {
  TempDir dir;
  const std::filesystem::path fifo = dir / "fifo";
  for (const std::string& text :
       std::vector<std::string>{"<KvornMSG><A>1</A></KvornMSG>", "<Order><Id>7</Id></Order>"}) {
    SCOPED_TRACE(text);
    // mkfifo fails on an existing path, which is why each round removes the FIFO at its end.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FifoFeed feed(fifo, text);
    Obj m = KvornXml::Create();
    m->Load(fifo.u16string());
    EXPECT_TRUE(feed.Wait());
    EXPECT_EQ(Xml(m), text.starts_with("<KvornMSG>") ? text : "<KvornMSG>" + text + "</KvornMSG>");
    std::filesystem::remove(fifo);
  }
}

// Reading /dev/zero never reaches an end of file, so Load has to give up by itself. The field A
// generated before must be gone afterwards.
TEST(LoadedFile, LoadOfAFileThatNeverEndsGivesTheEmptyMessage) {
  Obj m = KvornXml::Create();
  m->Generate(u"A", u"1");
  m->Load(u"/dev/zero");
  EXPECT_EQ(Xml(m), Xml(KvornXml::Create()));
}

} // namespace
