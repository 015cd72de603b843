// A small LRU list per thread. Keys are views into the compiled patterns' own copies of their
// text, which live as long as the entries.
#include "xmldom/pattern/PatternCache.h"

#include "support/Caches.h"
#include "xmldom/pattern/PatternCompiler.h"

#include <list>
#include <unordered_map>

namespace xmldom::pattern {
namespace {

class PatternCache {
public:
  const std::shared_ptr<const CompiledPattern>& get(std::u16string_view text) {
    if (!support::cachesOn()) {
      // Only the pattern just compiled is held, for the caller to read.
      index_.clear();
      order_.clear();
    }
    auto it = index_.find(text);
    if (it != index_.end()) {
      order_.splice(order_.begin(), order_, it->second);
      return *it->second;
    }
    std::shared_ptr<const CompiledPattern> compiled = compilePattern(text);
    order_.push_front(compiled);
    index_.emplace(std::u16string_view(compiled->source), order_.begin());
    if (order_.size() > kPatternCacheSize) {
      index_.erase(std::u16string_view(order_.back()->source));
      order_.pop_back();
    }
    return order_.front();
  }

private:
  using List = std::list<std::shared_ptr<const CompiledPattern>>;
  List order_;
  std::unordered_map<std::u16string_view, List::iterator> index_;
};

} // namespace

const std::shared_ptr<const CompiledPattern>& cachedPattern(std::u16string_view pattern) {
  thread_local PatternCache cache;
  return cache.get(pattern);
}

} // namespace xmldom::pattern
