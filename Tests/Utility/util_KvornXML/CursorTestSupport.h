// Helpers shared by the reading tests (cursor, queries, enumeration, typical use).
#pragma once

#include "automation/Error.h"
#include "automation/Text.h"
#include "util_KvornXML/KvornXml.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reading_test {

using util_KvornXML::_KvornXml;
using Obj = automation::Ref<_KvornXml>;

// UTF-8 for readable comparisons in test output.
inline std::string U8(std::u16string_view s) {
  return automation::ToUtf8(s);
}

// A new object holding the given message text.
inline Obj Loaded(std::u16string_view xml) {
  Obj obj = util_KvornXML::KvornXml::Create();
  obj->loadXML(xml);
  return obj;
}

// The automation error that f raises, or nothing when it returns normally.
template <class F> std::optional<automation::Error> ErrorOf(F&& f) {
  try {
    f();
  } catch (const automation::Error& e) {
    return e;
  }
  return std::nullopt;
}

// What a call gave: the automation error it raised, or else its text (for a write, what the
// test reads back after it).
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

// Checks that f raises the error with this number, source and description.
template <class F>
void ExpectError(F&& f, int32_t number, std::u16string_view source,
                 std::u16string_view description) {
  const std::optional<automation::Error> e = ErrorOf(f);
  ASSERT_TRUE(e.has_value()) << "no error raised, expected " << number;
  EXPECT_EQ(e->Number(), number) << e->what();
  EXPECT_EQ(U8(e->Source()), U8(source)) << e->what();
  EXPECT_EQ(U8(e->Description()), U8(description)) << e->what();
}

template <class F> void ExpectEOF(F&& f) {
  ExpectError(f, util_KvornXML::kErrEOF, util_KvornXML::kClassSource,
              u"Error: Already in the EOF!");
}

template <class F> void ExpectBOF(F&& f) {
  ExpectError(f, util_KvornXML::kErrBOF, util_KvornXML::kClassSource,
              u"Error: Already in the BOF!");
}

// Checks that f raises the run-time failure 91 with its standard description.
template <class F> void ExpectObjectNotSet(F&& f) {
  const std::optional<automation::Error> e = ErrorOf(f);
  ASSERT_TRUE(e.has_value()) << "no error raised, expected 91";
  EXPECT_EQ(e->Number(), automation::kErrObjectNotSet) << e->what();
  EXPECT_EQ(U8(e->Description()),
            U8(automation::StandardDescription(automation::kErrObjectNotSet)));
}

} // namespace reading_test
