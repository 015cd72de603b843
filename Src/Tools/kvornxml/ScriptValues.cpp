/*
 * Computes the script language's operators on Variants and turns values into conditions and
 * printed text. Arithmetic follows references, lets a Null operand make the result Null, converts
 * both sides to Num through toNum, computes in 64-bit integers or doubles, and leaves the result
 * type and the overflow check to helpers such as fromInt. The logical operators work in a similar
 * way on bit patterns from bits, while Compare and SameObject have rules of their own. No state is
 * kept between calls, and failures leave as automation::Error, from RaiseHost or from the Variant
 * conversions.
 */
#include "ScriptValues.h"

#include "automation/Error.h"
#include "automation/Text.h"
#include "automation/Unknown.h"

#include <cmath>
#include <limits>

namespace kvornxml {
namespace {

using automation::VarType;

// A number in the widest form the operands need: Integer and Long results narrow back to the
// smallest type that holds them, as the automation arithmetic does.
struct Num {
  // Tells which field holds the value: i for Integer and Long, d for Double and Date. The other
  // field stays 0, so code that has not checked the kind must read through real().
  enum Kind { Integer, Long, Double, Date } kind;
  int64_t i = 0;
  double d = 0;
  double real() const { return kind == Integer || kind == Long ? static_cast<double>(i) : d; }
};

[[noreturn]] void typeMismatch(const char* what) {
  RaiseHost(automation::kErrTypeMismatch, u"Type mismatch: " + automation::AsciiToUtf16(what));
}

// Empty counts as 0, True as -1, and a String is read as a Double, so "2" * 3 gives the Double 6.
// Null has no case here and would end as a type mismatch, which is why callers test for it first.
Num toNum(const Variant& value, const char* op) {
  const Variant& v = value.Deref();
  switch (v.Type()) {
  case VarType::Empty:
    return {Num::Integer, 0};
  case VarType::Boolean:
    return {Num::Integer, v.AsBoolean() ? -1 : 0};
  case VarType::Integer:
    return {Num::Integer, v.AsInteger()};
  case VarType::Long:
    return {Num::Long, v.AsLong()};
  case VarType::Double:
    return {Num::Double, 0, v.AsDouble()};
  case VarType::Date:
    return {Num::Date, 0, v.AsDate().serial};
  case VarType::String:
    return {Num::Double, 0, v.ToDouble()};
  case VarType::Object:
    typeMismatch((std::string("an object cannot be an operand of ") + op).c_str());
  default:
    typeMismatch((std::string("the value cannot be an operand of ") + op).c_str());
  }
}

// allowInteger is set when both operands were Integer. 30000 + 30000 = 60000 exceeds 32767 and
// becomes a Long, 2147483647 + 1 becomes a Double, and a Long 1 plus 1 stays a Long 2.
Variant fromInt(int64_t r, bool allowInteger) {
  if (allowInteger && r >= INT16_MIN && r <= INT16_MAX)
    return Variant(static_cast<int16_t>(r));
  if (r >= INT32_MIN && r <= INT32_MAX)
    return Variant(static_cast<int32_t>(r));
  return Variant(static_cast<double>(r));
}

// An infinite or undefined result, such as 1E300 * 1E300, becomes an overflow error instead of a
// script value.
Variant fromDouble(double d) {
  if (std::isinf(d) || std::isnan(d))
    RaiseHost(automation::kErrOverflow, u"Overflow");
  return Variant(d);
}

Variant fromDate(double d) {
  automation::Date date{d};
  if (!date.InRange())
    RaiseHost(automation::kErrOverflow, u"Overflow: the date is out of range");
  return Variant(date);
}

bool isNull(const Variant& v) {
  return v.Deref().IsNull();
}

enum class Arith { Add, Sub, Mul };

Variant arithmetic(const Variant& a, const Variant& b, Arith op, const char* name) {
  if (isNull(a) || isNull(b))
    return Variant::Null();
  // The left operand is converted first, so its error is the one reported when both are
  // unsuitable.
  Num x = toNum(a, name), y = toNum(b, name);
  bool ints = (x.kind == Num::Integer || x.kind == Num::Long) &&
              (y.kind == Num::Integer || y.kind == Num::Long);
  if (ints) {
    // Both operands fit 32 bits, so even a product is at most 2^62 in size and cannot overflow
    // int64_t.
    int64_t r = op == Arith::Add ? x.i + y.i : op == Arith::Sub ? x.i - y.i : x.i * y.i;
    return fromInt(r, x.kind == Num::Integer && y.kind == Num::Integer);
  }
  double r = op == Arith::Add   ? x.real() + y.real()
             : op == Arith::Sub ? x.real() - y.real()
                                : x.real() * y.real();
  // Serial 10 minus 3 gives the date 7, and date 10 minus date 7 the Double 3. A product with a
  // date is a plain Double.
  if (op != Arith::Mul && (x.kind == Num::Date || y.kind == Num::Date)) {
    // A date and a number give a date; the difference of two dates is a number of days.
    if (op == Arith::Sub && x.kind == Num::Date && y.kind == Num::Date)
      return fromDouble(r);
    return fromDate(r);
  }
  return fromDouble(r);
}

// Operands of \ and Mod: rounded to whole numbers (half to even), Integer when both fit.
int64_t wholeOperand(const Variant& v, const char* op, bool& integer) {
  const Variant& d = v.Deref();
  Num n = toNum(d, op);
  // The flag is only ever cleared, so one variable passed for both operands ends true only if both
  // were Integer.
  if (n.kind != Num::Integer)
    integer = false;
  if (n.kind == Num::Integer || n.kind == Num::Long)
    return n.i;
  return Variant(n.real()).ToLong();
}

// True is -1, all bits set, so True And 6 gives 6. Booleans leave the flag alone and count as
// Integer.
int64_t bits(const Variant& v, const char* op, bool& integer) {
  const Variant& d = v.Deref();
  if (d.Type() == VarType::Boolean)
    return d.AsBoolean() ? -1 : 0;
  return wholeOperand(d, op, integer);
}

} // namespace

void RaiseHost(int32_t number, std::u16string description) {
  throw automation::Error(number, kHostSource, std::move(description));
}

// Only two Strings are joined: "2" + "3" is "23", but "2" + 3 is the Double 5. A String plus Null
// goes to arithmetic and gives Null.
Variant Add(const Variant& a, const Variant& b) {
  const Variant& x = a.Deref();
  const Variant& y = b.Deref();
  if (x.Type() == VarType::String && y.Type() == VarType::String)
    return Variant(x.AsString() + y.AsString());
  return arithmetic(x, y, Arith::Add, "'+'");
}
Variant Subtract(const Variant& a, const Variant& b) {
  return arithmetic(a, b, Arith::Sub, "'-'");
}
Variant Multiply(const Variant& a, const Variant& b) {
  return arithmetic(a, b, Arith::Mul, "'*'");
}

// The result is a Double even for whole operands: 6 / 3 gives 2 as a Double.
Variant Divide(const Variant& a, const Variant& b) {
  if (isNull(a) || isNull(b))
    return Variant::Null();
  double x = toNum(a, "'/'").real(), y = toNum(b, "'/'").real();
  if (y == 0)
    RaiseHost(11, u"Division by zero");
  return fromDouble(x / y);
}

Variant IntegerDivide(const Variant& a, const Variant& b) {
  if (isNull(a) || isNull(b))
    return Variant::Null();
  bool integer = true;
  int64_t x = wholeOperand(a, "'\\'", integer), y = wholeOperand(b, "'\\'", integer);
  if (y == 0)
    RaiseHost(11, u"Division by zero");
  return fromInt(x / y, integer);
}

Variant Modulo(const Variant& a, const Variant& b) {
  if (isNull(a) || isNull(b))
    return Variant::Null();
  bool integer = true;
  int64_t x = wholeOperand(a, "Mod", integer), y = wholeOperand(b, "Mod", integer);
  if (y == 0)
    RaiseHost(11, u"Division by zero");
  // The remainder takes the sign of the left operand: -7 Mod 3 is -1.
  return fromInt(x % y, integer);
}

Variant Negate(const Variant& a) {
  if (isNull(a))
    return Variant::Null();
  Num x = toNum(a, "unary '-'");
  switch (x.kind) {
  case Num::Integer:
    // Negating -32768 gives 32768, which no longer fits an Integer and becomes a Long.
    return fromInt(-x.i, true);
  case Num::Long:
    return fromInt(-x.i, false);
  case Num::Date:
    return fromDate(-x.d);
  default:
    // Negating a finite Double cannot overflow, so no check is needed. Strings and Doubles both
    // end here.
    return Variant(-x.d);
  }
}

// A single Null joins as empty text; only two Nulls give Null. An object is refused even beside a
// Null.
Variant Concatenate(const Variant& a, const Variant& b) {
  const Variant& x = a.Deref();
  const Variant& y = b.Deref();
  if (x.IsNull() && y.IsNull())
    return Variant::Null();
  if (x.IsObject() || y.IsObject())
    typeMismatch("an object cannot be joined with '&'");
  std::u16string s = x.IsNull() ? std::u16string() : x.ToString();
  s += y.IsNull() ? std::u16string() : y.ToString();
  return Variant(std::move(s));
}

Variant LogicalNot(const Variant& a) {
  const Variant& x = a.Deref();
  if (x.IsNull())
    return Variant::Null();
  if (x.Type() == VarType::Boolean)
    return Variant(!x.AsBoolean());
  bool integer = true;
  int64_t v = bits(x, "Not", integer);
  // Numbers are inverted bit by bit: Not 5 is -6, so a nonzero number does not turn into 0 unless
  // it is -1.
  return fromInt(~v, integer);
}

namespace {
enum class Logic { And, Or };
Variant logic(const Variant& a, const Variant& b, Logic op) {
  const Variant& x = a.Deref();
  const Variant& y = b.Deref();
  const char* name = op == Logic::And ? "And" : "Or";
  if (x.IsNull() || y.IsNull()) {
    // Null is "unknown": False And Null is False, True Or Null is True, the rest Null.
    const Variant& other = x.IsNull() ? y : x;
    // Only 0 settles And and only -1 settles Or, whatever the unknown side is. 5 Or Null therefore
    // stays Null, because its other bits are unknown. The known side still goes through bits, so
    // an object raises a type mismatch.
    if (!other.IsNull()) {
      bool integer = true;
      int64_t v = bits(other, name, integer);
      if (op == Logic::And && v == 0)
        return other.Type() == VarType::Boolean ? Variant(false) : fromInt(0, integer);
      if (op == Logic::Or && v == -1)
        return other.Type() == VarType::Boolean ? Variant(true) : fromInt(-1, integer);
    }
    return Variant::Null();
  }
  // Two Booleans stay Boolean; any other pair is combined bitwise, so 6 And 3 is 2.
  if (x.Type() == VarType::Boolean && y.Type() == VarType::Boolean)
    return Variant(op == Logic::And ? (x.AsBoolean() && y.AsBoolean())
                                    : (x.AsBoolean() || y.AsBoolean()));
  bool integer = true;
  int64_t p = bits(x, name, integer), q = bits(y, name, integer);
  return fromInt(op == Logic::And ? (p & q) : (p | q), integer);
}
} // namespace

Variant LogicalAnd(const Variant& a, const Variant& b) {
  return logic(a, b, Logic::And);
}
Variant LogicalOr(const Variant& a, const Variant& b) {
  return logic(a, b, Logic::Or);
}

// In a mixed pair the order is first worked out as text against other, then reversed if the text
// was on the right. For 5 and "10", 10 against 5 is Greater, which turns into Less.
Order Compare(const Variant& a, const Variant& b) {
  const Variant& x = a.Deref();
  const Variant& y = b.Deref();
  if (x.IsNull() || y.IsNull())
    return Order::Unknown;
  if (x.IsObject() || y.IsObject())
    typeMismatch("objects cannot be compared with a comparison operator; use Is");
  auto textOrder = [](const std::u16string& s, const std::u16string& t) {
    int c = s.compare(t);
    return c < 0 ? Order::Less : c > 0 ? Order::Greater : Order::Equal;
  };
  bool xs = x.Type() == VarType::String, ys = y.Type() == VarType::String;
  if (xs && ys)
    return textOrder(x.AsString(), y.AsString());
  if (xs || ys) {
    const Variant& text = xs ? x : y;
    const Variant& other = xs ? y : x;
    Order o;
    // Empty acts as zero-length text beside a String, but as 0 beside a number, where toNum
    // converts it.
    if (other.IsEmpty()) {
      o = textOrder(text.AsString(), std::u16string());
    } else {
      double n = 0;
      bool numeric = true;
      // The exception only answers whether the text reads as a number. The conversion of the other
      // side stays outside the try block, so that its errors reach the script.
      try {
        n = text.ToDouble();
      } catch (const automation::Error&) {
        numeric = false;
      }
      if (numeric) {
        double m = toNum(other, "a comparison").real();
        o = n < m ? Order::Less : n > m ? Order::Greater : Order::Equal;
      } else {
        o = textOrder(text.AsString(), other.ToString());
      }
    }
    if (!xs && o != Order::Equal) // the text was on the right: turn the order round
      o = o == Order::Less ? Order::Greater : Order::Less;
    return o;
  }
  double p = toNum(x, "a comparison").real(), q = toNum(y, "a comparison").real();
  return p < q ? Order::Less : p > q ? Order::Greater : Order::Equal;
}

bool SameObject(const Variant& a, const Variant& b) {
  const Variant& x = a.Deref();
  const Variant& y = b.Deref();
  if (!x.IsObject() || !y.IsObject())
    RaiseHost(424, u"Object required: both sides of 'Is' must be objects or Nothing");
  automation::IDispatch* p = x.AsObject();
  automation::IDispatch* q = y.AsObject();
  // Nothing equals only Nothing, and a null pointer must not reach the QueryInterface calls below.
  if (!p || !q)
    return p == q;
  if (p == q)
    return true;
  // Identity is the IUnknown of each object.
  void* up = nullptr;
  // One object may hand out different IDispatch pointers, but its IUnknown pointer is the same
  // each time. A successful query adds a reference, so both pointers are released even when the
  // second query fails.
  void* uq = nullptr;
  bool same = false;
  if (automation::Succeeded(p->QueryInterface(automation::IID_IUnknown, &up)) &&
      automation::Succeeded(q->QueryInterface(automation::IID_IUnknown, &uq)))
    same = up == uq;
  if (up)
    static_cast<automation::IUnknown*>(up)->Release();
  if (uq)
    static_cast<automation::IUnknown*>(uq)->Release();
  return same;
}

bool Truth(const Variant& v) {
  const Variant& x = v.Deref();
  // Null is tested before the conversion, so a condition on an unknown value takes the False
  // branch without an error.
  if (x.IsNull())
    return false;
  if (x.IsObject())
    typeMismatch("an object cannot be used as a condition");
  return x.ToBoolean();
}

std::u16string PrintText(const Variant& v) {
  const Variant& x = v.Deref();
  if (x.IsNull())
    return u"Null";
  if (x.IsObject()) {
    std::u16string s(1, u'[');
    s += automation::TypeName(x);
    s += u']';
    return s;
  }
  return x.ToString();
}

// Narrower than toNum: a String is refused here even when it reads as a number.
bool IsNumeric(const Variant& v) {
  switch (v.Deref().Type()) {
  case VarType::Empty:
  case VarType::Boolean:
  case VarType::Integer:
  case VarType::Long:
  case VarType::Double:
  case VarType::Date:
    return true;
  default:
    return false;
  }
}

} // namespace kvornxml
