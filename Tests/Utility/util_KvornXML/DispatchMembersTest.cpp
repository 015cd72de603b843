// Members of the other subsystems called by name: defaults of omitted optional
// parameters, by-ref text written back into the caller's variable, typed
// results, and a returned element that stays a live part of the message.
#include "MessageTestSupport.h"

#include <gtest/gtest.h>

namespace util_KvornXML {
namespace {

using automation::CallByName;
using automation::INVOKE_FUNC;
using automation::INVOKE_PROPERTYGET;
using automation::INVOKE_PROPERTYPUT;
using automation::Variant;
using automation::VarType;
using testing::U8;

TEST(DispatchMembers, ByRefPathIsWrittenBack) {
  auto m = KvornXml::Create();
  m->Generate(u"Header/Date", u"2026-12-22");
  Variant path(u"Header/Date");
  Variant ref = Variant::RefTo(&path);
  CallByName(m.get(), u"Delete", INVOKE_FUNC, &ref, 1);
  EXPECT_EQ(path.AsString(), u"/KvornMSG/Header/Date");
  EXPECT_EQ(m->Query(u"Header/Date"), u"");

  // A value (not a variable) is passed as a copy: nothing to write back to, no
  // failure.
  Variant value(u"Header");
  CallByName(m.get(), u"Delete", INVOKE_FUNC, &value, 1);
  EXPECT_EQ(value.AsString(), u"Header");
  // Omitted, the tag reads as the empty text.
  Variant omitted = Variant::Missing();
  CallByName(m.get(), u"Delete", INVOKE_FUNC, &omitted, 1);
  CallByName(m.get(), u"Delete", INVOKE_FUNC);
}

TEST(DispatchMembers, ByRefPathIsWrittenBackAlsoWhenTheLookupFails) {
  // The path is qualified into the caller's variable before the lookup on the root, which a
  // text that did not parse has left absent.
  auto m = KvornXml::Create();
  m->loadXML(u"<A>");
  Variant path(u"A/B");
  Variant ref = Variant::RefTo(&path);
  const auto e =
      testing::ErrorRaisedBy([&] { CallByName(m.get(), u"Delete", INVOKE_FUNC, &ref, 1); });
  EXPECT_EQ(e.Number(), automation::kErrObjectNotSet);
  EXPECT_EQ(path.AsString(), u"/KvornMSG/A/B");
}

TEST(DispatchMembers, ExtractedObjectAndWrittenBackPath) {
  auto m = KvornXml::Create();
  m->loadXML(u"<Orders><Line><Id>1</Id></Line><Line><Id>2</Id></Line></Orders>");
  Variant path(u"Orders");
  Variant ref = Variant::RefTo(&path);
  Variant part = CallByName(m.get(), u"ExtractMRS", INVOKE_FUNC, &ref, 1);
  EXPECT_EQ(path.AsString(), u"Orders") << "a bare tag stays as it is";
  ASSERT_TRUE(part.IsObject());
  EXPECT_EQ(automation::TypeName(part), u"KvornXml");
  EXPECT_EQ(CallByName(part.AsObject(), u"GetCount", INVOKE_FUNC).AsLong(), 2);
  Variant id(u"Id");
  EXPECT_EQ(CallByName(part.AsObject(), u"Query", INVOKE_FUNC, &id, 1).AsString(), u"1");

  // A relative path comes back qualified; the result is an object even when nothing matched.
  Variant missing(u"No/Such");
  Variant ref2 = Variant::RefTo(&missing);
  Variant none = CallByName(m.get(), u"ExtractMsg", INVOKE_FUNC, &ref2, 1);
  EXPECT_EQ(missing.AsString(), u"/KvornMSG/No/Such");
  EXPECT_TRUE(none.IsObject());

  // An object argument goes back in as the other message.
  Variant merge[] = {Variant(u"Copy"), part};
  CallByName(m.get(), u"MergeMsg", INVOKE_FUNC, merge, 2);
  EXPECT_NE(m->GetXML().find(u"<Copy>"), std::u16string::npos) << U8(m->GetXML());
}

// The path is qualified before anything can fail, and the caller's variable keeps the
// qualified form when the call then raises, as with a direct call.
TEST(DispatchMembers, ExtractionWritesThePathBackAlsoWhenItFails) {
  const struct {
    const char16_t* member;
    const char16_t* xml;
    int16_t mode;
    int32_t number;
  } cases[] = {
      {u"ExtractMRS", u"<KvornMSG><Line/></KvornMSG>", stsRecordSet, kErrEOF}, // no list held
      {u"ExtractMsg", u"<A><B></A>", stsMessage, 91},                          // no root
  };
  for (const auto& c : cases) {
    auto m = KvornXml::Create();
    m->loadXML(c.xml);
    m->SetIntStatus(c.mode);
    Variant path(u"Header/Items");
    Variant ref = Variant::RefTo(&path);
    automation::Error e =
        testing::ErrorRaisedBy([&] { CallByName(m.get(), c.member, INVOKE_FUNC, &ref, 1); });
    EXPECT_EQ(e.Number(), c.number) << U8(c.member) << ": " << e.what();
    EXPECT_EQ(U8(path.AsString()), "/KvornMSG/Header/Items") << U8(c.member);
  }
}

TEST(DispatchMembers, OmittedOptionalsTakeTheirDefaults) {
  auto m = KvornXml::Create();
  Variant gen[] = {Variant(u"A"), Variant(int16_t{5})}; // bForce omitted: False
  CallByName(m.get(), u"Generate", INVOKE_FUNC, gen, 2);
  Variant gen2[] = {Variant(u"B"), Variant(u"x"), Variant::Missing()};
  CallByName(m.get(), u"generate", INVOKE_FUNC, gen2, 3);
  EXPECT_EQ(m->GetXML(), u"<KvornMSG><A>5</A><B>x</B></KvornMSG>");

  Variant index(int16_t{1});
  Variant name = CallByName(m.get(), u"Tags", INVOKE_PROPERTYGET, &index, 1); // elTag_Name
  EXPECT_EQ(name.AsString(), u"B");
  Variant byValue[] = {Variant(int16_t{0}), Variant(int32_t{elTag_Value})};
  EXPECT_EQ(CallByName(m.get(), u"Tags", INVOKE_PROPERTYGET, byValue, 2).AsString(), u"5");
  EXPECT_EQ(CallByName(m.get(), u"TagsCount", INVOKE_PROPERTYGET).Type(), VarType::Integer);

  Variant tag(u"A");
  Variant n = CallByName(m.get(), u"QueryInt", INVOKE_FUNC, &tag, 1);
  EXPECT_EQ(n.Type(), VarType::Integer);
  EXPECT_EQ(n.AsInteger(), 5);
  EXPECT_EQ(CallByName(m.get(), u"QueryDbl", INVOKE_FUNC, &tag, 1).Type(), VarType::Double);
}

TEST(DispatchMembers, ReturnedElementIsLive) {
  auto m = KvornXml::Create();
  m->Generate(u"Header/Name", u"n");
  Variant args[] = {Variant(u"Id"), Variant(u"1")};
  Variant el = CallByName(m.get(), u"GenerateElement", INVOKE_FUNC, args, 2);
  ASSERT_TRUE(el.IsObject());
  EXPECT_EQ(automation::TypeName(el), u"IXMLDOMElement");
  Variant text(u"2");
  CallByName(el.AsObject(), u"text", INVOKE_PROPERTYPUT, &text, 1);
  EXPECT_EQ(m->Query(u"Id"), u"2");
  Variant parent = CallByName(el.AsObject(), u"parentNode", INVOKE_PROPERTYGET);
  EXPECT_EQ(CallByName(parent.AsObject(), u"nodeName", INVOKE_PROPERTYGET).AsString(), u"KvornMSG");
}

} // namespace
} // namespace util_KvornXML
