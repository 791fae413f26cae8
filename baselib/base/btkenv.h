// The library's environment queries, on top of btk_getenv.
#pragma once

#include <cstddef>

class btkMBString;

// The longest ZEM_LANG value the process language is taken from: "LANG=" and the value fill a
// 64-byte text.
inline constexpr size_t BTK_ZEM_LANG_MAX = 58;

// Whether `text` is blank: made only of bytes up to 0x20 or from 0x80 (empty included).
bool btk_text_is_blank(const char* text);

// Whether a ZEM_LANG value may decide the process language: set, not blank and at most
// BTK_ZEM_LANG_MAX bytes. Both the Unicode start-up and the platform's locale set-up ask this,
// so that LANG decides for both whenever ZEM_LANG is not usable. Reads no environment.
bool btk_zem_lang_usable(const char* value);

// When `name` is set, stores its value in `value` and returns true; otherwise returns false and
// leaves `value` untouched.
bool btk_getenv_flag(const char* name, const char** value);

// As btk_getenv_flag, assigning the value to `value`. A request for exactly "ZEM_MACHINE_TYPE"
// is answered from ALT_ZMT when that is set.
bool btk_getenv_string(const char* name, btkMBString& value);
