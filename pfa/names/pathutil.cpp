// The path helpers (see pathutil.h) and the separator rewrite of the bridge header.
#include "pfa/names/pathutil.h"

#include <cstring>

#include "pfa/stdfs/w32/w32_paths.h"
#include "platform/diag/diag.h"

namespace {

// The character before a trailing separator that keeps it: a drive root, "/" after "/", or a
// doubled separator.
bool keeps_separator_after(char c) { return c == '/' || c == ':' || c == '\\'; }

}  // namespace

int add_dir_delim(char* text, int size, char delimiter, int add_to_empty) {
  if (text == nullptr) return 0;
  const size_t length = std::strlen(text);
  if (length == 0 && !add_to_empty) return 0;
  if (length > 0 && path_is_separator(text[length - 1])) return 0;
  // The delimiter and the NUL need length + 2 bytes, so with size 10 a text of 8 characters gets
  // the delimiter (written at 8, NUL at 9), while one of 9 is refused.
  if (size != -1 && length + 1 >= static_cast<size_t>(size)) {
    dbg_info_message("add_dir_delim", "max len of %d exceeded", size);
    return 0;
  }
  text[length] = delimiter;
  text[length + 1] = 0;
  return 1;
}

int strip_dir_delim(char* text, int keep_root) {
  if (text == nullptr) return 0;
  const size_t length = std::strlen(text);
  // A lone separator stays when keep_root is set. Otherwise this check and the one below keep
  // text[length - 2] from being read before the text's start.
  if (length == 0 || (length == 1 && keep_root)) return 0;
  if (!path_is_separator(text[length - 1])) return 0;
  if (keep_root && keeps_separator_after(text[length - 2])) return 0;
  text[length - 1] = 0;
  return 1;
}

int split_angle_name(const char* text, char* inner, char* outer) {
  if (text == nullptr || inner == nullptr || outer == nullptr) return SPLIT_ANGLE_NAME_NULL;
  char copy[SPLIT_ANGLE_NAME_SIZE];
  // Reading stops at 259 bytes, so a longer text is split as if cut there, and the copy always has
  // room for its NUL.
  const size_t length = strnlen(text, SPLIT_ANGLE_NAME_SIZE - 1);
  std::memcpy(copy, text, length);
  copy[length] = 0;
  inner[0] = 0;
  outer[0] = 0;
  char* open = std::strchr(copy, '<');
  // "x<y>" has length 4 and '<' at 1, so outer is "x" (1 byte) and inner is "y" (4 - 1 - 2). For
  // "a<>", inner is empty and outer is "a".
  if (open != nullptr && length > 0 && copy[length - 1] == '>' && open < copy + length - 1) {
    const size_t outer_length = static_cast<size_t>(open - copy);
    const size_t inner_length = length - outer_length - 2;
    std::memcpy(outer, copy, outer_length);
    outer[outer_length] = 0;
    std::memcpy(inner, open + 1, inner_length);
    inner[inner_length] = 0;
  } else {
    std::memcpy(inner, copy, length + 1);
  }
  return 0;
}

int path_is_directory(char* path) {
  if (path == nullptr) return 0;
  const size_t length = std::strlen(path);
  // "C:\" and "//" keep their separator. "dir\" is asked about as "dir".
  if (length >= 2 && path_is_separator(path[length - 1]) && !keeps_separator_after(path[length - 2])) path[length - 1] = 0;
  const DWORD attributes = w32_get_file_attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 1 : 0;
}

void path_set_separators(char* text, int style) {
  // Style 3 writes '/', and style 4 writes '\'. Any other style leaves the text as it is. '|' is
  // rewritten as a separator too.
  if (text == nullptr || (style != 3 && style != 4)) return;
  const char to = style == 3 ? '/' : '\\';
  const char other = style == 3 ? '\\' : '/';
  for (char* p = text; *p != 0; ++p) {
    if (*p == other || *p == '|') *p = to;
  }
}
