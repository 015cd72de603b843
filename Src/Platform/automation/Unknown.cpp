// GUID text forms and the client-side late-bound call helper.
#include "automation/Unknown.h"

#include "automation/Error.h"
#include "automation/Text.h"
#include "automation/TypeInfo.h"

#include <cstdio>

namespace automation {

namespace {

// Upper case digits, which give Guid::ToString its upper case form; reading goes through hexValue
// and takes either case.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Value 0 to 15 of one hex digit, or -1 for any other character, which readHex takes as its sign
// to stop.
int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Reads `digits` hex digits at text[pos]; false when one of them is not a hex digit.
bool readHex(std::string_view text, size_t pos, int digits, uint64_t& out) {
  // The caller must make sure that pos + digits lies within text, as nothing here checks it. After
  // a failure out holds only the digits read so far.
  out = 0;
  for (int i = 0; i < digits; ++i) {
    const int v = hexValue(text[pos + static_cast<size_t>(i)]);
    if (v < 0)
      return false;
    // Each digit moves the earlier ones up by four bits: "1F" gives 1, then 1 * 16 + 15 = 31.
    out = (out << 4) | static_cast<uint64_t>(v);
  }
  return true;
}

void appendHex(std::string& out, uint64_t value, int digits) {
  // Runs from the highest digit down, so leading zeros are kept: 0x2A with 4 digits uses shifts
  // 12, 8, 4, 0 and gives "002A".
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out.push_back(kHexDigits[(value >> shift) & 0xF]);
}

// The name the type description gives the object, for error texts; empty when it has none.
std::u16string objectTypeName(IDispatch* target) {
  uint32_t n = 0;
  const TypeInfo* info = nullptr;
  // Any failing step gives an empty name instead of an error, so that the error being reported is
  // not replaced by another one.
  if (Failed(target->GetTypeInfoCount(&n)) || n == 0 || Failed(target->GetTypeInfo(0, &info)) ||
      info == nullptr)
    return {};
  return std::u16string(info->coclassName.empty() ? info->name : info->coclassName);
}

std::u16string statusText(HRESULT hr) {
  char buf[16];
  // The cast makes a negative status print as its bit pattern: E_FAIL becomes "0x80004005", ten
  // characters plus the terminator.
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  return AsciiToUtf16(buf);
}

} // namespace

std::string Guid::ToString() const {
  std::string s;
  // 32 hex digits, four hyphens and two braces.
  s.reserve(38);
  s.push_back('{');
  appendHex(s, data1, 8);
  s.push_back('-');
  appendHex(s, data2, 4);
  s.push_back('-');
  appendHex(s, data3, 4);
  s.push_back('-');
  appendHex(s, data4[0], 2);
  appendHex(s, data4[1], 2);
  s.push_back('-');
  for (size_t i = 2; i < 8; ++i)
    appendHex(s, data4[i], 2);
  s.push_back('}');
  return s;
}

std::optional<Guid> Guid::Parse(std::string_view text) {
  // Braces must come as a pair: with only one of them the text has 37 characters and fails the
  // length test below.
  if (text.size() == 38) {
    if (text.front() != '{' || text.back() != '}')
      return std::nullopt;
    text = text.substr(1, 36);
  }
  // The length is tested first, which keeps the hyphen tests and all later reads inside the text.
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
    return std::nullopt;
  Guid g;
  uint64_t v = 0;
  if (!readHex(text, 0, 8, v))
    return std::nullopt;
  g.data1 = static_cast<uint32_t>(v);
  if (!readHex(text, 9, 4, v))
    return std::nullopt;
  g.data2 = static_cast<uint16_t>(v);
  if (!readHex(text, 14, 4, v))
    return std::nullopt;
  g.data3 = static_cast<uint16_t>(v);
  // The last two groups hold the eight bytes of data4: two, then six.
  static constexpr size_t kBytePos[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (size_t i = 0; i < 8; ++i) {
    if (!readHex(text, kBytePos[i], 2, v))
      return std::nullopt;
    g.data4[i] = static_cast<uint8_t>(v);
  }
  return g;
}

Variant CallByName(IDispatch* target, std::u16string_view member, uint16_t kind, Variant* args,
                   uint32_t count) {
  if (target == nullptr)
    RaiseObjectNotSet();
  std::u16string quoted;
  quoted.reserve(member.size() + 2);
  quoted.append(1, u'\'').append(member).append(1, u'\'');
  DispId id = DISPID_UNKNOWN;
  // Late binding takes two steps: the name is turned into an id here, and Invoke then runs the
  // member by that id.
  HRESULT hr = target->GetIDsOfNames(&member, 1, &id);
  if (Failed(hr)) {
    if (hr == DISP_E_UNKNOWNNAME || hr == DISP_E_MEMBERNOTFOUND)
      Error::Raise(438, objectTypeName(target),
                   u"Object doesn't support this property or method " + quoted);
    Error::Raise(hr, objectTypeName(target),
                 u"Looking up member " + quoted + u" failed with status " + statusText(hr));
  }
  DispParams params{args, count};
  Variant result;
  ExcepInfo excep;
  uint32_t argErr = 0;
  hr = target->Invoke(id, kind, params, &result, &excep, &argErr);
  // Any status that is not negative counts as success, S_FALSE included.
  if (Succeeded(hr))
    return result;
  // The cases have no break because Error::Raise throws. An error raised by the member keeps its
  // own number, source and text; the other statuses get a text naming the member.
  switch (hr) {
  case DISP_E_EXCEPTION:
    Error::Raise(excep.number, excep.source, excep.description);
  case DISP_E_UNKNOWNNAME:
  case DISP_E_MEMBERNOTFOUND:
    Error::Raise(438, objectTypeName(target),
                 u"Object doesn't support this property or method " + quoted);
  case DISP_E_BADPARAMCOUNT:
  case DISP_E_PARAMNOTOPTIONAL:
    Error::Raise(450, objectTypeName(target),
                 u"Wrong number of arguments or invalid property assignment: " + quoted);
  default:
    Error::Raise(hr, objectTypeName(target),
                 u"Method " + quoted + u" failed with status " + statusText(hr));
  }
}

} // namespace automation
