// Test seams of the stream methods: the calls through which they position runtime streams and
// truncate a file, in one table that a test may replace for a scope to see the seeks made or to
// make a step fail that a real file cannot (a refused system close, a failed reopen):
//   pfafs_runtime_calls t = pfafs_runtime_default();
//   t.close_handle = [](HANDLE h) -> BOOL { CloseHandle(h); return FALSE; };
//   compat_seam_scope scope(pfafs_runtime_seam(), &t);
// Production code never sets it. Only the file layer and its tests include this header.
#pragma once

#include <cstdint>

#include "compat/base/seam.h"
#include "compat/base/wintypes.h"
#include "compat/crt/streams.h"

struct pfafs_runtime_calls {
  int (*fseek)(crt::FILE* stream, int32_t offset, int origin);
  int32_t (*ftell)(crt::FILE* stream);
  // The truncation of a runtime-stream handle: the system open, pointer, end and close, and
  // the reopen through the runtime.
  HANDLE (*open_existing)(const char* path, DWORD access, DWORD share);
  DWORD (*set_file_pointer)(HANDLE file, LONG distance, LONG* distance_high, DWORD method);
  BOOL (*set_end_of_file)(HANDLE file);
  BOOL (*close_handle)(HANDLE file);
  crt::FILE* (*reopen)(const char* path, const char* mode);
};

// The table of the real calls.
pfafs_runtime_calls pfafs_runtime_default();
// The table in force; it must outlive its time in force.
compat_seam<const pfafs_runtime_calls*>& pfafs_runtime_seam();
