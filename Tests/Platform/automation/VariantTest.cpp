#include "automation/Variant.h"
#include "automation/Error.h"
#include "automation/TypeInfo.h"
#include "automation/Unknown.h" // complete IDispatch for Ref<IDispatch>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace automation {
namespace {

int32_t errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.Number();
  }
  return 0;
}

TEST(VariantTest, ConvertsByTheAutomationRules) {
  EXPECT_EQ(Variant(true).ToInteger(), -1);
  EXPECT_EQ(Variant(true).ToLong(), -1);
  EXPECT_EQ(Variant(false).ToDouble(), 0.0);
  EXPECT_EQ(Variant(true).ToString(), u"True");
  EXPECT_EQ(Variant(false).ToString(), u"False");
  EXPECT_EQ(Variant().ToInteger(), 0);
  EXPECT_EQ(Variant().ToString(), u"");
  EXPECT_FALSE(Variant().ToBoolean());
  EXPECT_EQ(Variant(2.5).ToInteger(), 2);
  EXPECT_EQ(Variant(3.5).ToLong(), 4);
  EXPECT_EQ(Variant(-2.5).ToInteger(), -2);
  EXPECT_EQ(Variant(int32_t{70000}).ToDouble(), 70000.0);
  EXPECT_EQ(Variant(u"  42 ").ToLong(), 42);
  EXPECT_EQ(Variant(u"1,234.5").ToDouble(), 1234.5);
  EXPECT_TRUE(Variant(u"true").ToBoolean());
  EXPECT_FALSE(Variant(u"FALSE").ToBoolean());
  EXPECT_TRUE(Variant(u"-1").ToBoolean());
  EXPECT_EQ(Variant(2.5).ToString(), u"2.5");
  EXPECT_EQ(Variant(1e20).ToString(), u"1E+20");
  EXPECT_EQ(Variant(int16_t{-7}).ToString(), u"-7");
  EXPECT_EQ(Variant(Date{46378.5}).ToString(), u"2026-12-22 12:00:00");
  EXPECT_EQ(Variant(u"2026-12-22").ToDate(), Date{46378});
  EXPECT_EQ(Variant(int32_t{2}).ToDate(), Date{2.0});
}

TEST(VariantTest, FailingConversionsRaiseTheirNumbers) {
  EXPECT_EQ(errorOf([] { (void)Variant(int32_t{32768}).ToInteger(); }), kErrOverflow);
  EXPECT_EQ(errorOf([] { (void)Variant(32767.5).ToInteger(); }), kErrOverflow);
  EXPECT_EQ(errorOf([] { (void)Variant(3e9).ToLong(); }), kErrOverflow);
  EXPECT_EQ(errorOf([] { (void)Variant(1e7).ToDate(); }), kErrOverflow);
  EXPECT_EQ(errorOf([] { (void)Variant(u"abc").ToInteger(); }), kErrTypeMismatch);
  EXPECT_EQ(errorOf([] { (void)Variant(u"abc").ToBoolean(); }), kErrTypeMismatch);
  EXPECT_EQ(errorOf([] { (void)Variant(u"12").ToObject(); }), kErrTypeMismatch);
  EXPECT_EQ(errorOf([] { (void)Variant::Missing().ToLong(); }), kErrTypeMismatch);
  EXPECT_EQ(errorOf([] { (void)Variant::Nothing().ToString(); }), kErrTypeMismatch);
  for (VarType t : {VarType::Boolean, VarType::Integer, VarType::Long, VarType::Double,
                    VarType::Date, VarType::String})
    EXPECT_EQ(errorOf([t] { (void)Variant::Null().ChangeType(t); }), kErrInvalidUseOfNull)
        << static_cast<int>(t);
}

TEST(VariantTest, ByRefReadsAndWritesTheTarget) {
  Variant target(u"7");
  Variant ref = Variant::RefTo(&target);
  EXPECT_TRUE(ref.IsByRef());
  EXPECT_EQ(ref.ToInteger(), 7);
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
  b = Variant(1.5);
  EXPECT_EQ(b.Type(), VarType::Double);
  EXPECT_EQ(b.AsDouble(), 1.5);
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

// A dispatch object that only counts its references and describes its type.
class FakeObject final : public IDispatch {
public:
  FakeObject(int* alive, const TypeInfo* info) : alive_(alive), info_(info) { ++*alive_; }
  HRESULT QueryInterface(const Guid&, void** out) noexcept override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() noexcept override { return ++count_; }
  uint32_t Release() noexcept override {
    const uint32_t left = --count_;
    if (left == 0)
      delete this;
    return left;
  }
  HRESULT GetTypeInfoCount(uint32_t* count) noexcept override {
    *count = info_ ? 1 : 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, const TypeInfo** out) noexcept override {
    *out = info_;
    return info_ ? S_OK : E_FAIL;
  }
  HRESULT GetIDsOfNames(const std::u16string_view*, uint32_t, DispId*) noexcept override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DispId, uint16_t, DispParams&, Variant*, ExcepInfo*, uint32_t*) noexcept override {
    return DISP_E_MEMBERNOTFOUND;
  }
  uint32_t count() const { return count_; }

private:
  ~FakeObject() { --*alive_; }
  int* alive_;
  const TypeInfo* info_;
  uint32_t count_ = 0;
};

TEST(VariantObjectTest, HoldsOneReferencePerCopy) {
  int alive = 0;
  {
    Ref<FakeObject> obj = MakeRef<FakeObject>(&alive, nullptr);
    Variant a{Ref<IDispatch>(obj)};
    EXPECT_EQ(obj->count(), 2u);
    Variant b = a;
    EXPECT_EQ(obj->count(), 3u);
    Variant c = std::move(b);
    EXPECT_EQ(obj->count(), 3u);
    c = Variant(int32_t{1}); // releases its reference
    EXPECT_EQ(obj->count(), 2u);
    b = a;
    a = b; // copy over an equal value keeps the count balanced
    EXPECT_EQ(obj->count(), 3u);
    {
      Ref<IDispatch> back = a.ToObject();
      EXPECT_EQ(back.get(), static_cast<IDispatch*>(obj.get()));
      EXPECT_EQ(obj->count(), 4u);
      Variant changed = a.ChangeType(VarType::Object);
      EXPECT_EQ(obj->count(), 5u);
    }
    EXPECT_EQ(obj->count(), 3u);
    EXPECT_EQ(TypeName(a), u"Object"); // no type description to name it
  }
  EXPECT_EQ(alive, 0);
}

TEST(VariantObjectTest, TypeNameComesFromTheTypeDescription) {
  int alive = 0;
  const TypeInfo withClass{u"_KvornXml", Guid{}, {}, u"KvornXml", Guid{}};
  const TypeInfo interfaceOnly{u"IXMLDOMElement", Guid{}, {}};
  EXPECT_EQ(TypeName(Variant(Ref<IDispatch>(new FakeObject(&alive, &withClass)))), u"KvornXml");
  EXPECT_EQ(TypeName(Variant(Ref<IDispatch>(new FakeObject(&alive, &interfaceOnly)))),
            u"IXMLDOMElement");
  EXPECT_EQ(TypeName(Variant(Ref<IDispatch>())), u"Nothing");
  EXPECT_EQ(alive, 0);
}

} // namespace
} // namespace automation
