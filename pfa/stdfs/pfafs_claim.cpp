// The claims of the two file-system location types: how a name is cut into host, device and
// path, and how many of its leading bytes the location and the directory path take.
//
// Both work on the name as given (at most 259 bytes) and set the components as they find them;
// a malformed name answers 9 and leaves what was set so far, for the registry to offer the name
// to the next type.
#include <cstring>

#include "pfa/loc/pfaloc.h"
#include "pfa/names/pathutil.h"
#include "pfa/names/pfa_names.h"
#include "pfa/stdfs/pfafs.h"
#include "pfa/stdfs/pfafs_internal.h"

namespace {

// Words that never name a host when they stand before "://": the device of a URL-like name.
constexpr const char* reserved_words[] = {"kelvo", "brisal", "tiq", "udra", "opsy", "maft"};

bool is_reserved(const char* word, size_t n) {
  for (const char* reserved : reserved_words)
    if (std::strlen(reserved) == n && std::strncmp(reserved, word, n) == 0) return true;
  return false;
}

bool is_letter(char c) { return pfafs_drive_number(c) > 0; }

// Sets a host or device word: 0, or 9 for a word of 32 bytes or more, one that does not fit,
// or one that the location strings cannot give back: a separator, a colon or a bar ends a word
// when a name is read, so "/a:b/x" (the device "/a") would be written as another place.
int set_word(pfa* p, int i, const char* word, size_t n, int drop) {
  if (n >= static_cast<size_t>(PFA_WORD_SIZE)) return PFA_BAD_ARGUMENT;
  for (size_t k = 0; k < n; ++k)
    if (word[k] == '/' || word[k] == '\\' || word[k] == ':' || word[k] == '|') return PFA_BAD_ARGUMENT;
  return pfa_set_component(i, p, word, static_cast<int>(n), drop) == PFA_OK ? PFA_OK : PFA_BAD_ARGUMENT;
}

// A word of the slash forms ends at '|' or '/'; it must not be empty.
int set_slash_word(pfa* p, int i, const char* word, const char** after) {
  size_t n = std::strcspn(word, "|/");
  if (n == 0) return PFA_BAD_ARGUMENT;
  *after = word + n;
  return set_word(p, i, word, n, 1);
}

// "///..." names: the neutral forms and rooted paths written with extra slashes.
int claim_slash_form(pfa* p, const char* name, size_t length, const char** tail) {
  if (std::strncmp(name, "/////", 5) == 0) {
    int r = set_slash_word(p, PFA_HOST, name + 5, tail);
    if (r == PFA_OK && std::strncmp(*tail, "///", 3) == 0) r = set_slash_word(p, PFA_DEVICE, *tail + 3, tail);
    return r;
  }
  if (length <= 3) {
    *tail = name;
    return PFA_OK;
  }
  if (name[3] == '/') {  // exactly four slashes before the rest: a rooted path
    *tail = name + 3;
    return PFA_OK;
  }
  return set_slash_word(p, PFA_DEVICE, name + 3, tail);
}

// Names without a colon: the administrative share "\\host\c$\dir", else a plain path.
int claim_without_colon(pfa* p, const char* name, const char** tail) {
  *tail = name;
  if (name[0] != '\\' || name[1] != '\\') return PFA_OK;
  const char* host = name + 2;
  if (host[std::strspn(host, "\\")] == '\0') return PFA_OK;  // nothing but backslashes
  size_t n = std::strcspn(host, "\\");
  if (n == 0) return PFA_BAD_ARGUMENT;
  if (set_word(p, PFA_HOST, host, n, 0) != PFA_OK) return PFA_BAD_ARGUMENT;
  const char* share = host + n;
  if (share[0] != '\\' || !is_letter(share[1]) || share[2] != '$' || share[3] != '\\') return PFA_BAD_ARGUMENT;
  if (set_word(p, PFA_DEVICE, share + 1, 1, 0) != PFA_OK) return PFA_BAD_ARGUMENT;
  *tail = share + 3;
  return PFA_OK;
}

// Names with a colon: "host:/dir", "host::C:dir", "C:dir", "kelvo://srv", "host:$C/dir".
int claim_with_colon(pfa* p, const char* name, const char* colon, const char** tail) {
  const size_t d = static_cast<size_t>(colon - name);
  const char* rest = name;
  const bool doubled = colon[1] == ':';
  if (d < static_cast<size_t>(PFA_WORD_SIZE) && (doubled || (colon[1] == '/' && d >= 2)) &&
      !(colon[1] == '/' && colon[2] == '/' && is_reserved(name, d))) {
    if (set_word(p, PFA_HOST, name, d, 0) != PFA_OK) return PFA_BAD_ARGUMENT;
    rest = colon + (doubled ? 2 : 1);
  }
  *tail = rest;
  if (const char* second = std::strchr(rest, ':')) {
    if (set_word(p, PFA_DEVICE, rest, static_cast<size_t>(second - rest), 0) != PFA_OK) return PFA_BAD_ARGUMENT;
    *tail = second + 1;
  } else if (rest[0] == '$') {
    if (const char* slash = std::strchr(rest, '/')) {
      if (set_word(p, PFA_DEVICE, rest + 1, static_cast<size_t>(slash - rest - 1), 1) != PFA_OK)
        return PFA_BAD_ARGUMENT;
      *tail = slash;
    }
  }
  return PFA_OK;
}

}  // namespace

int pfafs_claim_location(pfa* p, const char* name, const char* /*colon*/, short* consumed) {
  if (!pfa_is_valid(p) || name == nullptr) return PFA_BAD_ARGUMENT;
  const size_t length = std::strlen(name);
  if (length >= static_cast<size_t>(PFA_NAME_SIZE)) return PFA_BAD_ARGUMENT;
  // The caller's colon is only a note: the claim reads the name it was given.
  const char* colon = std::strchr(name, ':');
  if (colon == name + 5 && std::strcmp(name, "pfafs:drives") == 0) {
    if (pfa_set_component(PFA_DEVICE, p, "/", 1, 1) != PFA_OK) return PFA_BAD_ARGUMENT;
    if (consumed != nullptr) *consumed = static_cast<short>(length);
    return PFA_OK;
  }
  const char* tail = name;
  int r;
  if (std::strncmp(name, "///", 3) == 0)
    r = claim_slash_form(p, name, length, &tail);
  else if (colon == nullptr)
    r = claim_without_colon(p, name, &tail);
  else
    r = claim_with_colon(p, name, colon, &tail);
  if (r != PFA_OK) return r;
  return pfafs_split_tail(tail, p, name, consumed);
}

int pfafs_unc_claim_location(pfa* p, const char* name, const char* /*colon*/, short* consumed) {
  if (!pfa_is_valid(p) || name == nullptr) return PFA_BAD_ARGUMENT;
  const bool slashes = name[0] == '/' && name[1] == '/';
  if (!(slashes || (name[0] == '\\' && name[1] == '\\')) || std::strncmp(name, "///", 3) == 0) return PFA_BAD_ARGUMENT;
  const size_t length = std::strlen(name);
  if (length >= static_cast<size_t>(PFA_NAME_SIZE)) return PFA_BAD_ARGUMENT;
  char copy[PFA_NAME_SIZE];
  for (size_t k = 0; k <= length; ++k) copy[k] = name[k] == '\\' ? '/' : name[k];
  // The components keep their slashes, "//host" and "/share", and must read back whole through
  // the 32-byte host and device strings: a host word of at most 29 bytes, a share of 30.
  const char* host_end = std::strchr(copy + 2, '/');
  const size_t host_word = host_end != nullptr ? static_cast<size_t>(host_end - copy - 2) : length - 2;
  if (2 + host_word >= static_cast<size_t>(PFA_WORD_SIZE)) return PFA_BAD_ARGUMENT;
  const char* share_end = host_end != nullptr ? std::strchr(host_end + 1, '/') : nullptr;
  const size_t share_word = host_end == nullptr ? 0
                            : share_end != nullptr ? static_cast<size_t>(share_end - host_end - 1)
                                                   : std::strlen(host_end + 1);
  if (1 + share_word >= static_cast<size_t>(PFA_WORD_SIZE)) return PFA_BAD_ARGUMENT;
  // An empty word names nothing: "//host/" is the host, while "///x" (three backslashes) and
  // "//host//x" are no names at all.
  if (host_end != nullptr && (host_word == 0 || (share_word == 0 && share_end != nullptr))) return PFA_BAD_ARGUMENT;
  if (consumed != nullptr) *consumed = static_cast<short>(length);
  if (host_end == nullptr || share_word == 0) {
    const int host_length = static_cast<int>(host_end != nullptr ? host_end - copy : static_cast<std::ptrdiff_t>(length));
    return pfa_set_component(PFA_HOST, p, copy, host_length, 1) == PFA_OK ? PFA_OK : PFA_BAD_ARGUMENT;
  }
  if (pfa_set_component(PFA_HOST, p, copy, static_cast<int>(host_end - copy), 1) != PFA_OK) return PFA_BAD_ARGUMENT;
  if (share_end == nullptr) {
    if (pfa_set_component(PFA_DEVICE, p, host_end, -1, 1) != PFA_OK) return PFA_BAD_ARGUMENT;
    return pfa_set_component(PFA_PATH, p, "/", 1, 1) == PFA_OK ? PFA_OK : PFA_BAD_ARGUMENT;
  }
  if (pfa_set_component(PFA_DEVICE, p, host_end, static_cast<int>(share_end - host_end), 1) != PFA_OK)
    return PFA_BAD_ARGUMENT;
  // The tail is split in the copy, so the consumed count is counted in it too.
  return pfafs_split_tail(share_end, p, copy, consumed);
}

int pfafs_split_tail(const char* tail, pfa* p, const char* name, short* consumed) {
  if (tail == nullptr || name == nullptr) return PFA_BAD_ARGUMENT;
  const size_t n = std::strlen(tail);
  size_t copied = n;   // bytes of the tail that make the path
  size_t covered = n;  // bytes of the tail that the consumed count covers
  bool dotdot = false;
  if (consumed != nullptr) {
    const char* last = path_last_separator(tail);
    const char* rest = last != nullptr ? last + 1 : tail;
    copied = covered = static_cast<size_t>(rest - tail);
    if (std::strcmp(rest, ".") == 0) {
      covered = n;
      if (last == nullptr) copied = n;
    } else if (std::strcmp(rest, "..") == 0) {
      copied = covered = n;
      dotdot = last != nullptr;
    }
  }
  char path[PFA_NAME_SIZE + 1];
  if (copied + (dotdot ? 1 : 0) >= static_cast<size_t>(PFA_NAME_SIZE)) return PFA_BAD_ARGUMENT;
  std::memcpy(path, tail, copied);
  if (dotdot) path[copied++] = '/';
  if (pfa_set_path_bytes(path, copied, p) != PFA_OK) return PFA_BAD_ARGUMENT;
  if (consumed != nullptr) *consumed = static_cast<short>(tail - name + static_cast<std::ptrdiff_t>(covered));
  return PFA_OK;
}

int pfafs_is_drive_relative(const pfa* p) {
  if (!pfa_is_valid(p) || p->loc_type != PfaStdFilesystem || pfafs_component_empty(p, PFA_DEVICE)) return 0;
  if (pfafs_component_first(p, PFA_DEVICE) == '/') return 0;
  return pfafs_component_first(p, PFA_PATH) != '/' ? 1 : 0;
}

int pfafs_drive_number(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
  if (c >= 'a' && c <= 'z') return c - 'a' + 1;
  return -1;
}
