// The exports the build made, one row per line of src/library/exports/*.tsv, from the table that
// CMake generates beside the DLL's module-definition file.
#pragma once

namespace kav::test {

struct BuiltExport {
  unsigned ordinal;
  const char* name;
  unsigned parameters;  // 32-bit stack slots the callee removes: 4 bytes each
};

inline constexpr BuiltExport kBuiltExports[] = {
#define KAVRILO_EXPORT(ordinal, name, parameters) {ordinal, #name, parameters},
#include "kavrilo_export_table.inc"
#undef KAVRILO_EXPORT
};

}  // namespace kav::test
