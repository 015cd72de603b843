// Value queries: Query and its typed forms, QueryAttribute.
//
// A path is always qualified first, so a path with a slash is absolute and is resolved from
// the top of the document whatever the context node; only a bare tag stays inside the record.
// A field that selects nothing reads as empty text (and as 0 through the numeric queries).
// Nothing here changes the document or a member.
#include "util_KvornXML/KvornXml.h"
#include "util_KvornXML/message/MessageForm.h"
#include "util_KvornXML/reading/CursorErrors.h"

#include "automation/Coercion.h"
#include "automation/Error.h"
#include "support/Caches.h"
#include "xmldom/DirectAccess.h"

#include <cstring>

namespace util_KvornXML {

using reading::RaiseBOF;
using reading::RaiseEOF;

namespace {

using message::PathContext;

constexpr std::u16string_view kTextStep = u"/text()";

// The qualified path followed by "/text()". The buffer is reused by every query of the
// thread, so reading a field costs no allocation of its own; the selection does not call back
// into a query, so nothing else writes the buffer while a caller uses it.
std::u16string_view TextPath(std::u16string_view strTag) {
  thread_local std::u16string path;
  path.clear();
  if (strTag.find(u'/') == std::u16string_view::npos)
    path.append(strTag); // a bare tag is never qualified
  else
    path.append(message::QualifyPath(strTag));
  path.append(kTextStep);
  return path;
}

std::u16string ValueOf(const xmldom::Ref<xmldom::Node>& node) {
  return node ? node->nodeValue() : std::u16string();
}

// The chain a field query selects when TextPath(strTag) is a plain path (xmldom::direct),
// read from the tag itself, in one pass, instead of from the built text: the steps of the
// qualified path, every one of them an element name, then text(). False for every other tag;
// the query then selects TextPath(strTag), which reads or refuses it as before.
bool FieldChain(std::u16string_view strTag, xmldom::direct::PlainPath& out) noexcept {
  using xmldom::direct::StepKind;
  if (!xmldom::direct::readPlainPath(strTag, out) || !message::QualifyChain(strTag, out))
    return false;
  for (size_t i = 0; i < out.count; ++i)
    if (out.steps[i].kind != StepKind::Name)
      return false; // "@a/text()", "text()/text()" are no plain paths
  return out.push(StepKind::Text);
}

// FieldChain of a tag with a '/', kept for the thread's last few such tags, each with a copy
// of the tag that its names view and the node it selected last: readers ask for the same paths
// again and again (the fields of a header once per message or per record, in turn), the chain
// is the tag's alone whatever the document, and its answer stands while the document it was
// read in is unchanged (see xmldom::direct::PlainPathAnswer).
struct PathMemo {
  std::u16string tag;
  xmldom::direct::PlainPath chain;
  xmldom::direct::PlainPathAnswer answer;
  bool plain = false;
  bool set = false;
};

// The memo of the tag; null when the tag is no plain path. It stays valid until the thread's
// next call.
PathMemo* PathChain(std::u16string_view strTag) {
  constexpr size_t kMemos = 4;
  struct Memos {
    PathMemo memo[kMemos];
    size_t next = 0; // the entry the next new tag takes
  };
  thread_local Memos perThread;
  Memos& memos = perThread;
  if (support::cachesOn())
    for (PathMemo& memo : memos.memo)
      if (memo.set && memo.tag.size() == strTag.size() &&
          (strTag.empty() ||
           std::memcmp(memo.tag.data(), strTag.data(), strTag.size() * sizeof(char16_t)) == 0))
        return memo.plain ? &memo : nullptr;
  PathMemo& memo = memos.memo[memos.next];
  memos.next = (memos.next + 1) % kMemos;
  memo.set = false; // until the copy is made
  memo.answer = {};
  memo.tag.assign(strTag);
  memo.plain = FieldChain(memo.tag, memo.chain);
  memo.set = true;
  return memo.plain ? &memo : nullptr;
}

// The text of a value read in place. One that fits the string's own buffer is copied with a
// length known here, so without a call; a longer one takes one allocation of its size.
[[gnu::always_inline]] inline std::u16string TextOf(const char16_t* chars, size_t size) {
  switch (size) {
  case 0:
    return std::u16string();
  case 1:
    return std::u16string(chars, 1);
  case 2:
    return std::u16string(chars, 2);
  case 3:
    return std::u16string(chars, 3);
  case 4:
    return std::u16string(chars, 4);
  case 5:
    return std::u16string(chars, 5);
  case 6:
    return std::u16string(chars, 6);
  case 7:
    return std::u16string(chars, 7);
  default:
    return std::u16string(chars, size);
  }
}

// The text `strTag` selects on `context`: read straight from the tree when the tag is a plain
// name (the field of a record or of the root, walked to its text without making a chain) or a
// plain chain, which gives what the selection would; otherwise the selection decides.
[[gnu::always_inline]] inline std::u16string ReadText(xmldom::Node& context,
                                                      std::u16string_view strTag) {
  const xmldom::direct::ChildText value = xmldom::direct::readChildText(&context, strTag);
  if (value.size != xmldom::direct::kNoChildText) [[likely]]
    return TextOf(value.data, value.size);
  // Every other tag, out of line, so that the read of a field sets up no more than it needs.
  return [](xmldom::Node & context, std::u16string_view strTag) __attribute__((noinline))
      ->std::u16string {
    if (PathMemo* memo = PathChain(strTag)) {
      const xmldom::Node* text =
          xmldom::direct::firstOfPlainPath(memo->chain, &context, memo->answer);
      if (!text)
        return std::u16string();
      const std::u16string_view v = text->rawValue();
      return TextOf(v.data(), v.size());
    }
    return ValueOf(context.selectSingleNode(TextPath(strTag)));
  }
  (context, strTag);
}

} // namespace

std::u16string KvornXml::Query(std::u16string_view strTag) {
  // The node the mode reads in. The members hold the root and the record being built for the
  // whole call, and the held record list the current record; nothing here changes the tree.
  xmldom::Node* context;
  switch (message::ContextOfMode(m_intStatus)) {
  case PathContext::CurrentRecord:
    // A record inside the cursor's own list is read in place: neither end is reached.
    if (xmldom::Node* held = HeldRecord()) [[likely]]
      return ReadText(*held, strTag);
    return [this](std::u16string_view strTag) __attribute__((noinline))->std::u16string {
      // The end test comes first: with no record list held, IsEOF answers true.
      if (IsEOF())
        RaiseEOF();
      if (IsBOF())
        RaiseBOF();
      const xmldom::Ref<xmldom::Node> record = CurrentRecord();
      if (!record)
        automation::RaiseObjectNotSet(kRuntimeSource);
      return ReadText(*record, strTag);
    }
    (strTag);
  case PathContext::RecordBeingBuilt:
    context = m_objLine.get();
    break;
  case PathContext::Message:
  default:
    context = RootRef().get();
    break;
  }
  if (!context)
    automation::RaiseObjectNotSet(kRuntimeSource);
  return ReadText(*context, strTag);
}

int16_t KvornXml::QueryInt(std::u16string_view strTag) {
  const std::u16string text = Query(strTag);
  return text.empty() ? int16_t{0} : automation::TextToInteger(text, kRuntimeSource);
}

int32_t KvornXml::QueryLng(std::u16string_view strTag) {
  const std::u16string text = Query(strTag);
  return text.empty() ? 0 : automation::TextToLong(text, kRuntimeSource);
}

double KvornXml::QueryDbl(std::u16string_view strTag) {
  const std::u16string text = Query(strTag);
  return text.empty() ? 0.0 : automation::TextToDouble(text, kRuntimeSource);
}

automation::Date KvornXml::QueryDte(std::u16string_view strTag) {
  // An empty or missing field is read as the text "0", the zero date.
  const std::u16string text = Query(strTag);
  return automation::TextToDate(text.empty() ? std::u16string_view(u"0") : text, kRuntimeSource);
}

std::u16string KvornXml::QueryAttribute(std::u16string_view strTag, std::u16string_view strAttr) {
  const std::u16string path = QualifyPath(strTag);
  std::u16string attrPath;
  attrPath.reserve(path.size() + 2 + strAttr.size());
  attrPath.append(path).append(u"/@").append(strAttr);

  if (m_intStatus == stsRecordSet) {
    if (IsEOF())
      RaiseEOF();
    if (IsBOF())
      RaiseBOF();
    xmldom::Ref<xmldom::Node> record = CurrentRecord();
    if (!record)
      automation::RaiseObjectNotSet(kRuntimeSource);
    // Inside a record an element counts as present only when it holds text.
    if (!record->selectSingleNode(path + std::u16string(kTextStep)))
      return {};
    return ValueOf(record->selectSingleNode(attrPath));
  }

  // Every other mode reads below the message root, also while a record is being built.
  if (!RootRef())
    automation::RaiseObjectNotSet(kRuntimeSource);
  if (!m_objRoot->selectSingleNode(path))
    return {};
  return ValueOf(m_objRoot->selectSingleNode(attrPath));
}

} // namespace util_KvornXML
