// A small settings dictionary for the device layer (plain C++, no Qt): text
// keys to an integer, a double or a text. The scan controller fills one with a
// copy of a partner profile's settings (getScanProperty); the image-parameter
// builders read it with the typed getters, which return the default when the
// key is missing or holds a text where a number is asked (and the reverse).
// A value object: copy it freely; not shared between threads.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>

class KRDevValueMap {
 public:
  using Value = std::variant<int64_t, double, std::string>;

  void setInt(const std::string& key, int64_t value) { values_[key] = value; }
  void setDouble(const std::string& key, double value) { values_[key] = value; }
  void setString(const std::string& key, std::string value) { values_[key] = std::move(value); }
  void remove(const std::string& key) { values_.erase(key); }
  void clear() { values_.clear(); }

  bool contains(const std::string& key) const { return values_.count(key) != 0; }
  bool empty() const { return values_.empty(); }
  size_t size() const { return values_.size(); }

  // An integer, or a double cut toward zero (a double outside int64 gives the default).
  int64_t getInt(const std::string& key, int64_t fallback = 0) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    if (const int64_t* i = std::get_if<int64_t>(&it->second)) return *i;
    if (const double* d = std::get_if<double>(&it->second)) {
      if (!(*d > -9.2e18 && *d < 9.2e18)) return fallback;
      return static_cast<int64_t>(*d);
    }
    return fallback;
  }
  double getDouble(const std::string& key, double fallback = 0.0) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    if (const double* d = std::get_if<double>(&it->second)) return *d;
    if (const int64_t* i = std::get_if<int64_t>(&it->second)) return static_cast<double>(*i);
    return fallback;
  }
  std::string getString(const std::string& key, const std::string& fallback = std::string()) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    if (const std::string* s = std::get_if<std::string>(&it->second)) return *s;
    return fallback;
  }

  const std::map<std::string, Value>& values() const { return values_; }
  bool operator==(const KRDevValueMap& other) const { return values_ == other.values_; }

 private:
  std::map<std::string, Value> values_;
};
