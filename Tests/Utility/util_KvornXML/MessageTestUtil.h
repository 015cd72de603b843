// Small helpers shared by the message tests.
#pragma once

#include "util_KvornXML/KvornXml.h"

#include "automation/Error.h"
#include "automation/Text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace util_KvornXML::testing {

inline std::string U8(std::u16string_view s) {
  return automation::ToUtf8(s);
}

// Runs f and returns the error it raised; fails the test when it raised none.
inline automation::Error CaughtError(const std::function<void()>& f) {
  try {
    f();
  } catch (const automation::Error& e) {
    return e;
  }
  ADD_FAILURE() << "no error was raised";
  return automation::Error(0, u"", u"");
}

} // namespace util_KvornXML::testing
