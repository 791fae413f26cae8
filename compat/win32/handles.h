// Kernel-object handles: one process-wide table that later object kinds (files, devices,
// processes) join. Events are the first kind: CreateEvent, SetEvent, ResetEvent,
// WaitForSingleObject, and CloseHandle for every kind. Events are the process's own: a named
// event, which Windows shares between processes, is ERROR_NOT_SUPPORTED.
#pragma once

#include "compat/base/wintypes.h"

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state, LPCSTR name);
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL CloseHandle(HANDLE handle);

// The table itself, for the modules that add kinds of objects. An object derives from
// compat_kernel_object; the table owns it from compat_handle_insert to CloseHandle.
struct compat_kernel_object {
  virtual ~compat_kernel_object() = default;
  virtual DWORD wait(DWORD milliseconds);  // WAIT_FAILED unless the kind is waitable
  // The Linux descriptor of an object that stands on one (a file, a pipe), offered as a child's
  // standard handle; -1 for the other kinds. The descriptor stays the object's.
  virtual int descriptor() const;
  // Lets go of what the object stands on, as its handle closes: ERROR_SUCCESS, or the Windows
  // error of a release that failed (a file whose last writes the kernel could not complete).
  // The object is deleted either way.
  virtual DWORD release();
};
// Null when the table is full (ERROR_TOO_MANY_OPEN_FILES is then the last error).
HANDLE compat_handle_insert(compat_kernel_object* object);
// The object behind a handle, or null (last error ERROR_INVALID_HANDLE). The pointer stays
// valid until the handle is closed.
compat_kernel_object* compat_handle_lookup(HANDLE handle);
// Number of open handles, for tests.
size_t compat_handle_count();
