// The options every command shares: which board, how to print, how long to wait for it.
#pragma once
#include <cstdint>
#include <string>

namespace kavcli {

struct Options {
  std::string serial;  // --serial (else $KAVRILO_SERIAL): choose the board by serial number
  int index = -1;      // --index: choose the board by its place in 'kavrilo list'; -1: not given
  bool json = false;   // --json: print results, and errors, as one JSON object
  std::uint32_t timeoutMs = 1000;  // --timeout: how long each board command may take
  std::string profile;  // --profile: the stage profile (else $KAVRILO_PROFILE, else the default)
  // A batch's first pass: each command checks its arguments and stops where it would first
  // reach for a board (BoardSession throws CheckedOnly), printing and changing nothing.
  bool checkOnly = false;
};

// Thrown where a command in a checking pass would open a board: its arguments are good.
struct CheckedOnly {};

}  // namespace kavcli
