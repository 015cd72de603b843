// kvornxml.Dispatch: late binding over any automation object. Attribute access goes through
// GetIDsOfNames (names case-insensitive, answers cached per type description) and Invoke:
// a property without parameters is read or written as an attribute, every other member is
// returned as a callable taking positional and keyword arguments (keywords named through
// GetIDsOfNames too). Omitted optional arguments are Missing, so the object fills in its
// defaults. Parameters the type description marks as written back are passed by reference and
// their written values returned after the result.
//
// The attribute slots are the type's own (not __getattr__), so a member call costs one
// dictionary lookup before GetIDsOfNames' cached answer and Invoke.
#include "Calls.h"
#include "Errors.h"
#include "LongCalls.h"
#include "Objects.h"
#include "PythonText.h"
#include "Values.h"

#include "automation/Component.h"
#include "automation/Error.h"
#include "automation/Text.h"
#include "util_KvornXML/NodeDispatch.h"

#include <structmember.h>

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kvornxml_python {

namespace {

using automation::DispId;
using automation::FuncDesc;
using automation::HRESULT;
using automation::TypeInfo;
using automation::Variant;

// A member as GetIDsOfNames and the type description give it.
struct Member {
  DispId id = automation::DISPID_UNKNOWN;
  std::u16string name;            // as the description spells it (as asked when there is none)
  const FuncDesc* func = nullptr; // the accessors under that id, by kind
  const FuncDesc* get = nullptr;
  const FuncDesc* put = nullptr;
  bool longCall = false;

  // Read as an attribute: a property without required parameters that is not also a method.
  bool readAsAttribute() const {
    if (!get || func)
      return false;
    for (const automation::ParamDesc& p : get->params)
      if (!p.optional)
        return false;
    return true;
  }
};
using MemberRef = std::shared_ptr<const Member>;

// The answers for one type description: attribute name (as written) -> member.
struct MemberCache {
  py::dict byName; // str -> index into members
  std::vector<MemberRef> members;
};
std::unordered_map<const TypeInfo*, MemberCache>& caches() {
  // Never destroyed: the dictionaries must not be released after the interpreter is gone.
  static auto* all = new std::unordered_map<const TypeInfo*, MemberCache>;
  return *all;
}

std::u16string_view ifaceName(const Proxy& p) {
  return p.info ? p.info->name : std::u16string_view(u"IDispatch");
}

std::string utf8(std::u16string_view s) {
  return automation::ToUtf8Lenient(s);
}

// Asks the object; null when it does not know the name.
MemberRef resolve(Proxy& p, PyObject* name) {
  const std::u16string text = textOf(name);
  const std::u16string_view view = text;
  DispId id = automation::DISPID_UNKNOWN;
  HRESULT hr = 0;
  {
    p.apt->enter();
    hr = p.ref->GetIDsOfNames(&view, 1, &id);
  }
  if (automation::Failed(hr))
    return nullptr;
  auto m = std::make_shared<Member>();
  m->id = id;
  m->name = text;
  if (p.info) {
    for (const FuncDesc& f : p.info->funcs) {
      if (f.id != id)
        continue;
      m->name = f.name;
      if (f.kind & automation::INVOKE_FUNC)
        m->func = &f;
      if (f.kind & automation::INVOKE_PROPERTYGET)
        m->get = &f;
      if (f.kind & automation::INVOKE_PROPERTYPUT)
        m->put = &f;
    }
    m->longCall = isLongCall(p.info->name, m->name);
  }
  return m;
}

MemberRef lookup(Proxy& p, PyObject* name) {
  if (!p.info)
    return resolve(p, name); // no description: nothing tells two objects' ids apart
  MemberCache& cache = caches()[p.info];
  if (PyObject* hit = PyDict_GetItemWithError(cache.byName.ptr(), name))
    return cache.members[PyLong_AsSize_t(hit)];
  if (PyErr_Occurred())
    throw py::error_already_set();
  MemberRef m = resolve(p, name);
  if (m) {
    cache.byName[py::handle(name)] = py::int_(cache.members.size());
    cache.members.push_back(m);
  }
  return m;
}

[[noreturn]] void raiseFailure(const Proxy& p, const Member& m, HRESULT hr,
                               const automation::ExcepInfo& ex, uint32_t argErr, const FuncDesc* f,
                               size_t given) {
  const std::string name = utf8(m.name);
  switch (hr) {
  case automation::DISP_E_EXCEPTION:
    raiseAutomationError(ex.number, ex.source, ex.description);
  case automation::DISP_E_BADPARAMCOUNT:
    if (f) {
      size_t required = 0;
      for (size_t i = 0; i < f->params.size(); ++i)
        if (!f->params[i].optional)
          required = i + 1;
      if (given < required)
        throw py::type_error(name + "() missing required argument '" + utf8(f->params[given].name) +
                             "'");
    }
    throw py::type_error(name + "(): wrong number of arguments (" + std::to_string(given) +
                         " given" +
                         (f ? ", " + std::to_string(f->params.size()) + " declared" : "") + ")");
  case automation::DISP_E_PARAMNOTOPTIONAL:
    throw py::type_error(name + "() missing required argument " +
                         (f && argErr < f->params.size() ? "'" + utf8(f->params[argErr].name) + "'"
                                                         : std::to_string(argErr + 1)));
  case automation::DISP_E_MEMBERNOTFOUND:
  case automation::DISP_E_UNKNOWNNAME:
    throw py::attribute_error("'" + utf8(ifaceName(p)) + "' object has no member '" + name +
                              "' that can be used this way");
  default: {
    char status[16];
    std::snprintf(status, sizeof status, "0x%08X", static_cast<uint32_t>(hr));
    std::u16string what = u"Invoke of '" + m.name + u"' failed with status ";
    what += automation::AsciiToUtf16(status);
    raiseAutomationError(hr, ifaceName(p), what);
  }
  }
}

// Variants of one call: in place for the usual few arguments, on the heap beyond.
class CallValues {
public:
  explicit CallValues(size_t n) : size_(n) {
    if (n > kLocal) {
      heap_.resize(n);
      data_ = heap_.data();
    }
  }
  Variant& operator[](size_t i) { return data_[i]; }
  Variant* data() { return data_; }
  size_t size() const { return size_; }

private:
  static constexpr size_t kLocal = 6;
  std::array<Variant, kLocal> local_;
  std::vector<Variant> heap_;
  Variant* data_ = local_.data();
  size_t size_;
};

// One call through Invoke, with the arguments as vectorcall passes them: `args` holds the
// positional arguments, then the values of the keywords that `kwnames` (a tuple, or null)
// names.
py::object invoke(Proxy& p, const Member& m, uint16_t kind, PyObject* const* args, size_t nargs,
                  PyObject* kwnames) {
  const FuncDesc* f = kind == automation::INVOKE_PROPERTYPUT   ? m.put
                      : kind == automation::INVOKE_PROPERTYGET ? m.get
                                                               : (m.func ? m.func : m.get);
  // Keyword names are parameter names: GetIDsOfNames gives their positions.
  const size_t nkw = kwnames ? static_cast<size_t>(PyTuple_GET_SIZE(kwnames)) : 0;
  std::vector<DispId> positions;
  size_t count = nargs;
  if (nkw > 0) {
    std::vector<std::u16string> names{m.name};
    for (size_t k = 0; k < nkw; ++k)
      names.push_back(textOf(PyTuple_GET_ITEM(kwnames, k)));
    std::vector<std::u16string_view> views(names.begin(), names.end());
    positions.assign(names.size(), automation::DISPID_UNKNOWN);
    p.apt->enter();
    (void)p.ref->GetIDsOfNames(views.data(), static_cast<uint32_t>(views.size()), positions.data());
    for (size_t k = 0; k < nkw; ++k) {
      const DispId pos = positions[k + 1];
      auto keyword = [&] { return std::string(py::str(PyTuple_GET_ITEM(kwnames, k))); };
      if (pos < 0)
        throw py::type_error(utf8(m.name) + "() got an unexpected keyword argument '" + keyword() +
                             "'");
      if (static_cast<size_t>(pos) < nargs)
        throw py::type_error(utf8(m.name) + "() got multiple values for argument '" + keyword() +
                             "'");
      count = std::max(count, static_cast<size_t>(pos) + 1);
    }
  }

  std::vector<Apartment*> apartments;
  // Where the description declares an object, None is Nothing (elsewhere it is Empty).
  auto argument = [&](PyObject* v, size_t position) -> Variant {
    if (v == Py_None && f && position < f->params.size() &&
        f->params[position].type == automation::ParamType::Object)
      return Variant::Nothing();
    return toVariant(v, &apartments);
  };
  CallValues values(count);
  for (size_t i = nargs; i < count; ++i)
    values[i] = Variant::Missing(); // the gaps keywords leave
  for (size_t i = 0; i < nargs; ++i)
    values[i] = argument(args[i], i);
  for (size_t k = 0; k < nkw; ++k) {
    const auto at = static_cast<size_t>(positions[k + 1]);
    values[at] = argument(args[nargs + k], at);
  }

  // The variables of the parameters the member writes back, typed as declared.
  CallValues written(f ? count : 0);
  std::vector<size_t> outs;
  if (f) {
    const std::u16string_view src = sourceOf(*p.info);
    for (size_t i = 0; i < count && i < f->params.size(); ++i) {
      if (!f->params[i].writesBack || values[i].IsMissing())
        continue;
      written[i] = coerce(values[i], f->params[i].type, src);
      values[i] = Variant::RefTo(&written[i]);
      outs.push_back(i);
    }
  }

  for (Apartment* a : apartments)
    Apartment::join(*p.apt, *a);

  automation::DispParams params{values.data(), static_cast<uint32_t>(count)};
  Variant result;
  automation::ExcepInfo ex;
  uint32_t argErr = 0;
  auto call = [&] { return p.ref->Invoke(m.id, kind, params, &result, &ex, &argErr); };
  const HRESULT hr = m.longCall ? released(*p.apt, nullptr, call) : held(*p.apt, call);
  if (automation::Failed(hr))
    raiseFailure(p, m, hr, ex, argErr, f, count);

  const bool noResult = f && f->result == automation::ParamType::Void;
  py::object value = noResult ? py::none() : fromVariant(result, p.apt);
  if (outs.empty())
    return value;
  if (noResult && outs.size() == 1)
    return fromVariant(written[outs[0]], p.apt);
  py::list all;
  if (!noResult)
    all.append(value);
  for (size_t i : outs)
    all.append(fromVariant(written[i], p.apt));
  return py::tuple(all);
}

// The same for the module's own calls (properties, len, items).
py::object invoke(Proxy& p, const Member& m, uint16_t kind,
                  std::initializer_list<py::handle> args = {}) {
  std::vector<PyObject*> raw;
  for (py::handle h : args)
    raw.push_back(h.ptr());
  return invoke(p, m, kind, raw.data(), raw.size(), nullptr);
}

uint16_t callKind(const Member& m) {
  if (m.func)
    return automation::INVOKE_FUNC;
  if (m.get)
    return automation::INVOKE_PROPERTYGET;
  if (m.put)
    return 0;                                                      // write-only: not callable
  return automation::INVOKE_FUNC | automation::INVOKE_PROPERTYGET; // no description
}

// Runs f, turning any C++ exception into the Python error pybind11 would set for it.
template <class F> PyObject* guarded(F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    if (!py::detail::apply_exception_translators(
            py::detail::get_local_internals().registered_exception_translators) &&
        !py::detail::apply_exception_translators(
            py::detail::get_internals().registered_exception_translators))
      PyErr_SetString(PyExc_SystemError, "kvornxml: an exception escaped its translation");
    return nullptr;
  }
}

// kvornxml.DispatchMember: a member taken from a proxy, waiting to be called. A type of its own
// with the vectorcall protocol, so a call reaches Invoke without building a tuple and a dict of
// its arguments first.
struct MemberObject {
  PyObject_HEAD vectorcallfunc vectorcall;
  PyObject* proxy; // owned
  MemberRef member;
};
PyTypeObject* gMemberType = nullptr;

PyObject* memberCall(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
  auto* mo = reinterpret_cast<MemberObject*>(self);
  return guarded([&]() -> PyObject* {
    Proxy& p = unwrap<Proxy>(mo->proxy);
    const uint16_t kind = callKind(*mo->member);
    if (kind == 0)
      throw py::type_error("'" + utf8(mo->member->name) +
                           "' is a property to assign, not a member to call");
    return invoke(p, *mo->member, kind, args, PyVectorcall_NARGS(nargsf), kwnames).release().ptr();
  });
}

void memberDealloc(PyObject* self) {
  auto* mo = reinterpret_cast<MemberObject*>(self);
  PyTypeObject* type = Py_TYPE(self);
  mo->member.~MemberRef();
  Py_XDECREF(mo->proxy);
  type->tp_free(self);
  Py_DECREF(type);
}

PyObject* memberRepr(PyObject* self) {
  auto* mo = reinterpret_cast<MemberObject*>(self);
  return guarded([&]() -> PyObject* {
    const std::string text = "<kvornxml.DispatchMember " +
                             utf8(ifaceName(unwrap<Proxy>(mo->proxy))) + "." +
                             utf8(mo->member->name) + ">";
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  });
}

PyObject* newMember(PyObject* proxy, MemberRef member) {
  auto* mo = PyObject_New(MemberObject, gMemberType);
  if (!mo)
    throw py::error_already_set();
  mo->vectorcall = &memberCall;
  Py_INCREF(proxy);
  mo->proxy = proxy;
  new (&mo->member) MemberRef(std::move(member));
  return reinterpret_cast<PyObject*>(mo);
}

py::object makeMemberType(py::module_& m) {
  static PyMemberDef members[] = {{const_cast<char*>("__vectorcalloffset__"), T_PYSSIZET,
                                   static_cast<Py_ssize_t>(offsetof(MemberObject, vectorcall)),
                                   READONLY, nullptr},
                                  {nullptr, 0, 0, 0, nullptr}};
  static PyType_Slot slots[] = {
      {Py_tp_dealloc, reinterpret_cast<void*>(&memberDealloc)},
      {Py_tp_call, reinterpret_cast<void*>(&PyVectorcall_Call)},
      {Py_tp_repr, reinterpret_cast<void*>(&memberRepr)},
      {Py_tp_members, members},
      {Py_tp_doc, const_cast<char*>("A member of a Dispatch proxy, to be called.")},
      {0, nullptr}};
  static PyType_Spec memberType = {"kvornxml.DispatchMember", sizeof(MemberObject), 0,
                                   Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL, slots};
  PyObject* type = PyType_FromModuleAndSpec(m.ptr(), &memberType, nullptr);
  if (!type)
    throw py::error_already_set();
  gMemberType = reinterpret_cast<PyTypeObject*>(type);
  Py_INCREF(type); // gMemberType keeps one for the life of the process
  return py::reinterpret_steal<py::object>(type);
}

bool ownName(PyObject* name) {
  // Names with a leading underscore are Python's own (__class__, __dict__, _private ...).
  return !PyUnicode_Check(name) || PyUnicode_GET_LENGTH(name) == 0 ||
         PyUnicode_READ_CHAR(name, 0) == '_';
}

PyObject* proxyGetAttr(PyObject* self, PyObject* name) {
  if (ownName(name))
    return PyObject_GenericGetAttr(self, name);
  return guarded([&]() -> PyObject* {
    Proxy& p = unwrap<Proxy>(self);
    MemberRef m = lookup(p, name);
    if (!m) {
      const std::string n = py::str(name);
      throw py::attribute_error("'" + utf8(ifaceName(p)) + "' object has no member '" + n + "'");
    }
    if (m->readAsAttribute())
      return invoke(p, *m, automation::INVOKE_PROPERTYGET).release().ptr();
    return newMember(self, std::move(m));
  });
}

int proxySetAttr(PyObject* self, PyObject* name, PyObject* value) {
  if (ownName(name))
    return PyObject_GenericSetAttr(self, name, value);
  PyObject* r = guarded([&]() -> PyObject* {
    Proxy& p = unwrap<Proxy>(self);
    const std::string n = py::str(name);
    if (!value)
      throw py::attribute_error("the members of '" + utf8(ifaceName(p)) + "' cannot be deleted");
    MemberRef m = lookup(p, name);
    if (!m)
      throw py::attribute_error("'" + utf8(ifaceName(p)) + "' object has no member '" + n + "'");
    if (p.info && !m->put)
      throw py::attribute_error("'" + utf8(m->name) + "' of '" + utf8(ifaceName(p)) +
                                "' cannot be assigned");
    invoke(p, *m, automation::INVOKE_PROPERTYPUT, {py::handle(value)});
    Py_RETURN_NONE;
  });
  if (!r)
    return -1;
  Py_DECREF(r);
  return 0;
}

const TypeInfo* typeInfoOf(automation::IDispatch& obj) {
  uint32_t n = 0;
  const TypeInfo* info = nullptr;
  if (automation::Failed(obj.GetTypeInfoCount(&n)) || n == 0 ||
      automation::Failed(obj.GetTypeInfo(0, &info)))
    return nullptr;
  return info;
}

// Object identity: the objects' IUnknown pointers.
const void* identity(automation::IDispatch* obj) {
  void* p = nullptr;
  if (!obj || automation::Failed(obj->QueryInterface(automation::IID_IUnknown, &p)) || !p)
    return obj;
  static_cast<automation::IUnknown*>(p)->Release();
  return p;
}

Proxy proxyFor(py::handle what) {
  if (PyUnicode_Check(what.ptr())) {
    DispatchRef obj = automation::CreateObject(textOf(what.ptr()));
    const TypeInfo* info = typeInfoOf(*obj);
    return Proxy(std::move(obj), info, Apartment::create());
  }
  Apartment* apt = apartmentOf(what);
  if (!apt)
    throw py::type_error("Dispatch() takes a ProgID (str) or a kvornxml object, not '" +
                         std::string(Py_TYPE(what.ptr())->tp_name) + "'");
  const Variant v = toVariant(what);
  DispatchRef obj(v.AsObject());
  // The proxy shares the apartment of the object it stands for.
  AptRef shared = isA(what, gClasses.message)      ? unwrap<Message>(what).apt
                  : isA(what, gClasses.node)       ? unwrap<Node>(what).apt
                  : isA(what, gClasses.nodeList)   ? unwrap<NodeList>(what).apt
                  : isA(what, gClasses.attributes) ? unwrap<Attributes>(what).apt
                                                   : unwrap<Proxy>(what).apt;
  const TypeInfo* info = typeInfoOf(*obj);
  return Proxy(std::move(obj), info, std::move(shared));
}

} // namespace

py::object wrapProxy(DispatchRef obj, const AptRef& apt) {
  if (!obj)
    return py::none();
  const TypeInfo* info = typeInfoOf(*obj);
  return py::cast(Proxy(std::move(obj), info, apt));
}

void bindProxy(py::module_& m) {
  m.attr("DispatchMember") = makeMemberType(m);

  py::class_<Proxy> cls(
      m, "Dispatch", py::is_final(), py::custom_type_setup([](PyHeapTypeObject* heap) {
        heap->ht_type.tp_getattro = &proxyGetAttr;
        heap->ht_type.tp_setattro = &proxySetAttr;
      }),
      "Dispatch(progid) creates an automation object by ProgID through the component system "
      "(the classes of this process first, then the registry file) and binds to it late; "
      "Dispatch(obj) binds late to a kvornxml object.\n\nMembers are found by name, in any "
      "letter case. Properties without parameters read and assign as attributes; methods and "
      "properties with parameters are called, with positional or keyword arguments. Members "
      "that write a by-reference argument back return the written value after the result: "
      "(result, value) or, for a member without result, the value alone.");
  gClasses.proxy = reinterpret_cast<PyTypeObject*>(cls.ptr());
  cls.def(py::init([](py::handle what) { return proxyFor(what); }), py::arg("progid_or_object"));
  cls.def("__bool__", [](Proxy&) { return true; });
  cls.def("__len__", [](py::handle self) {
    Proxy& p = unwrap<Proxy>(self);
    py::str name("length");
    MemberRef mem = lookup(p, name.ptr());
    if (!mem)
      throw py::type_error("'" + utf8(ifaceName(p)) + "' object has no len()");
    return invoke(p, *mem, automation::INVOKE_PROPERTYGET).cast<py::ssize_t>();
  });
  cls.def("__getitem__", [](py::handle self, py::ssize_t i) {
    Proxy& p = unwrap<Proxy>(self);
    py::str length("length"), item("item");
    MemberRef len = lookup(p, length.ptr());
    MemberRef at = lookup(p, item.ptr());
    if (!len || !at)
      throw py::type_error("'" + utf8(ifaceName(p)) + "' object is not subscriptable");
    const auto n = invoke(p, *len, automation::INVOKE_PROPERTYGET).cast<py::ssize_t>();
    if (i < 0)
      i += n;
    if (i < 0 || i >= n)
      throw py::index_error("index out of range");
    return invoke(p, *at, callKind(*at), {py::int_(i)});
  });
  cls.def("__iter__",
          [](py::handle self) { return py::module_::import("kvornxml").attr("_iterate")(self); });
  cls.def("__eq__", [](Proxy& a, py::handle b) {
    return isA(b, gClasses.proxy) && identity(a.ref.get()) == identity(unwrap<Proxy>(b).ref.get());
  });
  cls.def("__hash__", [](Proxy& a) { return std::hash<const void*>()(identity(a.ref.get())); });
  cls.def("__repr__", [](Proxy& p) { return "<kvornxml.Dispatch " + utf8(ifaceName(p)) + ">"; });
  cls.def("__dir__", [](Proxy& p) {
    py::list names;
    if (p.info)
      for (const FuncDesc& f : p.info->funcs)
        if (names.attr("count")(toPython(f.name)).cast<int>() == 0)
          names.append(toPython(f.name));
    return names;
  });
}

} // namespace kvornxml_python
