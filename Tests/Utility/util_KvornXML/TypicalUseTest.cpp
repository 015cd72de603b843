// From one program to another: a message with a header and three records is built, handed
// over as text, loaded by a second object and read back field by field and record by record.
#include "MessageTestSupport.h"

namespace {

using namespace util_KvornXML::testing;

TEST(TypicalUse, BuildHandOverAndWalk) {
  const struct {
    const char16_t* item;
    const char16_t* qty;
  } rows[] = {{u"pen", u"2"}, {u"ink", u"10"}, {u"pad", u"-3"}};

  Obj writer = util_KvornXML::KvornXml::Create();
  writer->Generate(u"Header/Date", u"2026-12-22");
  for (const auto& row : rows) {
    writer->AddNew();
    writer->Generate(u"Item", row.item);
    writer->Generate(u"Qty", row.qty);
    writer->Update();
  }
  const std::u16string text = writer->GetXML();
  EXPECT_EQ(U8(text), "<KvornMSG><Header><Date>2026-12-22</Date></Header>"
                      "<Line><Item>pen</Item><Qty>2</Qty></Line>"
                      "<Line><Item>ink</Item><Qty>10</Qty></Line>"
                      "<Line><Item>pad</Item><Qty>-3</Qty></Line></KvornMSG>");

  Obj reader = util_KvornXML::KvornXml::Create();
  reader->loadXML(text);
  EXPECT_EQ(U8(reader->Query(u"Header/Date")), "2026-12-22");
  EXPECT_EQ(reader->QueryDte(u"Header/Date").serial, 46378.0);

  reader->SetIntStatus(util_KvornXML::stsRecordSet);
  reader->MoveFirst();
  EXPECT_EQ(reader->GetCount(), 3);
  std::string walked;
  int total = 0;
  while (!reader->IsEOF()) {
    walked += U8(reader->Query(u"Item")) + ";";
    total += reader->QueryInt(u"Qty");
    // The header stays reachable from inside a record by its full path.
    EXPECT_EQ(U8(reader->Query(u"Header/Date")), "2026-12-22");
    reader->MoveNext();
  }
  EXPECT_EQ(walked, "pen;ink;pad;");
  EXPECT_EQ(total, 9);
}

// The second half of the hand-over: a table built in another object goes in as a record set,
// once at a path of the message and once inside a record, and the nested one is cut out into
// an object of its own that is browsed there.
TEST(TypicalUse, MergeATableAndCutTheNestedOneOut) {
  Obj table = util_KvornXML::KvornXml::Create();
  for (const char16_t* sku : {u"A1", u"B2"}) {
    table->AddNew();
    table->Generate(u"Sku", sku);
    table->Generate(u"Qty", u"1");
    table->Update();
  }
  Obj message =
      MessageFrom(u"<KvornMSG><Header><Date>2026-12-22</Date></Header>"
                  u"<Line><Item>pen</Item></Line><Line><Item>ink</Item></Line></KvornMSG>");
  message->MergeMRS(u"Detail/Parts", table);
  message->SetIntStatus(util_KvornXML::stsRecordSet);
  message->MoveFirst();
  message->MoveNext();
  message->MergeMRS(u"Parts", table);
#define PARTS                                                                                      \
  "<Parts><Line><Sku>A1</Sku><Qty>1</Qty></Line><Line><Sku>B2</Sku><Qty>1</Qty></Line></Parts>"
  EXPECT_EQ(U8(message->GetXML()), "<KvornMSG><Header><Date>2026-12-22</Date></Header>"
                                   "<Line><Item>pen</Item></Line><Line><Item>ink</Item>" PARTS
                                   "</Line><Detail>" PARTS "</Detail></KvornMSG>");
#undef PARTS

  Obj nested = message->ExtractMRS(u"Parts"); // from the current record
  std::string walked;
  for (; !nested->IsEOF(); nested->MoveNext())
    walked += U8(nested->Query(u"Sku")) + ";";
  EXPECT_EQ(walked, "A1;B2;");
  EXPECT_EQ(nested->GetCount(), 2);
  EXPECT_EQ(message->ExtractMRS(u"Detail/Parts")->GetCount(), 2);
  EXPECT_EQ(message->GetCount(), 2) << "the message keeps its own two records";
}

} // namespace
