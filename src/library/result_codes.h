// Result codes and their names: one table, code <-> name.
#pragma once
#include <cstdint>

namespace kav {

struct ResultCodeName {
  std::int32_t code;
  const char* name;
};

// The 57 named codes (SUCCESS and the 56 failure codes), in ascending order.
extern const ResultCodeName kResultCodeNames[57];

// The text of an unnamed code: every value not in the table.
inline constexpr const char* kUnknownErrorCodeText = "UNKNOWN ERROR CODE";

// The constant name of `code`, or kUnknownErrorCodeText; never null.
const char* resultCodeName(std::int32_t code) noexcept;

}  // namespace kav
