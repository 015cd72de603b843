// Separate documents on separate threads share no mutable state: each thread loads, edits,
// moves nodes between its own documents and serializes, all at once.
#include "xmldom/Dom.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace xmldom;

TEST(DomThreads, DocumentsOnSeparateThreads) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::vector<std::u16string> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &results] {
      std::u16string out;
      for (int i = 0; i < kRounds; ++i) {
        Ref<Document> a = Document::create();
        Ref<Document> b = Document::create();
        if (!a->loadXML(u"<a><x k=\"1\">v</x><y/></a>") || !b->loadXML(u"<b/>"))
          return;
        Ref<Node> x = a->documentElement()->firstChild();
        b->documentElement()->appendChild(x);
        static_cast<Element*>(x.get())->setAttribute(u"t", std::u16string(1, u'0' + t));
        a = nullptr;
        out = b->xml();
      }
      results[t] = out;
    });
  }
  for (auto& th : threads)
    th.join();
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(results[t], u"<b><x k=\"1\" t=\"" + std::u16string(1, u'0' + t) + u"\">v</x></b>");
}
