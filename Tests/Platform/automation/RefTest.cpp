/*
 * Exercises the intrusive smart pointer Ref on an object that counts its references and reports
 * its own lifetime through an external counter. Copies, moves, conversions and manual hand-over
 * must keep the count exact, and the object must be gone once the last Ref leaves scope.
 */
#include "automation/Ref.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace automation {
namespace {

struct Counted {
  explicit Counted(int* alive) : alive(alive) { ++*alive; }
  // Release() deletes through the base type, so a Derived object needs this to be virtual.
  virtual ~Counted() { --*alive; }
  void AddRef() { ++count; }
  void Release() {
    if (--count == 0)
      delete this;
  }
  int count = 0;
  int* alive;
};
struct Derived : Counted {
  using Counted::Counted;
};

static_assert(std::is_convertible_v<Ref<Derived>, Ref<Counted>>, "upcasts are implicit");
static_assert(!std::is_convertible_v<Ref<Counted>, Ref<Derived>>, "downcasts must be explicit");
static_assert(std::is_constructible_v<Ref<Derived>, Ref<Counted>>);

TEST(RefTest, CountsAndFreesExactlyOnce) {
  int alive = 0;
  {
    Ref<Counted> a = MakeRef<Counted>(&alive);
    EXPECT_EQ(a->count, 1);
    Ref<Counted> b = a;
    EXPECT_EQ(a->count, 2);
    Ref<Counted> c = std::move(b);
    EXPECT_FALSE(b); // NOLINT(bugprone-use-after-move): a moved-from Ref is null
    EXPECT_EQ(a->count, 2);
    c = c; // self-assignment keeps the reference
    EXPECT_EQ(a->count, 2);
    c = nullptr;
    EXPECT_EQ(a->count, 1);
    // detach() gives up the pointer without releasing it, and adopt() takes it over without adding
    // a reference, so the count stays at 1 throughout.
    Counted* raw = a.detach();
    EXPECT_EQ(raw->count, 1);
    Ref<Counted> adopted = Ref<Counted>::adopt(raw);
    EXPECT_EQ(adopted->count, 1);
    EXPECT_EQ(alive, 1);
  }
  EXPECT_EQ(alive, 0);
}

TEST(RefTest, ConvertsBetweenRelatedTypes) {
  int alive = 0;
  {
    Ref<Derived> d = MakeRef<Derived>(&alive);
    Ref<Counted> base = d;
    EXPECT_EQ(d->count, 2);
    Ref<Derived> back(base);
    EXPECT_EQ(back, d);
    Ref<Counted> moved = std::move(back);
    // The three owners are d, base and moved; the move took over the reference of back.
    EXPECT_EQ(d->count, 3);
    EXPECT_TRUE(back == nullptr); // NOLINT(bugprone-use-after-move)
  }
  EXPECT_EQ(alive, 0);
}

} // namespace
} // namespace automation
