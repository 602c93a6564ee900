#include "i2c/status_string.h"

#include "i2c/status_text.h"

namespace kav::i2c {
namespace {

// A status word composes one of 20 x 20 texts (each byte names one of the table's entries), so
// all of them are composed once, at compile time: the client gets constant data, with no
// per-thread storage to allocate or to leave behind when the library unloads.
struct ComposedTexts {
  std::array<I2CStatusText, kI2CStateEntries * kI2CStateEntries> texts{};
};

constexpr ComposedTexts composeAll() noexcept {
  ComposedTexts all{};
  for (std::size_t earlier = 0; earlier < kI2CStateEntries; ++earlier) {
    for (std::size_t last = 0; last < kI2CStateEntries; ++last) {
      composeI2CStatusText(kI2CStates[earlier], kI2CStates[last],
                           all.texts[earlier * kI2CStateEntries + last]);
    }
  }
  return all;
}

constexpr ComposedTexts kComposedTexts = composeAll();

}  // namespace

const char* i2cStatusString(std::uint16_t word) noexcept {
  const std::size_t entry =
      i2cStateEntry(earlierState(word)) * kI2CStateEntries + i2cStateEntry(lastState(word));
  return kComposedTexts.texts[entry].data();
}

}  // namespace kav::i2c
