// GenerateAttribute and SetAttribute in the record contexts: the record being built and the
// current record of a browsed record set.
#include "MessageTestSupport.h"

namespace util_KvornXML::testing {
namespace {

class AttributeWriterInRecordTest : public AttributeWriterFixture {};

TEST_P(AttributeWriterInRecordTest, RecordBeingBuiltNeedsATextChild) {
  const auto msg = KvornXml::Create();
  msg->AddNew();
  // An Amt without any text child counts as missing: a second Amt gets the attribute.
  const auto bare = msg->GenerateElement(u"Amt", u"1");
  bare->removeChild(bare->firstChild());
  Put(msg, u"Amt", u"cur", u"EUR");
  // One made by Generate holds text and takes the attribute itself.
  msg->Generate(u"Qty", u"3");
  Put(msg, u"Qty", u"unit", u"kg");
  msg->Update();
  EXPECT_EQ(Xml(msg), "<KvornMSG><Line><Amt/><Amt cur=\"EUR\"></Amt><Qty unit=\"kg\">3</Qty>"
                      "</Line></KvornMSG>");
}

TEST_P(AttributeWriterInRecordTest, NewRecordOnlyNotTheMessage) {
  const auto msg = MessageFrom(u"<KvornMSG><Amt>9</Amt></KvornMSG>");
  msg->AddNew();
  Put(msg, u"Amt", u"cur", u"EUR");
  EXPECT_EQ(Xml(msg), "<KvornMSG><Amt>9</Amt></KvornMSG>");
  msg->Update();
  EXPECT_EQ(Xml(msg), "<KvornMSG><Amt>9</Amt><Line><Amt cur=\"EUR\"></Amt></Line></KvornMSG>");
}

TEST_P(AttributeWriterInRecordTest, CurrentRecord) {
  const auto msg = BrowsedAt(u"<KvornMSG><Line><Amt>1</Amt></Line><Line/></KvornMSG>", 0);
  Put(msg, u"Amt", u"cur", u"EUR");
  msg->MoveNext();
  Put(msg, u"Amt", u"cur", u"USD");
  EXPECT_EQ(Xml(msg), "<KvornMSG><Line><Amt cur=\"EUR\">1</Amt></Line>"
                      "<Line><Amt cur=\"USD\"></Amt></Line></KvornMSG>");
}

INSTANTIATE_TEST_SUITE_P(BothNames, AttributeWriterInRecordTest,
                         ::testing::ValuesIn(kAttributeWriters),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace util_KvornXML::testing
