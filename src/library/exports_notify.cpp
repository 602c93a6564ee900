// Exports of the device-notification family, and on Linux the board watch.
#include "kavrilo.h"
#include "transport/board_watch.h"
#include "transport/device_list.h"
#include "transport/device_notification.h"

extern "C" {

KAVRILO_API uint32_t KAVRILO_CALL initusbmc(const char* name) noexcept { return kav::notify::initUsbMc(name); }

#if !defined(_WIN32)
KAVRILO_API TBoardWatch* KAVRILO_CALL openboardwatch(void) noexcept { return kav::boardwatch::open(); }
KAVRILO_API int32_t KAVRILO_CALL boardwatchfd(const TBoardWatch* watch) noexcept { return kav::boardwatch::fd(watch); }
KAVRILO_API int32_t KAVRILO_CALL readboardwatch(TBoardWatch* watch, TBoardEvent* event) noexcept {
  return kav::boardwatch::next(watch, event);
}
KAVRILO_API void KAVRILO_CALL closeboardwatch(TBoardWatch* watch) noexcept { kav::boardwatch::close(watch); }
KAVRILO_API uint32_t KAVRILO_CALL getboardsource(int32_t index, const char** path) noexcept {
  const kav::transport::TDevAttrib* entry = kav::transport::listedDevice(index);
  if (path) *path = entry ? entry->Path.c_str() : "";
  return entry ? kav::boardwatch::sourceOfPath(entry->Path.c_str()) : 0;
}
#endif

}
