// kvornxml.KvornXml: the early-bound message. Each of the 49 members calls the C++ interface
// directly; arguments are coerced as Invoke coerces them, results converted to Python types,
// and the members that write a by-reference argument back (Delete, ExtractMRS, ExtractMsg)
// return the written value after their result. Loading, serializing, pretty printing, merges,
// appends and extractions run without the GIL.
#include "Calls.h"
#include "MemberDocs.h"
#include "Objects.h"
#include "PythonText.h"
#include "Values.h"

#include "automation/Error.h"
#include "util_KvornXML/KvornXml.h"
#include "util_KvornXML/TypeLib.h"

namespace kvornxml_python {

namespace {

using util_KvornXML::_KvornXml;
using util_KvornXML::KMSGTagType;

using Str = In<tag::Str>;
using Flag = In<tag::Bool>;
using Int = In<tag::Int>;
using Msg = In<tag::Message>;

// Fixes the owner half of the key, so the bindings below pass the member name alone.
const char* doc(std::string_view member) {
  return memberDoc("KvornXml", member);
}

// The class name Invoke reports coercion failures under.
std::u16string_view source() {
  return sourceOf(util_KvornXML::KvornXmlTypeInfo());
}
// Returns an owned UTF-16 copy, so the C++ call has no need of the Python object afterwards; that
// matters in slow(), where the GIL is given up. The coercion itself works on a Python handle and
// must run before that point. Members coerce their arguments first, so one that fails to convert
// raises before the message is touched.
std::u16string text(const Str& v) {
  return argText(v.h, source());
}
bool flag(const Flag& v) {
  return argBoolean(v.h, source());
}

// Dereferences without a null check: wrapMessage turns a null reference into None, so the messages
// it wraps hold an object.
_KvornXml& obj(Message& self) {
  return *self.ref;
}

// A member that keeps the GIL / one that gives it up.
template <class F> decltype(auto) quick(Message& self, F&& f) {
  // f runs to its end inside held(), so capturing locals by reference is fine. decltype(auto)
  // passes the result on exactly as f returns it, a reference staying a reference.
  return held(*self.apt, [&]() -> decltype(auto) { return f(obj(self)); });
}
// f runs without the GIL, so it must work on C++ values alone; results are turned into Python
// objects after slow() returns. Pass other when the member also reads a second message, so that
// its apartment is marked busy for the same time.
template <class F> decltype(auto) slow(Message& self, F&& f, Apartment* other = nullptr) {
  return released(*self.apt, other, [&]() -> decltype(auto) { return f(obj(self)); });
}

// ExtractMRS and ExtractMsg: the new message (an apartment of its own: it shares nothing with
// this one) and the qualified path written back.
template <class Member> py::tuple extract(Message& self, const Str& tagArg, Member member) {
  // Not const: the member receives this string by reference and writes the qualified path into it,
  // which is why the path is converted to Python only after the call.
  std::u16string tag = text(tagArg);
  MessageRef result = slow(self, [&](_KvornXml& m) { return (m.*member)(tag); });
  return py::make_tuple(wrapMessage(std::move(result), Apartment::create()), toPython(tag));
}

} // namespace

// Resolves an argument to a message reference plus the apartment to mark busy. An early-bound
// KvornXml is unwrapped directly; anything else goes through its Dispatch interface and is asked
// for _KvornXml. It needs the GIL, so callers run it before slow().
MessageArg messageArg(py::handle h, std::u16string_view src) {
  if (isA(h, gClasses.message)) {
    Message& m = unwrap<Message>(h);
    // The apartment is a borrowed pointer, kept alive by the message behind the Python argument,
    // which the caller holds for the length of the call.
    return {m.ref, m.apt.get()};
  }
  Apartment* apt = apartmentOf(h);
  DispatchRef o = argObject(h, src);
  // No object gives an empty reference and no apartment, not an error here; the member receives
  // the empty reference and slow() a null other.
  if (!o)
    return {};
  void* p = nullptr;
  // An object that does not offer _KvornXml is a type mismatch, reported under the runtime's
  // source name and not under src, which argObject uses.
  if (automation::Failed(o->QueryInterface(util_KvornXML::IID__KvornXml, &p)) || !p)
    automation::RaiseTypeMismatch(util_KvornXML::kRuntimeSource);
  // QueryInterface has already counted a reference for the caller, so adopt takes that one over;
  // adding another would keep the message alive for good. The cast from void* is valid because p
  // is the very interface asked for.
  return {MessageRef::adopt(static_cast<_KvornXml*>(p)), apt};
}

// The caller chooses the apartment: a fresh one for a message that shares nothing, as extract()
// does, or an existing one for objects that must take turns.
py::object wrapMessage(MessageRef ref, AptRef apt) {
  if (!ref)
    return py::none();
  return py::cast(Message(std::move(ref), std::move(apt)));
}

// Members follow one pattern: coerce the arguments with the GIL held, run the C++ call through
// quick() or slow(), then convert the result. Keep that order when adding one, and keep the choice
// of slow() in step with kLongMessageMembers in LongCalls.h, which the Dispatch proxy reads.
void bindMessage(py::module_& m) {
  py::class_<Message> cls(
      m, "KvornXml",
      "The message object, bound early: the 49 members of _KvornXml call the C++ object "
      "directly.\n\nKvornXml() is a new, empty message. Iterating a message in record-set mode "
      "(SetIntStatus(stsRecordSet)) yields its records; records(path) reads a record set as "
      "lists and dicts.\nA message, the nodes it hands out and what they lead to are used by "
      "one thread at a time (calls from other threads wait).");
  // messageArg and __eq__ recognize a KvornXml by this pointer, so it is set before any member can
  // be called. It is borrowed; the module holds the class.
  gClasses.message = reinterpret_cast<PyTypeObject*>(cls.ptr());

  // Each new message gets its own apartment, so a long call on one does not hold up calls on
  // another.
  cls.def(py::init([] { return Message(util_KvornXML::KvornXml::Create(), Apartment::create()); }),
          "A new message holding the empty message <KvornMSG/>, in stsMessage.");

  cls.def(
      "ResetContent", [](Message& s) { slow(s, [](_KvornXml& o) { o.ResetContent(); }); },
      doc("ResetContent"));
  cls.def(
      "SetIntStatus",
      [](Message& s, const Int& v) {
        // The mode is taken as a 16-bit integer, before quick(), so a value that fails to convert
        // leaves the mode as it was.
        const int16_t status = argInteger(v.h, source());
        quick(s, [&](_KvornXml& o) { o.SetIntStatus(status); });
      },
      py::arg("IntStatus"), doc("SetIntStatus"));

// One name serves as Python name, C++ call and help key, so the three cannot drift apart.
#define KVORN_PY_CURSOR(Name)                                                                      \
  cls.def(                                                                                         \
      #Name, [](Message& s) { quick(s, [](_KvornXml& o) { o.Name(); }); }, doc(#Name))
  KVORN_PY_CURSOR(MoveNext);
  KVORN_PY_CURSOR(MovePrev);
  KVORN_PY_CURSOR(MoveFirst);
  KVORN_PY_CURSOR(MoveLast);
  // The apartment is entered anew for each call, so AddNew, the field writes and Update are
  // separate steps, not one unit; threads sharing a message must agree on who builds a record.
  KVORN_PY_CURSOR(AddNew);
  KVORN_PY_CURSOR(Edit);
  KVORN_PY_CURSOR(Update);
#undef KVORN_PY_CURSOR
  cls.def(
      "IsEOF", [](Message& s) { return quick(s, [](_KvornXml& o) { return o.IsEOF(); }); },
      doc("IsEOF"));
  cls.def(
      "IsBOF", [](Message& s) { return quick(s, [](_KvornXml& o) { return o.IsBOF(); }); },
      doc("IsBOF"));
  cls.def(
      "GetCount", [](Message& s) { return quick(s, [](_KvornXml& o) { return o.GetCount(); }); },
      doc("GetCount"));

  cls.def(
      "Generate",
      [](Message& s, const Str& tag, const Str& content, const Flag& force) {
        // Arguments are coerced from left to right, so when several are bad, the error is that of
        // the first. The default of bForce is stored as a Python False and passes through flag()
        // like a given value.
        const std::u16string t = text(tag), c = text(content);
        const bool f = flag(force);
        quick(s, [&](_KvornXml& o) { o.Generate(t, c, f); });
      },
      py::arg("strTag"), py::arg("strContent"), py::arg("bForce") = false, doc("Generate"));
  cls.def(
      "GenerateElement",
      [](Message& s, const Str& tag, const Str& content, const Flag& force) {
        const std::u16string t = text(tag), c = text(content);
        const bool f = flag(force);
        // The result is put into a Ref inside the call, so what leaves quick() is a value that
        // holds the node.
        xmldom::Ref<xmldom::Node> e = quick(
            s, [&](_KvornXml& o) { return xmldom::Ref<xmldom::Node>(o.GenerateElement(t, c, f)); });
        // The node shares the message's apartment, because it is part of the same tree and calls
        // on both must take turns.
        return Out<tag::OptNode>{wrapNode(std::move(e), s.apt)};
      },
      py::arg("strTag"), py::arg("strContent"), py::arg("bForce") = false, doc("GenerateElement"));
  cls.def(
      "GenerateAttribute",
      [](Message& s, const Str& tag, const Str& attr, const Str& content, const Flag& force) {
        const std::u16string t = text(tag), a = text(attr), c = text(content);
        const bool f = flag(force);
        quick(s, [&](_KvornXml& o) { o.GenerateAttribute(t, a, c, f); });
      },
      py::arg("strTag"), py::arg("strAttr"), py::arg("strContent"), py::arg("bForce") = false,
      doc("GenerateAttribute"));
  cls.def(
      "SetAttribute",
      [](Message& s, const Str& tag, const Str& attr, const Str& content, const Flag& force) {
        const std::u16string t = text(tag), a = text(attr), c = text(content);
        const bool f = flag(force);
        quick(s, [&](_KvornXml& o) { o.SetAttribute(t, a, c, f); });
      },
      py::arg("strTag"), py::arg("strAttr"), py::arg("strContent"), py::arg("bForce") = false,
      doc("SetAttribute"));
  cls.def(
      "Revise",
      [](Message& s, const Str& tag, const Str& content, const Flag& force) {
        const std::u16string t = text(tag), c = text(content);
        const bool f = flag(force);
        quick(s, [&](_KvornXml& o) { o.Revise(t, c, f); });
      },
      py::arg("strTag"), py::arg("strContent"), py::arg("bForce") = false, doc("Revise"));
  // Omitted, the tag reads as the empty text and nothing is written back.
  cls.def(
      "Delete", [](Message& s) { quick(s, [](_KvornXml& o) { o.Delete(); }); }, doc("Delete"));
  // pybind11 picks between the two forms by argument count alone, since In accepts any Python
  // value: Delete() takes the first, while Delete(None) comes here and is coerced as text.
  cls.def(
      "Delete",
      [](Message& s, const Str& tagArg) {
        std::u16string tag = text(tagArg);
        // The member may rewrite tag through the reference, so the value returned is read after
        // the call.
        quick(s, [&](_KvornXml& o) { o.Delete(tag); });
        return toPython(tag);
      },
      py::arg("strTag"));

  cls.def(
      "Query",
      [](Message& s, const Str& tag) {
        const std::u16string t = text(tag);
        return toPython(quick(s, [&](_KvornXml& o) { return o.Query(t); }));
      },
      py::arg("strTag"), doc("Query"));
  cls.def(
      "QueryInt",
      [](Message& s, const Str& tag) {
        const std::u16string t = text(tag);
        // A plain number needs no Out wrapper; pybind11 converts it and names its type in the
        // signature.
        return quick(s, [&](_KvornXml& o) { return o.QueryInt(t); });
      },
      py::arg("strTag"), doc("QueryInt"));
  cls.def(
      "QueryLng",
      [](Message& s, const Str& tag) {
        const std::u16string t = text(tag);
        return quick(s, [&](_KvornXml& o) { return o.QueryLng(t); });
      },
      py::arg("strTag"), doc("QueryLng"));
  cls.def(
      "QueryDbl",
      [](Message& s, const Str& tag) {
        const std::u16string t = text(tag);
        return quick(s, [&](_KvornXml& o) { return o.QueryDbl(t); });
      },
      py::arg("strTag"), doc("QueryDbl"));
  cls.def(
      "QueryDte",
      [](Message& s, const Str& tag) {
        const std::u16string t = text(tag);
        const automation::Date d = quick(s, [&](_KvornXml& o) { return o.QueryDte(t); });
        // dateToPython gives a general Python object; the tag makes the signature say
        // datetime.datetime.
        return Out<tag::Date>{dateToPython(d)};
      },
      py::arg("strTag"), doc("QueryDte"));
  cls.def(
      "QueryAttribute",
      [](Message& s, const Str& tag, const Str& attr) {
        const std::u16string t = text(tag), a = text(attr);
        return toPython(quick(s, [&](_KvornXml& o) { return o.QueryAttribute(t, a); }));
      },
      py::arg("strTag"), py::arg("strAttr"), doc("QueryAttribute"));

  cls.def(
      "ExtractMRS",
      [](Message& s, const Str& tag) {
        // The cast selects the overload that takes the path by non-const reference, the one that
        // writes it back; it also gives the template a definite member type to deduce.
        return Out<tag::ExtractResult>{extract(
            s, tag,
            static_cast<MessageRef (_KvornXml::*)(std::u16string&)>(&_KvornXml::ExtractMRS))};
      },
      py::arg("strMRSTag"), doc("ExtractMRS"));
  cls.def(
      "ExtractMsg",
      [](Message& s, const Str& tag) {
        return Out<tag::ExtractResult>{extract(
            s, tag,
            static_cast<MessageRef (_KvornXml::*)(std::u16string&)>(&_KvornXml::ExtractMsg))};
      },
      py::arg("strMRSTag"), doc("ExtractMsg"));
  cls.def(
      "MergeMRS",
      [](Message& s, const Str& tag, const Msg& other) {
        const std::u16string t = text(tag);
        // Resolved with the GIL held, and kept in a local so that its reference lasts through the
        // long call. Its apartment goes to slow(), so other threads cannot change objMRS while it
        // is being read.
        const MessageArg o = messageArg(other.h, source());
        slow(
            s, [&](_KvornXml& self) { self.MergeMRS(t, o.ref); }, o.apt);
      },
      py::arg("strMRSTag"), py::arg("objMRS"), doc("MergeMRS"));
  cls.def(
      "MergeMsg",
      [](Message& s, const Str& tag, const Msg& other) {
        const std::u16string t = text(tag);
        const MessageArg o = messageArg(other.h, source());
        slow(
            s, [&](_KvornXml& self) { self.MergeMsg(t, o.ref); }, o.apt);
      },
      py::arg("strMRSTag"), py::arg("objMRS"), doc("MergeMsg"));
  cls.def(
      "cloneNode",
      [](Message& s) {
        xmldom::Ref<xmldom::Node> n = slow(s, [](_KvornXml& o) { return o.cloneNode(); });
        // Unlike an extracted message, the copy stays in this message's apartment, though it is
        // detached from the tree.
        return Out<tag::OptNode>{wrapNode(std::move(n), s.apt)};
      },
      doc("cloneNode"));

// The text is built without the GIL, and toPython makes the str once slow() has taken it back.
#define KVORN_PY_TEXT_OUT(Name)                                                                    \
  cls.def(                                                                                         \
      #Name, [](Message& s) { return toPython(slow(s, [](_KvornXml& o) { return o.Name(); })); },  \
      doc(#Name))
  KVORN_PY_TEXT_OUT(GetCore);
  KVORN_PY_TEXT_OUT(GetXML);
  KVORN_PY_TEXT_OUT(PrettyXML);
#undef KVORN_PY_TEXT_OUT
// Param is the Python keyword name, given apart because it differs between members.
#define KVORN_PY_TEXT_IN(Name, Param)                                                              \
  cls.def(                                                                                         \
      #Name,                                                                                       \
      [](Message& s, const Str& v) {                                                               \
        const std::u16string t = text(v);                                                          \
        slow(s, [&](_KvornXml& o) { o.Name(t); });                                                 \
      },                                                                                           \
      py::arg(Param), doc(#Name))
  KVORN_PY_TEXT_IN(SetCore, "strData");
  KVORN_PY_TEXT_IN(loadXML, "strData");
  KVORN_PY_TEXT_IN(AppendMsg, "strXML");
  KVORN_PY_TEXT_IN(Load, "strXmlPath");
  KVORN_PY_TEXT_IN(CopyRootAttrs, "strXML");
#undef KVORN_PY_TEXT_IN
  cls.def(
      "CopyXML",
      [](Message& s, const Str& tag, const Str& data) {
        const std::u16string t = text(tag), d = text(data);
        slow(s, [&](_KvornXml& o) { o.CopyXML(t, d); });
      },
      py::arg("strTag"), py::arg("strData"), doc("CopyXML"));
  // Both directions are long calls: reading serializes the whole message, assigning parses a new
  // one. The assigned value is coerced like a method argument.
  cls.def_property(
      "XML", [](Message& s) { return toPython(slow(s, [](_KvornXml& o) { return o.XML(); })); },
      [](Message& s, const Str& v) {
        const std::u16string t = text(v);
        slow(s, [&](_KvornXml& o) { o.XML(t); });
      },
      doc("XML"));
  cls.def(
      "AppendSibling",
      [](Message& s, const Msg& other) {
        const MessageArg o = messageArg(other.h, source());
        slow(
            s, [&](_KvornXml& self) { self.AppendSibling(o.ref); }, o.apt);
      },
      py::arg("objKvornXML"), doc("AppendSibling"));
  cls.def(
      "AppendChild",
      [](Message& s, const Str& pattern, const Msg& other) {
        // The pattern is coerced before the message, so a bad pattern raises before objKvornXML is
        // looked at.
        const std::u16string p = text(pattern);
        const MessageArg o = messageArg(other.h, source());
        slow(
            s, [&](_KvornXml& self) { self.AppendChild(p, o.ref); }, o.apt);
      },
      py::arg("strPattern"), py::arg("objKvornXML"), doc("AppendChild"));
  cls.def(
      "GetMRSCount",
      [](Message& s, const Str& tag) {
        const std::u16string t = text(tag);
        const automation::Variant v = slow(s, [&](_KvornXml& o) { return o.GetMRSCount(t); });
        // The result is a Variant, so its Python type is settled at run time and the signature
        // says object; the apartment is passed for the case that it holds an object.
        return Out<tag::Any>{fromVariant(v, s.apt)};
      },
      py::arg("strTag"), doc("GetMRSCount"));
  cls.def(
      "GetTailTag",
      [](Message& s, const Str& tag) {
        const std::u16string t = text(tag);
        return toPython(quick(s, [&](_KvornXml& o) { return o.GetTailTag(t); }));
      },
      py::arg("strTag"), doc("GetTailTag"));
  cls.def(
      "PrcsPathTag",
      [](Message& s, const Str& tag) {
        const std::u16string t = text(tag);
        return toPython(quick(s, [&](_KvornXml& o) { return o.PrcsPathTag(t); }));
      },
      py::arg("strTag"), doc("PrcsPathTag"));
  cls.def(
      "Tags",
      [](Message& s, const Int& index, const Int& type) {
        const int16_t i = argInteger(index.h, source());
        // The number is cast to the enumeration without a range check here, so Tags receives
        // whatever 32-bit value was given. The default is passed as a plain int, which needs no
        // Python type for KMSGTagType.
        const auto t = static_cast<KMSGTagType>(argLong(type.h, source()));
        return toPython(quick(s, [&](_KvornXml& o) { return o.Tags(i, t); }));
      },
      py::arg("intIndex"), py::arg("elType") = static_cast<int>(util_KvornXML::elTag_Name),
      doc("Tags"));
  // Without a setter, assigning to it raises AttributeError in Python.
  cls.def_property_readonly(
      "TagsCount", [](Message& s) { return quick(s, [](_KvornXml& o) { return o.TagsCount(); }); },
      doc("TagsCount"));
  cls.def(
      "RevisePath",
      [](Message& s, const Str& from, const Str& to) {
        const std::u16string f = text(from), t = text(to);
        slow(s, [&](_KvornXml& o) { o.RevisePath(f, t); });
      },
      py::arg("strOrgTag"), py::arg("strNewTag"), doc("RevisePath"));
  cls.def(
      "ReFormat", [](Message& s) { slow(s, [](_KvornXml& o) { o.ReFormat(); }); }, doc("ReFormat"));

  // Equality means the same C++ object, not the same content: two wrappers of one message are
  // equal, two messages with identical XML are not. Testing the class first keeps unwrap off
  // foreign objects, so comparing with None or a string gives False. Only pointers are compared,
  // so no apartment is entered.
  cls.def("__eq__", [](const Message& a, py::handle b) {
    return isA(b, gClasses.message) && unwrap<Message>(b).ref == a.ref;
  });
  // Hashes the pointer that __eq__ compares, so equal wrappers hash alike and the hash stays put
  // while the message is edited. It has to be defined, because a Python class with __eq__ alone is
  // unhashable.
  cls.def("__hash__", [](const Message& a) { return std::hash<const void*>()(a.ref.get()); });
}

} // namespace kvornxml_python
