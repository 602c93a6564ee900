/* kavrilo/devices.h - part of kavrilo.h; include that instead. */
#ifndef KAVRILO_DEVICES_H
#define KAVRILO_DEVICES_H

#ifndef KAVRILO_H
#  error "include kavrilo.h, not this file"
#endif

KAVRILO_BEGIN_DECLS

/* Lists the attached controller boards, replacing the previous list; returns how many (0 when
 * none). An open board stays open; currentdeviceindex keeps its number. */
KAVRILO_API int32_t KAVRILO_CALL enumdevices(void) KAVRILO_NOEXCEPT;

/* "Vxx.yy", the release number of listed board `index` in upper-case hex; "00.00" for an index
 * outside the list. Valid until the same thread calls getproductversion again. */
KAVRILO_API const char* KAVRILO_CALL getproductversion(int32_t index) KAVRILO_NOEXCEPT;

/* The manufacturer, product and serial-number strings of listed board `index`; empty text for
 * an index outside the list or a string the board does not have. Valid until the next
 * enumdevices. */
KAVRILO_API const char* KAVRILO_CALL getvendorname(int32_t index) KAVRILO_NOEXCEPT;
KAVRILO_API const char* KAVRILO_CALL getproductname(int32_t index) KAVRILO_NOEXCEPT;
KAVRILO_API const char* KAVRILO_CALL getserialnumber(int32_t index) KAVRILO_NOEXCEPT;

/* Opens listed board `index`, closing the board open before once the index is known to be
 * valid. ERR_NO_DEVICES_ATTACHED, ERR_DEVICE_INDEX_OUT_OF_RANGE, a registry code or an open
 * step's code on failure. On Linux a board whose hidraw node cannot be opened (no permission, or
 * gone since the listing) fails with ERR_CREATE_WR_HANDLE, or ERR_CREATE_RD_HANDLE for the read
 * side. */
KAVRILO_API int32_t KAVRILO_CALL opendevicebyindex(int32_t index) KAVRILO_NOEXCEPT;

/* Closes the open board, then opens the first listed board whose serial number equals `serial`
 * exactly (NULL counts as ""). ERR_SERIAL_NUM_NOT_FOUND when none does. */
KAVRILO_API int32_t KAVRILO_CALL opendevicebyserial(const char* serial) KAVRILO_NOEXCEPT;

/* Closes the open board. Returns the reader thread's exit status: 0 normally (also when nothing
 * was open), 1 if it could not cancel its read, ERR_CREATE_RDTHREAD_REX_EVENT if it failed at
 * its start, 259 if it had not ended within 5000 ms. */
KAVRILO_API int32_t KAVRILO_CALL closedevice(void) KAVRILO_NOEXCEPT;

/* The list index of the open board, -1 when none is open. */
KAVRILO_API int32_t KAVRILO_CALL currentdeviceindex(void) KAVRILO_NOEXCEPT;

KAVRILO_END_DECLS

#endif
