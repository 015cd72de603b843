// Python values and automation values. Into a Variant: None is Empty, bool Boolean, int Long
// (Double beyond 32 bits), float Double, str String, datetime.datetime and datetime.date Date,
// the module's objects Object. Back: Empty, Null and Nothing are None, Integer and Long int,
// Double float, Date datetime.datetime, String str, Boolean bool, an object a Dispatch proxy.
//
// Arguments of the early-bound members are coerced to their declared types exactly as Invoke
// coerces a late-bound call's arguments, with the same errors (the conversion's 13 or 6 under
// the class name when it names no source of its own), so both bindings agree.
#pragma once

#include "Objects.h"

#include "automation/Date.h"
#include "automation/TypeInfo.h"
#include "automation/Variant.h"

#include <string>
#include <string_view>
#include <vector>

namespace kvornxml_python {

// A Python value as an argument. The apartments of the objects among them are added to
// `apartments` when it is given. A value with no automation form raises TypeError.
automation::Variant toVariant(py::handle v, std::vector<Apartment*>* apartments = nullptr);
// An automation value as a Python value; objects become proxies in apartment `apt`.
py::object fromVariant(const automation::Variant& v, const AptRef& apt);

// The value converted to the declared type by Invoke's rules, with Invoke's errors.
automation::Variant coerce(const automation::Variant& v, automation::ParamType type,
                           std::u16string_view source);

// Coercions of a Python argument to one declared type (fast paths for the native types).
std::u16string argText(py::handle v, std::u16string_view source);
bool argBoolean(py::handle v, std::u16string_view source);
int16_t argInteger(py::handle v, std::u16string_view source);
int32_t argLong(py::handle v, std::u16string_view source);
// An object argument: the automation object it stands for (null for None: where an object is
// declared, None is Nothing); a value that is not an object is a type mismatch under `source`.
DispatchRef argObject(py::handle v, std::u16string_view source);

// Dates. A date outside 0100-01-01 .. 9999-12-31 overflows (6). An aware datetime is refused
// (ValueError): automation dates carry no time zone.
py::object dateToPython(automation::Date d);
bool isDate(py::handle v);
automation::Date dateFromPython(py::handle v);

} // namespace kvornxml_python
