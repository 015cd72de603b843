// Putting another message into this one under a new chain of elements named by a path: as a
// record set (MergeMRS, placed where the message is being worked on) or as a sub-message
// (MergeMsg, always under the root). The other message is read only through its GetXML; the
// chain is built as text around its content, parsed into a scratch document and moved over.
#include "util_KvornXML/message/MessageForm.h"
#include "util_KvornXML/recordsets/Composition.h"

#include "automation/Error.h"
#include "xmldom/DomErrors.h"

#include <cstdint>
#include <string>
#include <vector>

namespace util_KvornXML {

namespace {

using message::kRootEndTag;
using message::kRootStartTag;
using xmldom::direct::isXmlSpace;

// A message loaded from a file keeps its XML declaration and hands it out first in its text.
// Inside the chain it could not parse, so it is passed over together with the blanks after it.
std::u16string_view WithoutDeclaration(std::u16string_view text) {
  constexpr std::u16string_view kOpen = u"<?xml";
  if (!text.starts_with(kOpen))
    return text;
  // "<?xml-stylesheet ...?>" and the like are processing instructions, not the declaration.
  if (text.size() > kOpen.size() && !isXmlSpace(text[kOpen.size()]) && text[kOpen.size()] != u'?')
    return text;
  const size_t close = text.find(u"?>", kOpen.size());
  if (close == std::u16string_view::npos)
    return text;
  size_t next = close + 2;
  while (next < text.size() && isXmlSpace(text[next]))
    ++next;
  return text.substr(next);
}

// The text between the root's start tag and its last end tag when the text begins with a bare
// "<KvornMSG>"; otherwise the whole text, root element and all.
std::u16string_view InnerContent(std::u16string_view text) {
  text = WithoutDeclaration(text);
  if (!text.starts_with(kRootStartTag))
    return text;
  const size_t end = text.rfind(kRootEndTag);
  if (end == std::u16string_view::npos || end < kRootStartTag.size())
    return text;
  return text.substr(kRootStartTag.size(), end - kRootStartTag.size());
}

void AppendStartTag(std::u16string& out, std::u16string_view name) {
  out.push_back(u'<');
  out.append(name);
  out.push_back(u'>');
}
void AppendEndTag(std::u16string& out, std::u16string_view name) {
  out.append(u"</");
  out.append(name);
  out.push_back(u'>');
}

[[noreturn]] void RaiseNothingParsed(std::u16string_view operation, std::u16string_view path,
                                     const xmldom::Document& scratch) {
  const xmldom::ParseError& why = scratch.parseError();
  std::u16string text(operation);
  text.append(u": the text built for the path '").append(path).append(u"' does not parse (");
  text.append(why.reason); // the parser's reason ends with its line and column
  text.append(u"), so there is no element to append");
  automation::Error::Raise(xmldom::kErrDomNullArgument, xmldom::kDomSource, text);
}

// Builds the chain for `path` around the content of `source` and returns its outermost
// element, or null when the built text did not parse. `scratch` receives the parsed text.
xmldom::Ref<xmldom::Node> BuildChain(std::u16string_view operation, std::u16string_view path,
                                     _KvornXml* source, bool wrapRecord,
                                     xmldom::Document& scratch) {
  const size_t firstSlash = path.find(u'/');
  // The position of the first slash is held as a 16-bit Integer.
  if (firstSlash != std::u16string_view::npos && firstSlash + 1 > INT16_MAX)
    automation::RaiseOverflow(kRuntimeSource);
  if (!source)
    automation::RaiseObjectNotSet(kRuntimeSource);

  const std::u16string sourceText = source->GetXML();
  const std::u16string_view inner = InnerContent(sourceText);
  // A source without records of its own becomes one record.
  const bool wrap = wrapRecord &&
                    inner.find(message::kRecordEmptyTag) == std::u16string_view::npos &&
                    inner.find(message::kRecordStartTag) == std::u16string_view::npos;

  std::u16string built;
  built.reserve(inner.size() + 2 * path.size() + 32);
  std::vector<std::u16string_view> steps;
  size_t start = 0;
  if (firstSlash == std::u16string_view::npos) {
    // A bare tag is used whole, whatever it holds.
    AppendStartTag(built, path);
  } else {
    for (size_t from = 0;;) {
      const size_t slash = path.find(u'/', from);
      steps.push_back(path.substr(from, slash - from));
      if (slash == std::u16string_view::npos)
        break;
      from = slash + 1;
    }
    // A leading slash and then a leading root name are passed over, once each.
    if (steps[0].empty())
      start = 1;
    if (start < steps.size() && steps[start] == kRootName)
      ++start;
    for (size_t i = start; i < steps.size(); ++i) {
      if (!steps[i].empty())
        AppendStartTag(built, steps[i]);
    }
  }
  if (wrap)
    built.append(message::kRecordStartTag);
  built.append(inner);
  if (wrap)
    built.append(message::kRecordEndTag);
  if (steps.empty()) {
    AppendEndTag(built, path);
  } else {
    for (size_t i = steps.size(); i-- > start;) {
      if (!steps[i].empty())
        AppendEndTag(built, steps[i]);
    }
  }
  const bool parsed = scratch.loadXML(built);

  if (!steps.empty()) {
    if (start >= steps.size()) {
      std::u16string text(operation);
      text.append(u": subscript out of range: the path '")
          .append(path)
          .append(u"' names no element below the root");
      automation::Error::Raise(automation::kErrSubscriptOutOfRange, kRuntimeSource, text);
    }
    if (steps[start].empty()) {
      std::u16string text(operation);
      text.append(u": the path '")
          .append(path)
          .append(u"' has an empty step where its element chain begins, so there is no name to "
                  u"look up");
      automation::Error::Raise(xmldom::kErrDomInvalidPattern, xmldom::kDomSource, text);
    }
  }
  // The name looked up is the outermost element's own (the whole bare tag, or the first step
  // left), so the merged element is the document element of the built text. Taking it directly
  // spares reading a name such as "a.b" or "x-y" as a pattern; an empty document holds none.
  if (!parsed)
    return nullptr;
  return scratch.documentElement();
}

} // namespace

void KvornXml::MergeMRS(std::u16string_view strMRSTag, const Ref<_KvornXml>& objMRS) {
  auto scratch = message::NewDocument();
  m_objElement = BuildChain(u"MergeMRS", strMRSTag, objMRS.get(), true, *scratch);

  xmldom::Ref<xmldom::Node> target;
  if (m_intStatus == stsRecordSet) {
    RequireCursorOnRecord(*this);
    target = CurrentRecord();
  } else if (m_intStatus == stsAddNew) {
    target = m_objLine;
  } else {
    target = RootRef();
  }
  if (!target)
    automation::RaiseObjectNotSet(kRuntimeSource);
  if (!m_objElement)
    RaiseNothingParsed(u"MergeMRS", strMRSTag, *scratch);
  target->appendChild(m_objElement);
}

void KvornXml::MergeMsg(std::u16string_view strMRSTag, const Ref<_KvornXml>& objMRS) {
  auto scratch = message::NewDocument();
  m_objElement = BuildChain(u"MergeMsg", strMRSTag, objMRS.get(), false, *scratch);
  xmldom::Node& root = Root();
  if (!m_objElement)
    RaiseNothingParsed(u"MergeMsg", strMRSTag, *scratch);
  root.appendChild(m_objElement);
}

} // namespace util_KvornXML
