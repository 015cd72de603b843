// Generate of a path that selects nothing writes into the field the creation walk has just made;
// the message and the error must be exactly those of writing into the same field once it
// exists (where the field's children are replaced), in each mode and for text XML cannot carry.
#include "MessageTestSupport.h"

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace util_KvornXML::testing;
using util_KvornXML::stsRecordSet;

// mode: 0 message, 1 record being built, 2 current record. `first`: the field is made by this
// very call; otherwise an earlier forced Generate of empty text made it. The value of the
// outcome is the message after the call.
CallOutcome Write(int mode, std::u16string_view path, std::u16string_view content, bool first) {
  Obj obj = MessageFrom(u"<KvornMSG><Old>o</Old><Line><Id>1</Id></Line></KvornMSG>");
  if (mode == 1)
    obj->AddNew();
  if (mode == 2) {
    obj->SetIntStatus(stsRecordSet);
    obj->MoveFirst();
  }
  if (!first)
    obj->Generate(path, u"", true);
  CallOutcome r = OutcomeOf([&] {
    obj->Generate(path, content, true);
    return std::u16string();
  });
  if (mode == 1) // the record joins the message, to be compared with the rest
    obj->Update();
  r.value = obj->GetXML();
  return r;
}

// Code units in hex: the contents include text that has no UTF-8 form.
std::string Units(std::u16string_view s) {
  std::string out;
  char buf[8];
  for (char16_t c : s) {
    std::snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(c));
    out.append(buf);
  }
  return out;
}

TEST(GenerateNewField, WritesAsIntoTheFieldOnceItExists) {
  const char16_t* relative[] = {u"A/B", u"Old/New", u"A/B/C/D/E/F/G/H"};
  const std::u16string contents[] = {u"v",
                                     u"",
                                     u"two words",
                                     std::u16string(u"x\u0001y"),
                                     std::u16string(u"\uFFFE"),
                                     std::u16string(1, u'\xD800')};
  size_t errors = 0;
  for (int mode = 0; mode < 3; ++mode) {
    std::vector<const char16_t*> paths(std::begin(relative), std::end(relative));
    if (mode == 0)
      paths.push_back(u"/KvornMSG/A/B/C"); // qualified paths are resolved in the message
    for (const char16_t* path : paths) {
      for (const std::u16string& content : contents) {
        const CallOutcome made = Write(mode, path, content, true);
        const CallOutcome existing = Write(mode, path, content, false);
        std::string where = "mode ";
        where.append(std::to_string(mode)).append(", path ").append(U8(path));
        where.append(", content ").append(Units(content));
        EXPECT_EQ(made.raised, existing.raised) << where;
        EXPECT_EQ(made.number, existing.number) << where;
        EXPECT_EQ(U8(made.source), U8(existing.source)) << where;
        EXPECT_EQ(U8(made.description), U8(existing.description)) << where;
        EXPECT_EQ(U8(made.value), U8(existing.value)) << where;
        errors += made.raised ? 1 : 0;
      }
    }
  }
  // The three contents XML cannot carry are refused on every path of every mode.
  EXPECT_EQ(errors, 3u * (4u + 3u + 3u));
}

} // namespace
