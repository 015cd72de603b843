// The state of a document behind Document (internal to the DOM): its names, its orphans, its
// indexes, its version and its node memory.
//
// Ownership inside a document:
// - a node with a parent (an attribute: with an owner element) is owned by that parent;
// - a node without a parent is a detached root: it lives while it or a node below it is
//   referenced from outside, and is freed when the last such reference goes;
// - every node with an outside reference holds one reference on its owner document, so the
//   document (and all its trees) outlive every node handed out.
// Detached roots that are unreferenced while a node below them is still referenced are kept in
// the document's orphan set and freed when a collection finds them unreferenced, at the latest
// with the document.
#pragma once

#include "xmldom/Dom.h"
#include "xmldom/DomIndex.h"
#include "xmldom/NameTable.h"
#include "xmldom/NodePool.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace xmldom {

struct Document::Impl {
  // The first kFewNames names, held here and searched in order; a small message never needs
  // more, and its document then makes neither a hash table nor an allocation per name (beyond
  // the text of a long one). Later names go to `names`.
  Name fewNames[kFewNames];
  uint64_t fewKeys[kFewNames] = {}; // nameKey of each, compared before the text
  size_t fewCount = 0;
  std::unordered_map<std::u16string, std::unique_ptr<Name>, NameHash, std::equal_to<>> names;
  // Names found last, by a slot taken from the name's key (length, first, middle and last
  // character): the names of a message are few, so most lookups stop here without hashing.
  // Names live as long as the table.
  // Two names per slot, the one found last first, so that two names of a message that share a
  // slot do not push each other out.
  const Name* recentNames[kRecentNames][2] = {};
  uint64_t recentKeys[kRecentNames][2] = {}; // the key of each recent name
  uint64_t heldSlots = 0;                    // bit s: some held name has the recent slot s
  static_assert(kRecentNames == 64, "one bit of heldSlots per slot");
  // Tells these names from those of every other state: a name lives as long as the state
  // (a kept state keeps its names), so what a reader remembers of the names of the table it
  // numbers stays true while the table has this number.
  uint64_t nameTable = newNameTable();
  std::unordered_map<Node*, size_t> orphans; // detached roots kept, with their size
  std::unordered_map<const Node*, std::unique_ptr<ElementIndex>> indexes; // see DomIndex.h
  // Changes whenever a child list of this document changes; live lists compare it to know
  // whether their cached position is still valid. Seeded so that values are not reused
  // between documents.
  uint64_t version = 0;
  // The document's number, never given to another document: a state of one document (its
  // address and version) is told apart from a later document's at the same address.
  uint64_t serial = 0;
  // Releases counted since the last sweep of the orphans; a sweep runs when they outnumber
  // the orphans' nodes, so its cost is paid for by the releases before it.
  size_t releasedSinceSweep = 0;
  size_t orphanNodes = 0; // nodes below the orphans when they were last counted
  size_t liveNodes = 0;   // nodes of this document, the document itself excluded
  // Set for good once a node of the document holds storage outside the pool (a value on the
  // heap, the data of a document type) or nodes moved between this document and another; the
  // document then frees its nodes one by one when it goes. Until then each of its nodes is a
  // slot of its own pool and nothing else, and the pool gives back all its chunks at once.
  bool freeNodeByNode = false;
  // Memory of the nodes. The document frees every node it owns before its Impl goes.
  NodePool pool;

  // The state of a new document: one a document of this thread left behind when it went,
  // emptied but still holding its names, or else a new one (DomDocument.cpp).
  static Impl* make();
  // Ends the state of a freed document, whose nodes are freed one by one already or else are
  // all dropped here with the pool's chunks: kept for the next document of the thread, or
  // deleted.
  static void retire(Impl* im) noexcept;
};

} // namespace xmldom
