/*
 * Checks JSON by recursive descent without building a value: one index, i_, moves forward through
 * the text as each grammar rule consumes its part. isJson starts document(), which calls value(),
 * and that recurses through object() and list(). A false from value() ends the whole check, so i_
 * and depth_ are not restored on that path.
 */
#include "json_check.h"

#include <cctype>
#include <cstring>

namespace kav::test {

namespace {

class Checker {
 public:
  explicit Checker(const std::string& text) : s_(text) {}

  bool document() {
    space();
    if (!value()) return false;
    space();
    return i_ == s_.size();
  }

 private:
  bool value() {
    // Bounds the recursion: 64 nested empty lists pass, but a number inside the innermost one
    // would be level 65 and fails.
    if (++depth_ > 64) return false;
    bool ok = false;
    if (peek('{')) ok = object();
    else if (peek('[')) ok = list();
    else if (peek('"')) ok = text();
    else if (word("true") || word("false") || word("null")) ok = true;
    else ok = number();
    --depth_;
    return ok;
  }
  bool object() {
    ++i_;
    space();
    if (take('}')) return true;
    do {
      space();
      if (!peek('"') || !text()) return false;
      space();
      if (!take(':')) return false;
      space();
      if (!value()) return false;
      space();
    } while (take(','));
    return take('}');
  }
  bool list() {
    ++i_;
    space();
    if (take(']')) return true;
    // A comma commits to another element, so [1,] fails in value() at the bracket.
    do {
      space();
      if (!value()) return false;
      space();
    } while (take(','));
    return take(']');
  }
  bool text() {
    ++i_;
    while (i_ < s_.size()) {
      // Unsigned, so that bytes from 0x80 up do not turn negative and fail the control character
      // test below.
      const auto c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c == '\\') {
        if (i_ >= s_.size()) return false;
        const char e = s_[i_++];
        if (e == 'u') {
          for (int k = 0; k < 4; ++k)
            if (i_ >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[i_++]))) return false;
        } else if (!std::strchr("\"\\/bfnrt", e)) {
          return false;
        }
      }
    }
    return false;
  }
  bool number() {
    const std::size_t start = i_;
    take('-');
    // A leading zero stands alone: 012 stops after the 0, and document() then refuses the leftover
    // 12.
    if (take('0')) {
    } else if (!digits()) {
      return false;
    }
    if (take('.') && !digits()) return false;
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    return i_ > start;
  }
  bool digits() {
    const std::size_t start = i_;
    while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
    return i_ > start;
  }
  bool word(const char* w) {
    const std::size_t n = std::strlen(w);
    if (s_.compare(i_, n, w) != 0) return false;
    i_ += n;
    return true;
  }
  void space() {
    while (i_ < s_.size() && std::strchr(" \t\r\n", s_[i_])) ++i_;
  }
  bool peek(char c) const { return i_ < s_.size() && s_[i_] == c; }
  bool take(char c) {
    if (!peek(c)) return false;
    ++i_;
    return true;
  }

  const std::string& s_;
  std::size_t i_ = 0;
  int depth_ = 0;
};

}  // namespace

bool isJson(const std::string& text) { return Checker(text).document(); }

}  // namespace kav::test
