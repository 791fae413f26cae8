// The layer's devices: what CreateFile("\\.\NAME") opens. A device kind is registered under
// a name -- exact, or a prefix -- with a factory that makes the object for one opening; the
// object answers DeviceIoControl (and ReadFile/WriteFile if it likes). DefineDosDevice keeps
// a process-local table of DOS names that CreateFile consults before the device table.
// Built in: "NUL" (reads give end of file, writes vanish, seeking stays at 0), the volumes
// "A:" to "Z:" (disks.h) and, under the empty prefix, the network cards (ndis.h).
//
// How a \\.\NAME is found (names compare without case; the factory gets NAME as written):
// 1. NAME defined with DefineDosDevice: its most recent definition decides.
//    - Raw targets (DDD_RAW_TARGET_PATH) are device-space names: "\Device\Y" opens the
//      device registered as Y, going on at step 2 (this is how Windows NT 3.51 reaches a
//      network card's driver: "Dos_eth0" -> "\Device\eth0"). "\??\Y" and "\DosDevices\Y"
//      name the DOS name Y again (step 1). Any other raw target names nothing here:
//      ERROR_FILE_NOT_FOUND at open.
//    - Other targets are Windows names and are opened as CreateFile would open them: a
//      "\\.\Y" target opens device Y (through step 1 again), "C:\dir\file" opens that file
//      or directory. Drive letters defined this way ("Q:" -> "C:\temp", what `subst` does)
//      reach only \\.\Q: -- names such as "Q:\x" are resolved by the path model's own drive
//      table, which DefineDosDevice does not change.
//    Chains of definitions stop after 8 steps with ERROR_FILE_NOT_FOUND.
// 2. The device table: an exact registration of NAME, then prefix registrations, longest
//    prefix first (the empty prefix matches every name and is asked last). A factory that
//    answers ERROR_FILE_NOT_FOUND passes NAME on to the next candidate; any other error ends
//    the search with that error. Nothing found: ERROR_FILE_NOT_FOUND, as Windows answers
//    for a device that does not exist.
//
// DefineDosDevice: DDD_RAW_TARGET_PATH 1, DDD_REMOVE_DEFINITION 2, DDD_EXACT_MATCH_ON_REMOVE
// 4, DDD_NO_BROADCAST_SYSTEM 8 (accepted; nothing is broadcast). Definitions of one name
// stack: a new one hides the older ones until it is removed. Removal without a target drops
// the most recent definition; with a target, the most recent definition whose target equals
// it (DDD_EXACT_MATCH_ON_REMOVE) or begins with it (without case); none: ERROR_FILE_NOT_FOUND.
// An empty or null name, a null target when defining, or an unknown flag bit:
// ERROR_INVALID_PARAMETER. The table lives as long as the process, as a definition on Windows
// lives until removed or the machine restarts.
//
// DeviceIoControl on a handle that is not a device: ERROR_INVALID_HANDLE. A code the device
// does not answer: ERROR_INVALID_FUNCTION. The returned count is set to 0 before the device
// is asked. An OVERLAPPED record is ignored: every request completes at once.
#pragma once

#include "compat/win32/files.h"

constexpr DWORD DDD_RAW_TARGET_PATH = 0x1;
constexpr DWORD DDD_REMOVE_DEFINITION = 0x2;
constexpr DWORD DDD_EXACT_MATCH_ON_REMOVE = 0x4;
constexpr DWORD DDD_NO_BROADCAST_SYSTEM = 0x8;

BOOL DefineDosDeviceA(DWORD flags, LPCSTR device_name, LPCSTR target_path);
BOOL DefineDosDeviceW(DWORD flags, LPCWSTR device_name, LPCWSTR target_path);
BOOL DeviceIoControl(HANDLE device, DWORD io_control_code, LPVOID in_buffer, DWORD in_size, LPVOID out_buffer,
                     DWORD out_size, LPDWORD bytes_returned, LPOVERLAPPED overlapped);

// One opened device. The defaults: io_control answers ERROR_INVALID_FUNCTION, and the
// compat_io_object operations theirs.
struct compat_device : compat_io_object {
  // `returned` starts at 0; answer false with a Windows code in `error` to fail.
  virtual bool io_control(DWORD code, const void* in, DWORD in_size, void* out, DWORD out_size, DWORD& returned,
                          DWORD& error);
};

// Makes the device object for one opening of \\.\`name`, with the access and flags the
// caller gave CreateFile; null with a Windows code in `error` when it cannot (see above for
// ERROR_FILE_NOT_FOUND). The object is then owned by the handle table.
using compat_device_factory = compat_device* (*)(const char* name, DWORD desired_access, DWORD flags, void* context,
                                                 DWORD& error);

enum class compat_device_match { EXACT, PREFIX };

// Registers a kind of device. False with ERROR_ALREADY_EXISTS when the same name and match
// are registered already, ERROR_INVALID_PARAMETER for a null name or factory (an EXACT name
// must not be empty).
bool compat_device_register(const char* name, compat_device_match match, compat_device_factory factory,
                            void* context);
// Removes a registration; false with ERROR_FILE_NOT_FOUND when there is none.
bool compat_device_unregister(const char* name, compat_device_match match);

// Opens \\.\`name` as described above; the device object is inserted into the handle table.
// INVALID_HANDLE_VALUE with the last error set when it cannot. CreateFile calls this.
HANDLE compat_device_open(const char* name, DWORD desired_access, DWORD share_mode, DWORD disposition,
                          DWORD flags_and_attributes);

// Forgets every DefineDosDevice definition, for tests.
void compat_dos_devices_reset();
