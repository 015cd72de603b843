// What the library's test files share: messages made from text, the errors the class raises
// and what a call gave, and the fixture that runs an attribute test for both attribute
// writers. Built on the automation suite's support header.
#pragma once

#include "AutomationTestSupport.h"

#include "util_KvornXML/KvornXml.h"

#include "automation/Error.h"
#include "automation/Text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace util_KvornXML::testing {

using automation_test::ErrorNumberOf;
using automation_test::ErrorRaisedBy;
// Named here too, for the files that take this namespace in with a using-directive.
using util_KvornXML::_KvornXml;
using Obj = automation::Ref<_KvornXml>;

// UTF-8 for readable comparisons in test output.
inline std::string U8(std::u16string_view text) {
  return automation::ToUtf8(text);
}

// A new object holding the message loaded from `xml`.
inline Obj MessageFrom(std::u16string_view xml) {
  Obj msg = KvornXml::Create();
  msg->loadXML(xml);
  return msg;
}

inline std::string Xml(const Obj& msg) {
  return U8(msg->GetXML());
}

// A message browsed at record `index` of its record set: stsRecordSet, list selected.
inline Obj BrowsedAt(std::u16string_view xml, int index) {
  Obj msg = MessageFrom(xml);
  msg->SetIntStatus(static_cast<int16_t>(stsRecordSet));
  msg->MoveFirst();
  for (int i = 0; i < index; ++i)
    msg->MoveNext();
  return msg;
}

// Checks that f raises the error with this number, source and description.
template <class F>
void ExpectError(F&& f, int32_t number, std::u16string_view source,
                 std::u16string_view description) {
  const automation::Error e = ErrorRaisedBy(f);
  EXPECT_EQ(e.Number(), number) << e.what();
  EXPECT_EQ(U8(e.Source()), U8(source)) << e.what();
  EXPECT_EQ(U8(e.Description()), U8(description)) << e.what();
}

// Checks that f raises the end error of the record cursor.
template <class F> void ExpectEOF(F&& f) {
  ExpectError(f, kErrEOF, kClassSource, u"Error: Already in the EOF!");
}

// Checks that f raises the start error of the record cursor.
template <class F> void ExpectBOF(F&& f) {
  ExpectError(f, kErrBOF, kClassSource, u"Error: Already in the BOF!");
}

// Checks that f raises the run-time failure 91 with its standard description, from any source.
template <class F> void ExpectObjectNotSet(F&& f) {
  const automation::Error e = ErrorRaisedBy(f);
  EXPECT_EQ(e.Number(), automation::kErrObjectNotSet) << e.what();
  EXPECT_EQ(U8(e.Description()), U8(automation::StandardDescription(automation::kErrObjectNotSet)));
}

// What a call gave: the automation error it raised, or else its text (for a write, what the
// test reads back after it). Checks nothing itself, for comparing two routes to one answer.
struct CallOutcome {
  bool raised = false;
  int32_t number = 0;
  std::u16string source;
  std::u16string description;
  std::u16string value;
  bool operator==(const CallOutcome&) const = default;
};

// The outcome of f, which returns text or raises an automation error.
template <class F> CallOutcome OutcomeOf(F&& f) {
  CallOutcome o;
  try {
    o.value = f();
  } catch (const automation::Error& e) {
    o.raised = true;
    o.number = e.Number();
    o.source = e.Source();
    o.description = e.Description();
  }
  return o;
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
  void Put(const Obj& msg, std::u16string_view tag, std::u16string_view attr,
           std::u16string_view content, bool force = false) {
    ((*msg).*GetParam().writer)(tag, attr, content, force);
  }
};

} // namespace util_KvornXML::testing
