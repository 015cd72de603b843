// DispatchInvoke and DispatchGetIDsOfNames on a small described class, and CallByName on top.
#include "AutomationTestSupport.h"

#include "automation/Error.h"
#include "automation/TypeInfo.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <vector>

using namespace automation;
using automation_test::ErrorRaisedBy;

namespace {

// The object behind the table: the thunks record what they were handed.
struct Sample {
  // Copy of the arguments as the member received them. The Types and Defaults thunks fill it, so
  // an empty vector after calling either of them proves that the member did not run.
  std::vector<Variant> seen;
  std::u16string name = u"first";
};

Sample& self(void* p) {
  return automation_test::StateOf<Sample>(p);
}

// A thunk gets a bare pointer to its arguments, so the length has to come from the parameter
// table. Assigning copies the values, which lets a test inspect them after the argument array is
// gone. The result is left untouched.
void record(void* p, Variant* args, Variant&, size_t n) {
  self(p).seen.assign(args, args + n);
}

// The index in this table is the argument position. typesArgs(), the expected types in the
// coercion test and the positions in the conversion failure test all follow this order, so a new
// parameter has to be added there too.
constexpr ParamDesc kTypesParams[] = {
    {u"b", ParamType::Boolean}, {u"i", ParamType::Integer}, {u"l", ParamType::Long},
    {u"d", ParamType::Double},  {u"dt", ParamType::Date},   {u"s", ParamType::String},
    {u"e", ParamType::Enum},    {u"o", ParamType::Object},  {u"v", ParamType::Variant},
};
// After name and type come the by-reference flag, the optional flag and the default value. Here a
// is required, flag defaults to true (stored as -1), count to 7 and text to "dflt". The last one
// is optional without a default, so omitting it hands the member a Missing value.
constexpr ParamDesc kDefaultsParams[] = {
    {u"a", ParamType::Long},
    {u"flag", ParamType::Boolean, false, true, {ParamDefault::Bool, -1, {}}},
    {u"count", ParamType::Integer, false, true, {ParamDefault::Int, 7, {}}},
    {u"text", ParamType::String, false, true, {ParamDefault::Str, 0, u"dflt"}},
    {u"extra", ParamType::Variant, false, true},
};
// Both are by reference, so exchanging the two argument slots in the thunk reaches the caller's
// variables.
constexpr ParamDesc kSwapParams[] = {
    {u"x", ParamType::String, true},
    {u"y", ParamType::String, true},
};
// The tag is both by reference and optional with no default, so its slot can hold Missing although
// the declared type is String. bFail defaults to false, which makes success the normal outcome.
constexpr ParamDesc kStretchParams[] = {
    {u"strTag", ParamType::String, true, true},
    {u"bFail", ParamType::Boolean, false, true, {ParamDefault::Bool, 0, {}}},
};
constexpr ParamDesc kFailParams[] = {{u"kind", ParamType::Long}};
constexpr ParamDesc kPeekParams[] = {{u"n", ParamType::Integer, true}};
constexpr ParamDesc kNameParams[] = {{u"value", ParamType::String}};

// One id serves both the getter and the setter of Name. The invocation kind tells them apart.
constexpr DispId kTypes = 1, kDefaults = 2, kSwap = 3, kStretch = 4, kFail = 5, kName = 6,
                 kNoThunk = 7, kPeek = 8;

// A thunk receives the object, one slot per declared parameter (omitted ones included) and the
// result to fill. The lambdas capture nothing, so they can be stored in the table as plain
// function pointers.
const FuncDesc kFuncs[] = {
    {u"Types", kTypes, INVOKE_FUNC, ParamType::Void, kTypesParams,
     [](void* p, Variant* a, Variant& r) { record(p, a, r, std::size(kTypesParams)); }},
    {u"Defaults", kDefaults, INVOKE_FUNC, ParamType::Long, kDefaultsParams,
     [](void* p, Variant* a, Variant& r) {
       record(p, a, r, std::size(kDefaultsParams));
       // Depends on the required argument alone, so 1 gives 2 and 4 gives 5 whatever the optional
       // ones hold.
       r = Variant(a[0].AsLong() + 1);
     }},
    {u"Swap", kSwap, INVOKE_FUNC, ParamType::Void, kSwapParams,
     [](void*, Variant* a, Variant&) { std::swap(a[0], a[1]); }},
    // Writes its by-reference text (omitted: reads as empty), then fails when asked to.
    {u"Stretch", kStretch, INVOKE_FUNC, ParamType::String, kStretchParams,
     [](void*, Variant* a, Variant& r) {
       // Missing has to be tested before the slot is read as text. The copy also keeps the
       // original text for the result and the error message once the slot is overwritten.
       std::u16string s = a[0].IsMissing() ? u"<missing>" : a[0].AsString();
       // Must come before the raise below: ByRefWritesMadeBeforeAFailureStay relies on the slot
       // having changed by the time the error leaves the thunk.
       a[0] = Variant(s + u"+");
       if (a[1].AsBoolean())
         Error::Raise(0x800407D2, u"Sample.Stretch", u"Stretched too far: " + s);
       r = Variant(s);
     }},
    {u"Fail", kFail, INVOKE_FUNC, ParamType::Void, kFailParams,
     [](void*, Variant* a, Variant&) {
       // The number selects what is thrown: 1 a standard exception, 2 a bare int that has no
       // message to read, anything else an automation Error with its own number.
       if (a[0].AsLong() == 1)
         throw std::runtime_error("plain C++ failure");
       if (a[0].AsLong() == 2)
         throw 42;
       Error::Raise(91, u"", u"Object variable or With block variable not set");
     }},
    {u"Name",
     kName,
     INVOKE_PROPERTYGET,
     ParamType::String,
     {},
     [](void* p, Variant*, Variant& r) { r = Variant(self(p).name); }},
    {u"Name", kName, INVOKE_PROPERTYPUT, ParamType::Void, kNameParams,
     [](void* p, Variant* a, Variant&) { self(p).name = a[0].AsString(); }},
    {u"NoThunk", kNoThunk, INVOKE_FUNC, ParamType::Void, {}, nullptr},
    // Reads its by-reference number and leaves it as it was.
    {u"Peek", kPeek, INVOKE_FUNC, ParamType::Long, kPeekParams,
     [](void*, Variant* a, Variant& r) { r = Variant(int32_t{a[0].AsInteger()}); }},
};
// The last name is the one that failures report as their source. The table is static, so its
// address can be handed out without transferring ownership.
const TypeInfo kInfo{u"_Sample", Guid{0x1234, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}}, kFuncs, u"Sample"};

// A dispatchable Sample, for CallByName and for Object parameters.
using SampleObject = automation_test::TestDispatch<Sample>;

// Gathers what one DispatchInvoke call hands back. argErr starts at 9999, a position no argument
// here has, so a call that leaves it unset cannot pass for one that reported position 0.
struct Call {
  HRESULT hr;
  Variant result;
  ExcepInfo excep;
  uint32_t argErr = 9999;
};

// Arguments go in declaration order, first one first, unlike the reversed array of classic COM.
// The vector is taken by value, so the call works on copies, but a Variant made with RefTo still
// points at the test's own variable. The DispParams borrows the vector's storage and must not
// outlive this function.
Call invoke(Sample& s, DispId id, std::vector<Variant> args, uint16_t kind = INVOKE_FUNC) {
  Call c;
  DispParams p{args.data(), static_cast<uint32_t>(args.size())};
  c.hr = DispatchInvoke(kInfo, &s, id, kind, p, &c.result, &c.excep, &c.argErr);
  return c;
}

// One acceptable value per parameter of Types. A test replaces a single slot, so a failure can be
// put down to that slot.
std::vector<Variant> typesArgs() {
  return {Variant(true),       Variant(int16_t{1}), Variant(int32_t{2}),
          Variant(3.5),        Variant(Date{4.0}),  Variant(u"five"),
          Variant(int32_t{6}), Variant::Nothing(),  Variant(u"any")};
}

// The first name is looked up as a member and the following ones as its parameters, which yield
// positions. "swap", "Y", "x" therefore gives kSwap, 1, 0. An unknown parameter fails the call but
// keeps the member's id, while an unknown member leaves the parameters after it unknown as well.
TEST(DispatchGetIDsOfNames, FindsMembersAndParametersIgnoringCase) {
  struct Row {
    std::vector<std::u16string_view> names;
    HRESULT hr;
    std::vector<DispId> ids;
  } rows[] = {
      {{u"Types"}, S_OK, {kTypes}},
      {{u"sWaP"}, S_OK, {kSwap}},
      {{u"NAME"}, S_OK, {kName}},
      {{u"Missing"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
      {{u"Type"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
      {{u"swap", u"Y", u"x"}, S_OK, {kSwap, 1, 0}},
      {{u"name", u"VALUE"}, S_OK, {kName, 0}},
      {{u"swap", u"z"}, DISP_E_UNKNOWNNAME, {kSwap, DISPID_UNKNOWN}},
      {{u"nope", u"x"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN, DISPID_UNKNOWN}},
  };
  for (const Row& r : rows) {
    // Prefilled with a value no row expects, so an unresolved name passes only if DISPID_UNKNOWN
    // was really written to its slot.
    std::vector<DispId> ids(r.names.size(), 12345);
    EXPECT_EQ(
        DispatchGetIDsOfNames(kInfo, r.names.data(), static_cast<uint32_t>(ids.size()), ids.data()),
        r.hr);
    EXPECT_EQ(ids, r.ids);
  }
}

TEST(DispatchInvoke, CoercesEachArgumentToItsDeclaredType) {
  Sample s;
  // Most values deliberately differ from the declared type: text for numbers and the date, a
  // number for the text, a Long for the Boolean.
  std::vector<Variant> args = {Variant(int32_t{0}), Variant(u"12"),         Variant(2.5),
                               Variant(u"4.25"),    Variant(u"2024-02-29"), Variant(2.5),
                               Variant(u"2"),       Variant::Nothing(),     Variant(int16_t{8})};
  const Call c = invoke(s, kTypes, args);
  ASSERT_EQ(c.hr, S_OK);
  ASSERT_EQ(s.seen.size(), args.size());
  // An Enum parameter arrives as Long, and the Variant parameter keeps the Integer it was given,
  // so these two differ from their declared names.
  const VarType types[] = {VarType::Boolean, VarType::Integer, VarType::Long,
                           VarType::Double,  VarType::Date,    VarType::String,
                           VarType::Long,    VarType::Object,  VarType::Integer};
  for (size_t i = 0; i < args.size(); ++i)
    EXPECT_EQ(s.seen[i].Type(), types[i]) << "argument " << i;
  EXPECT_FALSE(s.seen[0].AsBoolean());
  EXPECT_EQ(s.seen[1].AsInteger(), 12);
  EXPECT_EQ(s.seen[2].AsLong(), 2); // half to even
  EXPECT_EQ(s.seen[3].AsDouble(), 4.25);
  EXPECT_EQ(s.seen[4].AsDate(), Date::FromCalendar({2024, 2, 29}).value());
  EXPECT_EQ(s.seen[5].AsString(), u"2.5");
  EXPECT_EQ(s.seen[6].AsLong(), 2);
  EXPECT_EQ(s.seen[7].AsObject(), nullptr);
  EXPECT_EQ(s.seen[8].AsInteger(), 8); // a Variant parameter takes the value as it is
  // The thunk of Types leaves its result alone, and that shows as Empty, not as some default
  // value.
  EXPECT_EQ(c.result.Type(), VarType::Empty);
}

// Two rows overflow: 40000 is above the Integer limit of 32767, and 3e10 is above the Long limit
// of 2147483647. The others are mismatches, among them Null, which is refused for String, Boolean
// and Object parameters alike.
TEST(DispatchInvoke, ArgumentThatDoesNotConvertFailsWithItsPositionAndError) {
  struct Row {
    size_t pos;
    Variant value;
    int32_t number;
  } rows[] = {
      {1, Variant(int32_t{40000}), kErrOverflow}, {1, Variant(u"x1"), kErrTypeMismatch},
      {2, Variant(u"abc"), kErrTypeMismatch},     {2, Variant(3e10), kErrOverflow},
      {3, Variant(u""), kErrTypeMismatch},        {4, Variant(u"not a date"), kErrTypeMismatch},
      {7, Variant(int32_t{1}), kErrTypeMismatch}, {7, Variant(u"obj"), kErrTypeMismatch},
      {5, Variant::Null(), kErrTypeMismatch},     {0, Variant::Null(), kErrTypeMismatch},
      {7, Variant::Null(), kErrTypeMismatch},
  };
  for (const Row& r : rows) {
    Sample s;
    std::vector<Variant> args = typesArgs();
    args[r.pos] = r.value;
    const Call c = invoke(s, kTypes, args);
    EXPECT_EQ(c.hr, DISP_E_EXCEPTION) << "position " << r.pos;
    // Positions count from zero in declaration order, so they can be compared directly with the
    // index that was replaced.
    EXPECT_EQ(c.argErr, r.pos);
    EXPECT_EQ(c.excep.number, r.number) << "position " << r.pos;
    EXPECT_EQ(c.excep.description, StandardDescription(r.number));
    EXPECT_FALSE(c.excep.source.empty());
    EXPECT_TRUE(s.seen.empty()) << "the member must not run";
  }
}

TEST(DispatchInvoke, ObjectParameterTakesAReference) {
  Ref<SampleObject> obj(new SampleObject(&kInfo));
  Sample s;
  std::vector<Variant> args = typesArgs();
  args[7] = Variant(Ref<IDispatch>(obj));
  ASSERT_EQ(invoke(s, kTypes, args).hr, S_OK);
  EXPECT_EQ(s.seen[7].AsObject(), obj.get());
  EXPECT_EQ(obj->References(), 3u); // ours, the caller's argument, the recorded copy
  s.seen.clear();
  args.clear();
  EXPECT_EQ(obj->References(), 1u);
}

// An argument left off the end and one passed explicitly as Missing are treated alike, which is
// why the first two rows expect the same. In the last row the text "3" is still coerced to the
// Integer 3, and 1.5 reaches extra unchanged.
TEST(DispatchInvoke, OmittedOptionalsTakeTheirDefaults) {
  struct Row {
    std::vector<Variant> args;
    bool flag;
    int16_t count;
    std::u16string text;
    bool extraMissing;
  } rows[] = {
      {{Variant(int32_t{1})}, true, 7, u"dflt", true},
      {{Variant(int32_t{1}), Variant::Missing(), Variant::Missing()}, true, 7, u"dflt", true},
      {{Variant(int32_t{1}), Variant(false), Variant::Missing(), Variant(u"t")},
       false,
       7,
       u"t",
       true},
      {{Variant(int32_t{1}), Variant::Missing(), Variant(u"3"), Variant::Missing(), Variant(1.5)},
       true,
       3,
       u"dflt",
       false},
  };
  for (Row& r : rows) {
    Sample s;
    const Call c = invoke(s, kDefaults, r.args);
    ASSERT_EQ(c.hr, S_OK);
    ASSERT_EQ(s.seen.size(), 5u);
    EXPECT_EQ(s.seen[1].Type(), VarType::Boolean);
    EXPECT_EQ(s.seen[1].AsBoolean(), r.flag);
    EXPECT_EQ(s.seen[2].Type(), VarType::Integer);
    EXPECT_EQ(s.seen[2].AsInteger(), r.count);
    EXPECT_EQ(s.seen[3].AsString(), r.text);
    EXPECT_EQ(s.seen[4].IsMissing(), r.extraMissing);
    // The required argument is 1 in all rows and the member returns it plus one.
    EXPECT_EQ(c.result.AsLong(), 2);
  }
}

// Defaults accepts one to five arguments, so none and six are both refused. A required argument
// passed as Missing is counted as present, and so gets its own status instead of the count error.
TEST(DispatchInvoke, WrongArgumentCountsAreRefused) {
  struct Row {
    DispId id;
    std::vector<Variant> args;
    HRESULT hr;
  } rows[] = {
      {kDefaults, {}, DISP_E_BADPARAMCOUNT},
      {kDefaults, std::vector<Variant>(6, Variant(int32_t{1})), DISP_E_BADPARAMCOUNT},
      {kSwap, {Variant(u"a")}, DISP_E_BADPARAMCOUNT},
      {kDefaults, {Variant::Missing()}, DISP_E_PARAMNOTOPTIONAL},
      {kName, {Variant(u"x")}, DISP_E_BADPARAMCOUNT},
  };
  for (Row& r : rows) {
    Sample s;
    // Name has no INVOKE_FUNC entry. Asking with that kind would end in DISP_E_MEMBERNOTFOUND
    // before the argument count mattered.
    const uint16_t kind = r.id == kName ? INVOKE_PROPERTYGET : INVOKE_FUNC;
    EXPECT_EQ(invoke(s, r.id, r.args, kind).hr, r.hr) << "member " << r.id;
    EXPECT_TRUE(s.seen.empty());
  }
}

TEST(DispatchInvoke, ByRefArgumentsAreWrittenBackIntoTheCallersVariables) {
  Sample s;
  Variant x(u"left"), y(int16_t{5});
  // The Integer 5 becomes the text "5" for the member, and the swapped slots are then written
  // back, so both variables end up as strings.
  EXPECT_EQ(invoke(s, kSwap, {Variant::RefTo(&x), Variant::RefTo(&y)}).hr, S_OK);
  EXPECT_EQ(x.Type(), VarType::String);
  EXPECT_EQ(x.AsString(), u"5"); // coerced on the way in, then swapped
  EXPECT_EQ(y.AsString(), u"left");

  // Passed by value: the caller's variable stays as it was.
  Variant tag(u"Header");
  Call c = invoke(s, kStretch, {tag});
  EXPECT_EQ(c.result.AsString(), u"Header");
  EXPECT_EQ(tag.AsString(), u"Header");
  c = invoke(s, kStretch, {Variant::RefTo(&tag)});
  EXPECT_EQ(tag.AsString(), u"Header+");
  // A reference to a reference reaches the variable at its end.
  Variant outer = Variant::RefTo(&tag);
  // The argument points to outer, which points to tag. The write must land in tag; storing it in
  // outer would replace the reference with plain text.
  invoke(s, kStretch, {Variant::RefTo(&outer)});
  EXPECT_EQ(tag.AsString(), u"Header++");
  EXPECT_TRUE(outer.IsByRef());
  // An omitted by-ref optional without a default reaches the member as Missing.
  EXPECT_EQ(invoke(s, kStretch, {}).result.AsString(), u"<missing>");
  Variant missing = Variant::Missing();
  // A reference to a variable holding Missing counts as an omitted argument and is not coerced to
  // String.
  EXPECT_EQ(invoke(s, kStretch, {Variant::RefTo(&missing)}).result.AsString(), u"<missing>");
}

// The member works on a coerced copy, here the Integer 4 made from "4". As the slot is unchanged
// after the call, nothing is written back; an unconditional write would turn the caller's text
// into a number.
TEST(DispatchInvoke, ByRefArgumentsTheMemberOnlyReadsKeepTheCallersType) {
  Sample s;
  Variant text(u"4"), number(int16_t{4});
  const Call c = invoke(s, kPeek, {Variant::RefTo(&text)});
  EXPECT_EQ(c.hr, S_OK);
  EXPECT_EQ(c.result.AsLong(), 4);
  EXPECT_EQ(text.Type(), VarType::String);
  EXPECT_EQ(text.AsString(), u"4");
  EXPECT_EQ(invoke(s, kPeek, {Variant::RefTo(&number)}).hr, S_OK);
  EXPECT_EQ(number.Type(), VarType::Integer);
  EXPECT_EQ(number.AsInteger(), 4);
}

// Stretch changes its slot and then raises, so write-back has to happen on the failure path too.
TEST(DispatchInvoke, ByRefWritesMadeBeforeAFailureStay) {
  Sample s;
  Variant tag(u"A/B");
  const Call c = invoke(s, kStretch, {Variant::RefTo(&tag), Variant(true)});
  EXPECT_EQ(c.hr, DISP_E_EXCEPTION);
  // Error numbers are signed 32-bit, so this code is held as -2147219502 and the literal needs the
  // cast to compare equal.
  EXPECT_EQ(c.excep.number, static_cast<int32_t>(0x800407D2));
  EXPECT_EQ(c.excep.source, u"Sample.Stretch");
  EXPECT_EQ(c.excep.description, u"Stretched too far: A/B");
  EXPECT_EQ(tag.AsString(), u"A/B+");
}

// An automation Error keeps its number. Other exceptions have none and are reported as E_FAIL,
// with the text of the standard exception or a generic one for the thrown int.
TEST(DispatchInvoke, FailuresOfTheMemberBecomeExceptionInfo) {
  struct Row {
    int32_t kind;
    int32_t number;
    std::u16string source;
    std::u16string descriptionPart;
  } rows[] = {
      // An error without a source is given the class's name.
      {0, 91, u"Sample", u"Object variable or With block variable not set"},
      {1, E_FAIL, u"Sample", u"plain C++ failure"},
      {2, E_FAIL, u"Sample", u"unknown exception"},
  };
  for (const Row& r : rows) {
    Sample s;
    const Call c = invoke(s, kFail, {Variant(r.kind)});
    EXPECT_EQ(c.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(c.excep.number, r.number);
    EXPECT_EQ(c.excep.source, r.source);
    EXPECT_NE(c.excep.description.find(r.descriptionPart), std::u16string::npos);
  }
  // Without ExcepInfo or argErr the status alone comes back.
  Sample s;
  // Calls DispatchInvoke directly, because the invoke() helper supplies all the output pointers.
  Variant arg(int32_t{0});
  DispParams p{&arg, 1};
  EXPECT_EQ(DispatchInvoke(kInfo, &s, kFail, INVOKE_FUNC, p, nullptr, nullptr, nullptr),
            DISP_E_EXCEPTION);
}

TEST(DispatchInvoke, MemberIsChosenByIdAndKind) {
  Sample s;
  EXPECT_EQ(invoke(s, kName, {Variant(u"second")}, INVOKE_PROPERTYPUT).hr, S_OK);
  EXPECT_EQ(s.name, u"second");
  // The kinds form a mask, and an entry matches if its own kind is among the bits. The same mask
  // finds the getter here and a method in the next check.
  const Call get = invoke(s, kName, {}, INVOKE_FUNC | INVOKE_PROPERTYGET);
  EXPECT_EQ(get.hr, S_OK);
  EXPECT_EQ(get.result.AsString(), u"second");
  EXPECT_EQ(
      invoke(s, kDefaults, {Variant(int32_t{4})}, INVOKE_FUNC | INVOKE_PROPERTYGET).result.AsLong(),
      5);
  EXPECT_EQ(invoke(s, kName, {}, INVOKE_FUNC).hr, DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(invoke(s, kSwap, {Variant(u"a"), Variant(u"b")}, INVOKE_PROPERTYPUT).hr,
            DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(invoke(s, 999, {}).hr, DISP_E_MEMBERNOTFOUND);
  // The member is found but has nothing to run, which is kept distinct from an unknown id.
  EXPECT_EQ(invoke(s, kNoThunk, {}).hr, E_NOTIMPL);
}

TEST(CallByName, CallsByNameAndRaisesFailuresAsErrors) {
  Ref<SampleObject> obj(new SampleObject(&kInfo));
  Variant v(u"third");
  CallByName(obj.get(), u"name", INVOKE_PROPERTYPUT, &v, 1);
  EXPECT_EQ(CallByName(obj.get(), u"NAME", INVOKE_FUNC | INVOKE_PROPERTYGET).AsString(), u"third");

  struct Row {
    std::u16string_view member;
    std::vector<Variant> args;
    int32_t number;
    std::u16string descriptionPart;
  } rows[] = {
      {u"Frobnicate", {}, 438, u"Object doesn't support this property or method 'Frobnicate'"},
      {u"Swap", {}, 450, u"Wrong number of arguments or invalid property assignment: 'Swap'"},
      {u"Defaults", {Variant::Missing()}, 450, u"'Defaults'"},
      {u"Fail", {Variant(int32_t{0})}, 91, u"Object variable or With block variable not set"},
      {u"Types", {Variant(u"x")}, 450, u"'Types'"},
      {u"NoThunk", {}, E_NOTIMPL, u"'NoThunk'"},
  };
  for (Row& r : rows) {
    const std::string member(r.member.begin(), r.member.end());
    const Error e = ErrorRaisedBy([&] {
      CallByName(obj.get(), r.member, INVOKE_FUNC, r.args.data(),
                 static_cast<uint32_t>(r.args.size()));
    });
    EXPECT_EQ(e.Number(), r.number) << member;
    EXPECT_NE(e.Description().find(r.descriptionPart), std::u16string::npos) << member;
  }
  EXPECT_EQ(ErrorRaisedBy([&] { CallByName(nullptr, u"Name", INVOKE_PROPERTYGET); }).Number(),
            kErrObjectNotSet)
      << "a null target";
}

} // namespace
