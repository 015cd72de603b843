// The automation value and its conversions. Text goes through Coercion.h; numbers convert to
// integers by rounding half to even and then checking the range, as the text path does.
#include "automation/Variant.h"

#include "automation/Coercion.h"
#include "automation/Error.h"
#include "automation/Text.h"
#include "automation/TypeInfo.h"
#include "automation/Unknown.h"

#include <cmath>
#include <cstring>
#include <string>

namespace automation {

namespace {

// Since this does not return, the Null cases of the conversions below need no break or return.
[[noreturn]] void invalidUseOfNull() {
  Error::Raise(kErrInvalidUseOfNull, {}, StandardDescription(kErrInvalidUseOfNull));
}

// Half to even; NaN and values outside [lo, hi] after rounding overflow.
int64_t roundDouble(double x, int64_t lo, int64_t hi) {
  // NaN needs its own test because each comparison below would be false for it, and it would reach
  // the cast.
  if (std::isnan(x))
    RaiseOverflow();
  const double f = std::floor(x);
  const double diff = x - f;
  double r = f;
  // 2.5 has floor 2, which is even, and stays 2; 3.5 has floor 3 and becomes 4; -2.5 has floor -3
  // and becomes -2.
  if (diff > 0.5 || (diff == 0.5 && std::fmod(f, 2.0) != 0.0))
    r = f + 1.0;
  // The range is tested after rounding: for int16_t 32767.4 fits, while 32767.5 rounds to 32768
  // and overflows. Infinity stays infinite through the rounding and fails here too. The 16-bit and
  // 32-bit bounds passed in are exact as doubles.
  if (r < static_cast<double>(lo) || r > static_cast<double>(hi))
    RaiseOverflow();
  return static_cast<int64_t>(r);
}

bool equalsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size())
    return false;
  // Folds only A to Z, which is enough for the words "True" and "False"; other letters must match
  // exactly.
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z')
      x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z')
      y = static_cast<char16_t>(y + 32);
    if (x != y)
      return false;
  }
  return true;
}

std::u16string integerText(int64_t v) {
  return AsciiToUtf16(std::to_string(v));
}

// The size of the value union of Variant (its widest member).
union Payload {
  bool b;
  int16_t i2;
  int32_t i4;
  double r8;
  // Stands for both pointer members of Variant. A wider member added to Variant's union must be
  // added here as well, or the memcpy calls would copy only part of it.
  void* p;
};

} // namespace

Variant::Variant(bool b) noexcept : type_(VarType::Boolean), b_(b) {}
Variant::Variant(int16_t v) noexcept : type_(VarType::Integer), i2_(v) {}
Variant::Variant(int32_t v) noexcept : type_(VarType::Long), i4_(v) {}
Variant::Variant(double v) noexcept : type_(VarType::Double), r8_(v) {}
Variant::Variant(Date d) noexcept : type_(VarType::Date), r8_(d.serial) {}
// Text is held in str_, outside the union; the union is set to 0 so that the byte copy in moves
// and copies reads a defined value.
Variant::Variant(std::u16string s) : type_(VarType::String), r8_(0), str_(std::move(s)) {}
Variant::Variant(std::u16string_view s) : type_(VarType::String), r8_(0), str_(s) {}
// A null pointer gives an empty String, not Empty or Null.
Variant::Variant(const char16_t* s)
    : type_(VarType::String), r8_(0), str_(s ? std::u16string(s) : std::u16string()) {}
// detach hands the argument's reference over to this value, so there is no AddRef here; destroy
// releases it.
Variant::Variant(Ref<IDispatch> obj) noexcept : type_(VarType::Object), obj_(obj.detach()) {}

Variant::Variant(const Variant& o) {
  copyFrom(o);
}

Variant::Variant(Variant&& o) noexcept : type_(o.type_), str_(std::move(o.str_)) {
  // The union holds plain values only; its bytes move as they are and the object reference
  // (if any) changes owner.
  std::memcpy(static_cast<void*>(&r8_), &o.r8_, sizeof(Payload));
  // The source must no longer be an Object, or its destructor would release the reference that now
  // belongs here.
  o.type_ = VarType::Empty;
  o.str_.clear();
}

Variant& Variant::operator=(const Variant& o) {
  if (this != &o) {
    // The copy is made first: if copying the text throws, this value is still unchanged. The move
    // that follows cannot throw.
    Variant copy(o);
    *this = std::move(copy);
  }
  return *this;
}

Variant& Variant::operator=(Variant&& o) noexcept {
  if (this != &o) {
    // Gives up the old object reference before the union is overwritten, as the pointer to it
    // would be lost.
    destroy();
    type_ = o.type_;
    std::memcpy(static_cast<void*>(&r8_), &o.r8_, sizeof(Payload));
    str_ = std::move(o.str_);
    o.type_ = VarType::Empty;
    o.str_.clear();
  }
  return *this;
}

Variant::~Variant() {
  destroy();
}

void Variant::destroy() noexcept {
  // Only Object owns something in the union. A ByRef target belongs to the caller and is left
  // alone, and Nothing has no object to release.
  if (type_ == VarType::Object && obj_)
    obj_->Release();
  // Leaves a valid Empty value, so that a second call releases nothing.
  type_ = VarType::Empty;
  r8_ = 0;
  str_.clear();
}

void Variant::copyFrom(const Variant& o) {
  // Copying the text is the one step that can throw, so it comes before the reference is counted.
  str_ = o.str_;
  type_ = o.type_;
  std::memcpy(static_cast<void*>(&r8_), &o.r8_, sizeof(Payload));
  // The byte copy duplicates the pointer only; each copy needs a reference of its own for its
  // later Release.
  if (type_ == VarType::Object && obj_)
    obj_->AddRef();
}

Variant Variant::Null() noexcept {
  Variant v;
  v.type_ = VarType::Null;
  return v;
}

Variant Variant::Missing() noexcept {
  Variant v;
  // IsMissing looks at this type alone, not at the status stored with it.
  v.type_ = VarType::Error;
  // The status an omitted optional argument carries (parameter not found).
  v.i4_ = DISP_E_PARAMNOTFOUND;
  return v;
}

Variant Variant::Nothing() noexcept {
  Variant v;
  v.type_ = VarType::Object;
  // Object with a null pointer is a valid value, which is why destroy, copyFrom and TypeName test
  // the pointer as well as the type.
  v.obj_ = nullptr;
  return v;
}

Variant Variant::RefTo(Variant* target) noexcept {
  Variant v;
  v.type_ = VarType::ByRef;
  // Only the address is kept, so the target must outlive this value and every copy of it.
  v.ref_ = target;
  return v;
}

const Variant& Variant::Deref() const noexcept {
  const Variant* v = this;
  // A reference to a reference is followed to the end; argument passing never builds cycles.
  while (v->type_ == VarType::ByRef && v->ref_)
    v = v->ref_;
  return *v;
}

Variant& Variant::Deref() noexcept {
  Variant* v = this;
  // Assigning to the result changes the caller's variable. A ByRef with a null target is returned
  // as it is, and the conversions then raise a type mismatch for it.
  while (v->type_ == VarType::ByRef && v->ref_)
    v = v->ref_;
  return *v;
}

bool Variant::ToBoolean() const {
  const Variant& v = Deref();
  switch (v.type_) {
  case VarType::Empty:
    return false;
  case VarType::Null:
    invalidUseOfNull();
  case VarType::Boolean:
    return v.b_;
  case VarType::Integer:
    return v.i2_ != 0;
  case VarType::Long:
    return v.i4_ != 0;
  case VarType::Double:
  case VarType::Date:
    return v.r8_ != 0.0;
  case VarType::String:
    // The two words are tried first, as other text is read as a number: "0" gives False and "2"
    // gives True, while text that is no number raises the error of TextToDouble.
    if (equalsIgnoringCase(v.str_, u"True"))
      return true;
    if (equalsIgnoringCase(v.str_, u"False"))
      return false;
    return TextToDouble(v.str_) != 0.0;
  // Objects and omitted arguments end here, as they do in the numeric, date and text conversions;
  // an object is not asked for a default value.
  default:
    RaiseTypeMismatch();
  }
}

int16_t Variant::ToInteger() const {
  const Variant& v = Deref();
  switch (v.type_) {
  case VarType::Empty:
    return 0;
  case VarType::Null:
    invalidUseOfNull();
  case VarType::Boolean:
    return v.b_ ? int16_t{-1} : int16_t{0};
  case VarType::Integer:
    return v.i2_;
  case VarType::Long:
    // A Long out of range raises overflow instead of losing its upper bits: 40000 would otherwise
    // become -25536.
    if (v.i4_ < -32768 || v.i4_ > 32767)
      RaiseOverflow();
    return static_cast<int16_t>(v.i4_);
  case VarType::Double:
  case VarType::Date:
    return static_cast<int16_t>(roundDouble(v.r8_, -32768, 32767));
  case VarType::String:
    return TextToInteger(v.str_);
  default:
    RaiseTypeMismatch();
  }
}

int32_t Variant::ToLong() const {
  const Variant& v = Deref();
  switch (v.type_) {
  case VarType::Empty:
    return 0;
  case VarType::Null:
    invalidUseOfNull();
  case VarType::Boolean:
    return v.b_ ? -1 : 0;
  case VarType::Integer:
    return v.i2_;
  case VarType::Long:
    return v.i4_;
  case VarType::Double:
  case VarType::Date:
    // Rounds half to even like ToInteger, so 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int32_t>(roundDouble(v.r8_, INT32_MIN, INT32_MAX));
  case VarType::String:
    return TextToLong(v.str_);
  default:
    RaiseTypeMismatch();
  }
}

double Variant::ToDouble() const {
  const Variant& v = Deref();
  switch (v.type_) {
  case VarType::Empty:
    return 0.0;
  case VarType::Null:
    invalidUseOfNull();
  case VarType::Boolean:
    return v.b_ ? -1.0 : 0.0;
  case VarType::Integer:
    return v.i2_;
  case VarType::Long:
    return v.i4_;
  case VarType::Double:
  case VarType::Date:
    return v.r8_;
  case VarType::String:
    return TextToDouble(v.str_);
  default:
    RaiseTypeMismatch();
  }
}

Date Variant::ToDate() const {
  const Variant& v = Deref();
  Date d;
  switch (v.type_) {
  case VarType::Empty:
    return Date{};
  case VarType::Null:
    invalidUseOfNull();
  case VarType::Date:
    // A Date is passed on without a range check; only plain numbers are checked, below.
    return Date{v.r8_};
  case VarType::String:
    return TextToDate(v.str_);
  case VarType::Boolean:
  case VarType::Integer:
  case VarType::Long:
  case VarType::Double:
    // The number is taken as the date's serial value, so 1.5 becomes serial 1.5 and True becomes
    // -1.
    d.serial = v.ToDouble();
    if (!d.InRange())
      RaiseOverflow();
    return d;
  default:
    RaiseTypeMismatch();
  }
}

std::u16string Variant::ToString() const {
  const Variant& v = Deref();
  switch (v.type_) {
  case VarType::Empty:
    return {};
  case VarType::Null:
    invalidUseOfNull();
  case VarType::Boolean:
    return v.b_ ? u"True" : u"False";
  case VarType::Integer:
    return integerText(v.i2_);
  case VarType::Long:
    return integerText(v.i4_);
  case VarType::Double:
    return DoubleToText(v.r8_);
  case VarType::Date:
    return DateToText(Date{v.r8_});
  case VarType::String:
    return v.str_;
  default:
    RaiseTypeMismatch();
  }
}

Ref<IDispatch> Variant::ToObject() const {
  const Variant& v = Deref();
  // Accepts nothing but Object: Empty and even Null raise a type mismatch here, not the Null error
  // of the other conversions.
  if (v.type_ != VarType::Object)
    RaiseTypeMismatch();
  return Ref<IDispatch>(v.obj_);
}

Variant Variant::ChangeType(VarType to) const {
  // The result is a new value and this one stays unchanged. A by-reference value is resolved
  // first, so the result is never ByRef.
  const Variant& v = Deref();
  switch (to) {
  case VarType::Empty:
    // Every value can become Empty; its content is simply dropped.
    return Variant();
  case VarType::Null:
    // Null and Error cannot be made from other types, so these two targets only accept a value
    // that already has the type.
    if (v.type_ != VarType::Null)
      RaiseTypeMismatch();
    return Null();
  case VarType::Integer:
    return Variant(v.ToInteger());
  case VarType::Long:
    return Variant(v.ToLong());
  case VarType::Double:
    return Variant(v.ToDouble());
  case VarType::Date:
    return Variant(v.ToDate());
  case VarType::String:
    return Variant(v.ToString());
  case VarType::Object:
    return Variant(v.ToObject());
  case VarType::Error:
    if (v.type_ != VarType::Error)
      RaiseTypeMismatch();
    return v;
  case VarType::Boolean:
    return Variant(v.ToBoolean());
  // Reached for ByRef, which is made by RefTo and not by conversion.
  default:
    RaiseTypeMismatch();
  }
}

std::u16string TypeName(const Variant& value) {
  const Variant& v = value.Deref();
  switch (v.Type()) {
  case VarType::Empty:
    return u"Empty";
  case VarType::Null:
    return u"Null";
  case VarType::Integer:
    return u"Integer";
  case VarType::Long:
    return u"Long";
  case VarType::Double:
    return u"Double";
  case VarType::Date:
    return u"Date";
  case VarType::String:
    return u"String";
  case VarType::Boolean:
    return u"Boolean";
  case VarType::Error:
    return u"Error";
  case VarType::Object: {
    IDispatch* obj = v.AsObject();
    if (!obj)
      return u"Nothing";
    uint32_t count = 0;
    const TypeInfo* info = nullptr;
    // The type description is optional: when any step fails or the names are empty, the answer is
    // the general "Object". The coclass name is preferred to the interface name, as in the error
    // texts of CallByName.
    if (Succeeded(obj->GetTypeInfoCount(&count)) && count > 0 &&
        Succeeded(obj->GetTypeInfo(0, &info)) && info) {
      if (!info->coclassName.empty())
        return std::u16string(info->coclassName);
      if (!info->name.empty())
        return std::u16string(info->name);
    }
    return u"Object";
  }
  // Deref leaves a ByRef only when its target is null, and that case ends here.
  default:
    return u"Unknown";
  }
}

} // namespace automation
