// Apartments: the threading rule of the library as the Python binding keeps it. A message
// object, the nodes it hands out and whatever is reached from those form one apartment, used
// by one thread at a time. Calls that keep the GIL are ordered by the GIL itself. A long call
// (load, serialize, pretty print, merge, ...) gives the GIL up while it runs and marks its
// apartment busy; any other call into a busy apartment, and the release of any of its
// objects, waits until the long call is over, so no two threads ever touch one apartment at
// once and separate apartments run in parallel.
//
// Everything here runs with the GIL held, except the waiting itself.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

namespace kvornxml_python {

class Apartment : public std::enable_shared_from_this<Apartment> {
public:
  static std::shared_ptr<Apartment> create() { return std::make_shared<Apartment>(); }

  // Returns once no long call runs in the apartment (the GIL is given up while waiting).
  void enter();
  // enter(), except while the interpreter shuts down, when a thread stopped inside a long call
  // never finishes it: then false at once when the apartment is busy, and the caller keeps
  // what it would have released (a small leak instead of a hang at exit).
  bool enterUnlessFinalizing();
  // From now on the two are one apartment: a call has linked objects of both (a node moved
  // from one document into the other). Waits for both to be free.
  static void join(Apartment& a, Apartment& b);
  // The same apartment (after joins).
  static bool same(Apartment& a, Apartment& b) { return &a.root() == &b.root(); }

private:
  friend class LongCall;
  Apartment& root();
  void waitIdle(); // this is a busy root

  std::shared_ptr<Apartment> parent_; // set once joined into another apartment
  bool busy_ = false;                 // written with the GIL and mutex_ held
  std::mutex mutex_;
  std::condition_variable idle_;
};

// Marks the apartments of one long call busy while it lives; made (after waiting for them to be
// free) and destroyed with the GIL held. The caller gives up the GIL inside its lifetime.
class LongCall {
public:
  explicit LongCall(Apartment& a, Apartment* b = nullptr);
  ~LongCall();
  LongCall(const LongCall&) = delete;
  LongCall& operator=(const LongCall&) = delete;

private:
  Apartment* first_ = nullptr;
  Apartment* second_ = nullptr;
};

} // namespace kvornxml_python
