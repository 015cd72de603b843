// Operators and conversions of the script language on automation Variants. Failures raise
// automation::Error with the standard numbers (6 overflow, 11 division by zero, 13 type
// mismatch, 94 invalid use of Null, 424 object required) under the host's source.
#pragma once

#include "automation/Variant.h"

#include <string>

namespace kvornxml {

using automation::Variant;

// Source text of errors raised by the script host itself.
inline constexpr char16_t kHostSource[] = u"kvornxml";

[[noreturn]] void RaiseHost(int32_t number, std::u16string description);

Variant Add(const Variant& a, const Variant& b);
Variant Subtract(const Variant& a, const Variant& b);
Variant Multiply(const Variant& a, const Variant& b);
Variant Divide(const Variant& a, const Variant& b);
Variant IntegerDivide(const Variant& a, const Variant& b);
Variant Modulo(const Variant& a, const Variant& b);
Variant Negate(const Variant& a);
Variant Concatenate(const Variant& a, const Variant& b);
Variant LogicalNot(const Variant& a);
Variant LogicalAnd(const Variant& a, const Variant& b);
Variant LogicalOr(const Variant& a, const Variant& b);

// -1, 0, 1, or nothing when either side is Null. Numbers compare by value; two texts compare
// by their characters; a text against a number compares as numbers when the text reads as
// one, otherwise as texts; an object raises 13 (objects compare with Is).
enum class Order { Less, Equal, Greater, Unknown };
Order Compare(const Variant& a, const Variant& b);

// Object identity (Is): both sides must be objects or Nothing.
bool SameObject(const Variant& a, const Variant& b);

// The truth of a condition: Null counts as False, other values by the Boolean conversion.
bool Truth(const Variant& v);

// The text Print writes: Null as "Null", an object as "[TypeName]", the rest by ToString.
std::u16string PrintText(const Variant& v);

// True for Integer, Long, Double, Date, Boolean and Empty (the values For can count with).
bool IsNumeric(const Variant& v);

} // namespace kvornxml
