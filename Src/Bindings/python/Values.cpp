/*
 * Converts single values between Python objects and automation Variants, and coerces Python
 * arguments to declared automation types. toVariant chooses the Variant by the Python type, and
 * fromVariant goes back by the Variant's type. The arg functions first try a shortcut that needs
 * no Variant, then fall back to toVariant and a conversion run inside coercing, which settles the
 * error that is reported. Date conversions use a pointer that importDateTime must have filled
 * before a datetime macro runs.
 */
#include "Values.h"

#include "PythonText.h"

#include "automation/Error.h"
#include "util_KvornXML/NodeDispatch.h"

#include <datetime.h>

#include <cmath>
#include <limits>

namespace kvornxml_python {

namespace {

using automation::ParamType;
using automation::Variant;

// datetime.h gives each translation unit its own pointer to the C interface of the datetime
// module; this one is the only unit that uses it.
void importDateTime() {
  if (!PyDateTimeAPI) {
    PyDateTime_IMPORT;
    // The import macro returns nothing; a failed import shows only as a pointer still null, with
    // the Python error set.
    if (!PyDateTimeAPI)
      throw py::error_already_set();
  }
}

template <class F> auto coercing(std::u16string_view source, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const automation::Error& e) {
    // As in Invoke: Null is a value no typed parameter takes (a type mismatch of the argument),
    // and a conversion's error that names no source is reported under the class.
    if (e.Number() == automation::kErrInvalidUseOfNull)
      automation::Error::Raise(automation::kErrTypeMismatch, source,
                               automation::StandardDescription(automation::kErrTypeMismatch));
    if (e.Source().empty())
      e.Reraise(source);
    throw;
  }
}

// An int that fits 32 bits, or nothing (with no Python error left set).
bool smallInt(PyObject* v, int32_t& out) {
  int overflow = 0;
  const long long x = PyLong_AsLongLongAndOverflow(v, &overflow);
  // Beyond 64 bits the call sets overflow to 1 or -1 and leaves no Python error, so there is
  // nothing to clear.
  if (overflow != 0)
    return false;
  // -1 is both a valid int and the failure result; only a pending Python error tells them apart.
  if (x == -1 && PyErr_Occurred())
    throw py::error_already_set();
  if (x < std::numeric_limits<int32_t>::min() || x > std::numeric_limits<int32_t>::max())
    return false;
  out = static_cast<int32_t>(x);
  return true;
}

} // namespace

py::object dateToPython(automation::Date d) {
  importDateTime();
  if (!d.InRange())
    automation::RaiseOverflow();
  const automation::CalendarTime t = d.ToCalendar();
  // The last argument is the microseconds, so the resulting datetime is always on a whole second.
  PyObject* r = PyDateTime_FromDateAndTime(t.year, t.month, t.day, t.hour, t.minute, t.second, 0);
  if (!r)
    throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

bool isDate(py::handle v) {
  importDateTime();
  // datetime is a subclass of date, so this accepts both.
  return PyDate_Check(v.ptr());
}

// `v` must already have passed isDate: the field macros read the object without checking its type.
automation::Date dateFromPython(py::handle v) {
  importDateTime();
  PyObject* p = v.ptr();
  automation::CalendarTime t;
  t.year = PyDateTime_GET_YEAR(p);
  t.month = PyDateTime_GET_MONTH(p);
  t.day = PyDateTime_GET_DAY(p);
  int micro = 0;
  if (PyDateTime_Check(p)) {
    if (PyDateTime_DATE_GET_TZINFO(p) != Py_None)
      throw py::value_error("an aware datetime has no automation form (automation dates carry "
                            "no time zone): give its local time, e.g. "
                            "d.astimezone().replace(tzinfo=None)");
    t.hour = PyDateTime_DATE_GET_HOUR(p);
    t.minute = PyDateTime_DATE_GET_MINUTE(p);
    t.second = PyDateTime_DATE_GET_SECOND(p);
    micro = PyDateTime_DATE_GET_MICROSECOND(p);
  }
  std::optional<automation::Date> d = automation::Date::FromCalendar(t);
  if (!d)
    automation::RaiseOverflow();
  // The fraction of a day counts away from the epoch on both sides of it.
  if (micro != 0) {
    // 86400e6 is the number of microseconds in a day, so half a second (500000) adds about
    // 0.0000058.
    const double part = micro / 86400e6;
    // With a serial of -1.25 the time of day is 0.25 (06:00), so a later moment that day needs a
    // more negative serial.
    d->serial += d->serial >= 0 ? part : -part;
  }
  return *d;
}

Variant toVariant(py::handle v, std::vector<Apartment*>* apartments) {
  PyObject* p = v.ptr();
  if (p == Py_None)
    return {};
  // bool is a subclass of int, so it must be tested before PyLong_Check or True would become a
  // Long.
  if (PyBool_Check(p))
    return {p == Py_True};
  if (PyLong_Check(p)) {
    int32_t small = 0;
    if (smallInt(p, small))
      return {small};
    // 3000000000 misses 32 bits and becomes the Double 3e9; ints beyond 2^53 may be rounded. One
    // too large for a double sets Python's OverflowError, which is cleared so that the automation
    // overflow is the only error raised.
    const double d = PyLong_AsDouble(p);
    if (d == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      automation::RaiseOverflow();
    }
    return {d};
  }
  if (PyFloat_Check(p))
    return {PyFloat_AS_DOUBLE(p)};
  if (PyUnicode_Check(p))
    return {textOf(p)};
  if (Apartment* apt = apartmentOf(v)) {
    apt->enter(); // the object is touched (a reference taken) only while its apartment is free
    if (apartments)
      apartments->push_back(apt);
    if (isA(v, gClasses.message))
      return {DispatchRef(unwrap<Message>(v).ref.get())};
    if (isA(v, gClasses.node))
      return util_KvornXML::NodeVariant(unwrap<Node>(v).ref);
    if (isA(v, gClasses.nodeList))
      return {util_KvornXML::WrapNodeList(unwrap<NodeList>(v).ref)};
    if (isA(v, gClasses.attributes))
      return {util_KvornXML::WrapNamedNodeMap(unwrap<Attributes>(v).ref)};
    // Whatever has an apartment and matched no class above is unwrapped as a Proxy, so another
    // class with an apartment needs its own branch before this line.
    const Proxy& proxy = unwrap<Proxy>(v);
    return proxy.ref ? Variant(proxy.ref) : Variant::Nothing();
  }
  if (isDate(v))
    return {dateFromPython(v)};
  throw py::type_error("a value of type '" + std::string(Py_TYPE(p)->tp_name) +
                       "' has no automation form (None, bool, int, float, str, "
                       "datetime.datetime, datetime.date or a kvornxml object is expected)");
}

py::object fromVariant(const Variant& value, const AptRef& apt) {
  // The switch must see the type of the dereferenced value, not of the outer Variant.
  const Variant& v = value.Deref();
  switch (v.Type()) {
  case automation::VarType::Boolean:
    return py::bool_(v.AsBoolean());
  case automation::VarType::Integer:
    return py::int_(v.AsInteger());
  case automation::VarType::Long:
    return py::int_(v.AsLong());
  case automation::VarType::Double:
    return py::float_(v.AsDouble());
  case automation::VarType::Date:
    return dateToPython(v.AsDate());
  case automation::VarType::String:
    return toPython(v.AsString());
  case automation::VarType::Object:
    return wrapProxy(DispatchRef(v.AsObject()), apt);
  default: // Empty, Null, Missing
    return py::none();
  }
}

Variant coerce(const Variant& v, ParamType type, std::u16string_view source) {
  return coercing(source, [&] { return automation::CoerceArgument(v, type); });
}

std::u16string argText(py::handle v, std::u16string_view source) {
  // A str subclass misses this exact check but still reaches textOf through toVariant.
  if (PyUnicode_CheckExact(v.ptr()))
    return textOf(v.ptr());
  const Variant value = toVariant(v);
  return coercing(source, [&] { return value.ToString(); });
}

bool argBoolean(py::handle v, std::u16string_view source) {
  // bool has just two instances, so identity is enough. Other values follow the Variant's
  // ToBoolean, not Python truthiness: an empty list raises TypeError instead of counting as false.
  if (v.ptr() == Py_True || v.ptr() == Py_False)
    return v.ptr() == Py_True;
  const Variant value = toVariant(v);
  return coercing(source, [&] { return value.ToBoolean(); });
}

int16_t argInteger(py::handle v, std::u16string_view source) {
  int32_t small = 0;
  // The exact check keeps bool out, so True is converted as a Boolean, not taken as the int 1.
  // 40000 fits smallInt but not 16 bits, so it goes on as a Long and ToInteger decides.
  if (PyLong_CheckExact(v.ptr()) && smallInt(v.ptr(), small) &&
      small >= std::numeric_limits<int16_t>::min() && small <= std::numeric_limits<int16_t>::max())
    return static_cast<int16_t>(small);
  const Variant value = toVariant(v);
  return coercing(source, [&] { return value.ToInteger(); });
}

int32_t argLong(py::handle v, std::u16string_view source) {
  int32_t small = 0;
  if (PyLong_CheckExact(v.ptr()) && smallInt(v.ptr(), small))
    return small;
  // An int such as 3000000000 arrives here as a Double, and ToLong decides its outcome.
  const Variant value = toVariant(v);
  return coercing(source, [&] { return value.ToLong(); });
}

DispatchRef argObject(py::handle v, std::u16string_view source) {
  // None must be caught before toVariant, which would turn it into Empty rather than a null
  // object.
  if (v.is_none())
    return nullptr; // where an object is declared, None is Nothing
  const Variant value = toVariant(v);
  return coercing(source, [&] { return value.ToObject(); });
}

} // namespace kvornxml_python
