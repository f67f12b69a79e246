#pragma once
// A list shared between the copies of its owner until one of them writes. Each element
// is shared as well: the first write through a shared list copies its element pointers
// and then only the elements written, so an ink stroke of 20,000 points or a large
// picture is never copied by an edit of another object or by a snapshot.
//
// Reads never copy and are const-only; writes go through `mut(i)` (one element),
// `mut()` (the whole list, each element copied as it is reached) or the list edits
// (push_back, insert, erase, ...), which copy no element.
#include <algorithm>
#include <atomic>
#include <compare>
#include <cstdint>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace model {

template <class T>
class CowList;

namespace cow_detail {

// A number no list state had before: two lists with one stamp hold the same elements.
inline std::uint64_t next_stamp() noexcept {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

template <class T>
using Slots = std::vector<std::shared_ptr<T>>;

// Walks the element pointers. A writable iterator copies a shared element when it
// is reached, so what it hands out belongs to this list alone.
template <class T, bool Writable>
class Iter {
  using Base = std::conditional_t<Writable, typename Slots<T>::iterator, typename Slots<T>::const_iterator>;

 public:
  using iterator_category = std::random_access_iterator_tag;
  using iterator_concept = std::random_access_iterator_tag;
  using value_type = T;
  using difference_type = std::ptrdiff_t;
  using reference = std::conditional_t<Writable, T&, const T&>;
  using pointer = std::conditional_t<Writable, T*, const T*>;

  Iter() = default;
  explicit Iter(Base at) : at_(at) {}
  // A writable iterator reads as a const one.
  template <bool W = Writable, class = std::enable_if_t<!W>>
  Iter(const Iter<T, true>& o) : at_(o.base()) {}

  reference operator*() const {
    if constexpr (Writable) {
      auto& p = *at_;
      if (p.use_count() > 1) p = std::make_shared<T>(std::as_const(*p));
      return *p;
    } else {
      return **at_;
    }
  }
  pointer operator->() const { return &**this; }
  reference operator[](difference_type n) const { return *(*this + n); }

  Iter& operator++() { ++at_; return *this; }
  Iter operator++(int) { auto o = *this; ++at_; return o; }
  Iter& operator--() { --at_; return *this; }
  Iter operator--(int) { auto o = *this; --at_; return o; }
  Iter& operator+=(difference_type n) { at_ += n; return *this; }
  Iter& operator-=(difference_type n) { at_ -= n; return *this; }
  friend Iter operator+(Iter a, difference_type n) { return a += n; }
  friend Iter operator+(difference_type n, Iter a) { return a += n; }
  friend Iter operator-(Iter a, difference_type n) { return a -= n; }
  friend difference_type operator-(const Iter& a, const Iter& b) { return a.at_ - b.at_; }
  friend bool operator==(const Iter& a, const Iter& b) { return a.at_ == b.at_; }
  friend auto operator<=>(const Iter& a, const Iter& b) { return a.at_ <=> b.at_; }

  Base base() const { return at_; }

 private:
  Base at_{};
};

}  // namespace cow_detail

template <class T>
class CowList {
  using Slots = cow_detail::Slots<T>;

 public:
  using value_type = T;
  using size_type = std::size_t;
  using const_iterator = cow_detail::Iter<T, false>;
  using iterator = cow_detail::Iter<T, true>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  // The whole list for writing: elements are copied (when shared) only as they are reached.
  class Writable {
   public:
    using iterator = CowList::iterator;
    using reverse_iterator = std::reverse_iterator<iterator>;
    explicit Writable(Slots& slots) : slots_(&slots) {}
    iterator begin() const { return iterator(slots_->begin()); }
    iterator end() const { return iterator(slots_->end()); }
    reverse_iterator rbegin() const { return reverse_iterator(end()); }
    reverse_iterator rend() const { return reverse_iterator(begin()); }
    std::size_t size() const noexcept { return slots_->size(); }
    bool empty() const noexcept { return slots_->empty(); }
    T& operator[](std::size_t i) const { return begin()[static_cast<std::ptrdiff_t>(i)]; }
    T& front() const { return *begin(); }
    T& back() const { return *std::prev(end()); }

   private:
    Slots* slots_;
  };

  CowList() = default;
  CowList(const CowList&) = default;
  CowList& operator=(const CowList&) = default;
  // The list moved from is empty, so it takes the stamp of an empty list.
  CowList(CowList&& o) noexcept : slots_(std::move(o.slots_)), stamp_(std::exchange(o.stamp_, 0)) {}
  CowList& operator=(CowList&& o) noexcept {
    if (this != &o) {
      slots_ = std::move(o.slots_);
      stamp_ = std::exchange(o.stamp_, 0);
    }
    return *this;
  }
  CowList(std::vector<T> v) { assign(std::move(v)); }
  CowList(std::initializer_list<T> v) : CowList(std::vector<T>(v)) {}
  CowList& operator=(std::vector<T> v) {
    assign(std::move(v));
    return *this;
  }
  CowList& operator=(std::initializer_list<T> v) { return *this = std::vector<T>(v); }

  // ---- reading; never copies
  std::size_t size() const noexcept { return slots_ ? slots_->size() : 0; }
  bool empty() const noexcept { return size() == 0; }
  const_iterator begin() const noexcept { return const_iterator(read().begin()); }
  const_iterator end() const noexcept { return const_iterator(read().end()); }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }
  const T& operator[](std::size_t i) const { return *read()[i]; }
  const T& front() const { return *read().front(); }
  const T& back() const { return *read().back(); }
  // A plain copy of the elements.
  std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }
  // Changes with every write (taken for writing counts): a cache of what the list holds
  // stays good while the stamp it was built for stays. 0 for a list never written.
  std::uint64_t stamp() const noexcept { return stamp_; }

  // ---- writing
  // Element `i` for writing; copied first when another list shares it.
  T& mut(std::size_t i) { return Writable(write())[i]; }
  // The element `at` points to, for writing.
  T& mut(const_iterator at) { return mut(index(at)); }
  Writable mut() { return Writable(write()); }

  void push_back(T v) { write().push_back(std::make_shared<T>(std::move(v))); }
  template <class... A>
  T& emplace_back(A&&... a) {
    return *write().emplace_back(std::make_shared<T>(std::forward<A>(a)...));
  }
  // `at` may point into a shared list: its place is found before the list is copied.
  iterator insert(const_iterator at, T v) {
    auto i = index(at);
    auto& s = write();
    return iterator(s.insert(s.begin() + i, std::make_shared<T>(std::move(v))));
  }
  template <class It>
  iterator insert(const_iterator at, It first, It last) {
    auto i = index(at);
    Slots add;
    for (; first != last; ++first) add.push_back(std::make_shared<T>(*first));
    auto& s = write();
    return iterator(s.insert(s.begin() + i, std::make_move_iterator(add.begin()), std::make_move_iterator(add.end())));
  }
  iterator erase(const_iterator at) { return erase(at, std::next(at)); }
  iterator erase(const_iterator first, const_iterator last) {
    auto i = index(first), k = index(last);
    auto& s = write();
    return iterator(s.erase(s.begin() + i, s.begin() + k));
  }
  // Moves the element at `from` to position `to` (the others keep their order).
  void move(std::size_t from, std::size_t to) {
    auto& s = write();
    if (from >= s.size() || to >= s.size() || from == to) return;
    if (from < to)
      std::rotate(s.begin() + static_cast<std::ptrdiff_t>(from), s.begin() + static_cast<std::ptrdiff_t>(from) + 1,
                  s.begin() + static_cast<std::ptrdiff_t>(to) + 1);
    else
      std::rotate(s.begin() + static_cast<std::ptrdiff_t>(to), s.begin() + static_cast<std::ptrdiff_t>(from),
                  s.begin() + static_cast<std::ptrdiff_t>(from) + 1);
  }
  void clear() noexcept {
    slots_.reset();
    stamp_ = 0;
  }
  void reserve(std::size_t n) { write().reserve(n); }
  void resize(std::size_t n) {
    auto& s = write();
    auto old = s.size();
    s.resize(n);
    for (auto i = old; i < n; ++i) s[i] = std::make_shared<T>();
  }

  template <class U, class Pred>
  friend std::size_t erase_if(CowList<U>& list, Pred pred);

  // Whether both hold the very same elements (a cheap test that they were never written apart).
  bool shares_with(const CowList& o) const noexcept {
    if (size() != o.size()) return false;
    return slots_ == o.slots_ || std::equal(read().begin(), read().end(), o.read().begin());
  }

  friend bool operator==(const CowList& a, const CowList& b) {
    return a.shares_with(b) || std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const CowList& a, const std::vector<T>& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

 private:
  void assign(std::vector<T> v) {
    if (v.empty()) {
      clear();
      return;
    }
    stamp_ = cow_detail::next_stamp();
    auto s = std::make_shared<Slots>();
    s->reserve(v.size());
    for (auto& e : v) s->push_back(std::make_shared<T>(std::move(e)));
    slots_ = std::move(s);
  }
  const Slots& read() const noexcept {
    static const Slots none;
    return slots_ ? *slots_ : none;
  }
  // The element pointers for writing; copied first when another list shares them.
  Slots& write() {
    stamp_ = cow_detail::next_stamp();
    if (!slots_)
      slots_ = std::make_shared<Slots>();
    else if (slots_.use_count() > 1)
      slots_ = std::make_shared<Slots>(*slots_);
    return *slots_;
  }
  std::size_t index(const_iterator at) const noexcept {
    return static_cast<std::size_t>(at.base() - read().begin());
  }

  std::shared_ptr<Slots> slots_;
  std::uint64_t stamp_ = 0;
};

// Element `i` for writing, of a plain vector or a shared list (for code over both).
template <class T, class A>
T& mut_at(std::vector<T, A>& list, std::size_t i) {
  return list[i];
}
template <class T>
T& mut_at(CowList<T>& list, std::size_t i) {
  return list.mut(i);
}

// Removes the elements for which `pred` holds; copies a shared list only when one goes.
template <class T, class Pred>
std::size_t erase_if(CowList<T>& list, Pred pred) {
  if (std::none_of(list.begin(), list.end(), pred)) return 0;
  return std::erase_if(list.write(), [&](const std::shared_ptr<T>& p) { return pred(std::as_const(*p)); });
}

}  // namespace model
