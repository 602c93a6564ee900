// Exports of the device family: the board list, its texts, and the connection.
#include "kavrilo.h"
#include "library/export_guard.h"
#include "transport/connection.h"
#include "transport/device_list.h"
#if !defined(_WIN32)
#include "platform/posix/board_lock.h"
#endif

extern "C" {

KAVRILO_API int32_t KAVRILO_CALL enumdevices(void) noexcept {
  return kav::guarded(int32_t{0}, [] { return kav::transport::enumerateBoards(); });
}
KAVRILO_API const char* KAVRILO_CALL getproductversion(int32_t index) noexcept {
  return kav::transport::productVersionText(index);
}
KAVRILO_API const char* KAVRILO_CALL getvendorname(int32_t index) noexcept {
  return kav::transport::vendorNameText(index);
}
KAVRILO_API const char* KAVRILO_CALL getproductname(int32_t index) noexcept {
  return kav::transport::productNameText(index);
}
KAVRILO_API const char* KAVRILO_CALL getserialnumber(int32_t index) noexcept {
  return kav::transport::serialNumberText(index);
}
KAVRILO_API int32_t KAVRILO_CALL opendevicebyindex(int32_t index) noexcept { return kav::transport::OpenDevice(index); }
KAVRILO_API int32_t KAVRILO_CALL opendevicebyserial(const char* serial) noexcept {
  return kav::transport::OpenBySerial(serial);
}
KAVRILO_API int32_t KAVRILO_CALL closedevice(void) noexcept { return kav::transport::closeDevice(); }
KAVRILO_API int32_t KAVRILO_CALL currentdeviceindex(void) noexcept { return kav::transport::currentDeviceIndex(); }

#if !defined(_WIN32)
KAVRILO_API int32_t KAVRILO_CALL getboardholder(int32_t index) noexcept {
  return kav::guarded(int32_t{-1}, [index] {
    const kav::transport::TDevAttrib* device = kav::transport::listedDevice(index);
    return device ? kav::platform::posix::boardHolder(device->Path) : -1;
  });
}
#endif

}
