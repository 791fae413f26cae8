// What the units of the runtime's file functions (files.cpp, find.cpp, stat.cpp, streams.cpp)
// share beyond the file layer (compat/fs): name resolution with the runtime's errno, and the
// failure tail. Nothing outside compat includes it.
#pragma once

#include "compat/paths/path_model.h"

namespace crt::files_impl {

// Resolves a runtime name into a Linux path. False with errno set: EINVAL for a null name,
// the mapped path-model error, ENOENT for a device name. With `allow_null_device`, \\.\NUL
// resolves to "/dev/null".
bool resolve(const char* name, unsigned flags, compat_path& out, bool allow_null_device = false);
bool resolve(const char16_t* name, unsigned flags, compat_path& out, bool allow_null_device = false);

// Sets errno and returns -1; the common failure tail.
int fail(int error);

}  // namespace crt::files_impl
