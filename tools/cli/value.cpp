/*
 * Builds a tree of values and writes it as compact JSON text. An object keeps its names in keys_
 * and its values in items_, where equal positions belong together; a list uses items_ alone.
 * Members are printed in the order they were added. toJson walks the tree through appendJson,
 * which calls itself for nested items and chooses the output by kind.
 */
#include "value.h"

#include <cmath>
#include <cstdio>

namespace kavcli {

Value Value::list(std::vector<Value> items) {
  Value v;
  v.kind_ = Kind::List;
  v.items_ = std::move(items);
  return v;
}

Value Value::object(std::initializer_list<Member> members) {
  Value v;
  v.kind_ = Kind::Object;
  for (const auto& member : members) v.set(member.first, member.second);
  return v;
}

Value& Value::push(Value item) {
  items_.push_back(std::move(item));
  return *this;
}

// Appends without looking for the key: set twice, a key is stored and printed twice, and
// operator[] returns the first.
Value& Value::set(std::string key, Value item) {
  keys_.push_back(std::move(key));
  items_.push_back(std::move(item));
  return *this;
}

const Value& Value::operator[](const std::string& key) const {
  // A shared static lets a failed lookup return a reference that stays valid after the call.
  static const Value none;
  for (std::size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i] == key) return items_[i];
  return none;
}

namespace {

void appendJsonText(std::string& out, const std::string& text) {
  out += '"';
  for (const char c : text) {
    // Where char is signed, 0xE9 would be negative and print as ffffffe9; as unsigned it gives
    // 00e9.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20 || byte >= 0x7F) {
          // Board strings are 8-bit text of unknown code page: each such byte travels as the
          // code point of the same number, so the JSON stays valid UTF-8.
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void appendJson(std::string& out, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null: out += "null"; break;
    case Value::Kind::Bool: out += value.flag() ? "true" : "false"; break;
    case Value::Kind::Integer: out += std::to_string(value.integer()); break;
    case Value::Kind::Real: {
      // JSON has no notation for infinity or NaN.
      if (!std::isfinite(value.real())) {
        out += "null";
        break;
      }
      char number[32];
      // Keeps six significant digits: 1234567.0 is written as 1.23457e+06.
      std::snprintf(number, sizeof number, "%.6g", value.real());
      out += number;
      break;
    }
    case Value::Kind::Text: appendJsonText(out, value.text()); break;
    case Value::Kind::List: {
      out += '[';
      for (std::size_t i = 0; i < value.items().size(); ++i) {
        if (i) out += ',';
        appendJson(out, value.items()[i]);
      }
      out += ']';
      break;
    }
    case Value::Kind::Object: {
      out += '{';
      for (std::size_t i = 0; i < value.keys().size(); ++i) {
        if (i) out += ',';
        // Keys are escaped like any other text.
        appendJsonText(out, value.keys()[i]);
        out += ':';
        appendJson(out, value.items()[i]);
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

std::string toJson(const Value& value) {
  std::string out;
  appendJson(out, value);
  return out;
}

}  // namespace kavcli
