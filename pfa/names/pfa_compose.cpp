// Composition of a pfa back into text: any selection of its parts, the leaf, the host, device
// and path strings, and the removal of "elem/.." steps.
#include <charconv>
#include <cstring>

#include "baselib/unicode/uni_tables.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/filetypes.h"
#include "pfa/names/names_internal.h"
#include "pfa/names/pfa_names.h"
#include "platform/diag/diag.h"
#include "platform/langtext/langcase.h"

namespace {

int range_length(const pfa* p, int i) { return p->components[i].end - p->components[i].start; }

// Appends n bytes of text to out (length *length) within PFA_NAME_SIZE; false when they do not fit.
bool append_bytes(char* out, short* length, const char* text, int n) {
  if (*length + n > PFA_NAME_SIZE - 1) return false;
  std::memcpy(out + *length, text, n);
  *length = static_cast<short>(*length + n);
  out[*length] = '\0';
  return true;
}

bool append_component(char* out, short* length, const pfa* p, int i, bool lower) {
  int start = *length;
  if (!append_bytes(out, length, p->name + p->components[i].start, range_length(p, i))) return false;
  if (lower) pfa_lower_range(out + start, *length - start);
  return true;
}

// The component index that a location method answers, or -1 when it has none in 0..limit.
int location_index(pfa* p, int method, int limit) {
  int index = pfaloc_call_F(p, method);
  return index >= 0 && index <= limit ? index : -1;
}

int word_string(char* out, pfa* p, int method) {
  if (out == nullptr) return PFA_BAD_ARGUMENT;
  out[0] = '\0';
  if (!pfa_is_valid(p)) return PFA_INVALID;
  int index = location_index(p, method, PFA_COMPONENT_COUNT - 1);
  if (index < 0) return PFA_OK;
  return pfa_get_component(p, index, out, PFA_WORD_SIZE) == 0 ? PFA_OK : PFA_FAILURE;
}

// The first ".." at or after `from` that is a whole element: after `prefix` or a '/', and
// before a '/' or the end; -1 when there is none.
int next_dotdot(const char* text, int length, int prefix, int from) {
  for (int i = from; i + 1 < length; ++i) {
    const char* dot = static_cast<const char*>(std::memchr(text + i, '.', static_cast<size_t>(length - 1 - i)));
    if (dot == nullptr) return -1;
    i = static_cast<int>(dot - text);
    if (dot[1] == '.' && (i == prefix || dot[-1] == '/') && (i + 2 == length || dot[2] == '/')) return i;
  }
  return -1;
}

}  // namespace

int names_remove_dotdot(char* text, int length, int prefix, bool* at_root, bool* removed) {
  if (at_root != nullptr) *at_root = false;
  if (removed != nullptr) *removed = false;
  int from = prefix;
  for (int at; (at = next_dotdot(text, length, prefix, from)) >= 0;) {
    from = at + 2;
    // The element before the "..": [start, end), past the separators before it.
    int end = at;
    while (end > prefix && text[end - 1] == '/') --end;
    if (end == prefix) {
      // A relative text that begins with ".." has nothing before it to remove.
      if ((prefix > 0 || at > 0) && at_root != nullptr) *at_root = true;
      continue;
    }
    int start = end;
    while (start > prefix && text[start - 1] != '/') --start;
    if (end - start == 2 && text[start] == '.' && text[start + 1] == '.') continue;
    int cut_end = at + 2;
    while (cut_end < length && text[cut_end] == '/') ++cut_end;
    std::memmove(text + start, text + cut_end, static_cast<size_t>(length - cut_end + 1));
    length -= cut_end - start;
    if (removed != nullptr) *removed = true;
    from = start;
  }
  return length;
}

void pfa_lower_range(char* text, int length) {
  // The bytes 0xC0 to 0xDE are Latin-1 capitals only in a Latin-1 language with Unicode off;
  // with Unicode on they lead UTF-8 characters (É is C3 89), which must stay as they are. The
  // language is asked only for a byte it decides: settling the language opens its extension
  // file by name, whose composition comes back here.
  int latin1 = -1;
  for (int i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 'A' && c <= 'Z') {
      text[i] = static_cast<char>(c + 0x20);
    } else if (c >= 0xC0 && c <= 0xDE && c != 0xD7) {
      if (latin1 < 0) latin1 = !btk_unicode_enabled() && lang_narrow_uses_latin1() ? 1 : 0;
      if (latin1) text[i] = static_cast<char>(c + 0x20);
    }
  }
}

int pfa_get_full_name_low(int lower, pfa* p, char* out, int flags) {
  if (!pfa_is_valid(p) || out == nullptr) return PFA_INVALID;
  out[0] = '\0';
  if (p->flags & PFA_F_CASE_FINAL) lower = 0;
  int location = flags & PFA_PARTS_LOCATION;
  if (location != 0 && location != PFA_PARTS_LOCATION) {
    dbg_err_crash("pfa_get_full_name_low", "can't split location");
    return PFA_BAD_ARGUMENT;
  }
  short length = 0;
  bool directory = p->obj_type == PFA_OBJ_DIRECTORY;
  if (location == PFA_PARTS_LOCATION) {
    // A location that does not fit is a failure of the whole composition, never a shorter name.
    int r = pfaloc_call_FPPS(p, PfaGetLocationString, out, &length);
    if (r > 0) {
      out[0] = '\0';
      return r == PFA_NO_PARENT ? r : PFA_FAILURE;
    }
    length = static_cast<short>(std::strlen(out));
    if (directory && length == 0) append_bytes(out, &length, ".\\", 2);
  }
  bool fits = true;
  if ((flags & PFA_PART_NAME) && range_length(p, PFA_NAME) > 0)
    fits = append_component(out, &length, p, PFA_NAME, lower);
  if (fits && (flags & PFA_PART_TYPE) && range_length(p, PFA_TYPE) > 0 && !directory)
    fits = append_bytes(out, &length, ".", 1) && append_component(out, &length, p, PFA_TYPE, lower);
  if (fits && (flags & PFA_PART_PRIVATE) && range_length(p, PFA_PRIVATE) > 0) {
    fits = append_bytes(out, &length, "|", 1) && append_component(out, &length, p, PFA_PRIVATE, false);
    if (fits) return PFA_OK;  // a name has either a private part or a version
  }
  if (fits && (flags & PFA_PART_VERSION) && p->version != 0) {
    char digits[8] = {'.'};  // ".-32768" at the most
    const char* end = std::to_chars(digits + 1, digits + sizeof digits, static_cast<int>(p->version)).ptr;
    fits = append_bytes(out, &length, digits, static_cast<int>(end - digits));
  }
  if (!fits) {
    out[0] = '\0';
    return PFA_FAILURE;
  }
  return PFA_OK;
}

int pfa_lower_case_rule(const pfa* p) {
  if (p == nullptr) return 1;
  return p->obj_type != PFA_OBJ_FILE && p->obj_type != PFA_OBJ_UNKNOWN && !filetype_keeps_case(p->obj_type);
}

int pfa_get_file_name_mixed_case(pfa* p, int flags, char* out, int lower) {
  if (!pfa_is_valid(p) || out == nullptr) return PFA_INVALID;
  if (p->flags & PFA_F_CASE_FINAL) lower = 0;
  out[0] = '\0';
  if (!(flags & PFA_PART_PATH) && range_length(p, PFA_NAME) == 0) return pfa_get_leaf_name(p, out);
  int location = flags & PFA_PARTS_LOCATION;
  if (location == 0 || location == PFA_PARTS_LOCATION) return pfa_get_full_name_low(lower, p, out, flags);
  if (p->loc_type != PfaStdFilesystem) {
    dbg_err_crash("pfa_get_file_name_mixed_case", "can't split non-standard location");
    return PFA_BAD_ARGUMENT;
  }
  pfa part;
  pfa_init_fresh(&part);
  int r = pfa_copy(p, &part);
  if (r == PFA_OK) {
    const int wanted[3] = {PFA_PART_HOST, PFA_PART_DEVICE, PFA_PART_PATH};
    const int methods[3] = {PfaHostIdx, PfaDeviceIdx, PfaPathIdx};
    for (int k = 0; k < 3; ++k) {
      if (flags & wanted[k]) continue;
      int index = location_index(&part, methods[k], 2);
      if (index >= 0) pfa_set_component(index, &part, "", 0, 1);
    }
    r = pfa_get_full_name_low(lower, &part, out, flags | PFA_PARTS_LOCATION);
  }
  pfa_clear(&part);
  return r;
}

int pfa_get_file_name(pfa* p, int flags, char* out) {
  return pfa_get_file_name_mixed_case(p, flags, out, pfa_lower_case_rule(p));
}

int pfa_get_full_name(pfa* p, char* out) {
  return pfa_get_full_name_low(pfa_lower_case_rule(p), p, out, PFA_PARTS_ALL);
}

bool names_composes(pfa* p) {
  // The file-system types write their stored words and path (never longer in backslash form)
  // with at most four separators ("\\host\C$"), or ".\" for no location, and then the type's
  // dot and a version (".-32768") or a private part's bar: a text this far from the limit
  // composes. Any other type writes what it likes, and is composed to see.
  constexpr int most_added = 16;
  const bool file_system = p->loc_type == PfaStdFilesystem || p->loc_type == PfaUNC || p->loc_type == PfaStdio;
  if (file_system && p->components[PFA_PRIVATE].end + most_added < PFA_NAME_SIZE) return true;
  char out[PFA_NAME_SIZE];
  // Case changes no length; a location that cannot be written at all (14) is no length either.
  return pfa_get_full_name_low(0, p, out, PFA_PARTS_ALL) != PFA_FAILURE;
}

int pfa_cache_dir_name(pfa* p, char* out) {
  if (!pfa_is_valid(p)) return PFA_INVALID;
  int flags = p->loc_type == PfaStdFilesystem ? PFA_PARTS_DEVICE_PATH : PFA_PARTS_LOCATION;
  return pfa_get_file_name(p, flags, out);
}

int pfa_leaf_range(const pfa* p, short* start, short* end) {
  if (!pfa_is_valid(p) || start == nullptr || end == nullptr) return PFA_INVALID;
  *start = *end = 0;
  // A directory written with the directory extension keeps its own name in the name component.
  if (p->obj_type != PFA_OBJ_DIRECTORY || p->components[PFA_NAME].start != p->components[PFA_NAME].end) {
    *start = p->components[PFA_NAME].start;
    *end = p->components[PFA_NAME].end;
    return PFA_OK;
  }
  for (int i : {PFA_PATH, PFA_DEVICE, PFA_HOST}) {
    const pfa_range& r = p->components[i];
    int n = r.end - r.start;
    if (n == 0 || (n == 1 && p->name[r.start] == '/')) continue;
    if (!pfa_split_last_slash(r.end, r.start, start, end, p->name)) *start = *end = 0;
    return PFA_OK;
  }
  return PFA_OK;
}

int pfa_get_leaf_name(const pfa* p, char* out) {
  if (out == nullptr) return PFA_INVALID;
  out[0] = '\0';
  short start, end;
  int r = pfa_leaf_range(p, &start, &end);
  if (r != PFA_OK) return r;
  std::memcpy(out, p->name + start, end - start);
  out[end - start] = '\0';
  return PFA_OK;
}

int pfa_get_host_string(char* out, pfa* p) { return word_string(out, p, PfaHostIdx); }
int pfa_get_device_string(char* out, pfa* p) { return word_string(out, p, PfaDeviceIdx); }

int pfa_get_path_string(pfa* p, char* out) {
  int length;
  return pfa_get_path_text(p, out, &length);
}

int pfa_get_path_text(pfa* p, char* out, int* length) {
  *length = 0;
  if (!pfa_is_valid(p) || out == nullptr) return PFA_INVALID;
  out[0] = '\0';
  int index = location_index(p, PfaPathIdx, 2);
  if (index < 0) return PFA_OK;
  char path[PFA_NAME_SIZE];
  int n = range_length(p, index);
  std::memcpy(path, p->name + p->components[index].start, n);
  // Up to the last '/': a path that does not end with one ends with a name.
  while (n > 0 && path[n - 1] != '/') --n;
  path[n] = '\0';
  n = names_remove_dotdot(path, n, 0, nullptr, nullptr);
  char* o = out;
  for (int k = 0; k < n; ++k) {
    if (path[k] == '/') {
      if (k > 0 && path[k - 1] == '/') continue;
      *o++ = '\\';
    } else {
      *o++ = path[k];
    }
  }
  *o = '\0';
  *length = static_cast<int>(o - out);
  return PFA_OK;
}

int pfa_collapse_dotdot(char* text) {
  if (text == nullptr) return 0;
  bool removed = false;
  names_remove_dotdot(text, static_cast<int>(std::strlen(text)), 0, nullptr, &removed);
  return removed ? 1 : 0;
}
