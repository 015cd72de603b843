// The form of a message, in one place for every member (internal to the library): the root and
// record names as tags and paths, wrapping a text as a message, finding the root, new
// documents, the qualification of paths (as text, and as a chain of steps for the direct
// walks) and where a mode resolves its paths.
#pragma once

#include "util_KvornXML/KvornXml.h"
#include "util_KvornXML/MessageNames.h"
#include "xmldom/DirectAccess.h"
#include "xmldom/Dom.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace util_KvornXML::message {

// "<KvornMSG>", "</KvornMSG>", and the start of either tag: a text holding "<KvornMSG" anywhere
// is a whole message, any other is the content of one.
inline constexpr std::u16string_view kRootStartTag = u"<KvornMSG>";
inline constexpr std::u16string_view kRootEndTag = u"</KvornMSG>";
inline constexpr std::u16string_view kRootOpening = u"<KvornMSG";
inline constexpr std::u16string_view kEmptyMessage = u"<KvornMSG></KvornMSG>";
// A record's tags, as a text built around a record's content holds them.
inline constexpr std::u16string_view kRecordStartTag = u"<Line>";
inline constexpr std::u16string_view kRecordEndTag = u"</Line>";
inline constexpr std::u16string_view kRecordEmptyTag = u"<Line/>";
// The step of the records below an element, as a path appends it ("Orders" + "/Line").
inline constexpr std::u16string_view kRecordsStep = u"/Line";
// A path that starts with this is qualified (a plain comparison of characters: "/KvornMSGX/a"
// counts as qualified as well); any other path with a '/' gets it put in front.
inline constexpr std::u16string_view kQualifiedPrefix = u"/KvornMSG";
// The start of every path of an element below the root, from the document.
inline constexpr std::u16string_view kBelowRoot = u"/KvornMSG/";
static_assert(kRootStartTag.substr(1, kRootName.size()) == kRootName);
static_assert(kQualifiedPrefix.substr(1) == kRootName);
static_assert(kBelowRoot.substr(0, kQualifiedPrefix.size()) == kQualifiedPrefix);
static_assert(kRecordsStep.substr(1) == kRecordName);
static_assert(kRecordStartTag.substr(1, kRecordName.size()) == kRecordName);

// A new document, for a message or for one call's parsing.
xmldom::Ref<xmldom::Document> NewDocument();

// Loads `text` into `doc` as a message: as it is when it holds "<KvornMSG", else wrapped in the
// root's tags. False when it does not parse (the document then says why).
bool LoadMessageText(xmldom::Document& doc, std::u16string_view text);

// Whether n is an element named like the root, or like a record.
inline bool IsRootElement(const xmldom::Node& n) noexcept {
  return n.nodeType() == xmldom::NodeType::Element && n.rawName()->qname == kRootName;
}
inline bool IsRecordElement(const xmldom::Node& n) noexcept {
  return n.nodeType() == xmldom::NodeType::Element && n.rawName()->qname == kRecordName;
}

// The message root of a document: what selecting "KvornMSG" on it gives (its first element
// child of that name), without the pattern engine; null when it has none.
const xmldom::Node* FindRootNode(const xmldom::Document& doc) noexcept;
inline xmldom::Ref<xmldom::Node> FindRoot(xmldom::Document& doc) {
  return xmldom::Ref<xmldom::Node>(const_cast<xmldom::Node*>(FindRootNode(doc)));
}

// --- qualification of paths ------------------------------------------------------------------

// Whether a path names its element from the top of the message already.
constexpr bool IsQualified(std::u16string_view path) noexcept {
  return path.starts_with(kQualifiedPrefix);
}

// The path as the message resolves it: a bare tag (no '/') stays relative to the node it is
// evaluated on, a qualified path stays as it is, any other gets "/KvornMSG/" in front.
std::u16string QualifyPath(std::u16string_view path);

// The same for a path already read as a chain of child steps (xmldom::direct::readPlainPath
// of the path itself): the chain QualifyPath(path) reads as. False when that chain would be
// longer than a chain holds, or when `path` starts with '/' without being qualified.
bool QualifyChain(std::u16string_view path, xmldom::direct::PlainPath& chain) noexcept;

// --- where a mode resolves its paths ---------------------------------------------------------

// By mode:
//   RecordBeingBuilt  stsAddNew or stsEdit: the record element m_objLine;
//   CurrentRecord     stsRecordSet: item m_lngIndex of the record list m_objLines;
//   Message           every other mode: the document or its root element.
enum class PathContext { RecordBeingBuilt, CurrentRecord, Message };

constexpr PathContext ContextOfMode(int32_t status) noexcept {
  if (status == stsAddNew || status == stsEdit)
    return PathContext::RecordBeingBuilt;
  if (status == stsRecordSet)
    return PathContext::CurrentRecord;
  return PathContext::Message;
}

// Where the writers resolve their paths: as ContextOfMode, except that in stsRecordSet without
// a record list held they write to the message. (The readers raise the end error instead.)
constexpr PathContext ContextOf(int32_t status, bool recordListHeld) noexcept {
  const PathContext c = ContextOfMode(status);
  return c == PathContext::CurrentRecord && !recordListHeld ? PathContext::Message : c;
}

} // namespace util_KvornXML::message
