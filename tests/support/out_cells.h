// Out parameters for export calls: numbered cells of any width, each filled with a marker so
// that a test sees which ones the export wrote.
#pragma once
#include <array>
#include <cstdint>
#include <variant>
#include <vector>

namespace kav::test {

inline constexpr std::int64_t kUntouched = -0x7EEEEEEE;  // the cell still holds its marker

template <class T>
inline constexpr T kMarker = static_cast<T>(0xA5A5A5A5u);

class OutCells {
 public:
  std::uint8_t* u8(std::size_t i, std::uint8_t initial = kMarker<std::uint8_t>) {
    return cell(i, initial);
  }
  std::uint16_t* u16(std::size_t i, std::uint16_t initial = kMarker<std::uint16_t>) {
    return cell(i, initial);
  }
  std::int16_t* i16(std::size_t i) { return cell(i, kMarker<std::int16_t>); }
  std::int32_t* i32(std::size_t i) { return cell(i, kMarker<std::int32_t>); }
  std::uint32_t* u32(std::size_t i) { return cell(i, kMarker<std::uint32_t>); }

  // The used cells in index order, kUntouched where the marker is left.
  std::vector<std::int64_t> values() const {
    std::vector<std::int64_t> out;
    for (const Cell& c : cells_) {
      std::visit(
          [&out](auto v) {
            using T = decltype(v);
            if constexpr (!std::is_same_v<T, std::monostate>)
              out.push_back(v == kMarker<T> ? kUntouched : static_cast<std::int64_t>(v));
          },
          c);
    }
    return out;
  }

 private:
  using Cell = std::variant<std::monostate, std::uint8_t, std::uint16_t, std::int16_t, std::int32_t,
                            std::uint32_t>;
  template <class T>
  T* cell(std::size_t i, T initial) {
    cells_.at(i) = initial;
    return std::get_if<T>(&cells_[i]);
  }
  std::array<Cell, 12> cells_{};
};

}  // namespace kav::test
