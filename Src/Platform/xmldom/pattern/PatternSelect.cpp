// Node::selectSingleNode and Node::selectNodes: compile (through the per-thread cache),
// evaluate, and hand out the result; selectSingleNode walks a plain path directly. The list of
// selectNodes is a snapshot: it holds a reference on every node it lists, so later changes to the
// tree neither alter it nor free what it lists.
#include "xmldom/Dom.h"
#include "xmldom/pattern/PatternCache.h"
#include "xmldom/pattern/PatternEval.h"
#include "xmldom/pattern/PlainPath.h"

#include <utility>
#include <vector>

namespace xmldom {
namespace {

class PatternNodeList final : public NodeList {
public:
  explicit PatternNodeList(const std::vector<Node*>& nodes) {
    nodes_.reserve(nodes.size());
    for (Node* n : nodes)
      nodes_.emplace_back(n);
  }
  int32_t length() override { return static_cast<int32_t>(nodes_.size()); }
  Ref<Node> item(int32_t index) override {
    if (index < 0 || static_cast<size_t>(index) >= nodes_.size())
      return nullptr;
    return nodes_[static_cast<size_t>(index)];
  }

private:
  std::vector<Ref<Node>> nodes_;
};

} // namespace

Ref<Node> Node::selectSingleNode(std::u16string_view text) {
  // A plain chain of child steps is walked as it is read, without compiling or caching it.
  if (pattern::PlainPath plain; pattern::readPlainPath(text, plain))
    return {pattern::firstOfPlainPath(plain, this)};
  // The evaluation compiles no other pattern, so the cached entry stays while it runs.
  const pattern::CompiledPattern& compiled = *pattern::cachedPattern(text);
  return {pattern::selectFirst(compiled, this)};
}

Ref<NodeList> Node::selectNodes(std::u16string_view text) {
  std::shared_ptr<const pattern::CompiledPattern> compiled = pattern::cachedPattern(text);
  std::vector<Node*> nodes;
  pattern::selectAll(*compiled, this, nodes);
  return {new PatternNodeList(nodes)};
}

} // namespace xmldom
