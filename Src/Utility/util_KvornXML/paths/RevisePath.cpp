// Path revision: the node at one path is renamed in place, or dissolved into its parent, so
// that its content is reached by another path. Only the new path's depth and last step count.
#include "util_KvornXML/KvornXml.h"
#include "util_KvornXML/paths/PathSupport.h"

#include "automation/Error.h"

#include <algorithm>

namespace util_KvornXML {

using paths::PathContext;
using xmldom::Node;
using xmldom::Ref;

namespace {

// The number of "/" in a path; the empty path, which has no steps at all, is -1.
int64_t Depth(std::u16string_view path) noexcept {
  if (path.empty())
    return -1;
  return std::count(path.begin(), path.end(), u'/');
}

// Moves every child of `from`, in order, to the end of `to`. The loop always takes the current
// first child, so no child is skipped while the list shrinks.
void MoveChildren(Node& from, Node& to) {
  while (Ref<Node> child = from.firstChild())
    to.appendChild(child);
}

} // namespace

void KvornXml::RevisePath(std::u16string_view strOrgTag, std::u16string_view strNewTag) {
  std::u16string orgTag(strOrgTag);
  std::u16string newTag(strNewTag);
  Ref<Node> node;
  switch (paths::ContextOf(m_intStatus, m_objLines != nullptr)) {
  case PathContext::RecordBeingBuilt:
    node = paths::RequireRecord(m_objLine)->selectSingleNode(orgTag);
    break;
  case PathContext::CurrentRecord:
    node = paths::RequireRecord(CurrentRecord())->selectSingleNode(orgTag);
    break;
  case PathContext::Message:
    orgTag = QualifyPath(orgTag);
    newTag = QualifyPath(newTag);
    node = Root().selectSingleNode(orgTag);
    break;
  }
  if (!node)
    automation::Error::Raise(kErrNodeNotFound, kClassSource, u"Node no found:" + orgTag);

  if (Depth(newTag) < Depth(orgTag)) {
    // Dissolve: the children follow the node's later siblings in its parent, and an empty text
    // node takes the node's place.
    Ref<Node> parent = node->parentNode();
    if (node->hasChildNodes()) {
      if (!parent)
        automation::RaiseObjectNotSet(kRuntimeSource);
      MoveChildren(*node, *parent);
    }
    Delete(orgTag);
    return;
  }

  // Rename: a new element of the last step's name (refused names fail before anything moves)
  // takes over the children and the node's position; the attributes stay behind with the node.
  Ref<Node> renamed = Doc().createNode(u"Element", GetTailTag(newTag), u"");
  Ref<Node> parent = node->parentNode();
  if (!parent)
    automation::RaiseObjectNotSet(kRuntimeSource);
  MoveChildren(*node, *renamed);
  parent->replaceChild(renamed, node);
}

} // namespace util_KvornXML
