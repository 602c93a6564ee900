// Included first in every Wine test program. The C runtime's io.h declares the old name
// setmode(int, int), which clashes with the library's export setmode; io.h is pulled in here
// under another name for it, and its include guard keeps the clash out of later includes.
#pragma once
#define setmode kavtest_crt_setmode
#include <io.h>
#undef setmode
