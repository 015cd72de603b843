// Small helpers for the tests of tag paths and the field writers.
#pragma once

#include "util_KvornXML/KvornXml.h"

#include "automation/Error.h"
#include "automation/Text.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace util_KvornXML::testing {

inline std::string U8(std::u16string_view text) {
  return automation::ToUtf8(text);
}

// A message loaded from XML text.
inline automation::Ref<_KvornXml> MessageFrom(std::u16string_view xml) {
  automation::Ref<_KvornXml> msg = KvornXml::Create();
  msg->loadXML(xml);
  return msg;
}

inline std::string Xml(const automation::Ref<_KvornXml>& msg) {
  return U8(msg->GetXML());
}

// The error `action` raises, or nothing (and a test failure) when it raises none.
template <class Action> std::optional<automation::Error> Raised(Action&& action) {
  try {
    action();
  } catch (const automation::Error& e) {
    return e;
  }
  ADD_FAILURE() << "expected an error, none was raised";
  return std::nullopt;
}

// A message browsed at record `index` of its record set: stsRecordSet, list selected.
inline automation::Ref<_KvornXml> BrowsedAt(std::u16string_view xml, int index) {
  automation::Ref<_KvornXml> msg = MessageFrom(xml);
  msg->SetIntStatus(static_cast<int16_t>(stsRecordSet));
  msg->MoveFirst();
  for (int i = 0; i < index; ++i)
    msg->MoveNext();
  return msg;
}

// GenerateAttribute and SetAttribute are one operation under two names: attribute tests run
// with each of them as the parameter.
using AttributeWriter = void (_KvornXml::*)(std::u16string_view, std::u16string_view,
                                            std::u16string_view, bool);

struct NamedAttributeWriter {
  const char* name;
  AttributeWriter writer;
};

inline void PrintTo(const NamedAttributeWriter& w, std::ostream* os) {
  *os << w.name;
}

inline const NamedAttributeWriter kAttributeWriters[] = {
    {"GenerateAttribute", &_KvornXml::GenerateAttribute},
    {"SetAttribute", &_KvornXml::SetAttribute},
};

class AttributeWriterFixture : public ::testing::TestWithParam<NamedAttributeWriter> {
protected:
  void Put(const automation::Ref<_KvornXml>& msg, std::u16string_view tag, std::u16string_view attr,
           std::u16string_view content, bool force = false) {
    ((*msg).*GetParam().writer)(tag, attr, content, force);
  }
};

} // namespace util_KvornXML::testing
