// TEMPORARY STAND-IN of the standard file-system location type: only what naming needs of it
// (see pfafs.h). The claim, the location strings and the tests follow the type's own rules, so
// names parse and compose as they will with the whole type.
#include <cstring>

#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/pathutil.h"
#include "pfa/names/pfa_names.h"
#include "pfa/stdfs/pfafs.h"

namespace {

const char* const reserved_words[] = {"kelvo", "brisal", "tiq", "udra", "opsy", "maft"};

// Refuses a word of PFA_WORD_SIZE bytes or more; any other word goes to pfa_set_component, whose
// result is returned unchanged, with `drop` passed along.
int set_word(pfa* p, int i, const char* word, size_t n, int drop) {
  if (n >= static_cast<size_t>(PFA_WORD_SIZE)) return PFA_BAD_ARGUMENT;
  return pfa_set_component(i, p, word, static_cast<int>(n), drop);
}

// Number of bytes before the first '|' or '/', or the whole string when it has neither.
size_t word_length(const char* s) { return std::strcspn(s, "|/"); }

bool component_empty(const pfa* p, int i) { return p->components[i].start == p->components[i].end; }

// The length must match exactly, so a device "/" matches only a one-byte component.
bool component_is(const pfa* p, int i, const char* text) {
  size_t n = std::strlen(text);
  return static_cast<size_t>(p->components[i].end - p->components[i].start) == n &&
         std::memcmp(p->name + p->components[i].start, text, n) == 0;
}

// Appends text to buffer within capacity; false (nothing changed) when it does not fit.
bool append(char* buffer, short* length, int capacity, const char* text, size_t n) {
  // One byte is always kept for the terminator: with capacity 10 and *length 7, two bytes fit (9 ≤
  // 9) but three do not (10 > 9).
  if (*length + n > static_cast<size_t>(capacity - 1)) return false;
  std::memcpy(buffer + *length, text, n);
  *length = static_cast<short>(*length + n);
  // Each piece is terminated as it lands, so a chain that stops partway leaves the earlier pieces
  // written; callers undo this by putting '\0' back at their starting length.
  buffer[*length] = '\0';
  return true;
}
bool append(char* buffer, short* length, int capacity, const char* text) {
  return append(buffer, length, capacity, text, std::strlen(text));
}
bool append_component(char* buffer, short* length, int capacity, const pfa* p, int i) {
  return append(buffer, length, capacity, p->name + p->components[i].start,
                p->components[i].end - p->components[i].start);
}

// These answer the same component slot for any pfa.
int device_idx(pfa*) { return PFA_DEVICE; }
int host_idx(pfa*) { return PFA_HOST; }
int path_idx(pfa*) { return PFA_PATH; }

// The registry passes untyped pointers; these adapters cast them to the real argument types.
int claim(pfa* p, void* name, void* colon, void* consumed) {
  return pfafs_claim_location(p, static_cast<const char*>(name), static_cast<const char*>(colon),
                              static_cast<short*>(consumed));
}
int location_string(pfa* p, void* buffer, void* length, int capacity) {
  return pfafs_get_location_string(p, static_cast<char*>(buffer), static_cast<short*>(length), capacity);
}
int neutral_location(pfa* p, void* buffer, void* length, int capacity) {
  return pfafs_get_neutral_location(p, static_cast<char*>(buffer), static_cast<short*>(length), capacity);
}

}  // namespace

void pfafs_register() {
  // Method registrations for the type sit between this setup call and the setup(0, 0) call at 621.
  pfa_loc_register_setup(PfaStdFilesystem, 1);
  pfa_loc_register_method(PfaStdFilesystem, PfaDeviceIdx, &device_idx);
  pfa_loc_register_method(PfaStdFilesystem, PfaHostIdx, &host_idx);
  pfa_loc_register_method(PfaStdFilesystem, PfaPathIdx, &path_idx);
  pfa_loc_register_method(PfaStdFilesystem, PfaClaimLocation, &claim);
  pfa_loc_register_method(PfaStdFilesystem, PfaGetLocationString, &location_string);
  pfa_loc_register_method(PfaStdFilesystem, PfaGetNeutralLocation, &neutral_location);
  pfa_loc_register_method(PfaStdFilesystem, PfaIsFolder, &pfafs_is_folder);
  pfa_loc_register_setup(0, 0);
}

int pfafs_claim_location(pfa* p, const char* name, const char* colon, short* consumed) {
  if (p == nullptr || name == nullptr) return PFA_BAD_ARGUMENT;
  size_t length = std::strlen(name);
  if (length >= static_cast<size_t>(PFA_NAME_SIZE)) return PFA_BAD_ARGUMENT;
  // Taken only when the caller's colon sits at offset 5; the whole name is consumed and the device
  // "/" marks the drive list.
  if (colon != nullptr && colon - name == 5 && std::strcmp(name, "pfafs:drives") == 0) {
    int r = pfa_set_component(PFA_DEVICE, p, "/", 1, 1);
    if (r != PFA_OK) return PFA_BAD_ARGUMENT;
    if (consumed != nullptr) *consumed = static_cast<short>(length);
    return PFA_OK;
  }
  const char* tail = name;
  if (std::strncmp(name, "///", 3) == 0) {
    // "/////srv///C/dir" gives host "srv", device "C" and tail "/dir"; an empty host or device
    // word is refused.
    if (std::strncmp(name, "/////", 5) == 0) {
      const char* host = name + 5;
      size_t n = word_length(host);
      if (n == 0 || set_word(p, PFA_HOST, host, n, 1) != PFA_OK) return PFA_BAD_ARGUMENT;
      tail = host + n;
      if (std::strncmp(tail, "///", 3) == 0) {
        const char* device = tail + 3;
        size_t d = word_length(device);
        if (d == 0 || set_word(p, PFA_DEVICE, device, d, 1) != PFA_OK) return PFA_BAD_ARGUMENT;
        tail = device + d;
      }
    } else if (length <= 3) {
      tail = name;
    } else if (name[3] == '/') {
      tail = name + 3;
      while (tail[1] == '/') ++tail;
    } else {
      // "///C/dir" gives device "C" and tail "/dir".
      const char* device = name + 3;
      size_t d = word_length(device);
      if (d == 0 || set_word(p, PFA_DEVICE, device, d, 1) != PFA_OK) return PFA_BAD_ARGUMENT;
      tail = device + d;
    }
  } else if (colon == nullptr) {
    // Only "\\host\X$\" with a single letter is read; a name starting with "\\" followed by
    // nothing or by another backslash, or without a leading "\\", stays a plain path with the
    // whole name as tail.
    if (name[0] == '\\' && name[1] == '\\' && name[2] != '\0' && name[2] != '\\') {
      const char* host = name + 2;
      size_t n = std::strcspn(host, "\\");
      if (set_word(p, PFA_HOST, host, n, 0) != PFA_OK) return PFA_BAD_ARGUMENT;
      const char* share = host + n;
      // "\\srv\d$\x" gives host "srv", device "d" (the letter alone) and tail "\x", which starts
      // at the backslash after '$'.
      bool letter = (share[1] >= 'A' && share[1] <= 'Z') || (share[1] >= 'a' && share[1] <= 'z');
      if (share[0] != '\\' || !letter || share[2] != '$' || share[3] != '\\') return PFA_BAD_ARGUMENT;
      if (pfa_set_component(PFA_DEVICE, p, share + 1, 1, 0) != PFA_OK) return PFA_BAD_ARGUMENT;
      tail = share + 3;
    }
  } else {
    size_t d = static_cast<size_t>(colon - name);
    const char* rest = name;
    bool doubled = colon[1] == ':';
    // The d ≥ 2 condition keeps "C:/dir" a drive path instead of host "C"; "::" marks a host at
    // any length.
    if (d <= 31 && (doubled || (colon[1] == '/' && d >= 2))) {
      bool reserved = false;
      if (colon[1] == '/' && colon[2] == '/')
        for (const char* word : reserved_words)
          if (std::strlen(word) == d && std::strncmp(word, name, d) == 0) reserved = true;
      if (!reserved) {
        if (set_word(p, PFA_HOST, name, d, 0) != PFA_OK) return PFA_BAD_ARGUMENT;
        rest = colon + (doubled ? 2 : 1);
      }
    }
    tail = rest;
    const char* second = std::strchr(rest, ':');
    if (second != nullptr) {
      if (set_word(p, PFA_DEVICE, rest, static_cast<size_t>(second - rest), 0) != PFA_OK) return PFA_BAD_ARGUMENT;
      tail = second + 1;
    } else if (rest[0] == '$' && std::strchr(rest, '/') != nullptr) {
      const char* slash = std::strchr(rest, '/');
      if (set_word(p, PFA_DEVICE, rest + 1, static_cast<size_t>(slash - rest - 1), 1) != PFA_OK)
        return PFA_BAD_ARGUMENT;
      tail = slash;
    }
  }
  return pfafs_split_tail(tail, p, name, consumed);
}

int pfafs_split_tail(const char* tail, pfa* p, const char* name, short* consumed) {
  char path[PFA_NAME_SIZE + 4];
  size_t n = std::strlen(tail);
  size_t copied = n;   // bytes of the tail copied into the path
  size_t covered = n;  // bytes of the tail that the consumed count covers
  bool add_separator = false;
  // The path ends after the last '/' or '\'; the final element is left out of both the path and
  // the consumed count. For "dir/sub/file.txt", copied and covered are 8, so the path is
  // "dir/sub/".
  if (consumed != nullptr) {
    const char* last = nullptr;
    for (const char* s = tail; *s != '\0'; ++s)
      if (*s == '/' || *s == '\\') last = s;
    const char* rest = last != nullptr ? last + 1 : tail;
    copied = covered = static_cast<size_t>(rest - tail);
    if (std::strcmp(rest, ".") == 0) {
      covered = n;
      if (last == nullptr) copied = n, add_separator = true;  // "./": the path is empty
    } else if (std::strcmp(rest, "..") == 0) {
      copied = covered = n;
      add_separator = true;
    }
  }
  // Leaves room for the added separator and the terminator.
  if (copied + 1 >= static_cast<size_t>(PFA_NAME_SIZE)) return PFA_BAD_ARGUMENT;
  std::memcpy(path, tail, copied);
  if (add_separator) path[copied++] = '/';
  path[copied] = '\0';
  if (pfa_set_path_string(path, p) != PFA_OK) return PFA_BAD_ARGUMENT;
  // The count starts at the beginning of the name, so prefix bytes are included: for "C:dir/x",
  // the tail starts at offset 2 and covered is 4, giving 6.
  if (consumed != nullptr) *consumed = static_cast<short>(tail - name + covered);
  return PFA_OK;
}

// Appends at *length: "srv:" plus the path when there is only a host, "\\srv\d$" plus the path,
// "C:" plus the path, or the path alone. The drive list writes "pfafs:drives" without its path.
int pfafs_get_location_string(pfa* p, char* buffer, short* length, int capacity) {
  if (!pfa_is_valid(p) || buffer == nullptr || length == nullptr) return PFA_INVALID;
  char path[PFA_NAME_SIZE];
  int r = pfa_get_path_string(p, path);
  if (r != PFA_OK) return r;
  short n = *length;
  bool host = !component_empty(p, PFA_HOST), device = !component_empty(p, PFA_DEVICE);
  bool ok = true;
  if (host && !device) {
    // Only a leading backslash is turned into '/', giving "srv:/dir...".
    if (path[0] == '\\') path[0] = '/';
    ok = append_component(buffer, &n, capacity, p, PFA_HOST) && append(buffer, &n, capacity, ":") &&
         append(buffer, &n, capacity, path);
  } else if (host) {
    ok = append(buffer, &n, capacity, "\\\\") && append_component(buffer, &n, capacity, p, PFA_HOST) &&
         append(buffer, &n, capacity, "\\") && append_component(buffer, &n, capacity, p, PFA_DEVICE) &&
         append(buffer, &n, capacity, "$") && append(buffer, &n, capacity, path);
  } else if (component_is(p, PFA_DEVICE, "/")) {
    ok = append(buffer, &n, capacity, "pfafs:drives");
  } else if (device) {
    ok = append_component(buffer, &n, capacity, p, PFA_DEVICE) && append(buffer, &n, capacity, ":") &&
         append(buffer, &n, capacity, path);
  } else {
    ok = append(buffer, &n, capacity, path);
  }
  // When a piece does not fit, the terminator returns to the caller's original length and *length
  // stays as it was.
  if (!ok) {
    buffer[*length] = '\0';
    return PFA_FAILURE;
  }
  *length = n;
  return PFA_OK;
}

int pfafs_get_neutral_location(pfa* p, char* buffer, short* length, int capacity) {
  if (!pfa_is_valid(p) || buffer == nullptr || length == nullptr) return PFA_INVALID;
  short n = *length;
  bool ok = true, written = false;
  // Host "srv", device "C" and path "dir/" compose to "/////srv///C/dir/".
  if (!component_empty(p, PFA_HOST)) {
    ok = append(buffer, &n, capacity, "/////") && append_component(buffer, &n, capacity, p, PFA_HOST);
    written = true;
  }
  // Any host already written stays in front of "pfafs:drives".
  if (ok && component_is(p, PFA_DEVICE, "/")) {
    ok = append(buffer, &n, capacity, "pfafs:drives");
    if (ok) *length = n;
    else buffer[*length] = '\0';
    return ok ? PFA_OK : PFA_FAILURE;
  }
  if (ok && !component_empty(p, PFA_DEVICE)) {
    ok = append(buffer, &n, capacity, "///") && append_component(buffer, &n, capacity, p, PFA_DEVICE);
    written = true;
  }
  if (ok) {
    char path[PFA_NAME_SIZE];
    pfa_get_component(p, PFA_PATH, path, sizeof path);
    if (std::strcmp(path, "/") == 0) {
      ok = append(buffer, &n, capacity, "/");
    } else if (path[0] != '\0') {
      pfa_collapse_dotdot(path);
      size_t k = std::strlen(path);
      // A trailing '/' is added when the collapsed path lacks one.
      ok = append(buffer, &n, capacity, path, k) && (k > 0 && path[k - 1] == '/' ? true : append(buffer, &n, capacity, "/"));
    } else if (written) {
      ok = append(buffer, &n, capacity, "|");
    }
  }
  if (!ok) {
    buffer[*length] = '\0';
    return PFA_FAILURE;
  }
  *length = n;
  return PFA_OK;
}

int pfafs_is_folder(pfa* p) {
  char path[PFA_NAME_SIZE];
  // Checks the operating-system name; a failure or an empty name answers 0.
  if (pfa_get_file_name(p, PFA_PARTS_OS_NAME, path) != PFA_OK || path[0] == '\0') return 0;
  return path_is_directory(path) ? PFA_FOLDER : 0;
}

int pfafs_is_drive_relative(const pfa* p) {
  if (!pfa_is_valid(p) || p->loc_type != PfaStdFilesystem || component_empty(p, PFA_DEVICE)) return 0;
  if (p->name[p->components[PFA_DEVICE].start] == '/') return 0;
  // "C:dir" and "C:" answer 1, "C:/dir" answers 0, and so does a drive list, whose device begins
  // with '/'.
  return component_empty(p, PFA_PATH) || p->name[p->components[PFA_PATH].start] != '/';
}

int pfafs_drive_number(char c) {
  // 'A' or 'a' gives 1 and 'Z' or 'z' gives 26; anything else gives -1.
  if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
  if (c >= 'a' && c <= 'z') return c - 'a' + 1;
  return -1;
}
