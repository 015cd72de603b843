// Helpers shared by the DOM's test files.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace xmldom_test {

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
