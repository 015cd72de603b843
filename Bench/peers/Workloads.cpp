// The data of the comparison: deterministic record values and the message text built from them.
#include "Workloads.h"

#include <cstdio>
#include <map>

namespace peers {

// Makes the benchmark data by arithmetic on the record index, so an index gives the same strings
// in every run. SharedData builds the records for a given count once, with their total field
// length and the message text, and later calls return the stored entry. MessageText computes the
// values again instead of reading the stored ones.
std::array<std::string, kFields> RecordValues(int r) {
  static const char* const currencies[] = {"EUR", "USD", "CHF"};
  char sku[16];
  // The long long factor keeps the product from overflowing int, which it would from r = 271182
  // on. For r = 200 it is 1583800, giving SKU-583800.
  std::snprintf(sku, sizeof sku, "SKU-%06d", static_cast<int>((r * 7919LL) % 1000000));
  char price[16];
  std::snprintf(price, sizeof price, "%d.%02d", static_cast<int>((r * 37LL) % 1000), r % 100);
  char date[16];
  std::snprintf(date, sizeof date, "2026-%02d-%02d", 1 + r % 12, 1 + r % 28);
  return {std::to_string(r + 1),
          sku,
          "Item " + std::to_string(r % 5000),
          std::to_string(1 + r % 20),
          price,
          currencies[r % 3],
          date,
          "note " + std::to_string(r % 100)};
}

namespace {

void AppendElement(std::string& out, const char* name, std::string_view value) {
  out.append("<").append(name).append(">");
  // The value goes in unescaped, so it must not contain markup characters.
  out.append(value);
  out.append("</").append(name).append(">");
}

void AppendHeader(std::string& out) {
  out.append("<Header>");
  AppendElement(out, "Date", kHeaderDate);
  AppendElement(out, "Sender", kHeaderSender);
  out.append("</Header>");
}

} // namespace

std::string MessageText(int records) {
  std::string out = "<KvornMSG>";
  AppendHeader(out);
  for (int r = 0; r < records; ++r) {
    const std::array<std::string, kFields> v = RecordValues(r);
    out.append("<Line>");
    for (int f = 0; f < kFields; ++f)
      AppendElement(out, kFieldNames[f], v[f]);
    out.append("</Line>");
  }
  out.append("</KvornMSG>");
  return out;
}

const Data& SharedData(int records) {
  static std::map<int, Data> built;
  // Map nodes do not move, so references returned earlier stay valid when another count is added.
  auto [it, fresh] = built.try_emplace(records);
  Data& d = it->second;
  if (!fresh)
    return d;
  d.records = records;
  d.values.reserve(records);
  for (int r = 0; r < records; ++r) {
    d.values.push_back(RecordValues(r));
    for (int f = 0; f < kFields; ++f)
      d.fieldChars += d.values.back()[f].size();
  }
  d.text = MessageText(records);
  return d;
}

} // namespace peers
