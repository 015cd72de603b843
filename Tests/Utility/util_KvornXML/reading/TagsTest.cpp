// Tag enumeration: the children of the root or of the current record, every node kind, and
// the errors re-raised under the properties' own sources.
#include "MessageTestSupport.h"

#include <functional>

namespace {

using namespace util_KvornXML::testing;
using util_KvornXML::elTag_Name;
using util_KvornXML::elTag_Value;
using util_KvornXML::KMSGTagType;
using util_KvornXML::stsRecordSet;

constexpr char16_t kTagsSource[] = u"KvornXML.Tags()";
constexpr char16_t kTagsCountSource[] = u"KvornXML.TagsCount()";

// Range and unset-object failures share one error number, so the description is what tells them
// apart. Tags gives this text even when there is no current record at all.
void ExpectOutOfRange(const Obj& obj, int16_t index) {
  ExpectError([&] { obj->Tags(index); }, automation::kErrObjectNotSet, kTagsSource,
              u"Tag Index out of range!");
}

TEST(Tags, EmptyMessage) {
  Obj obj = util_KvornXML::KvornXml::Create();
  EXPECT_EQ(obj->TagsCount(), 0);
  ExpectOutOfRange(obj, 0);
}

TEST(Tags, ListsEveryChildKindOfTheRoot) {
  Obj obj = MessageFrom(u"<KvornMSG v=\"attr\">lead<A>1</A><!--note--><B><C>x</C><D>y</D></B>"
                        u"<?pi data?><Line><N>r</N></Line></KvornMSG>");
  ASSERT_EQ(obj->TagsCount(), 6); // the attribute is no child
  // The type is kept as a plain integer so that rows can pass the raw numbers 0 and 3 through the
  // cast below; both must answer with the name.
  const struct {
    int16_t index;
    int32_t type;
    const char* expected;
  } cases[] = {
      {0, elTag_Name, "#text"},
      {0, elTag_Value, "lead"},
      {1, elTag_Name, "A"},
      {1, elTag_Value, "1"},
      {1, 0, "A"},
      {1, 3, "A"},
      {2, elTag_Name, "#comment"},
      {3, elTag_Name, "B"},
      {3, elTag_Value, "xy"}, // the text of the whole subtree
      {4, elTag_Name, "pi"},
      {5, elTag_Name, "Line"},
      {5, elTag_Value, "r"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(U8(obj->Tags(c.index, static_cast<KMSGTagType>(c.type))), c.expected)
        << c.index << "/" << c.type;
  EXPECT_EQ(U8(obj->Tags(1)), "A"); // the type defaults to the name

  // Indexes start at 0, so with six children 5 is the last valid one and 6, the count itself, is
  // already outside.
  ExpectOutOfRange(obj, 6);
  ExpectOutOfRange(obj, -1);
  ExpectOutOfRange(obj, -32768);
}

constexpr char16_t kRecords[] = u"<KvornMSG><H>h</H><Line><A>1</A><B>2</B></Line>"
                                u"<Line><C>3</C></Line></KvornMSG>";

TEST(Tags, RecordSetListsTheCurrentRecord) {
  Obj obj = MessageFrom(kRecords);
  EXPECT_EQ(obj->TagsCount(), 3); // stsMessage: H and both records
  EXPECT_EQ(U8(obj->Tags(2)), "Line");

  // Switching the mode alone selects no record. MoveFirst has to follow, otherwise TagsCount
  // raises.
  obj->SetIntStatus(stsRecordSet);
  obj->MoveFirst();
  EXPECT_EQ(obj->TagsCount(), 2);
  EXPECT_EQ(U8(obj->Tags(1)), "B");
  EXPECT_EQ(U8(obj->Tags(1, elTag_Value)), "2");
  obj->MoveNext();
  EXPECT_EQ(obj->TagsCount(), 1);
  EXPECT_EQ(U8(obj->Tags(0)), "C");
  // Index 1 was valid on the first record, which has two fields; the range follows the cursor.
  ExpectOutOfRange(obj, 1);
}

TEST(Tags, NoCurrentRecordIsAnUnsetObjectNotACursorError) {
  const std::function<void(const Obj&)> positions[] = {
      [](const Obj&) {}, // record set mode with no list held
      [](const Obj& o) {
        o->MoveFirst();
        o->MoveLast();
        o->MoveNext(); // past the end
      },
      [](const Obj& o) {
        o->MoveFirst();
        o->MovePrev(); // before the start
      },
  };
  for (const auto& position : positions) {
    // A fresh object for each position keeps the list and cursor of one case out of the next.
    Obj obj = MessageFrom(kRecords);
    obj->SetIntStatus(stsRecordSet);
    position(obj);
    ExpectError([&] { obj->TagsCount(); }, automation::kErrObjectNotSet, kTagsCountSource,
                automation::StandardDescription(automation::kErrObjectNotSet));
    ExpectOutOfRange(obj, 0);
  }
}

TEST(Tags, AddNewListsTheRootNotTheNewRecord) {
  Obj obj = MessageFrom(kRecords);
  obj->AddNew();
  obj->Generate(u"X", u"1");
  obj->Generate(u"Y", u"2");
  // H and the two stored records make 3. Listing the new record would give 2 (X and Y), and a
  // record already attached to the root would give 4.
  EXPECT_EQ(obj->TagsCount(), 3);
  EXPECT_EQ(U8(obj->Tags(0)), "H");
  obj->Edit();
  EXPECT_EQ(obj->TagsCount(), 3);
}

// A message whose root has n children, the last one <Last>end</Last>.
Obj WithChildren(int n) {
  std::u16string xml = u"<KvornMSG>";
  // Starting at 1 leaves room for <Last>: n - 1 fillers plus it make n children, so n must be at
  // least 1.
  for (int i = 1; i < n; ++i)
    xml += u"<F/>";
  xml += u"<Last>end</Last></KvornMSG>";
  return MessageFrom(xml);
}

TEST(Tags, CountAbove32767Overflows) {
  Obj many = WithChildren(32768);
  ExpectError([&] { many->TagsCount(); }, automation::kErrOverflow, kTagsCountSource, u"Overflow");
  // The count 32768 does not fit in 16 signed bits, but the last index, 32767, does, so that child
  // can still be read.
  EXPECT_EQ(U8(many->Tags(32767)), "Last");
  EXPECT_EQ(WithChildren(32767)->TagsCount(), 32767);
}

} // namespace
