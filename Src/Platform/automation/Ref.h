// Ref<T>: intrusive reference-counting smart pointer for any T with AddRef() and Release().
// Counted objects are born with a count of 0; the first Ref (or MakeRef) takes it to 1.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace automation {

template <class T> class Ref {
public:
  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}
  // Takes a new reference on p.
  Ref(T* p) noexcept : p_(p) {
    if (p_)
      p_->AddRef();
  }
  Ref(const Ref& o) noexcept : Ref(o.p_) {}
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  // Upcasts convert implicitly; a downcast is unchecked, so it has to be written out.
  template <class U>
  explicit(!std::is_convertible_v<U*, T*>) Ref(const Ref<U>& o) noexcept
      : Ref(static_cast<T*>(o.get())) {}
  template <class U>
  explicit(!std::is_convertible_v<U*, T*>) Ref(Ref<U>&& o) noexcept
      : p_(static_cast<T*>(o.detach())) {}
  ~Ref() { reset(); }

  Ref& operator=(const Ref& o) noexcept {
    Ref(o).swap(*this);
    return *this;
  }
  Ref& operator=(Ref&& o) noexcept {
    Ref(std::move(o)).swap(*this);
    return *this;
  }
  Ref& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }

  // Wraps a pointer whose reference the caller already owns (no AddRef).
  static Ref adopt(T* p) noexcept {
    Ref r;
    r.p_ = p;
    return r;
  }
  // Gives up ownership without Release.
  T* detach() noexcept { return std::exchange(p_, nullptr); }

  void reset() noexcept {
    if (T* p = std::exchange(p_, nullptr))
      p->Release();
  }
  void swap(Ref& o) noexcept { std::swap(p_, o.p_); }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.p_ == b.p_; }
  friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

private:
  T* p_ = nullptr;
};

template <class T, class... Args> Ref<T> MakeRef(Args&&... args) {
  return Ref<T>(new T(std::forward<Args>(args)...));
}

} // namespace automation
