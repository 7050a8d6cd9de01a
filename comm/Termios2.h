#pragma once
// Line rates through the kernel's termios2 interface (TCGETS2/TCSETS2 with BOTHER), which
// takes any rate in bit/s, also those without a B constant (14400, 56000, 128000, 256000).
//
// This file stands alone because the kernel's <asm/termbits.h>, which defines struct
// termios2, redefines struct termios and the flag macros of glibc's <termios.h>: the two
// cannot be included in one translation unit. The interface is therefore plain integers.
#include "base/VelorTypes.h"

/// Sets the input and output rate of the terminal `fd` to `rate` bit/s and leaves every
/// other setting as it is. Returns 0, or the errno of the failing request.
int iSetTermios2BaudRate(int fd, Uint32 rate);

/// Reads the output rate that the driver holds for `fd` into `rate` (a driver that cannot
/// give the rate asked for stores the one it gives). Returns 0, or the errno of the request.
int iGetTermios2BaudRate(int fd, Uint32& rate);
