// The script host's late binding, in-process, against the tests' dispatch objects (members
// described by a TypeInfo table, run by automation::DispatchInvoke, created by ProgID through
// the in-process class table).
#include "ToolTestSupport.h"

#include "automation/Component.h"
#include "automation/Error.h"
#include "automation/TypeInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

using automation::FuncDesc;
using automation::ParamDefault;
using automation::ParamDesc;
using automation::ParamType;
using automation::Variant;

// What an object of the tests' types holds: a value its Value property reads and writes. The
// live count tells that the script has let go of every object it made.
struct Recorded {
  Recorded() { ++live; }
  ~Recorded() { --live; }
  // Copies are ruled out so that each constructor call counted in live is matched by one
  // destructor call.
  Recorded(const Recorded&) = delete;
  Recorded& operator=(const Recorded&) = delete;
  // Kept per object, so a child made by a script starts with a value of its own.
  Variant value;
  static inline std::atomic<int> live{0};
};
using TableObject = automation_test::TestDispatch<Recorded>;

// The member functions in the tables get their object as an untyped pointer; this turns it back
// into the state they share.
Recorded& self(void* p) {
  return automation_test::StateOf<Recorded>(p);
}

// Declared ahead of the tables because of a cycle: Child and Other in kRecorder need these type
// descriptions, and the descriptions point to the tables.
const automation::TypeInfo& recorderInfo();
const automation::TypeInfo& otherInfo();

// Each call makes a separate object, which is why a script finds that r.Child() is not r.
Variant newObject(const automation::TypeInfo& info) {
  return Variant(automation::Ref<automation::IDispatch>(new TableObject(&info)));
}

constexpr ParamDesc pLong[] = {{u"n", ParamType::Long, false, false, {}, {}}};
// The first flag marks a parameter passed by reference; Swap needs it on both, or the exchange
// would not reach the script's variables.
constexpr ParamDesc pSwap[] = {{u"a", ParamType::String, true, false, {}, {}},
                               {u"b", ParamType::String, true, false, {}, {}}};
// The second flag marks an optional parameter, and the entry after it holds the default. A call
// that leaves greeting out arrives with "Hello" in its place.
constexpr ParamDesc pGreet[] = {
    {u"name", ParamType::String, false, false, {}, {}},
    {u"greeting", ParamType::String, false, true, {ParamDefault::Str, 0, u"Hello"}, {}}};
constexpr ParamDesc pValue[] = {{u"v", ParamType::Variant, false, false, {}, {}}};
constexpr std::span<const ParamDesc> kNone{};
constexpr auto F = automation::INVOKE_FUNC;

// Each entry gives a name, a dispatch id, the kind of call, the result type, the parameters and
// the function to run. Arguments are read through Deref because one may be a reference to a
// variable. Value has two entries under id 5, told apart by kind: one reads, the other writes.
constexpr FuncDesc kRecorder[] = {
    {u"Twice", 1, F, ParamType::Long, pLong,
     [](void*, Variant* a, Variant& r) { r = Variant(a[0].Deref().ToLong() * 2); }},
    {u"Swap", 2, F, ParamType::Void, pSwap,
     [](void*, Variant* a, Variant&) { std::swap(a[0].Deref(), a[1].Deref()); }},
    {u"Fail", 3, F, ParamType::Void, pLong,
     [](void*, Variant* a, Variant&) {
       // The script's argument becomes the error number, so a script can choose which number it
       // will find in Err.
       automation::Error::Raise(a[0].Deref().ToLong(), u"Test.Recorder", u"failed on purpose");
     }},
    {u"Greet", 4, F, ParamType::String, pGreet,
     [](void*, Variant* a, Variant& r) {
       r = Variant(a[1].Deref().ToString() + u", " + a[0].Deref().ToString());
     }},
    {u"Value", 5, automation::INVOKE_PROPERTYGET, ParamType::Variant, kNone,
     [](void* s, Variant*, Variant& r) { r = self(s).value; }},
    {u"Value", 5, automation::INVOKE_PROPERTYPUT, ParamType::Void, pValue,
     [](void* s, Variant* a, Variant&) { self(s).value = a[0].Deref(); }},
    {u"Child", 6, F, ParamType::Object, kNone,
     [](void*, Variant*, Variant& r) { r = newObject(recorderInfo()); }},
    {u"Other", 7, F, ParamType::Object, kNone,
     [](void*, Variant*, Variant& r) { r = newObject(otherInfo()); }},
};

// Another type whose "Twice" has a different dispatch id and behaviour: a call site that meets
// both types must look the name up for each.
constexpr FuncDesc kOther[] = {
    {u"Unused", 1, F, ParamType::Void, kNone, [](void*, Variant*, Variant&) {}},
    {u"Twice", 9, F, ParamType::Long, pLong,
     [](void*, Variant* a, Variant& r) { r = Variant(a[0].Deref().ToLong() * 20); }},
};

// The same id is used to describe, register and unregister the class, so it stays in one constant.
constexpr automation::Guid kRecorderClsid{0x5a1d0001, 0x1234, 0x4321, {1, 2, 3, 4, 5, 6, 7, 8}};

// The static is built on the first call and lives until the program ends, so objects can keep the
// pointer they are given.
const automation::TypeInfo& recorderInfo() {
  static const automation::TypeInfo info{u"IRecorder", {}, kRecorder, u"Recorder", kRecorderClsid};
  return info;
}
const automation::TypeInfo& otherInfo() {
  static const automation::TypeInfo info{u"IOther", {}, kOther, u"Other", {}};
  return info;
}

class ScriptHost : public ::testing::Test {
protected:
  // The class table belongs to the process, so the class is registered once for the whole suite
  // and taken out again in TearDownTestSuite. The ProgID must match the one that run puts in its
  // first line.
  static void SetUpTestSuite() {
    automation::ClassRegistration reg;
    reg.clsid = kRecorderClsid;
    reg.progId = u"KvornTest.Recorder";
    automation::RegisterInProcessClass(reg, automation::MakeClassFactory([] {
                                         return automation::Ref<automation::IDispatch>(
                                             new TableObject(&recorderInfo()));
                                       }));
  }
  static void TearDownTestSuite() { automation::UnregisterInProcessClass(kRecorderClsid); }

  using Result = kvornxml_test::ToolResult;
  // Runs `body` with r set to a new Recorder.
  Result run(const std::string& body) {
    return kvornxml_test::RunScriptInProcess(
        "Set r = CreateObject(\"KvornTest.Recorder\")\n" + body, "test.kvs");
  }
};

// The text "4" is converted to the Long that Twice declares, giving 8, and the member name is
// found whatever its case. Printing an object shows its type name in brackets.
TEST_F(ScriptHost, CallsMembersByNameWithCoercedArguments) {
  Result r = run("Print r.Twice(21), r.twice(\"4\"), TypeName(r.Twice(1))\n"
                 "Print TypeName(r), r\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "42 8 Long\nRecorder [Recorder]\n");
}

// The first call swaps the variables and the Call form swaps them back. In the third, (a) and b &
// "" are expressions, so Swap exchanges temporary values and the variables still print x y.
TEST_F(ScriptHost, PlainVariablesGoByReferenceOtherArgumentsByValue) {
  Result r = run("a = \"x\" : b = \"y\"\n"
                 "r.Swap a, b\nPrint a, b\n"
                 "Call r.Swap(a, b)\nPrint a, b\n"
                 "r.Swap (a), b & \"\"\nPrint a, b\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "y x\nx y\nx y\n");
}

// An argument left empty after a comma counts as omitted, just as one that is not written.
TEST_F(ScriptHost, OmittedOptionalArgumentsTakeTheirDefault) {
  Result r = run("Print r.Greet(\"Ann\")\nPrint r.Greet(\"Ann\", \"Hi\")\n"
                 "Print r.Greet(\"Ann\", )\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Hello, Ann\nHi, Ann\nHello, Ann\n");
}

TEST_F(ScriptHost, PropertiesReadAndWrite) {
  Result r = run("r.Value = 5\nPrint r.Value + 1\nr.Value = \"t\"\nPrint r.Value\n"
                 "Print r.Child().Twice(3), r.Child.Twice(4)\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "6\nt\n6 8\n");
}

// The one call x.Twice(i) meets r for odd i and o for even i: 1*2, 2*20, 3*2, 4*20. Keeping the
// Recorder's id 1 for the other type would reach its Unused member, since Twice has id 9 there.
TEST_F(ScriptHost, OneCallSiteServesObjectsOfDifferentTypes) {
  Result r = run("Set o = r.Other()\n"
                 "For i = 1 To 4\n"
                 "  If i Mod 2 = 0 Then Set x = o Else Set x = r\n"
                 "  Print x.Twice(i)\n"
                 "Next\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "2\n40\n6\n80\n");
}

TEST_F(ScriptHost, ObjectIdentity) {
  Result r = run("Set a = r\nSet c = r.Child()\n"
                 "Print a Is r, c Is r, c Is Nothing, IsObject(c)\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "True False False True\n");
}

// Under Resume Next each failure lands in Err and the script goes on: an unknown member, a missing
// argument, text that is no number, and an object assigned without Set. After GoTo 0 the next
// failure ends the script and goes to the report.
TEST_F(ScriptHost, MemberErrorsReachErrAndTheReport) {
  Result r = run("On Error Resume Next\nr.Fail 77\n"
                 "Print Err.Number, Err.Source, Err.Description\n"
                 "r.NoSuchMember 1\nPrint Err.Number, Err.Description\n"
                 "r.Twice\nPrint Err.Number, Err.Description\n"
                 "r.Twice \"abc\"\nPrint Err.Number\n"
                 "x = r\nPrint Err.Number\n"
                 "On Error GoTo 0\nr.Fail -2147219503\nPrint \"not reached\"\n");
  EXPECT_EQ(r.status, kvornxml::kScriptError);
  EXPECT_EQ(r.out, "77 Test.Recorder failed on purpose\n"
                   "438 Object doesn't support this property or method: 'NoSuchMember'\n"
                   "450 Wrong number of arguments or invalid property assignment: 'Twice'\n"
                   "13\n"
                   "438\n");
  EXPECT_EQ(r.err,
            "test.kvs:14: error -2147219503 (0x800407D1) in Test.Recorder: failed on purpose\n");
}

TEST_F(ScriptHost, ObjectsAreReleasedWhenTheScriptEnds) {
  // The count is compared with its value before the run, so the test does not depend on objects
  // that live elsewhere. The script drops c while d, which c made, is still in use, and then ends
  // while holding r and d.
  int before = Recorded::live;
  Result r = run("Set c = r.Child()\nSet d = c.Child()\nSet c = Nothing\nPrint d.Twice(1)\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Recorded::live, before);
}

} // namespace
