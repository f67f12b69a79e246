/*
 * Slots are raw bytes in which objects are built and destroyed by hand, so only those below size_
 * hold live ones. data_ starts at the inline buffer and moves to a heap block at the first growth;
 * element access goes through it either way.
 */
#pragma once
// A stack that keeps its first N entries inline, so traversals of ordinary formulas
// allocate nothing while deep trees still work. Indexing lets it serve as a token
// buffer too.
#include <cstddef>
#include <new>
#include <utility>

namespace formula::detail {

template <class T, std::size_t N>
class SmallStack {
 public:
  SmallStack() = default;
  // data_ may point into this object's own buf_, so a copied pointer would refer to another
  // stack's storage.
  SmallStack(const SmallStack&) = delete;
  SmallStack& operator=(const SmallStack&) = delete;
  ~SmallStack() {
    truncate(0);
    if (data_ != inline_data()) ::operator delete(data_);
  }

  // Taking v by value keeps it valid while grow() moves the elements.
  [[gnu::always_inline]] void push_back(T v) {
    if (size_ == cap_) [[unlikely]]
      grow();
    new (data_ + size_) T(std::move(v));
    ++size_;
  }
  template <class... A>
  [[gnu::always_inline]] T& emplace_back(A&&... a) {
    if (size_ == cap_) [[unlikely]]
      grow();
    T* p = new (data_ + size_) T(std::forward<A>(a)...);
    ++size_;
    return *p;
  }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  // Needs a non-empty stack, as size_ is unsigned and would wrap below zero.
  T pop() {
    T v = std::move(data_[size_ - 1]);
    data_[--size_].~T();
    return v;
  }
  void truncate(std::size_t n) {
    while (size_ > n) data_[--size_].~T();
  }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  T* data() { return data_; }
  const T* data() const { return data_; }

 private:
  T* inline_data() { return reinterpret_cast<T*>(buf_); }
  // Doubles the capacity, for example 8 to 16. Pointers and references to elements are invalid
  // afterwards.
  [[gnu::noinline]] void grow() {
    std::size_t cap = cap_ * 2;
    T* p = static_cast<T*>(::operator new(cap * sizeof(T)));
    for (std::size_t i = 0; i < size_; ++i) {
      new (p + i) T(std::move(data_[i]));
      data_[i].~T();
    }
    if (data_ != inline_data()) ::operator delete(data_);
    data_ = p;
    cap_ = cap;
  }

  alignas(T) unsigned char buf_[N * sizeof(T)];
  T* data_ = reinterpret_cast<T*>(buf_);
  std::size_t size_ = 0;
  std::size_t cap_ = N;
};

}  // namespace formula::detail
