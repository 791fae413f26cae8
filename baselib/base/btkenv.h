// The library's environment queries, on top of btk_getenv.
#pragma once

class btkMBString;

// When `name` is set, stores its value in `value` and returns true; otherwise returns false and
// leaves `value` untouched.
bool btk_getenv_flag(const char* name, const char** value);

// As btk_getenv_flag, assigning the value to `value`. A request for exactly "ZEM_MACHINE_TYPE"
// is answered from ALT_ZMT when that is set.
bool btk_getenv_string(const char* name, btkMBString& value);
