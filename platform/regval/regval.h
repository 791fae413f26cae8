// Registry values one at a time, and the registration of numbered file versions with the shell.
//
// The four value functions open or create one key, read or write one value and close the key
// again, through the A/W wrappers (text in the internal encoding); they hold no state. On them,
// register_version_extensions makes the extensions ".1" to ".999" of the file layer's numbered
// versions open with the system's program: each extension names a file class "tarvoFile<k>"
// under HKEY_CLASSES_ROOT (one class for every thirty versions), whose open command and icon
// come from the user's settings under HKEY_CURRENT_USER "Software\OMBRIX".
//
// Registry string values are written with their terminating zero counted, so that the data
// reads back terminated whatever form reads it. A read that fails, finds another type or does
// not fit the buffer leaves the buffer empty, never holding part of a value.
//
// State: the highest version number registered so far (-1 until first read from the
// registry; never again below 0), guarded by a mutex created on first use under the statics
// lock, which locks only while the process is multithreaded.
#pragma once

#include "compat/registry/registry.h"

// The room a class name ("tarvoFile" and a class number) needs, terminator included.
constexpr int REGVAL_CLASS_NAME_SIZE = 32;
// Versions above this have no extension.
constexpr int REGVAL_MAX_VERSION = 999;

// 1 when `subkey` of `root` opens for reading (KEY_QUERY_VALUE), the value `name` (null or ""
// for the key's default value) reads and is a REG_DWORD of 4 bytes; it is then stored in
// `*value` when `value` is not null. 0 otherwise, `*value` untouched.
int reg_read_dword(HKEY root, const char* subkey, const char* name, int* value);

// Creates or opens `subkey` of `root` (class "", options 0, KEY_SET_VALUE) and sets `name` to
// `value` as a REG_DWORD of 4 bytes. 1 on success, 0 otherwise.
int reg_write_dword(HKEY root, const char* subkey, const char* name, int value);

// Empties `buffer` (`size` bytes), opens `subkey` of `root` for reading and reads the value
// `name` into it. Only a REG_SZ or REG_EXPAND_SZ (not expanded) that fits with its terminator
// stays; anything else leaves the buffer empty. 1 when the buffer is not empty. A null buffer
// or a size below 1 reads nothing and answers 0.
int reg_read_string(HKEY root, const char* subkey, const char* name, int size, char* buffer);

// Creates or opens `subkey` of `root` as reg_write_dword does and sets `name` to the first
// `size` bytes of `data` as a REG_SZ; `size` counts the terminator. 1 on success, 0 otherwise
// (also for a null `data` or a negative `size`).
int reg_write_string(HKEY root, const char* subkey, const char* name, int size, const char* data);

// Writes the keys of file class `k` (1 to 999) under HKEY_CLASSES_ROOT: "tarvoFile<k>" with the
// description "Tarvelo Versioned File" and k-1 blanks, "\DefaultIcon" with `icon`, "\shell"
// with "Open", "\shell\Open" with "Open with Tarvelo", "\shell\Open\command" with `command`.
// The class name goes to `key_buffer` (REGVAL_CLASS_NAME_SIZE bytes) and its length, without
// terminator, to `*name_length`, before the first write. 1 when every write succeeded; 0 at
// the first failure (what was written stays) or for a class number out of range.
int register_version_class(int k, const char* command, const char* icon, char* key_buffer, int* name_length);

// Maps the extension ".<n>" under HKEY_CLASSES_ROOT to the first `class_name_length` bytes of
// `class_name`. 0 for `n` outside 1 to 999; 1 when the extension key exists already (it is
// left as it is, whatever class it names); otherwise the result of writing it.
int register_version_extension(int n, const char* class_name, int class_name_length);

// Registers the extensions of versions up to `count` that are not registered yet, skipping
// 123, 323 and 386, and remembers the highest as "tarvoFileVers". Returns the highest version
// now registered; 0 when `count` does not go beyond what was registered before or when the
// user's settings ("tarvomsg", "ombrixicon") are missing or empty. A write that fails ends
// the run: the versions below it stay registered and remembered. Past 999 a run writes the
// class of its first version again (class 34 for 1000) and stops at the refused extension.
int register_version_extensions(int count);
