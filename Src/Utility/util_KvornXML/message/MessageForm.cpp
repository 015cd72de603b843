// The form of a message (see MessageForm.h).
#include "util_KvornXML/message/MessageForm.h"

namespace util_KvornXML::message {

xmldom::Ref<xmldom::Document> NewDocument() {
  auto doc = xmldom::Document::create();
  doc->async(false);
  return doc;
}

bool LoadMessageText(xmldom::Document& doc, std::u16string_view text) {
  if (text.find(kRootOpening) != std::u16string_view::npos)
    return doc.loadXML(text);
  std::u16string wrapped;
  wrapped.reserve(text.size() + kRootStartTag.size() + kRootEndTag.size());
  wrapped.append(kRootStartTag).append(text).append(kRootEndTag);
  return doc.loadXML(wrapped);
}

const xmldom::Node* FindRootNode(const xmldom::Document& doc) noexcept {
  for (const xmldom::Node* c = doc.rawFirstChild(); c; c = c->rawNextSibling())
    if (IsRootElement(*c))
      return c;
  return nullptr;
}

std::u16string QualifyPath(std::u16string_view path) {
  if (path.find(u'/') == std::u16string_view::npos || IsQualified(path))
    return std::u16string(path);
  std::u16string out;
  out.reserve(kQualifiedPrefix.size() + 1 + path.size());
  out.append(kQualifiedPrefix).push_back(u'/');
  out.append(path);
  return out;
}

bool QualifyChain(std::u16string_view path, xmldom::direct::PlainPath& chain) noexcept {
  // A chain of one relative step came from a path without '/': a bare tag, never qualified. A
  // qualified path starts with "/", so its chain is absolute already. Any other path with a
  // '/' is "/KvornMSG/" + path: the root's name, then the path's own steps, which are relative.
  if ((!chain.absolute && chain.count <= 1) || IsQualified(path))
    return true;
  if (chain.absolute || chain.count == xmldom::direct::kMaxPlainSteps)
    return false;
  for (size_t i = chain.count; i > 0; --i)
    chain.steps.set(i, chain.steps[i - 1].kind, chain.steps[i - 1].name);
  chain.steps.set(0, xmldom::direct::StepKind::Name, kRootName);
  ++chain.count;
  chain.absolute = true;
  return true;
}

} // namespace util_KvornXML::message
