// The apartments keep no lock for calls that hold the GIL: only a long call, which gives the
// GIL up, marks its apartment busy, and only a thread that finds an apartment busy waits, on
// that apartment's condition variable, with the GIL released. Joins form a union-find forest
// that is only read and changed with the GIL held.
#include "Apartment.h"

#include <Python.h>

namespace kvornxml_python {

namespace {

bool finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
  return Py_IsFinalizing() != 0;
#else
  return _Py_IsFinalizing() != 0;
#endif
}

} // namespace

Apartment& Apartment::root() {
  Apartment* r = this;
  while (r->parent_)
    r = r->parent_.get();
  if (parent_ && parent_.get() != r) {
    // Path compression: every apartment on the way points at the root from now on. The next
    // step is held while the link to it is replaced, which may free the apartment it was.
    std::shared_ptr<Apartment> top = r->shared_from_this();
    for (Apartment* a = this; a->parent_;) {
      std::shared_ptr<Apartment> next = a->parent_;
      a->parent_ = top;
      a = next.get();
    }
  }
  return *r;
}

void Apartment::waitIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  PyThreadState* state = PyEval_SaveThread();
  idle_.wait(lock, [this] { return !busy_; });
  lock.unlock();
  PyEval_RestoreThread(state);
}

void Apartment::enter() {
  for (;;) {
    Apartment& r = root();
    if (!r.busy_)
      return;
    r.waitIdle();
  }
}

bool Apartment::enterUnlessFinalizing() {
  for (;;) {
    Apartment& r = root();
    if (!r.busy_)
      return true;
    if (finalizing())
      return false;
    r.waitIdle();
  }
}

void Apartment::join(Apartment& a, Apartment& b) {
  for (;;) {
    Apartment& ra = a.root();
    Apartment& rb = b.root();
    if (&ra == &rb)
      return;
    if (ra.busy_) {
      ra.waitIdle();
      continue;
    }
    if (rb.busy_) {
      rb.waitIdle();
      continue;
    }
    rb.parent_ = ra.shared_from_this();
    return;
  }
}

LongCall::LongCall(Apartment& a, Apartment* b) {
  for (;;) {
    Apartment& ra = a.root();
    Apartment* rb = b ? &b->root() : nullptr;
    if (rb == &ra)
      rb = nullptr;
    if (ra.busy_) {
      ra.waitIdle();
      continue;
    }
    if (rb && rb->busy_) {
      rb->waitIdle();
      continue;
    }
    first_ = &ra;
    second_ = rb;
    break;
  }
  for (Apartment* r : {first_, second_}) {
    if (!r)
      continue;
    std::lock_guard<std::mutex> hold(r->mutex_);
    r->busy_ = true;
  }
}

LongCall::~LongCall() {
  for (Apartment* r : {first_, second_}) {
    if (!r)
      continue;
    {
      std::lock_guard<std::mutex> hold(r->mutex_);
      r->busy_ = false;
    }
    r->idle_.notify_all();
  }
}

} // namespace kvornxml_python
