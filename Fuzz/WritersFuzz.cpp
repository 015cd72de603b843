// Fuzzes the field writers with arbitrary tag paths: the first byte picks the writer and the
// context (message, record being built, current record), the rest is the path in UTF-8.
// Every failure must be an automation error, and the message must always serialize into text
// that loads again. A Generate of a path made only of element-name steps must have written
// the node that selecting the path gives afterwards, which checks the creation walk's own
// lookups against the pattern engine.
#include "util_KvornXML/KvornXml.h"

#include "automation/Error.h"
#include "automation/Text.h"
#include "xmldom/Dom.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using util_KvornXML::KvornXml;

void check(bool ok) {
  if (!ok)
    std::abort();
}

constexpr std::u16string_view kMessage =
    u"<KvornMSG><Head><Date>d</Date><Date>e<X/></Date></Head><Item>a</Item><Item/>"
    u"<A><B>1</B></A><A><B>2</B><C k=\"v\"/></A><Line><Amt>1</Amt></Line><Line/></KvornMSG>";

// True when every step of the path is an ASCII element name, optionally subscripted.
bool OnlyNameSteps(std::u16string_view path) {
  if (path.empty())
    return false;
  size_t begin = 0;
  for (;;) {
    const size_t end = std::min(path.find(u'/', begin), path.size());
    const std::u16string_view step = path.substr(begin, end - begin);
    if (step.empty() ||
        !((step[0] >= u'A' && step[0] <= u'Z') || (step[0] >= u'a' && step[0] <= u'z')))
      return false;
    size_t i = 1;
    while (i < step.size() &&
           ((step[i] >= u'A' && step[i] <= u'Z') || (step[i] >= u'a' && step[i] <= u'z')))
      ++i;
    if (i < step.size()) {
      if (step[i] != u'[' || step.back() != u']' || step.size() - i < 3)
        return false;
      for (size_t j = i + 1; j + 1 < step.size(); ++j) {
        if (step[j] < u'0' || step[j] > u'9')
          return false;
      }
    }
    if (end == path.size())
      return true;
    begin = end + 1;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  std::u16string path;
  try {
    path = automation::FromUtf8(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  } catch (const automation::Error&) {
    return 0;
  }
  const uint8_t op = data[0] % 8;
  const uint8_t where = (data[0] / 8) % 3;

  auto msg = KvornXml::Create();
  msg->loadXML(kMessage);
  if (where == 1) {
    msg->AddNew();
    msg->Generate(u"Amt", u"2");
  } else if (where == 2) {
    msg->SetIntStatus(util_KvornXML::stsRecordSet);
    msg->MoveFirst();
  }

  bool generated = false;
  try {
    switch (op) {
    case 0:
      msg->Generate(path, u"zz");
      generated = true;
      break;
    case 1:
      msg->Revise(path, u"zz");
      break;
    case 2:
      msg->Delete(path);
      break;
    case 3:
      (void)msg->GenerateElement(path, u"zz");
      break;
    case 4:
      msg->GenerateAttribute(path, u"id", u"zz");
      break;
    case 5:
      msg->RevisePath(path, u"New");
      break;
    case 6:
      msg->RevisePath(path, u"");
      break;
    default:
      msg->Generate(path, u"", true);
      break;
    }
  } catch (const automation::Error&) {
    generated = false;
  }
  if (where == 1)
    msg->Update();

  const std::u16string xml = msg->GetXML();
  auto copy = xmldom::Document::create();
  check(copy->loadXML(xml));

  // In the message the path is resolved from the document in its qualified form; the node
  // written is still the first match, and its text is the value.
  if (generated && where == 0 && path.find(u'/') != std::u16string::npos && OnlyNameSteps(path)) {
    const auto node = copy->selectSingleNode(KvornXml::QualifyPath(path));
    check(node && node->text() == u"zz");
  }
  return 0;
}
