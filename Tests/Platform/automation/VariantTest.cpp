/*
 * Pins down how Variant converts, copies and names its values. Plain tests check single
 * conversions, the error numbers of failing ones, by-reference access and type names. The object
 * tests put counting fakes into Variants, so a missing or extra release shows up in the reference
 * count or in the number of live objects. The last test runs a table of ChangeType calls, catching
 * the Error of each failing one and comparing its number with the expected one.
 */
#include "AutomationTestSupport.h"

#include "automation/Error.h"
#include "automation/TypeInfo.h"
#include "automation/Unknown.h" // complete IDispatch for Ref<IDispatch>
#include "automation/Variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace automation {
namespace {

using automation_test::ErrorNumberOf;

TEST(VariantTest, ConvertsByTheAutomationRules) {
  // True is stored as -1, not 1, so each numeric conversion of it gives -1.
  EXPECT_EQ(Variant(true).ToInteger(), -1);
  EXPECT_EQ(Variant(true).ToLong(), -1);
  EXPECT_EQ(Variant(false).ToDouble(), 0.0);
  EXPECT_EQ(Variant(true).ToString(), u"True");
  EXPECT_EQ(Variant(false).ToString(), u"False");
  EXPECT_EQ(Variant().ToInteger(), 0);
  EXPECT_EQ(Variant().ToString(), u"");
  EXPECT_FALSE(Variant().ToBoolean());
  // Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. A plain
  // add-a-half-and-truncate would give 3 for the first.
  EXPECT_EQ(Variant(2.5).ToInteger(), 2);
  EXPECT_EQ(Variant(3.5).ToLong(), 4);
  EXPECT_EQ(Variant(-2.5).ToInteger(), -2);
  EXPECT_EQ(Variant(int32_t{70000}).ToDouble(), 70000.0);
  // Numeric text may carry surrounding spaces and, as in the next line, grouping commas.
  EXPECT_EQ(Variant(u"  42 ").ToLong(), 42);
  EXPECT_EQ(Variant(u"1,234.5").ToDouble(), 1234.5);
  EXPECT_TRUE(Variant(u"true").ToBoolean());
  EXPECT_FALSE(Variant(u"FALSE").ToBoolean());
  // Text that is not a Boolean word is read as a number, and a nonzero number is True.
  EXPECT_TRUE(Variant(u"-1").ToBoolean());
  EXPECT_EQ(Variant(2.5).ToString(), u"2.5");
  EXPECT_EQ(Variant(1e20).ToString(), u"1E+20");
  EXPECT_EQ(Variant(int16_t{-7}).ToString(), u"-7");
  // A Date counts days from 1899-12-30 with the time as the fraction, so 46378.5 is noon on day
  // 46378.
  EXPECT_EQ(Variant(Date{46378.5}).ToString(), u"2026-12-22 12:00:00");
  EXPECT_EQ(Variant(u"2026-12-22").ToDate(), Date{46378});
  EXPECT_EQ(Variant(int32_t{2}).ToDate(), Date{2.0});
}

TEST(VariantTest, FailingConversionsRaiseTheirNumbers) {
  EXPECT_EQ(ErrorNumberOf([] { (void)Variant(int32_t{32768}).ToInteger(); }), kErrOverflow);
  // The range check has to follow the rounding: 32767.5 rounds to the even 32768, one above the
  // Integer maximum of 32767.
  EXPECT_EQ(ErrorNumberOf([] { (void)Variant(32767.5).ToInteger(); }), kErrOverflow);
  EXPECT_EQ(ErrorNumberOf([] { (void)Variant(3e9).ToLong(); }), kErrOverflow);
  // Ten million days lies far past the last Date, 9999-12-31, which is day 2958465.
  EXPECT_EQ(ErrorNumberOf([] { (void)Variant(1e7).ToDate(); }), kErrOverflow);
  EXPECT_EQ(ErrorNumberOf([] { (void)Variant(u"abc").ToInteger(); }), kErrTypeMismatch);
  EXPECT_EQ(ErrorNumberOf([] { (void)Variant(u"abc").ToBoolean(); }), kErrTypeMismatch);
  EXPECT_EQ(ErrorNumberOf([] { (void)Variant(u"12").ToObject(); }), kErrTypeMismatch);
  // A missing argument is a Variant of type Error, so it has no numeric form and raises a mismatch
  // rather than counting as 0.
  EXPECT_EQ(ErrorNumberOf([] { (void)Variant::Missing().ToLong(); }), kErrTypeMismatch);
  EXPECT_EQ(ErrorNumberOf([] { (void)Variant::Nothing().ToString(); }), kErrTypeMismatch);
  // Null raises its own number for these targets, unlike Empty, which converts to 0, False or
  // empty text. The targets Null and Object behave differently and are covered by the matrix test.
  for (VarType t : {VarType::Boolean, VarType::Integer, VarType::Long, VarType::Double,
                    VarType::Date, VarType::String})
    EXPECT_EQ(ErrorNumberOf([t] { (void)Variant::Null().ChangeType(t); }), kErrInvalidUseOfNull)
        << static_cast<int>(t);
}

TEST(VariantTest, ByRefReadsAndWritesTheTarget) {
  Variant target(u"7");
  // The reference holds the address of target, so target has to outlive it.
  Variant ref = Variant::RefTo(&target);
  EXPECT_TRUE(ref.IsByRef());
  EXPECT_EQ(ref.ToInteger(), 7);
  // Assigning through Deref replaces the whole value, type included: target turns from String into
  // Long. Assigning to ref itself is not what is tested here.
  ref.Deref() = Variant(int32_t{9});
  EXPECT_EQ(target.Type(), VarType::Long);
  EXPECT_EQ(TypeName(ref), u"Long");
}

TEST(VariantTest, CopyAndMoveKeepTheValue) {
  Variant a(u"text");
  Variant b = a;
  Variant c = std::move(a);
  EXPECT_EQ(b.AsString(), u"text");
  EXPECT_EQ(c.AsString(), u"text");
  EXPECT_TRUE(a.IsEmpty()); // NOLINT(bugprone-use-after-move): moved-from is Empty
  // Assignment drops the old String along with its type; nothing is converted to the type held
  // before.
  b = Variant(1.5);
  EXPECT_EQ(b.Type(), VarType::Double);
  EXPECT_EQ(b.AsDouble(), 1.5);
  // ChangeType returns a new Variant and leaves its source alone, which is why it can be called on
  // const values.
  EXPECT_EQ(b.ChangeType(VarType::String).AsString(), u"1.5");
  EXPECT_EQ(Variant(u"12").ChangeType(VarType::Integer).AsInteger(), 12);
}

TEST(VariantTest, TypeNames) {
  EXPECT_EQ(TypeName(Variant()), u"Empty");
  EXPECT_EQ(TypeName(Variant::Null()), u"Null");
  EXPECT_EQ(TypeName(Variant(int16_t{1})), u"Integer");
  EXPECT_EQ(TypeName(Variant(int32_t{1})), u"Long");
  EXPECT_EQ(TypeName(Variant(1.0)), u"Double");
  EXPECT_EQ(TypeName(Variant(Date{1.0})), u"Date");
  EXPECT_EQ(TypeName(Variant(u"")), u"String");
  EXPECT_EQ(TypeName(Variant(true)), u"Boolean");
  EXPECT_EQ(TypeName(Variant::Nothing()), u"Nothing");
}

} // namespace
} // namespace automation

namespace automation {
namespace {

// Counts the objects alive in *alive.
struct Alive {
  // TestDispatch passes its extra constructor argument on to this state, so one counter can serve
  // several objects.
  explicit Alive(int* alive) : alive(alive) { ++*alive; }
  ~Alive() { --*alive; }
  // A copy would skip the increment but still run the decrement, leaving the count too low.
  Alive(const Alive&) = delete;
  Alive& operator=(const Alive&) = delete;
  // Not owned. The counter must outlive the objects, so the tests declare it ahead of them.
  int* alive;
};
using FakeObject = automation_test::TestDispatch<Alive>;

TEST(VariantObjectTest, HoldsOneReferencePerCopy) {
  int alive = 0;
  {
    // With no type description. The count starts at 1 for obj; the temporary Ref below is gone by
    // the first check, leaving obj and a, hence 2.
    Ref<FakeObject> obj = MakeRef<FakeObject>(nullptr, &alive);
    Variant a{Ref<IDispatch>(obj)};
    EXPECT_EQ(obj->References(), 2u);
    Variant b = a;
    EXPECT_EQ(obj->References(), 3u);
    // A move hands over the reference b held, so the count stays at 3 and b is left Empty, ready
    // to be assigned again below.
    Variant c = std::move(b);
    EXPECT_EQ(obj->References(), 3u);
    c = Variant(int32_t{1}); // releases its reference
    EXPECT_EQ(obj->References(), 2u);
    b = a;
    a = b; // copy over an equal value keeps the count balanced
    EXPECT_EQ(obj->References(), 3u);
    {
      // ToObject returns a reference of its own (4), and ChangeType to Object adds another in its
      // result (5). Both go at the end of this block, which brings the count back to 3.
      Ref<IDispatch> back = a.ToObject();
      EXPECT_EQ(back.get(), static_cast<IDispatch*>(obj.get()));
      EXPECT_EQ(obj->References(), 4u);
      Variant changed = a.ChangeType(VarType::Object);
      EXPECT_EQ(obj->References(), 5u);
    }
    EXPECT_EQ(obj->References(), 3u);
    EXPECT_EQ(TypeName(a), u"Object"); // no type description to name it
  }
  EXPECT_EQ(alive, 0);
}

TEST(VariantObjectTest, TypeNameComesFromTheTypeDescription) {
  int alive = 0;
  // The class name wins over the interface name when both are present; without a class, as in
  // interfaceOnly, the interface name is used.
  const TypeInfo withClass{u"_KvornXml", Guid{}, {}, u"KvornXml", Guid{}};
  const TypeInfo interfaceOnly{u"IXMLDOMElement", Guid{}, {}};
  // The temporary Variant dies at the end of the statement and takes the object with it, so alive
  // is 0 again by the last check.
  EXPECT_EQ(TypeName(Variant(Ref<IDispatch>(new FakeObject(&withClass, &alive)))), u"KvornXml");
  EXPECT_EQ(TypeName(Variant(Ref<IDispatch>(new FakeObject(&interfaceOnly, &alive)))),
            u"IXMLDOMElement");
  EXPECT_EQ(TypeName(Variant(Ref<IDispatch>())), u"Nothing");
  EXPECT_EQ(alive, 0);
}

} // namespace
} // namespace automation

namespace automation {
namespace {

// Every source type against every target type of ChangeType.
TEST(VariantMatrixTest, ChangeTypeFollowsTheAutomationRules) {
  // One conversion and its outcome: either a value in want or an error number in err.
  struct Case {
    Variant from;
    VarType to;
    Variant want; // compared by type and text form; Empty with err != 0
    int32_t err;
  };
  const Variant empty;
  // Edge values sit just past a limit where possible: -32769 is one below the Integer minimum, and
  // day -657435 one below the first Date. For negative Dates the fraction still counts forward in
  // the day, so -1.25 is 06:00 on 1899-12-29. Hex text of four digits is a 16-bit value, making
  // &HFFFF equal -1, and parentheses negate, making (5) equal -5.
  const Case cases[] = {
      {empty, VarType::Integer, Variant(int16_t{0}), 0},
      {empty, VarType::Date, Variant(Date{0}), 0},
      {empty, VarType::String, Variant(u""), 0},
      {empty, VarType::Boolean, Variant(false), 0},
      {Variant::Null(), VarType::Null, Variant::Null(), 0},
      {Variant::Null(), VarType::Object, empty, kErrTypeMismatch},
      {Variant(int16_t{-3}), VarType::Long, Variant(int32_t{-3}), 0},
      {Variant(int16_t{-3}), VarType::Boolean, Variant(true), 0},
      {Variant(int32_t{-32769}), VarType::Integer, empty, kErrOverflow},
      {Variant(int32_t{40000}), VarType::Double, Variant(40000.0), 0},
      {Variant(int32_t{0}), VarType::Boolean, Variant(false), 0},
      {Variant(-0.5), VarType::Integer, Variant(int16_t{0}), 0},
      {Variant(-1.5), VarType::Long, Variant(int32_t{-2}), 0},
      {Variant(1.5), VarType::Date, Variant(Date{1.5}), 0},
      {Variant(-657435.0), VarType::Date, empty, kErrOverflow},
      {Variant(std::nan("")), VarType::Long, empty, kErrOverflow},
      {Variant(0.1), VarType::String, Variant(u"0.1"), 0},
      {Variant(Date{-1.25}), VarType::String, Variant(u"1899-12-29 06:00:00"), 0},
      {Variant(Date{-1.25}), VarType::Double, Variant(-1.25), 0},
      {Variant(Date{2.5}), VarType::Integer, Variant(int16_t{2}), 0},
      {Variant(true), VarType::Date, Variant(Date{-1.0}), 0},
      {Variant(true), VarType::Double, Variant(-1.0), 0},
      {Variant(u"&HFFFF"), VarType::Integer, Variant(int16_t{-1}), 0},
      {Variant(u"(5)"), VarType::Double, Variant(-5.0), 0},
      {Variant(u"12/22/2026"), VarType::Date, Variant(Date{46378}), 0},
      {Variant(u"0"), VarType::Boolean, Variant(false), 0},
      {Variant(u"x"), VarType::Date, empty, kErrTypeMismatch},
      {Variant(u"1e400"), VarType::Double, empty, kErrOverflow},
      {Variant(u"1"), VarType::Null, empty, kErrTypeMismatch},
      {Variant::Missing(), VarType::Error, Variant::Missing(), 0},
      {Variant::Missing(), VarType::String, empty, kErrTypeMismatch},
      {Variant::Nothing(), VarType::Object, Variant::Nothing(), 0},
      {Variant::Nothing(), VarType::Long, empty, kErrTypeMismatch},
      {Variant::Nothing(), VarType::Boolean, empty, kErrTypeMismatch},
  };
  for (const Case& c : cases) {
    const std::string label = "from " + std::to_string(static_cast<int>(c.from.Type())) + " to " +
                              std::to_string(static_cast<int>(c.to));
    Variant got;
    // Stays 0 unless ChangeType throws, so success and failure are compared by the same check.
    int32_t err = 0;
    try {
      got = c.from.ChangeType(c.to);
    } catch (const Error& e) {
      err = e.Number();
    }
    EXPECT_EQ(err, c.err) << label;
    // After an error on either side there is no pair of values to compare; a mismatch has already
    // been reported above.
    if (err != 0 || c.err != 0)
      continue;
    EXPECT_EQ(got.Type(), c.to) << label;
    EXPECT_EQ(TypeName(got), TypeName(c.want)) << label;
    // Null, Error and Object values raise from ToString, which would end the test early, so for
    // them the type and its name have to be enough.
    if (got.Type() != VarType::Null && got.Type() != VarType::Error &&
        got.Type() != VarType::Object) {
      EXPECT_EQ(got.ToString(), c.want.ToString()) << label;
    }
  }
}

} // namespace
} // namespace automation
