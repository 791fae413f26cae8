// Building and freeing listings: the drive list, the network lists and the file lists. A
// listing is made whole here and never changes afterwards but for its read position.
#include <cstring>

#include "baselib/memory/memmgr.h"
#include "baselib/srcrtl/btkrtl.h"
#include "baselib/xar/xar.h"
#include "compat/base/winerror.h"
#include "compat/win32/volumes.h"
#include "compat/win32/wnet.h"
#include "pfa/stdfs/listings/pfafs_listing.h"
#include "pfa/stdfs/w32/w32_internal.h"
#include "pfa/stdfs/w32/w32_paths.h"
#include "platform/regval/regval.h"

namespace {

// Must equal the drive-list path that pfafs_dir_cache_eligible compares against; otherwise the
// drive list would be searched as an ordinary file path.
constexpr int GROWTH = 10;
constexpr const char* DRIVE_LIST = "pfafs:drives";
constexpr const char* EXPLORER_POLICIES = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
// As the count passed to WNetEnumResourceW, this asks for as many records as the buffer holds; the
// call overwrites it with the number it returned.
constexpr DWORD ENUMERATE_ALL = 0xFFFFFFFFu;

// Null when memory runs out; pfafs_dir_list_new checks every array before the listing is handed
// out.
int32_t* new_int_array() { return static_cast<int32_t*>(xar_create(0, sizeof(int32_t), GROWTH)); }

// The listing's arrays as the collector fills them, and back.
w32_find_slots slots_of(const pfafs_listing* listing) {
  // The collector works on copies of the four array pointers. take_slots must follow every
  // collection so that the listing keeps whatever arrays the collector ended with.
  return {listing->names, listing->attributes, listing->times, listing->sizes};
}
void take_slots(pfafs_listing* listing, const w32_find_slots& slots) {
  listing->names = slots.names;
  listing->attributes = slots.attributes;
  listing->times = slots.times;
  listing->sizes = slots.sizes;
}

// One entry that is a directory (a drive, a machine, a share).
void add_directory(pfafs_listing* listing, const char* name) {
  w32_find_slots slots = slots_of(listing);
  // Only the directory attribute is set, so pfafs_dir_read_next parses every drive, machine and
  // share as a folder.
  pfafs_collect_entry(&slots, name, FILE_ATTRIBUTE_DIRECTORY, 0, nullptr);
  take_slots(listing, slots);
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The network resource record of a listed path: its remote name, without a closing
// backslash ("\\host\" names the machine "\\host"), and the container usage.
void pfafs_net_resource_init(NETRESOURCEW* resource, char16_t* remote_name) {
  // Every field other than the two set below stays zero.
  std::memset(resource, 0, sizeof *resource);
  resource->lpRemoteName = remote_name;
  resource->dwUsage = RESOURCEUSAGE_CONTAINER;
}

// Opens the enumeration of `path`: the network neighbourhood for "\\", else the disk shares of
// the machine. False when the path does not convert or the system refuses.
bool pfafs_net_open_enum(const char* path, HANDLE* enumeration) {
  // The literal is the two-backslash network root. It alone is enumerated in the neighbourhood
  // context; every other path asks for the disk shares of one machine.
  if (std::strcmp(path, "\\\\") == 0)
    return WNetOpenEnumW(RESOURCE_CONTEXT, RESOURCETYPE_ANY, 0, nullptr, enumeration) == ERROR_SUCCESS;
  char machine[PFAFS_SEARCH_SIZE];
  const size_t length = std::strlen(path);
  // The copy needs room for the terminator. A longer path opens nothing, and the listing stays
  // empty.
  if (length >= sizeof machine) return false;
  std::memcpy(machine, path, length + 1);
  // "\\host\" becomes "\\host". The length test keeps the bare root "\\" whole.
  if (length > 2 && machine[length - 1] == '\\') machine[length - 1] = 0;
  char16_t remote_name[W32_PATH_UNITS];
  if (!w32_to_wide(machine, remote_name, W32_PATH_UNITS)) return false;
  NETRESOURCEW resource;
  pfafs_net_resource_init(&resource, remote_name);
  return WNetOpenEnumW(RESOURCE_GLOBALNET, RESOURCETYPE_DISK, 0, &resource, enumeration) == ERROR_SUCCESS;
}

}  // namespace

// "\\", "\\host" and "\\host\" give 1. "\\host\share" gives 0 because text follows the second
// backslash, so it is listed as a file path.
int pfafs_is_net_path(const char* path) {
  if (path == nullptr || path[0] != '\\' || path[1] != '\\') return 0;
  const char* further = std::strchr(path + 2, '\\');
  return further == nullptr || further[1] == 0 ? 1 : 0;
}

void pfafs_list_drives(pfafs_listing* listing) {
  int hidden = 0;
  // A failed read hides nothing. Bit n of NoDrives hides letter 'A'+n; for example, the value 4
  // removes C.
  if (!reg_read_dword(HKEY_CURRENT_USER, EXPLORER_POLICIES, "NoDrives", &hidden)) hidden = 0;
  const DWORD shown = GetLogicalDrives() & ~static_cast<DWORD>(hidden);
  for (int letter = 0; letter < 26; ++letter) {
    if ((shown & (1u << letter)) == 0) continue;
    const char root[] = {static_cast<char>('A' + letter), ':', '\\', 0};
    add_directory(listing, root);
  }
}

void pfafs_net_list(pfafs_listing* listing, const char* path) {
  HANDLE enumeration = nullptr;
  // A refused enumeration leaves an empty listing rather than an error.
  if (!pfafs_net_open_enum(path, &enumeration)) return;
  const size_t path_length = std::strlen(path);
  // The records are read in place from the start of the buffer, so it needs their alignment.
  alignas(NETRESOURCEW) unsigned char buffer[PFAFS_NET_BUFFER_SIZE];
  for (;;) {
    // Both values are overwritten by every call and must be reset before the next one.
    DWORD count = ENUMERATE_ALL;
    DWORD size = sizeof buffer;
    // ERROR_NO_MORE_ITEMS ends the enumeration; so does any other error, keeping what came.
    if (WNetEnumResourceW(enumeration, &count, buffer, &size) != ERROR_SUCCESS) break;
    const NETRESOURCEW* resources = reinterpret_cast<const NETRESOURCEW*>(buffer);
    for (DWORD i = 0; i < count; ++i) {
      char remote[W32_LOCAL_SIZE];
      if (resources[i].lpRemoteName == nullptr || !w32_to_local(resources[i].lpRemoteName, remote)) continue;
      // A name is kept only when it is longer than the listed path and starts with it, ignoring
      // case. With "\\host", "\\host\share" yields "share"; with "\\", "\\srv" yields "srv".
      if (std::strlen(remote) <= path_length || btk_strnicmp(remote, path, path_length) != 0) continue;
      const char* rest = remote + path_length;
      if (*rest == '\\') ++rest;
      add_directory(listing, rest);
    }
  }
  WNetCloseEnum(enumeration);
}

// "C:\dir" with pattern "ab" gives "C:\dir\ab*". Without a pattern it gives "C:\dir\*.*", and an
// empty path gives "\*.*". Text of 260 bytes or more answers 0.
int pfafs_search_text(const char* path, const char* pattern, char* out) {
  const size_t length = std::strlen(path);
  const bool separator = length == 0 || !is_separator(path[length - 1]);
  const char* tail = pattern != nullptr ? "*" : "*.*";
  const size_t pattern_length = pattern != nullptr ? std::strlen(pattern) : 0;
  const size_t total = length + (separator ? 1 : 0) + pattern_length + std::strlen(tail);
  if (total >= static_cast<size_t>(PFAFS_SEARCH_SIZE)) return 0;
  char* at = out;
  std::memcpy(at, path, length);
  at += length;
  if (separator) *at++ = '\\';
  std::memcpy(at, pattern != nullptr ? pattern : "", pattern_length);
  at += pattern_length;
  std::strcpy(at, tail);
  return 1;
}

void pfafs_find_pattern(pfafs_listing* listing, const char* path, const char* pattern) {
  char search[PFAFS_SEARCH_SIZE];
  if (!pfafs_search_text(path, pattern, search)) return;
  w32_find_slots slots = slots_of(listing);
  w32_find_files(search, &slots);
  take_slots(listing, slots);
}

pfafs_listing* pfafs_dir_list_new(const char* path, const char* pattern, int details) {
  if (path == nullptr) return nullptr;
  pfafs_listing* listing = static_cast<pfafs_listing*>(memmgr_getmem(sizeof(pfafs_listing)));
  if (listing == nullptr) return nullptr;
  listing->names = static_cast<char**>(xar_create(0, sizeof(char*), GROWTH));
  listing->attributes = new_int_array();
  if (std::strcmp(path, DRIVE_LIST) == 0) {
    pfafs_list_drives(listing);
  } else if (pfafs_is_net_path(path)) {
    pfafs_net_list(listing, path);
  } else {
    // Only file lists get times and sizes; drive and network lists leave them null.
    if (details) {
      listing->times = new_int_array();
      listing->sizes = new_int_array();
      if (listing->times == nullptr || listing->sizes == nullptr) {
        pfafs_dir_list_free(listing);
        return nullptr;
      }
    }
    pfafs_find_pattern(listing, path, pattern);
  }
  // The null name and 0 attribute are appended after every filler. pfafs_dir_read_next stops at
  // the null, and the last read keeps answering end of list.
  char* const end_name = nullptr;
  const int32_t end_attributes = 0;
  if (listing->names == nullptr || listing->attributes == nullptr ||
      xar_append(&listing->names, 1, &end_name) == nullptr ||
      xar_append(&listing->attributes, 1, &end_attributes) == nullptr) {
    pfafs_dir_list_free(listing);
    return nullptr;
  }
  listing->position = 0;
  return listing;
}

void pfafs_dir_list_free(pfafs_listing* listing) {
  if (listing == nullptr) return;
  // The listing owns each name copy, so every copy is freed before the array that holds it.
  for (int i = 0; i < xar_count(&listing->names); ++i) memmgr_freemem(listing->names[i]);
  xar_free(&listing->names);
  xar_free(&listing->attributes);
  xar_free(&listing->times);
  xar_free(&listing->sizes);
  memmgr_freemem(listing);
}
