// Value queries: what a path reads in each mode, the typed conversions with their rounding,
// range and locale rules, and the cursor errors in the record set mode.
#include "MessageTestSupport.h"

#include "xmldom/DomErrors.h"

#include <functional>
#include <locale.h>

namespace {

using namespace util_KvornXML::testing;
using util_KvornXML::kRuntimeSource;
using util_KvornXML::stsRecordSet;

TEST(Queries, ReadTheFirstTextOfThePathInTheMessage) {
  // A query gives one text node, not the joined text of the element. The comment in Mixed splits
  // its text, so only "ab" is read, and the empty first Two is passed over because it has no text
  // node to offer.
  Obj obj = MessageFrom(u"<KvornMSG><Name>Kv</Name><Empty/><Blank> </Blank>"
                        u"<Mixed>ab<!--note-->cd</Mixed><MixedEl>ab<b>x</b>cd</MixedEl>"
                        u"<Two/><Two>second</Two><Pair>first</Pair><Pair>other</Pair>"
                        u"<Header><Date>2026-12-22</Date></Header></KvornMSG>");
  const struct {
    const char16_t* path;
    const char* expected;
  } cases[] = {
      {u"Name", "Kv"},
      {u"Missing", ""},
      {u"Empty", ""},
      {u"Blank", " "},
      {u"Mixed", "ab"},
      {u"MixedEl", "ab"},
      {u"Two", "second"}, // the first of the two holds no text
      {u"Pair", "first"},
      {u"Header", ""}, // only an element child, no text of its own
      {u"Header/Date", "2026-12-22"},
      {u"/KvornMSG/Header/Date", "2026-12-22"},
      {u"Header/Missing", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(U8(obj->Query(c.path)), c.expected) << U8(c.path);
}

// An absent field, an empty one and a path whose parent is absent all convert to zero without an
// error.
TEST(Queries, MissingAndEmptyFieldsReadAsZero) {
  Obj obj = MessageFrom(u"<KvornMSG><Empty/></KvornMSG>");
  for (const char16_t* path : {u"Missing", u"Empty", u"A/B"}) {
    EXPECT_EQ(obj->QueryInt(path), 0) << U8(path);
    EXPECT_EQ(obj->QueryLng(path), 0) << U8(path);
    EXPECT_EQ(obj->QueryDbl(path), 0.0) << U8(path);
    EXPECT_EQ(obj->QueryDte(path).serial, 0.0) << U8(path); // 1899-12-30 00:00:00
  }
}

TEST(Queries, IntegerRoundingAndRange) {
  constexpr int kOverflow = automation::kErrOverflow;
  constexpr int kMismatch = automation::kErrTypeMismatch;
  // Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4. The range is tested after
  // rounding, so 32767.5 becomes 32768 and overflows an Int, while -32768.5 becomes -32768 and
  // fits. 2.5000000000000001 must give 3, although the nearest double is exactly 2.5, so rounding
  // has to look at the digits of the text.
  struct Case {
    const char16_t* text;
    // Hex text depends on the width asked for: &HFFFF is -1 as a 16-bit Int but 65535 as a Long.
    std::optional<int16_t> asInt; // nullopt: the error below
    // Read only when the value before it is nullopt; 0 in the other rows is a filler.
    int intError;
    std::optional<int32_t> asLng;
    int lngError;
  } const cases[] = {
      {u"2.5", 2, 0, 2, 0},
      {u"3.5", 4, 0, 4, 0},
      {u"-2.5", -2, 0, -2, 0},
      {u"0.5", 0, 0, 0, 0},
      {u"1.5", 2, 0, 2, 0},
      {u"2.5000000000000001", 3, 0, 3, 0},
      {u"32767.4", 32767, 0, 32767, 0},
      {u"32767.5", std::nullopt, kOverflow, 32768, 0},
      {u"-32768.5", -32768, 0, -32768, 0},
      {u"-32769.5", std::nullopt, kOverflow, -32770, 0},
      {u"40000", std::nullopt, kOverflow, 40000, 0},
      {u"2147483647.5", std::nullopt, kOverflow, std::nullopt, kOverflow},
      {u"-2147483648.5", std::nullopt, kOverflow, -2147483647 - 1, 0},
      {u" 1,234 ", 1234, 0, 1234, 0},
      {u"&HFFFF", -1, 0, 65535, 0},
      {u"abc", std::nullopt, kMismatch, std::nullopt, kMismatch},
      {u"1.2.3", std::nullopt, kMismatch, std::nullopt, kMismatch},
  };
  for (const Case& c : cases) {
    const std::string label = U8(c.text);
    Obj obj = util_KvornXML::KvornXml::Create();
    obj->Generate(u"V", c.text);
    // Int and Long are judged apart, since one text can fail as the first and succeed as the
    // second, as 40000 does.
    if (c.asInt) {
      EXPECT_EQ(obj->QueryInt(u"V"), *c.asInt) << label;
    } else {
      ExpectError([&] { obj->QueryInt(u"V"); }, c.intError, kRuntimeSource,
                  automation::StandardDescription(c.intError));
    }
    if (c.asLng) {
      EXPECT_EQ(obj->QueryLng(u"V"), *c.asLng) << label;
    } else {
      ExpectError([&] { obj->QueryLng(u"V"); }, c.lngError, kRuntimeSource,
                  automation::StandardDescription(c.lngError));
    }
  }
}

TEST(Queries, DoubleAndDate) {
  Obj obj = MessageFrom(u"<KvornMSG><D>1.5e3</D><Neg>(12.25)</Neg><Big>1e999</Big><Bad>x1</Bad>"
                        u"<Day>2026-12-22</Day><Noon>12/22/2026 12:00:00</Noon><Zero>0</Zero>"
                        u"<NotDate>31/31/2026</NotDate></KvornMSG>");
  // Parentheses mark a negative number, and a value beyond the range of a double raises Overflow
  // instead of giving infinity.
  EXPECT_EQ(obj->QueryDbl(u"D"), 1500.0);
  EXPECT_EQ(obj->QueryDbl(u"Neg"), -12.25);
  ExpectError([&] { obj->QueryDbl(u"Big"); }, automation::kErrOverflow, kRuntimeSource,
              u"Overflow");
  ExpectError([&] { obj->QueryDbl(u"Bad"); }, automation::kErrTypeMismatch, kRuntimeSource,
              u"Type mismatch");
  // Serials count days from 1899-12-30, with the time as a fraction of the day: 2026-12-22 is
  // 46378, and noon adds 0.5.
  EXPECT_EQ(obj->QueryDte(u"Day").serial, 46378.0);
  EXPECT_EQ(obj->QueryDte(u"Noon").serial, 46378.5);
  EXPECT_EQ(obj->QueryDte(u"Zero").serial, 0.0);
  ExpectError([&] { obj->QueryDte(u"NotDate"); }, automation::kErrTypeMismatch, kRuntimeSource,
              u"Type mismatch");
}

// Switches the calling thread to a named locale for the test's lifetime.
class ThreadLocale {
public:
  // newlocale returns null when the named locale is not installed. The thread then keeps its
  // locale, and the destructor has nothing to undo.
  explicit ThreadLocale(const char* name) : loc_(newlocale(LC_ALL_MASK, name, nullptr)) {
    if (loc_)
      old_ = uselocale(loc_);
  }
  ~ThreadLocale() {
    if (loc_) {
      // The old locale goes back before the new one is freed, because a locale still in use by a
      // thread must not be freed.
      uselocale(old_);
      freelocale(loc_);
    }
  }
  // A copy would restore and free the same locale a second time.
  ThreadLocale(const ThreadLocale&) = delete;
  ThreadLocale& operator=(const ThreadLocale&) = delete;
  bool ok() const { return loc_ != nullptr; }

private:
  locale_t loc_;
  // The locale that was in use before. It is only put back, not freed, as this object did not
  // create it.
  locale_t old_ = nullptr;
};

TEST(Queries, FollowTheLocaleSeparators) {
  Obj obj =
      MessageFrom(u"<KvornMSG><A>1,5</A><B>1.234,5</B><C>2,5</C><D>22.12.2026</D></KvornMSG>");
  // Switched after the message is loaded: the separators that count are those in force when a
  // query converts the text. Here the point groups thousands and the comma marks decimals, so
  // "1.234,5" is 1234.5, and "2,5" still rounds to the even 2.
  ThreadLocale german("de_DE.UTF-8");
  if (!german.ok())
    GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
  EXPECT_EQ(obj->QueryDbl(u"A"), 1.5);
  EXPECT_EQ(obj->QueryDbl(u"B"), 1234.5);
  EXPECT_EQ(obj->QueryInt(u"C"), 2);
  EXPECT_EQ(obj->QueryLng(u"C"), 2);
  EXPECT_EQ(obj->QueryDte(u"D").serial, 46378.0);
}

// The four Amounts have different values, so the number read tells which element was found: 77
// below the root, 1 and 2 in the records, 9 in the first record's own Sub.
constexpr char16_t kRecords[] =
    u"<KvornMSG><Sub><Amount>77</Amount></Sub><Cost cur=\"USD\">12</Cost>"
    u"<Line><Amount>1</Amount><Sub><Amount>9</Amount></Sub><Price cur=\"CHF\"/></Line>"
    u"<Line><Amount>2</Amount><Price cur=\"GBP\">12</Price></Line></KvornMSG>";

TEST(Queries, RecordSetReadsTheCurrentRecordForBareTagsOnly) {
  Obj obj = MessageFrom(kRecords);
  obj->SetIntStatus(stsRecordSet);
  obj->MoveFirst();
  EXPECT_EQ(U8(obj->Query(u"Amount")), "1");
  EXPECT_EQ(obj->QueryInt(u"Amount"), 1);
  // A path with a slash is absolute: the message's Sub, not the record's.
  EXPECT_EQ(U8(obj->Query(u"Sub/Amount")), "77");
  EXPECT_EQ(U8(obj->Query(u"/KvornMSG/Sub/Amount")), "77");
  obj->MoveNext();
  EXPECT_EQ(obj->QueryLng(u"Amount"), 2);
  // The second record has no Sub, which reads as empty and raises nothing.
  EXPECT_EQ(U8(obj->Query(u"Sub")), "");
}

TEST(Queries, CursorErrorsComeBeforeAnyLookup) {
  // Each query runs in all three bad cursor states, so a new kind of query belongs in this list
  // too.
  const std::function<void(const Obj&)> queries[] = {
      [](const Obj& o) { o->Query(u"Amount"); },
      [](const Obj& o) { o->QueryInt(u"Amount"); },
      [](const Obj& o) { o->QueryLng(u"Amount"); },
      [](const Obj& o) { o->QueryDbl(u"Amount"); },
      [](const Obj& o) { o->QueryDte(u"Amount"); },
      [](const Obj& o) { o->QueryAttribute(u"Price", u"cur"); },
      [](const Obj& o) { o->Query(u"a["); }, // even a malformed path
  };
  for (const auto& query : queries) {
    // The mode is set but MoveFirst was not called, so no list is held, which counts as being at
    // the end.
    Obj noList = MessageFrom(kRecords);
    noList->SetIntStatus(stsRecordSet);
    ExpectEOF([&] { query(noList); });

    Obj obj = MessageFrom(kRecords);
    obj->SetIntStatus(stsRecordSet);
    // MoveFirst has to come first, as MoveLast raises error 91 while no list is held. MoveNext
    // then steps from the last record to the end.
    obj->MoveFirst();
    obj->MoveLast();
    obj->MoveNext();
    ExpectEOF([&] { query(obj); });
    // From index 0 MovePrev goes to -1, the place before the first record.
    obj->MoveFirst();
    obj->MovePrev();
    ExpectBOF([&] { query(obj); });
  }
}

TEST(Queries, AttributeNeedsTextInARecordButOnlyTheElementBelowTheRoot) {
  Obj obj = MessageFrom(u"<KvornMSG><Price cur=\"EUR\"/><Cost cur=\"USD\">12</Cost>"
                        u"<Line><Price cur=\"CHF\"/></Line>"
                        u"<Line><Price cur=\"GBP\">12</Price></Line></KvornMSG>");
  const struct {
    const char16_t* path;
    const char16_t* attr;
    const char* expected;
  } rootCases[] = {
      {u"Price", u"cur", "EUR"}, {u"Cost", u"cur", "USD"},           {u"Cost", u"none", ""},
      {u"Missing", u"cur", ""},  {u"/KvornMSG/Cost", u"cur", "USD"},
  };
  for (const auto& c : rootCases)
    EXPECT_EQ(U8(obj->QueryAttribute(c.path, c.attr)), c.expected) << U8(c.path);

  obj->SetIntStatus(stsRecordSet);
  obj->MoveFirst();
  EXPECT_EQ(U8(obj->QueryAttribute(u"Price", u"cur")), ""); // present but without text
  // An absolute path leaves the record, and Cost holds the text 12, so its attribute is found.
  EXPECT_EQ(U8(obj->QueryAttribute(u"/KvornMSG/Cost", u"cur")), "USD");
  obj->MoveNext();
  EXPECT_EQ(U8(obj->QueryAttribute(u"Price", u"cur")), "GBP");
  EXPECT_EQ(U8(obj->QueryAttribute(u"Price", u"none")), "");
}

TEST(Queries, AddNewReadsTheNewRecordButAttributesBelowTheRoot) {
  Obj obj = MessageFrom(u"<KvornMSG><Name cur=\"R\">root</Name></KvornMSG>");
  obj->AddNew();
  // The new record has no fields yet; the Name below the root is not used in its place.
  EXPECT_EQ(U8(obj->Query(u"Name")), "");
  obj->Generate(u"Name", u"rec");
  EXPECT_EQ(U8(obj->Query(u"Name")), "rec");
  // Query and QueryAttribute part ways here: the text comes from the record being built, the
  // attribute from the Name below the root.
  EXPECT_EQ(U8(obj->QueryAttribute(u"Name", u"cur")), "R");
  obj->Update();
  obj->Edit();
  EXPECT_EQ(U8(obj->Query(u"Name")), "rec"); // Edit reads the record last added
  EXPECT_EQ(U8(obj->QueryAttribute(u"Name", u"cur")), "R");
}

TEST(Queries, RecordModesWithoutARecordRaise91) {
  for (int16_t mode : {util_KvornXML::stsAddNew, util_KvornXML::stsEdit}) {
    Obj obj = MessageFrom(u"<KvornMSG><Name>root</Name></KvornMSG>");
    // Setting the mode alone creates no record, as AddNew would, so the value queries have nothing
    // to read from.
    obj->SetIntStatus(mode);
    ExpectObjectNotSet([&] { obj->Query(u"Name"); });
    ExpectObjectNotSet([&] { obj->QueryInt(u"Name"); });
    EXPECT_EQ(U8(obj->QueryAttribute(u"Name", u"cur")), ""); // reads the root
  }
}

TEST(Queries, MalformedPathRaisesTheDomError) {
  Obj obj = MessageFrom(u"<KvornMSG><Name>root</Name></KvornMSG>");
  const automation::Error e = ErrorRaisedBy([&] { obj->Query(u"Name["); });
  // The error is the DOM's own pattern error, and its description quotes the path so that a caller
  // can find the bad tag.
  EXPECT_EQ(e.Number(), xmldom::kErrDomInvalidPattern) << e.what();
  EXPECT_NE(U8(e.Description()).find("Name["), std::string::npos) << e.what();
}

TEST(Queries, ChangeNothing) {
  Obj obj = MessageFrom(kRecords);
  obj->SetIntStatus(stsRecordSet);
  obj->MoveFirst();
  // The second record makes the last check count: Amount still reads 2 only if the cursor has not
  // moved.
  obj->MoveNext();
  const std::u16string before = obj->GetXML();
  // Missing fields are the case to watch, since a lookup that created them would show up in the
  // XML.
  obj->Query(u"Missing/Deep");
  obj->QueryAttribute(u"Missing", u"x");
  obj->QueryDte(u"Missing");
  EXPECT_EQ(U8(obj->GetXML()), U8(before));
  EXPECT_EQ(U8(obj->Query(u"Amount")), "2");
}

} // namespace
