// The description of _KvornXml that late-bound clients call through. Each member has a thunk
// that unpacks the already coerced arguments, calls the member through the function table
// and packs the result; by-ref text parameters that the member writes are written back into
// the argument so that the dispatch layer can hand them to the caller's variable.
#include "util_KvornXML/TypeLib.h"

#include "util_KvornXML/KvornXml.h"
#include "util_KvornXML/NodeDispatch.h"

#include "automation/Error.h"

namespace util_KvornXML {

namespace {

using automation::FuncDesc;
using automation::ParamDefault;
using automation::ParamDesc;
using automation::ParamType;
using automation::Variant;

// The three identifiers are kept as constexpr values here because kTypeInfo and kTypeLibrary are
// constant expressions and need them at compile time. The exported CLSID_KvornXml,
// LIBID_util_KvornXML and IID__KvornXml at the end are copies of these, so an identifier is
// changed in this one place.
constexpr automation::Guid kCLSID{
    0x06bc39ca, 0x4722, 0x45f9, {0xa6, 0x03, 0x9e, 0x90, 0x9e, 0xac, 0x87, 0x14}};
constexpr automation::Guid kIID{
    0xa57c99bc, 0xeaf0, 0x4518, {0xbf, 0x94, 0xf2, 0x2d, 0xeb, 0x0f, 0xce, 0x7e}};
constexpr automation::Guid kLIBID{
    0x3d00f4dc, 0x0778, 0x49ad, {0xb3, 0x56, 0x93, 0x6d, 0x03, 0x5a, 0xf4, 0xa6}};

// A cast from void* does not adjust the address, so the pointer given to a thunk must have been
// made from a _KvornXml*. A pointer to the implementing class or to another of its bases could
// address the wrong function table.
_KvornXml& Self(void* p) {
  return *static_cast<_KvornXml*>(p);
}
// Returns a fresh string for the argument at zero-based position i, in the order of the parameter
// table. A member that changes the string changes only this copy; the caller's variable sees it
// only when the thunk also calls WriteBack.
std::u16string Text(const Variant* a, int i) {
  return a[i].Deref().ToString();
}
// Has no test for an omitted argument: it counts on the default declared by Force having been
// filled in before the thunk runs.
bool Flag(const Variant* a, int i) {
  return a[i].Deref().ToBoolean();
}

// An object argument declared as _KvornXml: Nothing gives a null reference (the member then
// raises 91); an object of another class is a type mismatch.
_KvornXml::Ref<_KvornXml> Message(const Variant* a, int i) {
  // The null test has to come before QueryInterface, which would otherwise be called through a
  // null reference.
  automation::Ref<automation::IDispatch> obj = a[i].Deref().ToObject();
  if (!obj)
    return nullptr;
  void* p = nullptr;
  // The object is asked for the interface instead of being cast, so any implementation of
  // _KvornXml is accepted, not just this library's class. A success that yields a null pointer
  // counts as a mismatch too.
  if (automation::Failed(obj->QueryInterface(IID__KvornXml, &p)) || !p)
    automation::RaiseTypeMismatch(kRuntimeSource);
  // QueryInterface has already added a reference for the caller; adopt takes that one over.
  // Counting a further reference here would keep the object alive forever.
  return _KvornXml::Ref<_KvornXml>::adopt(static_cast<_KvornXml*>(p));
}

// Result counterpart of Message: a null reference becomes Nothing, so the late-bound caller
// receives an object value in both cases.
Variant Object(const automation::Ref<_KvornXml>& obj) {
  if (!obj)
    return Variant::Nothing();
  return Variant(automation::Ref<automation::IDispatch>(obj.get()));
}

// Text parameters the member writes back.
void WriteBack(Variant* a, int i, std::u16string value) {
  // The assignment goes through Deref so that the variable behind a by-ref argument gets the text.
  // Assigning to a[i] itself would replace the argument slot and leave that variable untouched.
  a[i].Deref() = Variant(std::move(value));
}

// An omitted bForce means False for each member that uses Force().
constexpr ParamDefault kFalse{ParamDefault::Bool, 0, {}};

// The positions after the type are by-ref, optional, default and type name. A parameter built here
// is therefore always required, and by value unless byRef is passed as true.
constexpr ParamDesc Str(std::u16string_view name, bool byRef = false) {
  return ParamDesc{name, ParamType::String, byRef, false, {}, {}};
}
constexpr ParamDesc Force() {
  return ParamDesc{u"bForce", ParamType::Boolean, false, true, kFalse, {}};
}
// The type name only describes the parameter to clients; the check that the object really is a
// _KvornXml is made by Message when the call runs.
constexpr ParamDesc Msg(std::u16string_view name) {
  return ParamDesc{name, ParamType::Object, false, false, {}, u"_KvornXml"};
}

constexpr ParamDesc pSetIntStatus[] = {{u"IntStatus", ParamType::Integer, true, false, {}, {}}};
// Parameter tables are shared: this one serves Generate, GenerateElement and Revise. Changing a
// name, the order or a flag changes all three, and the index numbers in their thunks must follow.
constexpr ParamDesc pTagContentForce[] = {Str(u"strTag"), Str(u"strContent"), Force()};
constexpr ParamDesc pTagAttrContentForce[] = {Str(u"strTag"), Str(u"strAttr"), Str(u"strContent"),
                                              Force()};
// Optional without a default, so an omitted tag arrives as a missing value, which the Delete thunk
// tests for. The final flag is set here and in pMRSTag, the two tables whose thunks call
// WriteBack; the other by-ref tables leave it unset, and their thunks only read the argument.
constexpr ParamDesc pDelete[] = {{u"strTag", ParamType::String, true, true, {}, {}, true}};
constexpr ParamDesc pTag[] = {Str(u"strTag")};
constexpr ParamDesc pTagByRef[] = {Str(u"strTag", true)};
constexpr ParamDesc pTagAttr[] = {Str(u"strTag"), Str(u"strAttr")};
constexpr ParamDesc pMRSTag[] = {{u"strMRSTag", ParamType::String, true, false, {}, {}, true}};
constexpr ParamDesc pMerge[] = {Str(u"strMRSTag", true), Msg(u"objMRS")};
constexpr ParamDesc pData[] = {Str(u"strData", true)};
constexpr ParamDesc pCopyXML[] = {Str(u"strTag", true), Str(u"strData", true)};
constexpr ParamDesc pXMLPut[] = {Str(u"strXML")};
constexpr ParamDesc pAppendMsg[] = {Str(u"strXML")};
constexpr ParamDesc pAppendSibling[] = {Msg(u"objKvornXML")};
constexpr ParamDesc pAppendChild[] = {Str(u"strPattern"), Msg(u"objKvornXML")};
constexpr ParamDesc pLoad[] = {Str(u"strXmlPath")};
constexpr ParamDesc pCopyRootAttrs[] = {Str(u"strXML")};
// With elType left out, the default elTag_Name applies, so Tags(0) asks for the same as Tags(0,
// elTag_Name).
constexpr ParamDesc pTags[] = {
    {u"intIndex", ParamType::Integer, false, false, {}, {}},
    {u"elType", ParamType::Enum, false, true, {ParamDefault::Int, elTag_Name, {}}, u"KMSGTagType"}};
constexpr ParamDesc pRevisePath[] = {Str(u"strOrgTag"), Str(u"strNewTag")};

// The kind is part of what identifies an entry: both XML accessors carry id 35 and differ only in
// G and P, so a lookup by id alone is ambiguous. The table size follows from that: ids 1 to 35
// give 35 entries, the second accessor one more, and 37 to 49 another 13, together 49.
constexpr auto F = automation::INVOKE_FUNC;
constexpr auto G = automation::INVOKE_PROPERTYGET;
constexpr auto P = automation::INVOKE_PROPERTYPUT;
constexpr std::span<const ParamDesc> kNone{};

// clang-format off
constexpr FuncDesc kFuncs[] = {
  {u"ResetContent", 1, F, ParamType::Void, kNone,
   [](void* s, Variant*, Variant&) { Self(s).ResetContent(); }},
  {u"SetIntStatus", 2, F, ParamType::Void, pSetIntStatus,
   [](void* s, Variant* a, Variant&) { Self(s).SetIntStatus(a[0].Deref().ToInteger()); }},
  {u"MoveNext", 3, F, ParamType::Void, kNone,
   [](void* s, Variant*, Variant&) { Self(s).MoveNext(); }},
  {u"MovePrev", 4, F, ParamType::Void, kNone,
   [](void* s, Variant*, Variant&) { Self(s).MovePrev(); }},
  {u"MoveFirst", 5, F, ParamType::Void, kNone,
   [](void* s, Variant*, Variant&) { Self(s).MoveFirst(); }},
  {u"MoveLast", 6, F, ParamType::Void, kNone,
   [](void* s, Variant*, Variant&) { Self(s).MoveLast(); }},
  {u"AddNew", 7, F, ParamType::Void, kNone,
   [](void* s, Variant*, Variant&) { Self(s).AddNew(); }},
  {u"Edit", 8, F, ParamType::Void, kNone,
   [](void* s, Variant*, Variant&) { Self(s).Edit(); }},
  {u"Update", 9, F, ParamType::Void, kNone,
   [](void* s, Variant*, Variant&) { Self(s).Update(); }},
  {u"IsEOF", 10, F, ParamType::Boolean, kNone,
   [](void* s, Variant*, Variant& r) { r = Variant(Self(s).IsEOF()); }},
  {u"IsBOF", 11, F, ParamType::Boolean, kNone,
   [](void* s, Variant*, Variant& r) { r = Variant(Self(s).IsBOF()); }},
  {u"GetCount", 12, F, ParamType::Long, kNone,
   [](void* s, Variant*, Variant& r) { r = Variant(Self(s).GetCount()); }},
  {u"Generate", 13, F, ParamType::Void, pTagContentForce,
   [](void* s, Variant* a, Variant&) { Self(s).Generate(Text(a, 0), Text(a, 1), Flag(a, 2)); }},
  {u"GenerateElement", 14, F, ParamType::Object, pTagContentForce,
   [](void* s, Variant* a, Variant& r) {
     // The member returns a bare DOM node, which automation clients cannot call; NodeVariant wraps
     // it, and turns a null node into Nothing.
     r = NodeVariant(Self(s).GenerateElement(Text(a, 0), Text(a, 1), Flag(a, 2)));
   }, u"IXMLDOMElement"},
  {u"GenerateAttribute", 15, F, ParamType::Void, pTagAttrContentForce,
   [](void* s, Variant* a, Variant&) {
     // The indices follow pTagAttrContentForce, where strAttr sits between tag and content. The
     // force flag is therefore argument 3 here, while it is argument 2 in Generate.
     Self(s).GenerateAttribute(Text(a, 0), Text(a, 1), Text(a, 2), Flag(a, 3));
   }},
  {u"SetAttribute", 16, F, ParamType::Void, pTagAttrContentForce,
   [](void* s, Variant* a, Variant&) {
     Self(s).SetAttribute(Text(a, 0), Text(a, 1), Text(a, 2), Flag(a, 3));
   }},
  {u"Revise", 17, F, ParamType::Void, pTagContentForce,
   [](void* s, Variant* a, Variant&) { Self(s).Revise(Text(a, 0), Text(a, 1), Flag(a, 2)); }},
  {u"Delete", 18, F, ParamType::Void, pDelete,
   [](void* s, Variant* a, Variant&) {
     // Omitted, the tag reads as the empty text and there is nothing to write back to. The
     // qualified path is written before the lookup, so it reaches the caller also when the
     // lookup then fails.
     const bool omitted = a[0].Deref().IsMissing();
     std::u16string tag = omitted ? std::u16string() : Text(a, 0);
     try {
       // The tag is passed as a named string because Delete rewrites it in place; the qualified
       // path is read from it afterwards.
       Self(s).Delete(tag);
     } catch (const automation::Error&) {
       if (!omitted)
         WriteBack(a, 0, std::move(tag));
       // A bare throw passes on the same exception, so the caller still sees the member's own
       // error after the write-back.
       throw;
     }
     if (!omitted)
       WriteBack(a, 0, std::move(tag));
   }},
  {u"Query", 19, F, ParamType::String, pTag,
   [](void* s, Variant* a, Variant& r) { r = Variant(Self(s).Query(Text(a, 0))); }},
  {u"QueryInt", 20, F, ParamType::Integer, pTag,
   [](void* s, Variant* a, Variant& r) { r = Variant(Self(s).QueryInt(Text(a, 0))); }},
  {u"QueryLng", 21, F, ParamType::Long, pTag,
   [](void* s, Variant* a, Variant& r) { r = Variant(Self(s).QueryLng(Text(a, 0))); }},
  {u"QueryDbl", 22, F, ParamType::Double, pTag,
   [](void* s, Variant* a, Variant& r) { r = Variant(Self(s).QueryDbl(Text(a, 0))); }},
  {u"QueryDte", 23, F, ParamType::Date, pTag,
   [](void* s, Variant* a, Variant& r) { r = Variant(Self(s).QueryDte(Text(a, 0))); }},
  {u"QueryAttribute", 24, F, ParamType::String, pTagAttr,
   [](void* s, Variant* a, Variant& r) {
     r = Variant(Self(s).QueryAttribute(Text(a, 0), Text(a, 1)));
   }},
  {u"ExtractMRS", 25, F, ParamType::Object, pMRSTag,
   [](void* s, Variant* a, Variant& r) {
     std::u16string tag = Text(a, 0);
     // Declared outside the try block so that the result outlives it and can be packed after the
     // write-back.
     automation::Ref<_KvornXml> obj;
     try {
       obj = Self(s).ExtractMRS(tag);
     } catch (const automation::Error&) {
       WriteBack(a, 0, std::move(tag)); // the qualified path stays, also when the call fails
       throw;
     }
     WriteBack(a, 0, std::move(tag));
     r = Object(obj);
   }, u"_KvornXml"},
  {u"ExtractMsg", 26, F, ParamType::Object, pMRSTag,
   [](void* s, Variant* a, Variant& r) {
     // Same sequence as ExtractMRS: copy the tag, let the member qualify the copy, write it back
     // on both paths, then pack the object. A change to one thunk normally belongs in the other as
     // well.
     std::u16string tag = Text(a, 0);
     automation::Ref<_KvornXml> obj;
     try {
       obj = Self(s).ExtractMsg(tag);
     } catch (const automation::Error&) {
       WriteBack(a, 0, std::move(tag)); // the qualified path stays, also when the call fails
       throw;
     }
     WriteBack(a, 0, std::move(tag));
     r = Object(obj);
   }, u"_KvornXml"},
  {u"MergeMRS", 27, F, ParamType::Void, pMerge,
   [](void* s, Variant* a, Variant&) { Self(s).MergeMRS(Text(a, 0), Message(a, 1)); }},
  {u"MergeMsg", 28, F, ParamType::Void, pMerge,
   [](void* s, Variant* a, Variant&) { Self(s).MergeMsg(Text(a, 0), Message(a, 1)); }},
  {u"cloneNode", 29, F, ParamType::Object, kNone,
   [](void* s, Variant*, Variant& r) { r = NodeVariant(Self(s).cloneNode()); }, u"IXMLDOMNode"},
  {u"GetCore", 30, F, ParamType::String, kNone,
   [](void* s, Variant*, Variant& r) { r = Variant(Self(s).GetCore()); }},
  {u"GetXML", 31, F, ParamType::String, kNone,
   [](void* s, Variant*, Variant& r) { r = Variant(Self(s).GetXML()); }},
  {u"SetCore", 32, F, ParamType::Void, pData,
   [](void* s, Variant* a, Variant&) { Self(s).SetCore(Text(a, 0)); }},
  {u"loadXML", 33, F, ParamType::Void, pData,
   [](void* s, Variant* a, Variant&) { Self(s).loadXML(Text(a, 0)); }},
  {u"CopyXML", 34, F, ParamType::Void, pCopyXML,
   [](void* s, Variant* a, Variant&) { Self(s).CopyXML(Text(a, 0), Text(a, 1)); }},
  {u"XML", 35, G, ParamType::String, kNone,
   [](void* s, Variant*, Variant& r) { r = Variant(Self(s).XML()); }},
  {u"XML", 35, P, ParamType::Void, pXMLPut,
   [](void* s, Variant* a, Variant&) { Self(s).XML(Text(a, 0)); }},
  {u"PrettyXML", 37, F, ParamType::String, kNone,
   [](void* s, Variant*, Variant& r) { r = Variant(Self(s).PrettyXML()); }},
  {u"AppendMsg", 38, F, ParamType::Void, pAppendMsg,
   [](void* s, Variant* a, Variant&) { Self(s).AppendMsg(Text(a, 0)); }},
  {u"AppendSibling", 39, F, ParamType::Void, pAppendSibling,
   [](void* s, Variant* a, Variant&) { Self(s).AppendSibling(Message(a, 0)); }},
  {u"AppendChild", 40, F, ParamType::Void, pAppendChild,
   [](void* s, Variant* a, Variant&) { Self(s).AppendChild(Text(a, 0), Message(a, 1)); }},
  {u"GetMRSCount", 41, F, ParamType::Variant, pTag,
   [](void* s, Variant* a, Variant& r) { r = Self(s).GetMRSCount(Text(a, 0)); }},
  {u"GetTailTag", 42, F, ParamType::String, pTagByRef,
   [](void* s, Variant* a, Variant& r) { r = Variant(Self(s).GetTailTag(Text(a, 0))); }},
  {u"PrcsPathTag", 43, F, ParamType::String, pTagByRef,
   [](void* s, Variant* a, Variant& r) { r = Variant(Self(s).PrcsPathTag(Text(a, 0))); }},
  {u"Load", 44, F, ParamType::Void, pLoad,
   [](void* s, Variant* a, Variant&) { Self(s).Load(Text(a, 0)); }},
  {u"CopyRootAttrs", 45, F, ParamType::Void, pCopyRootAttrs,
   [](void* s, Variant* a, Variant&) { Self(s).CopyRootAttrs(Text(a, 0)); }},
  {u"Tags", 46, G, ParamType::String, pTags,
   [](void* s, Variant* a, Variant& r) {
     // The index is a 16-bit Integer, while the enumeration is read as a Long and cast back to its
     // C++ type.
     r = Variant(Self(s).Tags(a[0].Deref().ToInteger(),
                              static_cast<KMSGTagType>(a[1].Deref().ToLong())));
   }},
  {u"TagsCount", 47, G, ParamType::Integer, kNone,
   [](void* s, Variant*, Variant& r) { r = Variant(Self(s).TagsCount()); }},
  {u"RevisePath", 48, F, ParamType::Void, pRevisePath,
   [](void* s, Variant* a, Variant&) { Self(s).RevisePath(Text(a, 0), Text(a, 1)); }},
  {u"ReFormat", 49, F, ParamType::Void, kNone,
   [](void* s, Variant*, Variant&) { Self(s).ReFormat(); }},
};
// clang-format on
static_assert(std::size(kFuncs) == 49, "the interface has 49 members");

constexpr automation::EnumValueDesc kTagTypeValues[] = {{u"elTag_Name", elTag_Name},
                                                        {u"elTag_Value", elTag_Value}};
// The name must stay equal to the type name given for elType in pTags, which is the only link
// between that parameter and these values.
constexpr automation::EnumDesc kEnums[] = {{u"KMSGTagType", kTagTypeValues}};

// Being constexpr, this requires every table it refers to to be constant as well. The thunks meet
// that because their lambdas capture nothing and convert to plain function pointers; one that
// captured a variable would not compile.
constexpr automation::TypeInfo kTypeInfo{u"_KvornXml", kIID, kFuncs, u"KvornXml", kCLSID};
constexpr const automation::TypeInfo* kInterfaces[] = {&kTypeInfo};
// Version 3, 0 is stated again as the text "3.0" in ClassRegistrationData, so the two have to be
// changed together.
constexpr automation::TypeLibrary kTypeLibrary{u"util_KvornXML", kLIBID, 3, 0, kInterfaces, kEnums};

} // namespace

// A const at namespace scope is local to its file unless declared extern. Initialized from
// constants, these identifiers have their values before any dynamic initialization runs, which
// matters because Registration.cpp reads two of them while registering the class before main.
extern const automation::Guid CLSID_KvornXml = kCLSID;
extern const automation::Guid LIBID_util_KvornXML = kLIBID;
extern const automation::Guid IID__KvornXml = kIID;

// Returns the same static description on each call; the caller must not free it, and may keep the
// reference as long as the module is loaded.
const automation::TypeInfo& KvornXmlTypeInfo() noexcept {
  return kTypeInfo;
}
const automation::TypeLibrary& KvornXmlTypeLibrary() noexcept {
  return kTypeLibrary;
}

} // namespace util_KvornXML
