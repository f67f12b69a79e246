#pragma once
// Per-widget temporary memory: typed values under key texts that live from frame to
// frame and are never saved. A read with the wrong type finds nothing.
#include <any>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ui::platform {

class Memory {
 public:
  // The key of a widget in a family: "reply" and a thread key give "reply#<key>".
  static std::string id(std::string_view family, std::string_view key) {
    std::string s(family);
    s += '#';
    s += key;
    return s;
  }

  template <class T>
  T* get(std::string_view key) {
    auto it = map_.find(std::string(key));
    return it == map_.end() ? nullptr : std::any_cast<T>(&it->second);
  }
  template <class T>
  T& get_or_insert(std::string_view key, T init) {
    auto [it, fresh] = map_.try_emplace(std::string(key));
    if (fresh || !std::any_cast<T>(&it->second)) it->second = std::move(init);
    return *std::any_cast<T>(&it->second);
  }
  template <class T>
  void insert(std::string_view key, T value) {
    map_[std::string(key)] = std::move(value);
  }
  bool contains(std::string_view key) const { return map_.contains(std::string(key)); }
  void remove(std::string_view key) { map_.erase(std::string(key)); }
  void clear() { map_.clear(); }
  std::size_t size() const noexcept { return map_.size(); }

 private:
  std::unordered_map<std::string, std::any> map_;
};

}  // namespace ui::platform
