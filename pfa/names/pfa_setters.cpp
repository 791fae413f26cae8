// The setters of one part of a pfa's name, and the changes of its object type that move a
// directory's own name between its path and its name component.
#include <algorithm>
#include <cstring>

#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/filetypes.h"
#include "pfa/names/names_internal.h"
#include "pfa/names/pathutil.h"
#include "pfa/names/pfa_names.h"
#include "platform/langtext/langcase.h"

namespace {

bool component_empty(const pfa* p, int i) { return p->components[i].start == p->components[i].end; }

// A directory whose own name is still the last element of its path: one of 32 bytes or more,
// which pfa_dir_name_to_path leaves there for a typed file. Made a file, it would have no name.
bool keeps_own_name_in_path(const pfa* p) {
  if (p->obj_type != PFA_OBJ_DIRECTORY || !component_empty(p, PFA_NAME)) return false;
  const pfa_range path = p->components[PFA_PATH];
  return pfa_split_last_slash(path.end, path.start, nullptr, nullptr, p->name) == 1;
}

// The lower-cased extension of a file type into out (12 bytes); false when it does not fit.
bool lower_extension(int type, char* out) {
  const char* extension = filetype_extension(type);
  if (extension == nullptr) extension = "";
  if (std::strlen(extension) > 11) return false;
  lang_to_lower(extension, out);
  return true;
}

}  // namespace

void names_adopt_name(pfa* p, const pfa* made) {
  // The components that shrink go first, so that no step passes the limit that the whole fits.
  for (bool growing : {false, true}) {
    for (int i = 0; i < PFA_COMPONENT_COUNT; ++i) {
      const pfa_range was = p->components[i], now = made->components[i];
      const int old_length = was.end - was.start, new_length = now.end - now.start;
      if ((new_length > old_length) != growing) continue;
      if (new_length == old_length && std::memcmp(p->name + was.start, made->name + now.start, new_length) == 0) continue;
      pfa_set_component(i, p, made->name + now.start, new_length, 1);
    }
  }
  p->loc_type = made->loc_type;
  p->obj_type = made->obj_type;
  p->version = made->version;
}

int names_code_by_ext(const char* extension) {
  thread_local char last[FILETYPE_MAX_EXTENSION + 1] = {};
  thread_local int last_code = FILETYPE_NOT_FOUND;
  thread_local bool known = false;
  if (extension == nullptr) return FILETYPE_NOT_FOUND;
  // Extensions are a few bytes: counted and compared here rather than through the library.
  size_t n = 0;
  while (n <= static_cast<size_t>(FILETYPE_MAX_EXTENSION) && extension[n] != '\0') ++n;
  if (n > static_cast<size_t>(FILETYPE_MAX_EXTENSION)) return filetype_code_by_ext(extension);
  if (known && std::equal(extension, extension + n + 1, last)) return last_code;
  last_code = filetype_code_by_ext(extension);
  std::memcpy(last, extension, n + 1);
  known = true;
  return last_code;
}

int pfa_is_directory(pfa* p) { return pfa_is_valid(p) && p->obj_type == PFA_OBJ_DIRECTORY ? 1 : 0; }

int pfa_set_obj_type(pfa* p, int type) { return pfa_set_obj_type_low(type, p); }

int pfa_set_name(pfa* p, const char* name) {
  if (!pfa_is_valid(p)) return PFA_INVALID;
  if (name == nullptr) name = "";
  int n = static_cast<int>(std::strlen(name));
  if (n >= PFA_NAME_SIZE) return PFA_BAD_ARGUMENT;
  return names_change_on_copy(p, p, PFA_BAD_ARGUMENT, [name, n](pfa* made) {
    const int type = made->obj_type;
    int r = pfa_set_component(PFA_NAME, made, name, n, 1);
    if (r == PFA_OK && ((n >= PFA_NAME_THRESHOLD && n >= filetype_max_name_length(type)) ||
                        (!filetype_allows_any_name(type) && lang_has_non_ident_chars(name))))
      made->obj_type = PFA_OBJ_FILE;
    return r;
  });
}

int pfa_set_type(pfa* p, const char* extension) {
  if (!pfa_is_valid(p)) return PFA_INVALID;
  if (extension == nullptr) extension = "";
  return names_change_on_copy(p, p, PFA_BAD_ARGUMENT, [extension](pfa* made) {
    int r = pfa_set_component(PFA_TYPE, made, extension, static_cast<int>(std::strlen(extension)), 1);
    return r == PFA_OK ? pfa_obj_type_from_ext(made, 0, 0) : r;
  });
}

int pfa_set_path_string(const char* text, pfa* p) {
  if (!pfa_is_valid(p)) return PFA_INVALID;
  return names_change_on_copy(p, p, PFA_BAD_ARGUMENT, [text](pfa* made) {
    return pfa_set_path_bytes(text, text != nullptr ? std::strlen(text) : 0, made);
  });
}

int pfa_set_path_bytes(const char* text, size_t length, pfa* p) {
  if (!pfa_is_valid(p)) return PFA_INVALID;
  if (p->loc_type == NoLocation) p->loc_type = PfaStdFilesystem;
  int index = pfaloc_call_F(p, PfaPathIdx);
  if (index < 0 || index > 2) return PFA_INVALID;
  if (text == nullptr) return PFA_BAD_ARGUMENT;
  if (length >= static_cast<size_t>(PFA_NAME_SIZE)) return PFA_BAD_ARGUMENT;
  char path[PFA_NAME_SIZE + 1];
  std::memcpy(path, text, length);
  path[length] = '\0';
  for (size_t i = 0; i < length; ++i) path[i] = path[i] == '\\' ? '/' : path[i];
  int n = static_cast<int>(length);
  // Without a dot there is no "./" step to drop; with one, the text is written again without them.
  // A step takes the separators after it along: ".//x" is the relative "x", as Windows reads it,
  // never the rooted "/x".
  if (std::memchr(path, '.', length) != nullptr) {
    n = 0;
    char before = '/';  // the byte before i as given: the text starts an element
    for (size_t i = 0; i < length; ++i) {
      const char c = path[i];
      if (c == '.' && before == '/' && path[i + 1] == '/') {
        before = '/';
        ++i;  // a "./" step: the dot and its separators
        while (path[i + 1] == '/') ++i;
        continue;
      }
      path[n++] = c;
      before = c;
    }
  }
  if (n > 0 && path[n - 1] != '/') path[n++] = '/';
  if (n >= PFA_NAME_SIZE) return PFA_BAD_ARGUMENT;
  return pfa_set_component(index, p, path, n, 1);
}

int pfa_set_obj_type_low(int type, pfa* p) {
  if (!pfa_is_valid(p)) return PFA_INVALID;
  int current = p->obj_type;
  if (type == current) return PFA_OK;
  if (type == PFA_OBJ_FILE || (type == PFA_OBJ_UNKNOWN && current == PFA_OBJ_FILE)) {
    p->obj_type = type;
    return PFA_OK;
  }
  if (type == PFA_OBJ_DIRECTORY) {
    char leaf[PFA_NAME_SIZE];
    int r = pfa_get_file_name(p, PFA_PARTS_LEAF, leaf);
    if (r != PFA_OK) return r;
    return names_change_on_copy(p, p, PFA_BAD_ARGUMENT, [&leaf](pfa* made) {
      int r = pfa_set_component(PFA_TYPE, made, "", 0, 1);
      if (r == PFA_OK) r = pfa_set_component(PFA_NAME, made, "", 0, 1);
      if (r != PFA_OK) return r;
      made->version = 0;
      made->obj_type = PFA_OBJ_DIRECTORY;
      if (leaf[0] != '\0') {
        r = pfa_copy_join(leaf, made, made);
        if (r != PFA_OK) return r;
      }
      const char* extension = filetype_extension(PFA_OBJ_DIRECTORY);
      return pfa_set_component_str(extension != nullptr ? extension : "", made, PFA_TYPE);
    });
  }
  char extension[12];
  if (!lower_extension(type, extension)) return PFA_BAD_ARGUMENT;
  if (extension[0] == '\0' && !(current == PFA_OBJ_DIRECTORY && type == PFA_OBJ_UNKNOWN)) return PFA_BAD_ARGUMENT;
  return names_change_on_copy(p, p, PFA_BAD_ARGUMENT, [&extension, type](pfa* made) {
    int r = pfa_dir_name_to_path(made, type);
    if (r != PFA_OK) return r;
    if (keeps_own_name_in_path(made)) return PFA_BAD_ARGUMENT;
    made->obj_type = type;
    return pfa_set_component_str(extension, made, PFA_TYPE);
  });
}

int pfa_obj_type_from_ext(pfa* p, int name_length, int any_name) {
  if (!pfa_is_valid(p)) return PFA_INVALID;
  if (component_empty(p, PFA_TYPE)) {
    p->obj_type = PFA_OBJ_FILE;
    return PFA_OK;
  }
  char type[PFA_NAME_SIZE];
  pfa_get_component(p, PFA_TYPE, type, sizeof type);
  int code = names_code_by_ext(type);
  if (code == -2 || (code == -1 && std::strlen(type) >= 4)) {
    p->obj_type = PFA_OBJ_FILE;
    return PFA_OK;
  }
  bool fits = name_length < PFA_NAME_THRESHOLD || name_length < filetype_max_name_length(code);
  bool accepted = (p->flags & PFA_F_INSTANCE) || (fits && (any_name == 0 || filetype_allows_any_name(code)));
  if (!accepted) {
    p->obj_type = PFA_OBJ_FILE;
    return PFA_OK;
  }
  if (code == PFA_OBJ_DIRECTORY) {
    p->obj_type = PFA_OBJ_FILE;  // an extension never makes a directory
    return PFA_OK;
  }
  pfa_dir_name_to_path(p, code);
  if (keeps_own_name_in_path(p)) {
    // Too long a name for the type: a plain file, as the parse makes it.
    pfa_dir_name_to_path(p, PFA_OBJ_FILE);
    code = PFA_OBJ_FILE;
  }
  p->obj_type = code;
  return PFA_OK;
}

int pfa_dir_name_to_path(pfa* p, int new_type) {
  if (!pfa_is_valid(p)) return PFA_INVALID;
  if (p->obj_type != PFA_OBJ_DIRECTORY || component_empty(p, PFA_PATH) || !component_empty(p, PFA_NAME))
    return PFA_OK;
  const pfa_range path = p->components[PFA_PATH];
  short start, end;
  if (!pfa_split_last_slash(path.end, path.start, &start, &end, p->name)) return PFA_OK;
  int n = end - start;
  if (n >= PFA_NAME_THRESHOLD && new_type != PFA_OBJ_FILE && new_type != PFA_OBJ_UNKNOWN) return PFA_OK;
  char element[PFA_NAME_SIZE], kept[PFA_NAME_SIZE];
  std::memcpy(element, p->name + start, n);
  element[n] = '\0';
  int k = start - path.start;
  std::memcpy(kept, p->name + path.start, k);
  kept[k] = '\0';
  // Shorter path first, then the name: the text never grows on the way.
  int r = pfa_set_component(PFA_PATH, p, kept, k, 1);
  if (r == PFA_OK) r = pfa_set_component(PFA_NAME, p, element, n, 1);
  return r;
}

int names_reset_location(pfa* p, const char* text, int location_type) {
  // Claimed aside, on a record that holds nothing else: a claim that fails, or a location that
  // does not fit beside the name (4), leaves the record as it was.
  pfa claimed;
  pfa_init_fresh(&claimed);
  claimed.loc_type = p->loc_type;
  int r = pfa_claim_location(location_type, &claimed, text, nullptr);
  if (r == PFA_OK) r = pfa_replace_location(p, &claimed);
  pfa_clear(&claimed);
  return r;
}

int pfa_reset_location(pfa* p, const char* text, int location_type) {
  if (!pfa_is_valid(p)) return PFA_INVALID;
  return names_change_on_copy(p, p, PFA_TOO_LONG, [text, location_type](pfa* made) {
    return names_reset_location(made, text, location_type);
  });
}
