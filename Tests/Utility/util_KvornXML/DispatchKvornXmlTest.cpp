// KvornXml late-bound: its interfaces, the type library it describes itself with, and calls by
// name through Invoke (coercion, by-ref parameters, errors), including the DOM nodes it hands
// out.
#include "MessageTestSupport.h"

#include "util_KvornXML/NodeDispatch.h"
#include "util_KvornXML/TypeLib.h"

#include "automation/TypeInfo.h"

#include <gtest/gtest.h>

namespace util_KvornXML {
namespace {

using automation::CallByName;
using automation::DispId;
using automation::INVOKE_FUNC;
using automation::INVOKE_PROPERTYGET;
using automation::INVOKE_PROPERTYPUT;
using automation::ParamType;
using automation::Variant;
using testing::ErrorRaisedBy;
using testing::U8;

automation::Ref<automation::IDispatch> AsDispatch(const automation::Ref<_KvornXml>& m) {
  return automation::Ref<automation::IDispatch>(m.get());
}

TEST(DispatchKvornXml, QueryInterfaceGivesTheOneInterface) {
  auto m = KvornXml::Create();
  for (const automation::Guid& iid :
       {automation::IID_IUnknown, automation::IID_IDispatch, IID__KvornXml}) {
    void* p = nullptr;
    ASSERT_EQ(m->QueryInterface(iid, &p), automation::S_OK) << iid.ToString();
    EXPECT_EQ(p, static_cast<void*>(m.get()));
    static_cast<_KvornXml*>(p)->Release();
  }
  void* p = &p;
  EXPECT_EQ(m->QueryInterface(automation::IID_IClassFactory, &p), automation::E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(m->QueryInterface(IID__KvornXml, nullptr), automation::E_POINTER);
}

TEST(DispatchKvornXml, TypeLibraryDescribesTheInterfaceInTableOrder) {
  const automation::TypeLibrary& lib = KvornXmlTypeLibrary();
  EXPECT_EQ(U8(lib.name), "util_KvornXML");
  EXPECT_EQ(lib.libid, LIBID_util_KvornXML);
  EXPECT_EQ(lib.majorVersion, 3);
  EXPECT_EQ(lib.minorVersion, 0);
  ASSERT_EQ(lib.interfaces.size(), 1u);
  const automation::TypeInfo& info = *lib.interfaces[0];
  EXPECT_EQ(&info, &KvornXmlTypeInfo());
  EXPECT_EQ(U8(info.name), "_KvornXml");
  EXPECT_EQ(U8(info.coclassName), "KvornXml");
  EXPECT_EQ(info.iid, IID__KvornXml);
  EXPECT_EQ(info.clsid, CLSID_KvornXml);
  EXPECT_NE(CLSID_KvornXml, IID__KvornXml);
  EXPECT_NE(CLSID_KvornXml, LIBID_util_KvornXML);

  // name, kind, parameter count, by-ref parameters (as a mask), result
  const struct {
    const char* name;
    uint16_t kind;
    size_t params;
    unsigned byRef;
    ParamType result;
  } table[] = {
      {"ResetContent", INVOKE_FUNC, 0, 0, ParamType::Void},
      {"SetIntStatus", INVOKE_FUNC, 1, 1, ParamType::Void},
      {"MoveNext", INVOKE_FUNC, 0, 0, ParamType::Void},
      {"MovePrev", INVOKE_FUNC, 0, 0, ParamType::Void},
      {"MoveFirst", INVOKE_FUNC, 0, 0, ParamType::Void},
      {"MoveLast", INVOKE_FUNC, 0, 0, ParamType::Void},
      {"AddNew", INVOKE_FUNC, 0, 0, ParamType::Void},
      {"Edit", INVOKE_FUNC, 0, 0, ParamType::Void},
      {"Update", INVOKE_FUNC, 0, 0, ParamType::Void},
      {"IsEOF", INVOKE_FUNC, 0, 0, ParamType::Boolean},
      {"IsBOF", INVOKE_FUNC, 0, 0, ParamType::Boolean},
      {"GetCount", INVOKE_FUNC, 0, 0, ParamType::Long},
      {"Generate", INVOKE_FUNC, 3, 0, ParamType::Void},
      {"GenerateElement", INVOKE_FUNC, 3, 0, ParamType::Object},
      {"GenerateAttribute", INVOKE_FUNC, 4, 0, ParamType::Void},
      {"SetAttribute", INVOKE_FUNC, 4, 0, ParamType::Void},
      {"Revise", INVOKE_FUNC, 3, 0, ParamType::Void},
      {"Delete", INVOKE_FUNC, 1, 1, ParamType::Void},
      {"Query", INVOKE_FUNC, 1, 0, ParamType::String},
      {"QueryInt", INVOKE_FUNC, 1, 0, ParamType::Integer},
      {"QueryLng", INVOKE_FUNC, 1, 0, ParamType::Long},
      {"QueryDbl", INVOKE_FUNC, 1, 0, ParamType::Double},
      {"QueryDte", INVOKE_FUNC, 1, 0, ParamType::Date},
      {"QueryAttribute", INVOKE_FUNC, 2, 0, ParamType::String},
      {"ExtractMRS", INVOKE_FUNC, 1, 1, ParamType::Object},
      {"ExtractMsg", INVOKE_FUNC, 1, 1, ParamType::Object},
      {"MergeMRS", INVOKE_FUNC, 2, 1, ParamType::Void},
      {"MergeMsg", INVOKE_FUNC, 2, 1, ParamType::Void},
      {"cloneNode", INVOKE_FUNC, 0, 0, ParamType::Object},
      {"GetCore", INVOKE_FUNC, 0, 0, ParamType::String},
      {"GetXML", INVOKE_FUNC, 0, 0, ParamType::String},
      {"SetCore", INVOKE_FUNC, 1, 1, ParamType::Void},
      {"loadXML", INVOKE_FUNC, 1, 1, ParamType::Void},
      {"CopyXML", INVOKE_FUNC, 2, 3, ParamType::Void},
      {"XML", INVOKE_PROPERTYGET, 0, 0, ParamType::String},
      {"XML", INVOKE_PROPERTYPUT, 1, 0, ParamType::Void},
      {"PrettyXML", INVOKE_FUNC, 0, 0, ParamType::String},
      {"AppendMsg", INVOKE_FUNC, 1, 0, ParamType::Void},
      {"AppendSibling", INVOKE_FUNC, 1, 0, ParamType::Void},
      {"AppendChild", INVOKE_FUNC, 2, 0, ParamType::Void},
      {"GetMRSCount", INVOKE_FUNC, 1, 0, ParamType::Variant},
      {"GetTailTag", INVOKE_FUNC, 1, 1, ParamType::String},
      {"PrcsPathTag", INVOKE_FUNC, 1, 1, ParamType::String},
      {"Load", INVOKE_FUNC, 1, 0, ParamType::Void},
      {"CopyRootAttrs", INVOKE_FUNC, 1, 0, ParamType::Void},
      {"Tags", INVOKE_PROPERTYGET, 2, 0, ParamType::String},
      {"TagsCount", INVOKE_PROPERTYGET, 0, 0, ParamType::Integer},
      {"RevisePath", INVOKE_FUNC, 2, 0, ParamType::Void},
      {"ReFormat", INVOKE_FUNC, 0, 0, ParamType::Void},
  };
  ASSERT_EQ(info.funcs.size(), std::size(table));
  for (size_t i = 0; i < std::size(table); ++i) {
    const automation::FuncDesc& f = info.funcs[i];
    SCOPED_TRACE(table[i].name);
    EXPECT_EQ(U8(f.name), table[i].name);
    EXPECT_EQ(f.kind, table[i].kind);
    EXPECT_EQ(f.result, table[i].result);
    ASSERT_EQ(f.params.size(), table[i].params);
    for (size_t p = 0; p < f.params.size(); ++p)
      EXPECT_EQ(f.params[p].byRef, ((table[i].byRef >> p) & 1u) != 0) << "parameter " << p;
    EXPECT_NE(f.thunk, nullptr);
    // One id per member; the accessors of XML share theirs.
    for (size_t j = 0; j < i; ++j) {
      if (f.name != info.funcs[j].name)
        EXPECT_NE(f.id, info.funcs[j].id) << "same id as " << U8(info.funcs[j].name);
      else
        EXPECT_EQ(f.id, info.funcs[j].id);
    }
  }

  // Optional parameters and their defaults.
  const auto& generate = info.funcs[12];
  EXPECT_TRUE(generate.params[2].optional);
  EXPECT_EQ(generate.params[2].type, ParamType::Boolean);
  EXPECT_EQ(generate.params[2].defaultValue.kind, automation::ParamDefault::Bool);
  EXPECT_EQ(generate.params[2].defaultValue.i, 0);
  const auto& del = info.funcs[17];
  EXPECT_TRUE(del.params[0].optional);
  EXPECT_EQ(del.params[0].defaultValue.kind, automation::ParamDefault::None);
  const auto& tags = info.funcs[45];
  EXPECT_EQ(tags.params[0].type, ParamType::Integer);
  EXPECT_EQ(tags.params[1].type, ParamType::Enum);
  EXPECT_EQ(U8(tags.params[1].typeName), "KMSGTagType");
  EXPECT_TRUE(tags.params[1].optional);
  EXPECT_EQ(tags.params[1].defaultValue.i, elTag_Name);
  EXPECT_EQ(U8(info.funcs[26].params[1].typeName), "_KvornXml");

  ASSERT_EQ(lib.enums.size(), 1u);
  EXPECT_EQ(U8(lib.enums[0].name), "KMSGTagType");
  ASSERT_EQ(lib.enums[0].values.size(), 2u);
  EXPECT_EQ(U8(lib.enums[0].values[0].name), "elTag_Name");
  EXPECT_EQ(lib.enums[0].values[0].value, 1);
  EXPECT_EQ(U8(lib.enums[0].values[1].name), "elTag_Value");
  EXPECT_EQ(lib.enums[0].values[1].value, 2);
}

// The by-ref parameters a member writes into the caller's variable are marked as such (clients
// without variables hand them back after the result); every other by-ref parameter is only read.
TEST(DispatchKvornXml, TypeLibraryMarksTheParametersMembersWriteBack) {
  std::vector<std::string> written;
  for (const automation::FuncDesc& f : KvornXmlTypeInfo().funcs)
    for (const automation::ParamDesc& p : f.params) {
      EXPECT_TRUE(!p.writesBack || p.byRef) << U8(f.name) << " " << U8(p.name);
      if (p.writesBack)
        written.push_back(U8(f.name) + "." + U8(p.name));
    }
  EXPECT_EQ(written, (std::vector<std::string>{"Delete.strTag", "ExtractMRS.strMRSTag",
                                               "ExtractMsg.strMRSTag"}));
}

// Each parameter as "name Type", with "&" when it is passed by reference, "?" when it may be
// omitted and "=" and the default when one is declared; object and enumeration types by name.
std::string Signature(const automation::FuncDesc& f) {
  std::string out;
  for (const automation::ParamDesc& p : f.params) {
    if (!out.empty())
      out += ", ";
    out += U8(p.name) + " ";
    switch (p.type) {
    case ParamType::Boolean:
      out += "Boolean";
      break;
    case ParamType::Integer:
      out += "Integer";
      break;
    case ParamType::String:
      out += "String";
      break;
    case ParamType::Object:
    case ParamType::Enum:
      out += U8(p.typeName);
      break;
    default:
      out += "other";
      break;
    }
    if (p.byRef)
      out += "&";
    if (p.optional)
      out += "?";
    switch (p.defaultValue.kind) {
    case automation::ParamDefault::Bool:
      out += p.defaultValue.i ? "=True" : "=False";
      break;
    case automation::ParamDefault::Int:
      out += '=';
      out += std::to_string(p.defaultValue.i);
      break;
    case automation::ParamDefault::Str:
      out += "=\"" + U8(p.defaultValue.s) + "\"";
      break;
    case automation::ParamDefault::None:
      break;
    }
  }
  return out;
}

TEST(DispatchKvornXml, EveryParameterHasItsNameTypePassingAndDefault) {
  const struct {
    const char* member;
    const char* params;
  } expected[] = {
      {"ResetContent", ""},
      {"SetIntStatus", "IntStatus Integer&"},
      {"MoveNext", ""},
      {"MovePrev", ""},
      {"MoveFirst", ""},
      {"MoveLast", ""},
      {"AddNew", ""},
      {"Edit", ""},
      {"Update", ""},
      {"IsEOF", ""},
      {"IsBOF", ""},
      {"GetCount", ""},
      {"Generate", "strTag String, strContent String, bForce Boolean?=False"},
      {"GenerateElement", "strTag String, strContent String, bForce Boolean?=False"},
      {"GenerateAttribute",
       "strTag String, strAttr String, strContent String, bForce Boolean?=False"},
      {"SetAttribute", "strTag String, strAttr String, strContent String, bForce Boolean?=False"},
      {"Revise", "strTag String, strContent String, bForce Boolean?=False"},
      {"Delete", "strTag String&?"},
      {"Query", "strTag String"},
      {"QueryInt", "strTag String"},
      {"QueryLng", "strTag String"},
      {"QueryDbl", "strTag String"},
      {"QueryDte", "strTag String"},
      {"QueryAttribute", "strTag String, strAttr String"},
      {"ExtractMRS", "strMRSTag String&"},
      {"ExtractMsg", "strMRSTag String&"},
      {"MergeMRS", "strMRSTag String&, objMRS _KvornXml"},
      {"MergeMsg", "strMRSTag String&, objMRS _KvornXml"},
      {"cloneNode", ""},
      {"GetCore", ""},
      {"GetXML", ""},
      {"SetCore", "strData String&"},
      {"loadXML", "strData String&"},
      {"CopyXML", "strTag String&, strData String&"},
      {"XML", ""},
      {"XML", "strXML String"},
      {"PrettyXML", ""},
      {"AppendMsg", "strXML String"},
      {"AppendSibling", "objKvornXML _KvornXml"},
      {"AppendChild", "strPattern String, objKvornXML _KvornXml"},
      {"GetMRSCount", "strTag String"},
      {"GetTailTag", "strTag String&"},
      {"PrcsPathTag", "strTag String&"},
      {"Load", "strXmlPath String"},
      {"CopyRootAttrs", "strXML String"},
      {"Tags", "intIndex Integer, elType KMSGTagType?=1"},
      {"TagsCount", ""},
      {"RevisePath", "strOrgTag String, strNewTag String"},
      {"ReFormat", ""},
  };
  const automation::TypeInfo& info = KvornXmlTypeInfo();
  ASSERT_EQ(info.funcs.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].member);
    EXPECT_EQ(U8(info.funcs[i].name), expected[i].member);
    EXPECT_EQ(Signature(info.funcs[i]), expected[i].params);
  }
}

TEST(DispatchKvornXml, NamesAreFoundWhateverTheirCase) {
  auto m = KvornXml::Create();
  const struct {
    std::u16string_view name;
    size_t member; // position in the function table, or SIZE_MAX for none
  } names[] = {{u"getxml", 30},
               {u"LOADXML", 32},
               {u"Xml", 34},
               {u"prettyXml", 36},
               {u"NoSuchMember", SIZE_MAX}};
  for (const auto& n : names) {
    DispId id = 12345;
    const auto hr = m->GetIDsOfNames(&n.name, 1, &id);
    if (n.member == SIZE_MAX) {
      EXPECT_EQ(hr, automation::DISP_E_UNKNOWNNAME);
      EXPECT_EQ(id, automation::DISPID_UNKNOWN);
    } else {
      EXPECT_EQ(hr, automation::S_OK) << U8(n.name);
      EXPECT_EQ(id, KvornXmlTypeInfo().funcs[n.member].id) << U8(n.name);
    }
  }

  uint32_t count = 0;
  EXPECT_EQ(m->GetTypeInfoCount(&count), automation::S_OK);
  EXPECT_EQ(count, 1u);
  const automation::TypeInfo* info = nullptr;
  EXPECT_EQ(m->GetTypeInfo(0, &info), automation::S_OK);
  EXPECT_EQ(info, &KvornXmlTypeInfo());
  EXPECT_EQ(m->GetTypeInfo(1, &info), automation::DISP_E_BADINDEX);
}

TEST(DispatchKvornXml, LoadingAndSerializingByName) {
  auto m = KvornXml::Create();
  auto d = AsDispatch(m);
  // By-ref text that the member only reads stays as the caller had it.
  Variant data(u"<A>1</A>");
  Variant arg = Variant::RefTo(&data);
  CallByName(d.get(), u"loadXML", INVOKE_FUNC, &arg, 1);
  EXPECT_EQ(data.Type(), automation::VarType::String);
  EXPECT_EQ(data.AsString(), u"<A>1</A>");
  EXPECT_EQ(CallByName(d.get(), u"GetXML", INVOKE_FUNC).ToString(),
            u"<KvornMSG><A>1</A></KvornMSG>");

  Variant put(u"<B>2</B>");
  CallByName(d.get(), u"XML", INVOKE_PROPERTYPUT, &put, 1);
  EXPECT_EQ(CallByName(d.get(), u"xml", INVOKE_PROPERTYGET).ToString(),
            u"<KvornMSG><B>2</B></KvornMSG>");
  EXPECT_EQ(CallByName(d.get(), u"PrettyXML", INVOKE_FUNC).ToString(),
            u"<KvornMSG>\r\n\t<B>\r\n\t\t2\r\n\t</B>\r\n</KvornMSG>");

  Variant attrs(u"<S z=\"1\"/>");
  CallByName(d.get(), u"CopyRootAttrs", INVOKE_FUNC, &attrs, 1);
  Variant copy[] = {Variant(u"Orders"), Variant(u"<Orders><Line/></Orders>")};
  CallByName(d.get(), u"CopyXML", INVOKE_FUNC, copy, 2);
  EXPECT_EQ(m->GetXML(), u"<Orders><Line/></Orders>");
  CallByName(d.get(), u"ReFormat", INVOKE_FUNC);
  EXPECT_EQ(m->GetXML(), u"<KvornMSG><Orders><Line/></Orders></KvornMSG>");
  CallByName(d.get(), u"ResetContent", INVOKE_FUNC);
  EXPECT_EQ(m->GetXML(), u"<KvornMSG/>");
}

TEST(DispatchKvornXml, ErrorsArriveWithNumberSourceAndDescription) {
  auto m = KvornXml::Create();
  m->loadXML(u"<a><b></a>");                         // no root
  const DispId id = KvornXmlTypeInfo().funcs[28].id; // cloneNode
  Variant result;
  automation::ExcepInfo excep;
  uint32_t argErr = 0;
  automation::DispParams none;
  EXPECT_EQ(m->Invoke(id, INVOKE_FUNC, none, &result, &excep, &argErr),
            automation::DISP_E_EXCEPTION);
  EXPECT_EQ(excep.number, automation::kErrObjectNotSet);
  EXPECT_FALSE(excep.description.empty());
  EXPECT_FALSE(excep.source.empty());

  Variant bad(u"not a number");
  auto e = ErrorRaisedBy([&] { CallByName(m.get(), u"SetIntStatus", INVOKE_FUNC, &bad, 1); });
  EXPECT_EQ(e.Number(), automation::kErrTypeMismatch);
}

TEST(DispatchKvornXml, ReturnedNodesAreDispatchable) {
  auto m = KvornXml::Create();
  m->loadXML(u"<A x=\"1\">t</A><B/>");
  Variant root = CallByName(m.get(), u"cloneNode", INVOKE_FUNC);
  ASSERT_TRUE(root.IsObject());
  automation::IDispatch* n = root.AsObject();
  ASSERT_NE(n, nullptr);
  const automation::TypeInfo* info = nullptr;
  ASSERT_EQ(n->GetTypeInfo(0, &info), automation::S_OK);
  EXPECT_EQ(U8(info->name), "IXMLDOMElement");
  EXPECT_EQ(U8(automation::TypeName(root)), "IXMLDOMElement");
  EXPECT_EQ(U8(automation::TypeName(Variant(AsDispatch(m)))), "KvornXml");

  const auto kGet = static_cast<uint16_t>(INVOKE_PROPERTYGET | INVOKE_FUNC);
  EXPECT_EQ(CallByName(n, u"nodeName", kGet).ToString(), u"KvornMSG");
  EXPECT_EQ(CallByName(n, u"NodeType", kGet).ToLong(), 1);
  EXPECT_EQ(CallByName(n, u"nodeTypeString", kGet).ToString(), u"element");
  EXPECT_TRUE(CallByName(n, u"nodeValue", kGet).IsNull());
  EXPECT_TRUE(CallByName(n, u"parentNode", kGet).AsObject() == nullptr);

  Variant children = CallByName(n, u"childNodes", kGet);
  EXPECT_EQ(CallByName(children.AsObject(), u"length", kGet).ToLong(), 2);
  Variant zero(int32_t{0});
  Variant a = CallByName(children.AsObject(), u"item", kGet, &zero, 1);
  EXPECT_EQ(CallByName(a.AsObject(), u"xml", kGet).ToString(), u"<A x=\"1\">t</A>");
  Variant two(int32_t{2});
  EXPECT_EQ(CallByName(children.AsObject(), u"item", kGet, &two, 1).AsObject(), nullptr);

  Variant x(u"x"), y(u"y");
  EXPECT_EQ(CallByName(a.AsObject(), u"getAttribute", INVOKE_FUNC, &x, 1).ToString(), u"1");
  EXPECT_TRUE(CallByName(a.AsObject(), u"getAttribute", INVOKE_FUNC, &y, 1).IsNull());
  Variant set[] = {Variant(u"y"), Variant(int32_t{5})};
  CallByName(a.AsObject(), u"setAttribute", INVOKE_FUNC, set, 2);
  Variant attrs = CallByName(a.AsObject(), u"attributes", kGet);
  EXPECT_EQ(CallByName(attrs.AsObject(), u"length", kGet).ToLong(), 2);

  // Nodes go back in as arguments: move B in front of nothing, i.e. to the end of A.
  Variant pattern(u"B");
  Variant b = CallByName(n, u"selectSingleNode", INVOKE_FUNC, &pattern, 1);
  CallByName(a.AsObject(), u"appendChild", INVOKE_FUNC, &b, 1);
  EXPECT_EQ(CallByName(n, u"xml", kGet).ToString(),
            u"<KvornMSG><A x=\"1\" y=\"5\">t<B/></A></KvornMSG>");
  Variant text(u"new");
  CallByName(a.AsObject(), u"text", INVOKE_PROPERTYPUT, &text, 1);
  EXPECT_EQ(CallByName(n, u"text", kGet).ToString(), u"new");
  Variant all(u"*");
  Variant list = CallByName(n, u"selectNodes", INVOKE_FUNC, &all, 1);
  EXPECT_EQ(CallByName(list.AsObject(), u"length", kGet).ToLong(), 1);

  // The clone is not the message.
  EXPECT_EQ(m->GetXML(), u"<KvornMSG><A x=\"1\">t</A><B/></KvornMSG>");

  // An object that is not a node is refused.
  Variant notNode(automation::Ref<automation::IDispatch>(m.get()));
  EXPECT_EQ(
      ErrorRaisedBy([&] { CallByName(n, u"appendChild", INVOKE_FUNC, &notNode, 1); }).Number(),
      automation::kErrTypeMismatch);
  Variant deep(true);
  Variant copy = CallByName(a.AsObject(), u"cloneNode", INVOKE_FUNC, &deep, 1);
  EXPECT_EQ(UnwrapNode(copy.AsObject())->xml(), u"<A x=\"1\" y=\"5\">new</A>");
}

TEST(DispatchKvornXml, OneNodeIsOneObjectWhileItIsHeld) {
  auto m = KvornXml::Create();
  m->loadXML(u"<KvornMSG><A/><B/></KvornMSG>");
  const auto kGet = static_cast<uint16_t>(INVOKE_PROPERTYGET | INVOKE_FUNC);
  Variant root = CallByName(m.get(), u"cloneNode", INVOKE_FUNC);
  Variant a = CallByName(root.AsObject(), u"firstChild", kGet);
  Variant b = CallByName(root.AsObject(), u"lastChild", kGet);
  // Reached twice, by two ways: the same object, so identity tests see the same node.
  EXPECT_EQ(CallByName(b.AsObject(), u"previousSibling", kGet).AsObject(), a.AsObject());
  EXPECT_EQ(CallByName(a.AsObject(), u"parentNode", kGet).AsObject(), root.AsObject());
  EXPECT_NE(a.AsObject(), b.AsObject());
  // Once every holder let go, the node is wrapped anew and still works.
  xmldom::Ref<xmldom::Node> node = UnwrapNode(a.AsObject());
  a = Variant();
  Variant again = NodeVariant(node);
  EXPECT_EQ(CallByName(again.AsObject(), u"nodeName", kGet).ToString(), u"A");
  EXPECT_EQ(CallByName(b.AsObject(), u"previousSibling", kGet).AsObject(), again.AsObject());
}

} // namespace
} // namespace util_KvornXML
