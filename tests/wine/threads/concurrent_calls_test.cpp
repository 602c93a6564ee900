// Calls from several threads through the real Kavrilo.dll against the simulated board on its
// named pipe: each call gets its own reply; and a client's APC (as its completion routines) that
// runs during the library's alertable wait and calls the library is refused at once.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cases/concurrent_calls.h"
#include "common/kavrilo_loader.h"
#include "doubles/fake_devices.h"
#include "simhost/pipe_simulated_board.h"

namespace {

namespace concurrent = kav::cases::concurrent;

constexpr std::uint32_t T = 2000;

#define DLL(name) KAVRILO_EXPORT_OF(*dll_, name)

class ConcurrentCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    kavtest::PipeBoardOptions options;
    options.identity.serial = "THREADS" + std::to_string(GetCurrentProcessId());
    options.manualClock = true;
    board_ = std::make_unique<kavtest::PipeSimulatedBoard>(options);
    kavtest::useFakeDevices({board_->fakeDevice()});
    dll_ = std::make_unique<kavtest::KavriloLibrary>();
    ASSERT_EQ(DLL(enumdevices)(), 1);
    ASSERT_EQ(DLL(opendevicebyserial)(options.identity.serial.c_str()), SUCCESS);
  }
  void TearDown() override {
    if (dll_) DLL(closedevice)();
    dll_.reset();
    board_.reset();
  }

  std::unique_ptr<kavtest::PipeSimulatedBoard> board_;
  std::unique_ptr<kavtest::KavriloLibrary> dll_;
};

TEST_F(ConcurrentCalls, FourThreadsEachGetTheirOwnReplies) {
  board_->withBoard(concurrent::prepareBoard);
  const concurrent::Exports exports{DLL(setxactual),      DLL(getxactual),      DLL(setxlatched), DLL(getxlatched),
                                    DLL(setreftolerance), DLL(getreftolerance), DLL(setmaskflag), DLL(getmaskflag),
                                    DLL(getxvactual),     DLL(wrdi2c),          DLL(geterrorstring)};
  const concurrent::Outcome outcome = concurrent::run(exports);
  EXPECT_EQ(outcome.calls, concurrent::kThreads * concurrent::kCallsPerThread);
  for (const std::string& failure : outcome.failures) ADD_FAILURE() << failure;
  for (const std::string& failure : board_->withBoard([&](kav::sim::Board& b) { return concurrent::checkBoard(b, outcome); }))
    ADD_FAILURE() << failure;
}

// What the APC saw of the calls it made.
struct Nested {
  const kavtest::KavriloLibrary* dll = nullptr;
  bool ran = false;
  std::int32_t command = -1, close = -1, count = -1;
  std::int32_t x = 99;
};

VOID CALLBACK callTheLibrary(ULONG_PTR argument) {
  auto& nested = *reinterpret_cast<Nested*>(argument);
  const kavtest::KavriloLibrary& dll = *nested.dll;
  std::uint8_t status = 0;
  nested.ran = true;
  nested.command = KAVRILO_EXPORT_OF(dll, getxactual)(0, &status, &nested.x, T);
  nested.close = KAVRILO_EXPORT_OF(dll, closedevice)();
  nested.count = KAVRILO_EXPORT_OF(dll, enumdevices)();
}

TEST_F(ConcurrentCalls, ACompletionRoutineThatCallsTheLibraryIsRefusedAtOnce) {
  Nested nested;
  nested.dll = dll_.get();
  // Runs in the first alertable wait of the next call: the wait for its report write.
  ASSERT_NE(QueueUserAPC(callTheLibrary, GetCurrentThread(), reinterpret_cast<ULONG_PTR>(&nested)), 0u);
  std::uint8_t status = 0;
  ASSERT_EQ(DLL(setxactual)(2, 4321, &status, T), SUCCESS);
  ASSERT_TRUE(nested.ran);
  EXPECT_EQ(nested.command, ERR_USB_IO_CALLBACK);
  EXPECT_EQ(nested.x, 99);
  EXPECT_EQ(nested.close, ERR_USB_IO_CALLBACK);
  EXPECT_EQ(nested.count, 0);

  // The connection is still open and the outer call's write arrived.
  std::int32_t x = 0;
  ASSERT_EQ(DLL(getxactual)(2, &status, &x, T), SUCCESS);
  EXPECT_EQ(x, 4321);
  EXPECT_EQ(DLL(currentdeviceindex)(), 0);
}

}  // namespace
