// Exports of the device-notification family, and on Linux the board watch.
#include "kavrilo.h"
#include "library/export_guard.h"
#include "transport/board_watch.h"
#include "transport/device_notification.h"

extern "C" {

// initusbmc changes the message and the detector under the list's lock (the process's, shared by
// its boards). The detector's window
// procedure takes no lock (it reads the message atomically), so a device change handled while its
// thread is inside a call cannot deadlock.
KAVRILO_API uint32_t KAVRILO_CALL initusbmc(const char* name) noexcept {
  return kav::listed(uint32_t{0}, [&] { return kav::notify::initUsbMc(name); });
}

// Each board watch is its caller's own object, not shared state: no lock.
#if !defined(_WIN32)
namespace kt = kav::transport;

KAVRILO_API TBoardWatch* KAVRILO_CALL openboardwatch(void) noexcept {
  return kav::guarded(static_cast<TBoardWatch*>(nullptr), [] { return kt::openBoardWatch(); });
}
KAVRILO_API int32_t KAVRILO_CALL boardwatchfd(const TBoardWatch* watch) noexcept {
  return kav::guarded(int32_t{-1}, [&] { return kt::boardWatchFd(watch); });
}
KAVRILO_API int32_t KAVRILO_CALL readboardwatch(TBoardWatch* watch, TBoardEvent* event) noexcept {
  return kav::guarded(int32_t{-1}, [&] { return kt::readBoardWatch(watch, event); });
}
KAVRILO_API void KAVRILO_CALL closeboardwatch(TBoardWatch* watch) noexcept {
  kav::guarded([&] { kt::closeBoardWatch(watch); });
}
// getboardsource reads the device list: under the list's lock. Refused, it gives 0 and "".
KAVRILO_API uint32_t KAVRILO_CALL getboardsource(int32_t index, const char** path) noexcept {
  const char* listedPath = "";
  const uint32_t source =
      kav::listed(uint32_t{0}, [&] { return kt::listedBoardSource(index, listedPath); });
  if (path) *path = listedPath;
  return source;
}
#endif
}
