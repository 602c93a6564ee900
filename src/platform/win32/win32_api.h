// The Windows headers the platform layer needs, in the order they need, with the HID headers
// (which lack C linkage of their own) given it.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <setupapi.h>

extern "C" {
#include <hidsdi.h>
}
