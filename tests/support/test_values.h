// Small values that test tables are made of: byte strings and the names of table cases.
#pragma once
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kav::test {

using Bytes = std::vector<std::uint8_t>;

// `head` followed by `tail`.
inline Bytes concat(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// `count` bytes that differ from their neighbours and from 0.
inline Bytes pattern(std::size_t count, std::uint8_t seed = 1) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<std::uint8_t>(1 + (seed + i * 7) % 251);
  return bytes;
}

// A test name made of a case's index and the words of its description.
inline std::string caseName(std::size_t index, const char* words) {
  std::string name = std::to_string(index) + "_";
  for (const char* p = words; *p; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

}  // namespace kav::test
