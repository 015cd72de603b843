// The members that run without the GIL, by interface: the ones that may take long on a big
// message (loading, serializing, pretty printing, merging, appending, extracting, counting
// through a selection) and the node members that walk a subtree. The early-bound classes bind
// exactly these as long calls; the Dispatch proxy looks them up here.
#pragma once

#include <string_view>

namespace kvornxml_python {

inline constexpr std::u16string_view kLongMessageMembers[] = {
    u"ResetContent",  u"ExtractMRS", u"ExtractMsg",    u"MergeMRS",    u"MergeMsg",    u"cloneNode",
    u"GetCore",       u"GetXML",     u"SetCore",       u"loadXML",     u"CopyXML",     u"XML",
    u"PrettyXML",     u"AppendMsg",  u"AppendSibling", u"AppendChild", u"GetMRSCount", u"Load",
    u"CopyRootAttrs", u"RevisePath", u"ReFormat"};
inline constexpr std::u16string_view kLongNodeMembers[] = {u"text", u"xml", u"cloneNode",
                                                           u"selectNodes", u"selectSingleNode"};

// `iface` is the interface's name in its type description.
constexpr bool isLongCall(std::u16string_view iface, std::u16string_view member) {
  if (iface == u"_KvornXml") {
    for (std::u16string_view m : kLongMessageMembers)
      if (m == member)
        return true;
  } else if (iface == u"IXMLDOMNode" || iface == u"IXMLDOMElement") {
    for (std::u16string_view m : kLongNodeMembers)
      if (m == member)
        return true;
  }
  return false;
}

} // namespace kvornxml_python
