#pragma once
// An ordered map shared between the copies of its owner until one of them writes, so
// that a snapshot of a sheet holding 20,000 spilled values costs one pointer copy.
//
// Reads never copy and are const-only: there is no mutable iterator, so nothing handed
// out can write into a map another owner still sees. Writes (operator[], insert,
// erase, clear, `mut()`, ...) first take a private copy when the map is shared. An
// iterator taken before such a write points into the map still shared: a write may be
// given it (erase finds its key again), but it is no longer compared with the map's own.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <utility>

namespace model {

template <class K, class V, class Compare = std::less<K>>
class CowMap {
 public:
  using Map = std::map<K, V, Compare>;
  using key_type = K;
  using mapped_type = V;
  using value_type = typename Map::value_type;
  using size_type = std::size_t;
  using key_compare = Compare;

  // Walks one map state; remembers which, so that a write can tell an iterator into
  // the map it shared from one into its own.
  class const_iterator {
    using Base = typename Map::const_iterator;

   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = CowMap::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;

    const_iterator() = default;
    reference operator*() const { return *at_; }
    pointer operator->() const { return &*at_; }
    const_iterator& operator++() { ++at_; return *this; }
    const_iterator operator++(int) { auto o = *this; ++at_; return o; }
    const_iterator& operator--() { --at_; return *this; }
    const_iterator operator--(int) { auto o = *this; --at_; return o; }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }

   private:
    friend class CowMap;
    const_iterator(const Map* map, Base at) : map_(map), at_(at) {}
    const Map* map_ = nullptr;
    Base at_{};
  };
  // As std::set's: every iterator reads only.
  using iterator = const_iterator;

  CowMap() = default;
  CowMap(Map m) { assign(std::move(m)); }
  CowMap(std::initializer_list<value_type> v) : CowMap(Map(v)) {}
  CowMap& operator=(Map m) {
    assign(std::move(m));
    return *this;
  }

  // ---- reading; never copies
  size_type size() const noexcept { return map_ ? map_->size() : 0; }
  bool empty() const noexcept { return size() == 0; }
  const_iterator begin() const noexcept { return wrap(read().begin()); }
  const_iterator end() const noexcept { return wrap(read().end()); }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }
  const_iterator find(const K& k) const { return wrap(read().find(k)); }
  const_iterator lower_bound(const K& k) const { return wrap(read().lower_bound(k)); }
  const_iterator upper_bound(const K& k) const { return wrap(read().upper_bound(k)); }
  bool contains(const K& k) const { return read().contains(k); }
  size_type count(const K& k) const { return read().count(k); }
  const V& at(const K& k) const { return read().at(k); }
  // The plain map, to hand to code that takes one.
  const Map& map() const noexcept { return read(); }

  // Whether both read the very same map (never written apart since one was copied).
  bool shares_with(const CowMap& o) const noexcept { return map_ == o.map_; }

  friend bool operator==(const CowMap& a, const CowMap& b) { return a.map_ == b.map_ || a.read() == b.read(); }

  // ---- writing; copies a shared map first
  Map& mut() { return write(); }
  V& operator[](const K& k) { return write()[k]; }
  std::pair<const_iterator, bool> insert(value_type v) { return wrap(write().insert(std::move(v))); }
  template <class M>
  std::pair<const_iterator, bool> insert_or_assign(const K& k, M&& v) {
    return wrap(write().insert_or_assign(k, std::forward<M>(v)));
  }
  template <class... A>
  std::pair<const_iterator, bool> emplace(A&&... a) {
    return wrap(write().emplace(std::forward<A>(a)...));
  }
  template <class... A>
  std::pair<const_iterator, bool> try_emplace(const K& k, A&&... a) {
    return wrap(write().try_emplace(k, std::forward<A>(a)...));
  }
  size_type erase(const K& k) {
    if (!contains(k)) return 0;
    return write().erase(k);
  }
  // `at` may point into the map shared before this write: it is found again by its key.
  const_iterator erase(const_iterator at) {
    auto& m = write();
    return wrap(m.erase(own(m, at)));
  }
  const_iterator erase(const_iterator first, const_iterator last) {
    if (first == last) return last;
    auto& m = write();
    auto to = own(m, last);
    return wrap(m.erase(own(m, first), to));
  }
  void clear() noexcept { map_.reset(); }

  template <class K2, class V2, class C2, class Pred>
  friend std::size_t erase_if(CowMap<K2, V2, C2>& m, Pred pred);

 private:
  void assign(Map m) {
    if (m.empty()) map_.reset();
    else map_ = std::make_shared<Map>(std::move(m));
  }
  const Map& read() const noexcept {
    static const Map none;
    return map_ ? *map_ : none;
  }
  Map& write() {
    if (!map_) map_ = std::make_shared<Map>();
    else if (map_.use_count() > 1) map_ = std::make_shared<Map>(std::as_const(*map_));
    return *map_;
  }
  const_iterator wrap(typename Map::const_iterator at) const noexcept { return const_iterator(&read(), at); }
  std::pair<const_iterator, bool> wrap(std::pair<typename Map::iterator, bool> r) const noexcept {
    return {wrap(typename Map::const_iterator(r.first)), r.second};
  }
  // The same place in `m` (this map's own, after `write()`).
  typename Map::const_iterator own(const Map& m, const_iterator at) const {
    if (at.map_ == &m) return at.at_;
    return at.at_ == at.map_->end() ? m.end() : m.find(at.at_->first);
  }

  std::shared_ptr<Map> map_;
};

// Removes the entries for which `pred` holds; copies a shared map only when one goes.
template <class K, class V, class C, class Pred>
std::size_t erase_if(CowMap<K, V, C>& m, Pred pred) {
  if (std::none_of(m.begin(), m.end(), pred)) return 0;
  return std::erase_if(m.write(), [&](const auto& e) { return pred(std::as_const(e)); });
}

}  // namespace model
