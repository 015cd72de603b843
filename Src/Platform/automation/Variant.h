// Variant: the automation value. Conversions between its types follow the automation rules:
// text to numbers and dates through Coercion.h, numbers to text in the automation's forms.
#pragma once

#include "automation/Date.h"
#include "automation/Ref.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace automation {

class IDispatch;

// Type tags carry the automation's variant type numbers.
enum class VarType : uint16_t {
  Empty = 0,
  Null = 1,
  Integer = 2, // int16_t
  Long = 3,    // int32_t
  Double = 5,
  Date = 7,
  String = 8,
  Object = 9, // Ref<IDispatch>, possibly null (Nothing)
  Error = 10, // used for an omitted optional argument (Missing)
  Boolean = 11,
  ByRef = 0x4000 // a reference to a caller's Variant (argument passing only)
};

class Variant {
public:
  Variant() noexcept = default; // Empty
  Variant(bool b) noexcept;
  Variant(int16_t v) noexcept;
  Variant(int32_t v) noexcept;
  Variant(double v) noexcept;
  Variant(Date d) noexcept;
  Variant(std::u16string s);
  Variant(std::u16string_view s);
  Variant(const char16_t* s);
  Variant(Ref<IDispatch> obj) noexcept;
  Variant(const Variant&);
  Variant(Variant&&) noexcept;
  Variant& operator=(const Variant&);
  Variant& operator=(Variant&&) noexcept;
  ~Variant();

  static Variant Null() noexcept;
  static Variant Missing() noexcept;              // an omitted optional argument
  static Variant Nothing() noexcept;              // Object holding no reference
  static Variant RefTo(Variant* target) noexcept; // by-reference argument

  VarType Type() const noexcept { return type_; }
  bool IsEmpty() const noexcept { return type_ == VarType::Empty; }
  bool IsNull() const noexcept { return type_ == VarType::Null; }
  bool IsMissing() const noexcept { return type_ == VarType::Error; }
  bool IsObject() const noexcept { return type_ == VarType::Object; }
  bool IsByRef() const noexcept { return type_ == VarType::ByRef; }

  // The value itself: a by-reference Variant yields its target, any other itself.
  const Variant& Deref() const noexcept;
  Variant& Deref() noexcept;

  // Direct access; only valid for the matching type.
  bool AsBoolean() const noexcept { return b_; }
  int16_t AsInteger() const noexcept { return i2_; }
  int32_t AsLong() const noexcept { return i4_; }
  double AsDouble() const noexcept { return r8_; }
  Date AsDate() const noexcept { return Date{r8_}; }
  const std::u16string& AsString() const noexcept { return str_; }
  IDispatch* AsObject() const noexcept { return obj_; }
  Variant* AsRefTarget() const noexcept { return ref_; }

  // Conversions by the automation rules. They raise 13 (type mismatch) for a value that does
  // not convert, 6 (overflow) for one out of range, 94 for Null where a value is needed.
  bool ToBoolean() const;
  int16_t ToInteger() const;
  int32_t ToLong() const;
  double ToDouble() const;
  Date ToDate() const;
  // Text form: Boolean "True"/"False", numbers in their shortest round-trip form with "."
  // ("2.5", "1E+20"), dates as YYYY-MM-DD or YYYY-MM-DD hh:mm:ss, Empty as "".
  std::u16string ToString() const;
  Ref<IDispatch> ToObject() const; // 13 unless Object (Nothing gives null)

  // Changes to the given type in place (same rules as the To* functions).
  Variant ChangeType(VarType to) const;

private:
  void destroy() noexcept;
  void copyFrom(const Variant& o);

  VarType type_ = VarType::Empty;
  union {
    bool b_;
    int16_t i2_;
    int32_t i4_;
    double r8_;
    IDispatch* obj_; // owns one reference when not null
    Variant* ref_;
  };
  std::u16string str_;
};

// The automation's type name of a value: "Empty", "Null", "Integer", "Long", "Double", "Date",
// "String", "Boolean", "Nothing", or the object's own type name for an object.
std::u16string TypeName(const Variant& v);

} // namespace automation
