// The locale unit's private pieces, shared with its tests and the extension-file fuzz target.
#pragma once

// The longest line of the extension file, with its newline.
inline constexpr int LOCALE_EXT_LINE_SIZE = 260;

// Reads the next line of the extension file (at most size - 1 bytes, up to and including a
// newline, then a NUL) into `line`; returns the bytes read (a NUL byte read counts as one),
// 0 at the end or on an error.
using locale_ext_line_reader = int (*)(void* context, char* line, int size);

// Parses extension-file lines from `next_line` and appends their entries to the locale table
// (which must exist), by the file's syntax: "!" comments, "[LOCALE]", then "{WINDOWS}", then
// "LANGUAGE_NAME locale_name" lines until a bracket or brace. Each word is cut at 63 bytes,
// each line at 259 (the rest of a longer line is dropped). A NUL byte is an ordinary byte of
// its line and of its word: a language word holding one is unknown, and an entry whose locale
// word holds one is dropped (no terminated name could match it).
// Unknown language names are printed and skipped. Returns the rows appended.
int locale_ext_parse(locale_ext_line_reader next_line, void* context);

// The extension file's line reader over an open pfa: up to size - 1 bytes of one line, through
// its newline, every byte kept (a NUL byte too), terminated; the bytes read, 0 at the end.
int locale_ext_read_line(void* context, char* line, int size);

