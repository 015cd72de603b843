// Nested tables three levels deep: customers hold orders, orders hold items. Built with the
// record cursor and merges, cut out with extraction, browsed and changed there, and put back.
#include "MessageTestSupport.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace util_KvornXML {
namespace {

using testing::U8;

using Fields = std::vector<std::pair<std::u16string_view, std::u16string_view>>;

// One record with the given fields; `nested` (if set) is merged into it as the record set `tag`.
void AddRecord(_KvornXml& m, const Fields& fields, std::u16string_view tag = {},
               const automation::Ref<_KvornXml>& nested = nullptr) {
  m.AddNew();
  for (const auto& [name, value] : fields)
    m.Generate(name, value);
  if (nested)
    m.MergeMRS(tag, nested);
  m.Update();
}

automation::Ref<_KvornXml> Items(std::u16string_view firstSku, std::u16string_view secondSku) {
  auto items = KvornXml::Create();
  AddRecord(*items, {{u"Sku", firstSku}, {u"Qty", u"1"}});
  AddRecord(*items, {{u"Sku", secondSku}, {u"Qty", u"2"}});
  return items;
}

constexpr char kBuilt[] = "<KvornMSG><Shop>S</Shop>"
                          "<Line><Name>Ann</Name><Orders>"
                          "<Line><No>1</No><Items><Line><Sku>A</Sku><Qty>1</Qty></Line>"
                          "<Line><Sku>B</Sku><Qty>2</Qty></Line></Items></Line>"
                          "<Line><No>2</No></Line>"
                          "</Orders></Line>"
                          "<Line><Name>Bob</Name><Orders>"
                          "<Line><No>3</No><Items><Line><Sku>C</Sku><Qty>1</Qty></Line>"
                          "<Line><Sku>D</Sku><Qty>2</Qty></Line></Items></Line>"
                          "</Orders></Line>"
                          "</KvornMSG>";

TEST(NestedTables, ThreeLevelsRoundTrip) {
  // Build: items into orders into customers, each merged into the record being added.
  auto annOrders = KvornXml::Create();
  AddRecord(*annOrders, {{u"No", u"1"}}, u"Items", Items(u"A", u"B"));
  AddRecord(*annOrders, {{u"No", u"2"}});
  auto bobOrders = KvornXml::Create();
  AddRecord(*bobOrders, {{u"No", u"3"}}, u"Items", Items(u"C", u"D"));

  auto shop = KvornXml::Create();
  shop->Generate(u"Shop", u"S");
  AddRecord(*shop, {{u"Name", u"Ann"}}, u"Orders", annOrders);
  AddRecord(*shop, {{u"Name", u"Bob"}}, u"Orders", bobOrders);
  ASSERT_EQ(U8(shop->GetXML()), kBuilt);
  EXPECT_EQ(shop->GetMRSCount(u"KvornMSG").ToLong(), 2);
  EXPECT_EQ(shop->GetMRSCount(u"/KvornMSG/Line/Orders").ToLong(), 3);
  EXPECT_EQ(shop->GetMRSCount(u"/KvornMSG/Line/Orders/Line/Items").ToLong(), 4);

  // Extract Ann's orders from her record, then the items of her first order from that record.
  shop->SetIntStatus(stsRecordSet);
  shop->MoveFirst();
  auto orders = shop->ExtractMRS(u"Orders");
  ASSERT_EQ(orders->GetCount(), 2);
  EXPECT_EQ(U8(orders->Query(u"No")), "1");
  auto items = orders->ExtractMRS(u"Items");
  ASSERT_EQ(items->GetCount(), 2);

  // Browse the items and change every quantity.
  std::vector<std::string> skus;
  for (items->MoveFirst(); !items->IsEOF(); items->MoveNext()) {
    skus.push_back(U8(items->Query(u"Sku")));
    items->Revise(u"Qty", items->Query(u"Sku") == u"A" ? u"10" : u"20");
  }
  EXPECT_EQ(skus, (std::vector<std::string>{"A", "B"}));

  // The extracted object's root is named Items; its records go into a plain message first, so
  // the merge below gives Items/Line and not Items/Items/Line.
  auto changed = KvornXml::Create();
  changed->AppendChild(u"KvornMSG", items);
  // Merge back as the record set of another record: Ann's second order.
  orders->MoveNext();
  EXPECT_EQ(U8(orders->Query(u"No")), "2");
  orders->MergeMRS(u"Items", changed);

  // Put the changed orders back as a new customer of a new message.
  auto ordersMessage = KvornXml::Create();
  ordersMessage->AppendChild(u"KvornMSG", orders);
  auto result = KvornXml::Create();
  result->Generate(u"Shop", u"S");
  AddRecord(*result, {{u"Name", u"Ann"}}, u"Orders", ordersMessage);
  EXPECT_EQ(U8(result->GetXML()), "<KvornMSG><Shop>S</Shop>"
                                  "<Line><Name>Ann</Name><Orders>"
                                  "<Line><No>1</No><Items><Line><Sku>A</Sku><Qty>1</Qty></Line>"
                                  "<Line><Sku>B</Sku><Qty>2</Qty></Line></Items></Line>"
                                  "<Line><No>2</No><Items><Line><Sku>A</Sku><Qty>10</Qty></Line>"
                                  "<Line><Sku>B</Sku><Qty>20</Qty></Line></Items></Line>"
                                  "</Orders></Line>"
                                  "</KvornMSG>");

  // Nothing done to the copies reached the message they came from.
  EXPECT_EQ(U8(shop->GetXML()), kBuilt);
  // Bob's items, reached through his record.
  shop->MoveNext();
  auto bob = shop->ExtractMRS(u"Orders")->ExtractMRS(u"Items");
  EXPECT_EQ(U8(bob->Query(u"Sku")), "C");
}

} // namespace
} // namespace util_KvornXML
