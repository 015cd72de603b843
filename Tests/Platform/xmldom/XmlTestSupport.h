// What the DOM's test files share: parsed documents, the errors the DOM raises, deep texts and
// the conformance suite's folder. Built on the automation suite's support header.
#pragma once

#include "AutomationTestSupport.h"

#include "xmldom/Dom.h"
#include "xmldom/DomErrors.h"

#include "automation/Error.h"
#include "automation/Text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace xmldom_test {

using automation_test::ErrorRaisedBy;
using automation_test::ReadFile;

// A new document loaded from `text`; a test failure, with the parser's reason, when it does
// not load.
inline xmldom::Ref<xmldom::Document> Parsed(std::u16string_view text) {
  xmldom::Ref<xmldom::Document> d = xmldom::Document::create();
  EXPECT_TRUE(d->loadXML(text)) << automation::ToUtf8(d->parseError().reason);
  return d;
}

// The number of the error f raises, or 0 when it returns normally. An error must be the DOM's:
// its source is the DOM's and it says what failed.
template <class F> int32_t DomErrorNumberOf(F&& f) {
  try {
    f();
  } catch (const automation::Error& e) {
    EXPECT_FALSE(e.Description().empty());
    EXPECT_EQ(e.Source(), xmldom::kDomSource);
    return e.Number();
  }
  return 0;
}

// The folder of the XML conformance suite: the one $KVORN_XMLCONF names, else the one next to
// the sources; empty when it is absent.
inline std::filesystem::path suiteDir() {
  if (const char* env = std::getenv("KVORN_XMLCONF"); env && *env) {
    std::filesystem::path p = env;
    if (std::filesystem::exists(p / "tests.tsv"))
      return p;
  }
  for (const char* rel : {"/../shared/xmlconf", "/shared/xmlconf"}) {
    std::filesystem::path p = std::string(KVORN_SOURCE_DIR) + rel;
    if (std::filesystem::exists(p / "tests.tsv"))
      return p;
  }
  return {};
}

// depth elements <a> nested in each other around the text "x", with `before` in front and
// `after` behind (a root's start and end tag, say).
inline std::u16string nestedText(size_t depth, std::u16string_view before = {},
                                 std::u16string_view after = {}) {
  std::u16string text;
  text.reserve(depth * 7 + before.size() + after.size() + 1);
  text.append(before);
  for (size_t i = 0; i < depth; ++i)
    text += u"<a>";
  text += u"x";
  for (size_t i = 0; i < depth; ++i)
    text += u"</a>";
  text.append(after);
  return text;
}

} // namespace xmldom_test
