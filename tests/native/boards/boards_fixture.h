// Simulated boards for the tests of several boards in one process: the library loaded with a
// registry of the test's own, and `count` boards "BOARDS0", "BOARDS1", ... in a private run-time
// directory, listed. Each board is opened by its test, as a board of its own or as the process's
// connection.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/simulated_board.h"
#include "kavrilo.h"
#include "library_fixture.h"
#include "platform/platform.h"
#include "transport/app_registry.h"

namespace kav::test {

class BoardsFixture : public LoadedLibraryFixture {
 protected:
  BoardsFixture() : LoadedLibraryFixture("kavrilo-boards") {}

  void TearDown() override {
    kavrilo_use_board(nullptr);
    LoadedLibraryFixture::TearDown();  // closes every board still open
    boards_.clear();
  }

  static std::string serialOf(std::size_t board) { return "BOARDS" + std::to_string(board); }

  // Starts `count` simulated boards and lists them.
  void startBoards(std::size_t count, const sim::UsbTiming& usb = {}) {
    for (std::size_t i = 0; i < count; ++i) {
      sim::HostOptions options;
      options.runDirectory = dir_.path();
      options.manualClock = true;
      options.identity.serial = serialOf(i);
      options.usb = usb;
      boards_.push_back(std::make_unique<sim::SimulatedBoard>(options));
    }
    ASSERT_EQ(enumdevices(), static_cast<std::int32_t>(count));
  }

  // The list index of the board with this serial, -1 when it is not listed.
  static std::int32_t listIndexOf(const std::string& serial) {
    const std::int32_t count = enumdevices();
    for (std::int32_t i = 0; i < count; ++i)
      if (serial == getserialnumber(i)) return i;
    return -1;
  }

  // A motor register of simulated board `board`, as the board holds it.
  std::uint32_t boardRegister(std::size_t board, int motor, sim::MotorRegister reg) {
    return boards_[board]->withBoard(
        [&](sim::Board& b) { return b.chip().readMotorRegister(motor, reg); });
  }

  // The slots the registry marks taken, in order.
  std::vector<int> takenSlots() {
    platform::Platform& os = platform::systemPlatform();
    bool existed = false;
    const platform::MappingHandle mapping =
        os.createSharedBlock(tag_ + "-block", transport::kRegistrySize, existed);
    std::vector<int> taken;
    if (mapping == platform::MappingHandle::None) {
      ADD_FAILURE() << "the registry cannot be mapped";
      return taken;
    }
    const std::uint8_t* view = os.mapSharedBlock(mapping);
    for (int slot = 0; view && slot < static_cast<int>(transport::kMaxAppSlots); ++slot)
      if (view[1 + slot] != 0) taken.push_back(slot);
    if (view && view[0] != taken.size()) ADD_FAILURE() << "the count is not the flags'";
    if (view) os.unmapSharedBlock(const_cast<std::uint8_t*>(view));
    os.closeSharedBlock(mapping);
    return taken;
  }

  TemporaryRunDirectory dir_;
  std::vector<std::unique_ptr<sim::SimulatedBoard>> boards_;
};

// Opens a board of its own and closes it at the end of the scope.
class OpenBoard {
 public:
  explicit OpenBoard(const std::string& serial) {
    result_ = kavrilo_board_open(serial.c_str(), 0, &board_);
  }
  ~OpenBoard() {
    if (board_) kavrilo_board_close(board_);
  }
  OpenBoard(const OpenBoard&) = delete;
  OpenBoard& operator=(const OpenBoard&) = delete;

  std::int32_t result() const noexcept { return result_; }
  kavrilo_board* get() const noexcept { return board_; }

 private:
  kavrilo_board* board_ = nullptr;
  std::int32_t result_ = -1;
};

}  // namespace kav::test
