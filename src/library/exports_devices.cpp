// Exports of the device family: the board list and its texts, under the list's lock, and the
// current board's connection, under its lock.
#include "kavrilo.h"
#include "library/export_guard.h"
#include "transport/connection.h"
#include "transport/device_list.h"
#include "transport/board_watch.h"
#include "transport/version_text.h"
#if !defined(_WIN32)
#  include <string>

#  include "base/process_state.h"
#endif

namespace kt = kav::transport;

extern "C" {

KAVRILO_API int32_t KAVRILO_CALL enumdevices(void) noexcept {
  return kav::listed(int32_t{0}, [] { return kt::enumerateBoards(); });
}
KAVRILO_API const char* KAVRILO_CALL getproductversion(int32_t index) noexcept {
  return kav::listed(kt::kNoVersionText, [&] { return kt::productVersionText(index); });
}
KAVRILO_API const char* KAVRILO_CALL getvendorname(int32_t index) noexcept {
  return kav::listed("", [&] { return kt::vendorNameText(index); });
}
KAVRILO_API const char* KAVRILO_CALL getproductname(int32_t index) noexcept {
  return kav::listed("", [&] { return kt::productNameText(index); });
}
KAVRILO_API const char* KAVRILO_CALL getserialnumber(int32_t index) noexcept {
  return kav::listed("", [&] { return kt::serialNumberText(index); });
}
KAVRILO_API int32_t KAVRILO_CALL opendevicebyindex(int32_t index) noexcept {
  return kav::exclusive(int32_t{ERR_USB_IO_CALLBACK}, int32_t{ERR_UNKNOWN_ERROR},
                        [&] { return kt::OpenDevice(index); });
}
KAVRILO_API int32_t KAVRILO_CALL opendevicebyserial(const char* serial) noexcept {
  return kav::exclusive(int32_t{ERR_USB_IO_CALLBACK}, int32_t{ERR_UNKNOWN_ERROR},
                        [&] { return kt::OpenBySerial(serial); });
}
KAVRILO_API int32_t KAVRILO_CALL closedevice(void) noexcept {
  return kav::exclusive(int32_t{ERR_USB_IO_CALLBACK}, int32_t{ERR_UNKNOWN_ERROR},
                        [] { return kt::closeDevice(); });
}
KAVRILO_API int32_t KAVRILO_CALL currentdeviceindex(void) noexcept {
  return kav::exclusive(int32_t{-1}, [] { return kt::currentDeviceIndex(); });
}

#if !defined(_WIN32)
// Reads the device list: under the list's lock. Refused, it cannot tell: 0.
KAVRILO_API int32_t KAVRILO_CALL getboardholder(int32_t index) noexcept {
  return kav::listed(int32_t{0}, int32_t{-1}, [index] { return kt::listedBoardHolder(index); });
}

// The text lives until the next call, under the library lock.
KAVRILO_API const char* KAVRILO_CALL getopenproblem(int32_t index) noexcept {
  return kav::exclusive("", [index] {
    static kav::ProcessState<std::string> text;
    text.get() = kt::listedOpenProblem(index);
    return text.get().c_str();
  });
}
#endif
}
