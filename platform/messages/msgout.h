// The platform layer's general print and the platform test.
//
// msg_printf and msg_fprintf print through the library's printf engine, in its dialect ("l" is
// 32 bits, "%S" UTF-16; baselib/intinc/btkprintf.h says why they carry no format attribute), to
// its standard streams, flushing after every call, except that text meant for the console goes
// to an attached debugger instead (one OutputDebugString per call, cut to at most 4095 bytes at
// a character boundary), or, while the redirect switch is on, to the files "std.out" and
// "std.err" of the current directory. is_not_nt_platform tells Windows NT from the other Win32
// platforms, once per process; sys_get_computer_name is the computer name for the file layer's
// local-host test.
//
// State: one 4096-byte debugger buffer shared by both prints, the redirect switch (0 at
// start) and its two streams (opened on first use, never closed), and the platform cache.
// None of it is locked: these functions are used where the system runs single-threaded.
#pragma once

#include <cstdarg>

#include "baselib/srcrtl/btkstreams.h"

// Prints to standard output and flushes it, or to the debugger when one is attached, or to
// "std.out" while redirected. Returns the count the formatting reports, or -1 when the
// redirect file cannot be opened (the next call tries again).
int msg_printf(const char* format, ...);

// The same on `stream`, which is flushed. Only the standard-error stream (btk_stderr) is
// diverted: to the debugger, or to "std.err" while redirected.
int msg_fprintf(crt::FILE* stream, const char* format, ...);

// The redirect switch. Nothing in the tool turns it on; a client that wants its console
// output in files does, before its first message. Turning it off later leaves the files open.
void msg_set_redirect(int on);
int msg_redirect();

// 1 when the platform is not Windows NT (including when the version cannot be read), 0 on
// Windows NT. The version is queried on the first call only.
int is_not_nt_platform();

// The computer name into `buffer` of `size` bytes (cut and terminated when it does not fit).
// The caller never sees the length the system reports. Non-zero on success.
int sys_get_computer_name(char* buffer, int size);
