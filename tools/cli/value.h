// A small tree of values that a read command fills once and then prints either as JSON (--json)
// or as text: numbers, text, flags, lists and objects whose keys keep their order.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace kavcli {

class Value {
 public:
  enum class Kind { Null, Bool, Integer, Real, Text, List, Object };
  using Member = std::pair<std::string, Value>;

  Value() = default;
  Value(bool flag) : kind_(Kind::Bool), integer_(flag ? 1 : 0) {}
  Value(int number) : kind_(Kind::Integer), integer_(number) {}
  Value(unsigned number) : kind_(Kind::Integer), integer_(number) {}
  Value(long number) : kind_(Kind::Integer), integer_(number) {}
  Value(unsigned long number) : kind_(Kind::Integer), integer_(static_cast<std::int64_t>(number)) {}
  Value(long long number) : kind_(Kind::Integer), integer_(number) {}
  Value(double number) : kind_(Kind::Real), real_(number) {}
  Value(std::string text) : kind_(Kind::Text), text_(std::move(text)) {}
  Value(const char* text) : kind_(Kind::Text), text_(text) {}

  static Value list(std::vector<Value> items = {});
  static Value object(std::initializer_list<Member> members = {});

  Kind kind() const { return kind_; }
  // Appends to a list, or adds a member to an object.
  Value& push(Value item);
  Value& set(std::string key, Value item);

  bool flag() const { return integer_ != 0; }
  std::int64_t integer() const { return integer_; }
  double real() const { return real_; }
  const std::string& text() const { return text_; }
  const std::vector<Value>& items() const { return items_; }
  const std::vector<std::string>& keys() const { return keys_; }
  // The member of an object under `key`; a null value if there is none.
  const Value& operator[](const std::string& key) const;

 private:
  Kind kind_ = Kind::Null;
  std::int64_t integer_ = 0;
  double real_ = 0.0;
  std::string text_;
  std::vector<Value> items_;      // list items, or object member values
  std::vector<std::string> keys_;  // object member keys, parallel to items_
};

// Compact JSON on one line: text escaped for JSON, non-finite reals as null.
std::string toJson(const Value& value);

}  // namespace kavcli
