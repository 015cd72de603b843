// The switch of the per-thread caches (support/Caches.h): KVORN_NO_CACHES turns them off, and
// then a document's state, which a thread otherwise keeps for its next document, is new every
// time. The suites also run whole with the caches off (Tests/Extra/CMakeLists.txt).
#include "xmldom/Dom.h"
#include "xmldom/NodeInternals.h"

#include "support/Caches.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

using namespace xmldom;

TEST(CachesSwitch, FollowsTheEnvironment) {
  const char* off = std::getenv("KVORN_NO_CACHES");
  const bool asked = off && std::string_view(off) != "" && std::string_view(off) != "0";
  EXPECT_EQ(support::cachesOn(), !asked);
}

TEST(CachesSwitch, KeptDocumentStatesFollowTheSwitch) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "under AddressSanitizer no document state is kept";
#endif
  uint64_t table = 0;
  {
    Ref<Document> d = Document::create();
    ASSERT_TRUE(d->loadXML(u"<r><a>1</a></r>"));
    table = NodeInternals::impl(d.get()).nameTable;
  }
  Ref<Document> next = Document::create();
  EXPECT_EQ(NodeInternals::impl(next.get()).nameTable == table, support::cachesOn());
}
