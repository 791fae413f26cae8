// Small path functions shared by the file layer and the platform services: adding and removing
// a trailing separator, splitting an instance name, the directory test. The separator rewrite
// path_set_separators lives here too; the platform layer reaches it through the bridge header.
//
// Texts are in the internal encoding; lengths are bytes of it.
#pragma once

#include <cstring>

#include "pfa/bridge/pfa_bridge.h"

// '\' or '/', the separators a name may be written with.
inline bool path_is_separator(char c) { return c == '\\' || c == '/'; }

// The last separator of `text`, or null when it has none.
inline const char* path_last_separator(const char* text) {
  const char* slash = std::strrchr(text, '/');
  const char* backslash = std::strrchr(text, '\\');
  return slash == nullptr || (backslash != nullptr && backslash > slash) ? backslash : slash;
}

// Appends `delimiter` to `text` (of `size` bytes, -1 for unknown) unless it ends with '\' or
// '/' already. An empty text gets it only when `add_to_empty` is set. A text of size - 1
// characters or more is left alone and reported ("max len of %d exceeded"). 1 when the
// delimiter was appended, else 0 (also for a null text).
int add_dir_delim(char* text, int size, char delimiter, int add_to_empty);

// Removes one trailing '\' or '/' from `text`. With `keep_root` set, a one-character text and a
// separator that follows '/', ':' or '\' stay (a drive root, "/" or a doubled separator). 1 when
// a separator was removed, else 0 (also for a null text).
int strip_dir_delim(char* text, int keep_root);

// The room of the outputs of split_angle_name, and the most of `text` it reads.
inline constexpr int SPLIT_ANGLE_NAME_SIZE = 260;

// Splits an instance name instance<generic>: when `text` has a '<' and, after it, a '>' that is
// its last character, the text between them goes to `inner` and the text before the '<' to
// `outer`; otherwise all of `text` goes to `inner` and `outer` is empty. At most 259 characters
// of `text` are read; both outputs have SPLIT_ANGLE_NAME_SIZE bytes and may not overlap text.
// A name is an instance name when `outer` is not empty. 0, or 92 when an argument is null.
int split_angle_name(const char* text, char* inner, char* outer);
inline constexpr int SPLIT_ANGLE_NAME_NULL = 92;

// 1 when `path` names a directory (links followed), else 0 (also when it does not exist). The
// path is changed in place: a text of two characters or more loses one trailing '\' or '/'
// unless the character before it is '/', ':' or '\'.
int path_is_directory(char* path);
