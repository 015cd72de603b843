// Query walks plain field paths directly; every answer (value or error) must be the one the
// compiled pattern of the field's text gives, path + "/text()" selected through the evaluator,
// in the message, on each record of the record set and on the record being built. The
// documents are random messages (text, empty fields, CDATA, comments, nested and repeated
// fields, wide records and a wide root) and a table of tags, plain and not.
#include "MessageTestSupport.h"

#include "xmldom/Dom.h"

#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace util_KvornXML::testing;
using util_KvornXML::KvornXml;
using xmldom::Document;
using xmldom::Node;
using xmldom::Ref;

std::string Describe(const CallOutcome& o) {
  std::string s;
  if (o.raised)
    s.append("error ")
        .append(std::to_string(o.number))
        .append(" ")
        .append(U8(o.source))
        .append(": ")
        .append(U8(o.description));
  else
    s.append("'").append(U8(o.value)).append("'");
  return s;
}

// The field's pattern as the query has always built it.
std::u16string FieldPattern(std::u16string_view tag) {
  std::u16string p = tag.find(u'/') == std::u16string_view::npos ? std::u16string(tag)
                                                                 : KvornXml::QualifyPath(tag);
  p.append(u"/text()");
  return p;
}

CallOutcome Expected(Node* context, std::u16string_view tag) {
  return OutcomeOf([&] {
    Ref<xmldom::NodeList> all = context->selectNodes(FieldPattern(tag));
    return all->length() > 0 ? all->item(0)->nodeValue() : std::u16string();
  });
}

const char16_t* const kTags[] = {
    u"Id",
    u"Name",
    u"Date",
    u"text",
    u"and",
    u"A..",
    u"Missing",
    u"Header",
    u"Header/Date",
    u"/KvornMSG/Header/Date",
    u"/KvornMSG/Header/Date/x",
    u"/KvornMSGX/a",
    u"KvornMSG/Header/Date",
    u"Line/Id",
    u"Line/Name/Id",
    u"/KvornMSG/Line/Id",
    u"/KvornMSG",
    u"Header/Date/Id",
    // not plain: read by the compiler, errors included
    u"@id",
    u"Id/@x",
    u"Id/@id",
    u"Name/@id",
    u"Line/Name/@id",
    u"/KvornMSG/Line/Id/@id",
    u"Line//@id",
    u"Header/@id",
    u"Id[",
    u"Id[0]",
    u"Line[1]/Id",
    u"a/",
    u"/",
    u"",
    u" Id",
    u"Id ",
    u"Header//Date",
    u"//Date",
    u"/KvornMSG/",
    u"*",
    u"a b",
    u"x:y",
    u"Header/text()",
    u"text()",
    u"Id/..",
    u"\u00e9t\u00e9",
};

const char16_t* const kFieldNames[] = {u"Id", u"Name", u"Date", u"text", u"and", u"A.."};

std::u16string Number(unsigned v) {
  return automation::AsciiToUtf16(std::to_string(v));
}

// One field element of a random kind of content.
void AppendField(std::mt19937& rng, std::u16string& xml, unsigned serial) {
  const std::u16string name = kFieldNames[rng() % 6];
  xml.append(u"<").append(name);
  if (rng() % 4 == 0)
    xml.append(u" id=\"").append(Number(serial)).append(u"\"");
  xml.append(u">");
  switch (rng() % 7) {
  case 0:
    break; // empty
  case 1:
    xml.append(u"<![CDATA[c").append(Number(serial)).append(u"]]>");
    break;
  case 2:
    xml.append(u"<!--x-->t").append(Number(serial));
    break;
  case 3:
    xml.append(u"<Id>n").append(Number(serial)).append(u"</Id>");
    break;
  case 4:
    xml.append(u"<Name><Id>d").append(Number(serial)).append(u"</Id></Name>tail");
    break;
  default:
    xml.append(u"v").append(Number(serial));
  }
  xml.append(u"</").append(name).append(u">");
}

std::u16string RandomMessage(std::mt19937& rng, bool wide) {
  std::u16string xml = u"<KvornMSG>";
  unsigned serial = 0;
  if (rng() % 3 != 0) {
    xml.append(u"<Header>");
    for (unsigned i = rng() % 3; i > 0; --i) {
      xml.append(u"<Date>");
      if (rng() % 2)
        xml.append(u"h").append(Number(++serial));
      xml.append(u"</Date>");
    }
    xml.append(u"</Header>");
  }
  const unsigned records = wide ? 40 : 1 + rng() % 5;
  for (unsigned r = 0; r < records; ++r) {
    xml.append(u"<Line>");
    const unsigned fields = wide && r == 3 ? 45 : rng() % 7;
    for (unsigned f = 0; f < fields; ++f)
      AppendField(rng, xml, ++serial);
    xml.append(u"</Line>");
    if (rng() % 4 == 0)
      AppendField(rng, xml, ++serial); // a field of the message between the records
  }
  xml.append(u"</KvornMSG>");
  return xml;
}

// The same tree, loaded into a document of its own for the evaluator.
Ref<Document> Mirror(Obj& obj) {
  Ref<Document> doc = Document::create();
  EXPECT_TRUE(doc->loadXML(obj->GetXML()));
  return doc;
}

void CompareMessageAndRecords(Obj& obj, size_t& values) {
  Ref<Document> doc = Mirror(obj);
  Ref<Node> root = doc->documentElement();
  ASSERT_TRUE(root);
  for (const char16_t* tag : kTags) {
    const CallOutcome want = Expected(root.get(), tag);
    const CallOutcome got = OutcomeOf([&] { return obj->Query(tag); });
    EXPECT_EQ(got, want) << "message, tag '" << U8(tag) << "': " << Describe(got) << " vs "
                         << Describe(want) << "\n"
                         << U8(obj->GetXML());
    values += want.value.empty() ? 0 : 1;
  }
  Ref<xmldom::NodeList> records = doc->selectNodes(u"KvornMSG/Line");
  obj->SetIntStatus(util_KvornXML::stsRecordSet);
  int32_t i = 0;
  for (obj->MoveFirst(); !obj->IsEOF(); obj->MoveNext(), ++i) {
    ASSERT_LT(i, records->length());
    for (const char16_t* tag : kTags) {
      const CallOutcome want = Expected(records->item(i).get(), tag);
      const CallOutcome got = OutcomeOf([&] { return obj->Query(tag); });
      EXPECT_EQ(got, want) << "record " << i << ", tag '" << U8(tag) << "': " << Describe(got)
                           << " vs " << Describe(want) << "\n"
                           << U8(obj->GetXML());
      values += want.value.empty() ? 0 : 1;
    }
  }
  EXPECT_EQ(i, records->length());
}

TEST(QueryRoutes, MessageAndRecordsAnswerAsTheCompiledPattern) {
  std::mt19937 rng(4242);
  size_t values = 0;
  for (int trial = 0; trial < 40; ++trial) {
    Obj obj = MessageFrom(RandomMessage(rng, trial % 8 == 0));
    CompareMessageAndRecords(obj, values);
  }
  EXPECT_GT(values, 1000u); // most comparisons found a value, not just empty results
}

// The record being built: bare tags read inside it, paths with a slash in the message (where
// the record is not yet).
TEST(QueryRoutes, RecordBeingBuiltAnswersAsTheCompiledPattern) {
  std::mt19937 rng(99);
  for (int trial = 0; trial < 20; ++trial) {
    Obj obj = MessageFrom(RandomMessage(rng, false));
    Ref<Document> before = Mirror(obj);
    obj->AddNew();
    for (unsigned f = rng() % 6; f > 0; --f) {
      std::u16string value;
      if (rng() % 3)
        value.append(u"g").append(Number(f));
      obj->Generate(kFieldNames[rng() % 6], value);
    }
    if (rng() % 2)
      obj->Generate(u"Name/Id", u"deep");
    std::vector<CallOutcome> got;
    for (const char16_t* tag : kTags)
      got.push_back(OutcomeOf([&] { return obj->Query(tag); }));
    obj->Update();
    Ref<Document> after = Mirror(obj);
    Ref<xmldom::NodeList> records = after->selectNodes(u"KvornMSG/Line");
    ASSERT_GT(records->length(), 0);
    Ref<Node> built = records->item(records->length() - 1);
    Ref<Node> message = before->documentElement();
    for (size_t t = 0; t < std::size(kTags); ++t) {
      const std::u16string_view tag = kTags[t];
      // The pattern of a tag with a slash is absolute: it reads the message without the record.
      Node* context = tag.find(u'/') == std::u16string_view::npos ? built.get() : message.get();
      const CallOutcome want = Expected(context, tag);
      EXPECT_EQ(got[t], want) << "record being built, tag '" << U8(tag) << "': " << Describe(got[t])
                              << " vs " << Describe(want);
    }
  }
}

// Paths keep the node they selected while their message is unchanged. Two threads take turns
// on one object: each reads paths (more than are kept at once) and compares every answer with
// the compiled pattern's, then makes one change of the message (a value written in place, a field
// added, renamed or deleted, a record added, the message loaded anew or replaced by a new
// object), which the other thread's next reads must see.
TEST(QueryRoutes, PathAnswersFollowEveryChangeOnEveryThread) {
  const char16_t* const tags[] = {
      u"Header/Date", u"Header/Sender",       u"/KvornMSG/Header/Date", u"Header/Id",
      u"Line/Id",     u"/KvornMSG/Line/Name", u"Header/Name",           u"KvornMSG/Header/Sender"};
  const char16_t* const messages[] = {
      u"<KvornMSG><Header><Date>d0</Date><Sender>s0</Sender></Header>"
      u"<Line><Id>1</Id><Name>n1</Name></Line></KvornMSG>",
      u"<KvornMSG><Line><Id>2</Id></Line><Header><Sender>s1</Sender><Date/><Date>d1</Date>"
      u"</Header></KvornMSG>",
      u"<KvornMSG/>"};
  Obj obj = MessageFrom(messages[0]);
  std::mutex m;
  std::condition_variable cv;
  int turn = 0;
  std::vector<std::string> mismatches;
  size_t values = 0;
  constexpr int kTurns = 300;
  auto player = [&](int me) {
    std::mt19937 rng(static_cast<unsigned>(17 + me));
    for (;;) {
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return turn >= kTurns || turn % 2 == me; });
      if (turn >= kTurns)
        return;
      obj->SetIntStatus(util_KvornXML::stsMessage);
      Ref<Document> mirror = Mirror(obj);
      // Mostly the first few tags, read again from the thread's kept answers; now and then one
      // of the others, which takes the place of one kept.
      for (int read = 0; read < 24; ++read) {
        const size_t among = rng() % 4 ? 3 : std::size(tags);
        const char16_t* tag = tags[rng() % among];
        const CallOutcome want = Expected(mirror->documentElement().get(), tag);
        const CallOutcome got = OutcomeOf([&] { return obj->Query(tag); });
        if (!(got == want))
          mismatches.push_back("turn " + std::to_string(turn) + ", tag '" + U8(tag) +
                               "': " + Describe(got) + " vs " + Describe(want) + " in " +
                               U8(obj->GetXML()));
        values += want.value.empty() ? 0 : 1;
      }
      const std::u16string n = Number(static_cast<unsigned>(turn));
      auto text = [&](const char16_t* prefix) { return std::u16string(prefix).append(n); };
      switch (rng() % 8) {
      case 0:
      case 1:
        obj->Generate(u"Header/Date", text(u"v")); // in place, or a new field
        break;
      case 2:
        obj->Generate(rng() % 2 ? u"Header/Id" : u"Header/Name", n);
        break;
      case 3: {
        std::u16string tag = rng() % 2 ? u"Header/Date" : u"Header/Id";
        if (ErrorNumberOf([&] { obj->Delete(tag); }) == 0)
          break;
        obj->Generate(u"Header/Sender", text(u"s"));
        break;
      }
      case 4:
        if (ErrorNumberOf([&] { obj->RevisePath(u"Header/Sender", u"Header/Date"); }) != 0)
          obj->Generate(u"Header/Sender", text(u"r"));
        break;
      case 5:
        obj->AddNew();
        obj->Generate(u"Id", n);
        obj->Generate(u"Name", text(u"m"));
        obj->Update();
        break;
      case 6:
        obj->loadXML(messages[rng() % std::size(messages)]);
        break;
      default:
        obj = nullptr; // freed before the new one is made
        obj = MessageFrom(messages[rng() % std::size(messages)]);
        break;
      }
      ++turn;
      cv.notify_all();
    }
  };
  std::thread other(player, 1);
  player(0);
  other.join();
  EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " mismatches, the first "
                                  << (mismatches.empty() ? "" : mismatches.front());
  EXPECT_GT(values, 1000u);
}

} // namespace

// A tag is read again when its text changes in the same buffer (the chain of a path is kept
// for the text, not for where the caller holds it), in the message and in a record.
TEST(QueryRoutes, ATagChangedInPlaceIsReadAnew) {
  Obj obj = MessageFrom(u"<KvornMSG><Header><Date>d1</Date><From>f1</From></Header>"
                        u"<Line><Id>i1</Id><Qt>q1</Qt></Line></KvornMSG>");
  std::u16string tag = u"Header/Date";
  EXPECT_EQ(U8(obj->Query(tag)), "d1");
  tag.replace(7, 4, u"From");
  EXPECT_EQ(U8(obj->Query(tag)), "f1");
  tag = u"/KvornMSG/Header/Date";
  EXPECT_EQ(U8(obj->Query(tag)), "d1");
  tag.replace(17, 4, u"From");
  EXPECT_EQ(U8(obj->Query(tag)), "f1");
  obj->SetIntStatus(util_KvornXML::stsRecordSet);
  obj->MoveFirst();
  tag = u"Id";
  EXPECT_EQ(U8(obj->Query(tag)), "i1");
  tag.replace(0, 2, u"Qt");
  EXPECT_EQ(U8(obj->Query(tag)), "q1");
  tag = u"Header/From";
  EXPECT_EQ(U8(obj->Query(tag)), "f1");
  tag.replace(7, 4, u"Date");
  EXPECT_EQ(U8(obj->Query(tag)), "d1");
}

// A value is read whole at every length around the string's own buffer (up to seven units and
// past it), in the message and in a record.
TEST(QueryRoutes, ValuesOfEveryShortLengthAreReadWhole) {
  std::u16string xml = u"<KvornMSG><Header>";
  std::u16string fields;
  std::vector<std::u16string> values;
  for (char16_t n = 0; n < 12; ++n) {
    std::u16string value;
    for (char16_t k = 0; k < n; ++k)
      value.push_back(static_cast<char16_t>(u'a' + (n + k) % 26));
    std::u16string name = u"F";
    name.append(Number(n));
    fields.append(u"<").append(name).append(u">").append(value).append(u"</").append(name);
    fields.append(u">");
    values.push_back(value);
  }
  xml.append(fields).append(u"</Header><Line>").append(fields).append(u"</Line></KvornMSG>");
  Obj obj = MessageFrom(xml);
  for (int inRecord = 0; inRecord < 2; ++inRecord) {
    if (inRecord) {
      obj->SetIntStatus(util_KvornXML::stsRecordSet);
      obj->MoveFirst();
    }
    for (unsigned n = 0; n < values.size(); ++n) {
      std::u16string bare = u"F";
      bare.append(Number(n));
      std::u16string path = u"Header/";
      path.append(bare);
      EXPECT_EQ(U8(obj->Query(path)), U8(values[n])) << U8(path);
      if (inRecord) {
        EXPECT_EQ(U8(obj->Query(bare)), U8(values[n])) << U8(bare);
      }
    }
  }
}
