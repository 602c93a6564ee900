// Exports of the device-notification family, and on Linux the board watch.
#include "kavrilo.h"
#include "transport/device_notification.h"
#if !defined(_WIN32)
#include "platform/posix/board_watch.h"
#endif

extern "C" {

KAVRILO_API uint32_t KAVRILO_CALL initusbmc(const char* name) noexcept { return kav::notify::initUsbMc(name); }

#if !defined(_WIN32)
KAVRILO_API TBoardWatch* KAVRILO_CALL openboardwatch(void) noexcept { return kav::boardwatch::open(); }
KAVRILO_API int32_t KAVRILO_CALL boardwatchfd(const TBoardWatch* watch) noexcept { return kav::boardwatch::fd(watch); }
KAVRILO_API int32_t KAVRILO_CALL readboardwatch(TBoardWatch* watch, TBoardEvent* event) noexcept {
  return kav::boardwatch::next(watch, event);
}
KAVRILO_API void KAVRILO_CALL closeboardwatch(TBoardWatch* watch) noexcept { kav::boardwatch::close(watch); }
#endif

}
