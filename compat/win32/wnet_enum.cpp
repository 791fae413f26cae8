// Network enumeration over the folders of the UNC root: an enumeration is a handle-table object
// holding the listing read at open and how far the caller has got through it.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "compat/base/winerror.h"
#include "compat/text/ascii_internal.h"
#include "compat/fs/fs_internal.h"
#include "compat/fs/syscalls_internal.h"
#include "compat/paths/path_model.h"
#include "compat/text/utf16.h"
#include "compat/win32/handles.h"
#include "compat/win32/wnet.h"

namespace {

DWORD answer(DWORD code) {
  SetLastError(code);
  return code;
}

// One resource of the listing, kept in UTF-8 so that each form converts it only when it packs it.
struct entry {
  std::string remote;  // UTF-8, "\\server" or "\\server\share"
  DWORD type;
  DWORD display;
  DWORD usage;
};

// Lives in the handle table as a kernel object. entries is fixed at open; next indexes the first
// entry not yet returned and moves only when a record is packed.
struct enumeration_object : compat_kernel_object {
  DWORD scope = 0;
  std::vector<entry> entries;
  size_t next = 0;
};

bool is_folder(const std::string& path) {
  struct stat st;
  return compat_fs_sys().stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The names of the folders in `dir`, sorted; false when it cannot be read.
bool folders_of(const std::string& dir, std::vector<std::string>& out) {
  DIR* d = compat_fs_sys().opendir(dir.c_str());
  if (d == nullptr) return false;
  while (dirent* e = compat_fs_sys().readdir(d)) {
    std::string name = e->d_name;
    // Names Windows cannot hold are dropped before they are stat-ed.
    if (name == "." || name == ".." || !compat_fs_windows_can_hold(name)) continue;
    if (is_folder(dir + "/" + name)) out.push_back(name);
  }
  compat_fs_sys().closedir(d);
  // Sorts by byte value, so "B" comes before "a".
  std::sort(out.begin(), out.end());
  return true;
}

// The server a remote name "\\server" (either separator, one trailing separator allowed)
// names; false for anything else.
bool server_of(std::string remote, std::string& server) {
  // At least three characters, so the two leading separators leave a name of at least one.
  if (remote.size() < 3 || (remote[0] != '\\' && remote[0] != '/') || (remote[1] != '\\' && remote[1] != '/'))
    return false;
  remote.erase(0, 2);
  // Only one trailing separator is removed: "\\srv\\" keeps "srv\" and fails on the next line.
  if (!remote.empty() && (remote.back() == '\\' || remote.back() == '/')) remote.pop_back();
  if (remote.empty() || remote.find_first_of("\\/") != std::string::npos) return false;
  server = remote;
  return true;
}

// Opens with the resource's remote name in UTF-8 (null: none).
DWORD open_enum(DWORD scope, DWORD type, const char* remote, HANDLE* handle) {
  if (handle == nullptr) return answer(ERROR_INVALID_PARAMETER);
  // Scope is checked first, so an unsupported scope fails even when there is no network.
  if (scope != RESOURCE_CONTEXT && scope != RESOURCE_GLOBALNET) return answer(ERROR_NOT_SUPPORTED);
  const std::string root = compat_fs_without_trailing_slash(compat_path_unc_root());
  std::vector<std::string> servers;
  if (!is_folder(root) || !folders_of(root, servers)) return answer(ERROR_NO_NETWORK);
  auto* e = new enumeration_object;
  e->scope = scope;
  // RESOURCE_CONTEXT ignores any resource and lists servers.
  if (scope == RESOURCE_CONTEXT || remote == nullptr) {
    for (const std::string& s : servers)
      e->entries.push_back({"\\\\" + s, RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_SERVER, RESOURCEUSAGE_CONTAINER});
  } else {
    std::string server;
    if (!server_of(remote, server)) {
      delete e;
      return answer(ERROR_NOT_CONTAINER);
    }
    // An exact match wins over folders that differ only by case; otherwise the first
    // case-insensitive match in sorted order is taken. Entries use the folder's spelling, not the
    // caller's.
    auto found = std::find(servers.begin(), servers.end(), server);
    if (found == servers.end())
      found = std::find_if(servers.begin(), servers.end(), [&](const std::string& s) { return compat_equal_no_case(s, server); });
    std::vector<std::string> shares;
    if (found == servers.end() || !folders_of(root + "/" + *found, shares)) {
      delete e;
      return answer(ERROR_BAD_NETPATH);
    }
    // RESOURCETYPE_PRINT still opens, with no entries, so the first enumeration call answers
    // ERROR_NO_MORE_ITEMS.
    if (type != RESOURCETYPE_PRINT)
      for (const std::string& s : shares)
        e->entries.push_back({"\\\\" + *found + "\\" + s, RESOURCETYPE_DISK, RESOURCEDISPLAYTYPE_SHARE,
                              RESOURCEUSAGE_CONNECTABLE});
  }
  // The object stays ours until the insert succeeds, so a failure deletes it and returns the code
  // the insert left as last error.
  HANDLE h = compat_handle_insert(e);
  if (h == nullptr) {
    delete e;
    return answer(GetLastError());
  }
  *handle = h;
  return answer(ERROR_SUCCESS);
}

enumeration_object* enumeration_of(HANDLE handle) {
  // Null when the handle's object is not an enumeration.
  return dynamic_cast<enumeration_object*>(compat_handle_lookup(handle));
}

bool in_form(const std::string& utf8, std::string& out) {
  out = utf8;
  return true;
}
bool in_form(const std::string& utf8, std::u16string& out) { return compat_utf8_to_utf16(utf8.data(), utf8.size(), out); }

template <typename Record, typename Char>
DWORD enum_resource(HANDLE handle, LPDWORD count, LPVOID buffer, LPDWORD buffer_size) {
  enumeration_object* e = enumeration_of(handle);
  if (e == nullptr) return answer(ERROR_INVALID_HANDLE);
  // A null buffer is allowed only with size 0, which then reports the size needed through
  // ERROR_MORE_DATA.
  if (count == nullptr || buffer_size == nullptr || (buffer == nullptr && *buffer_size != 0))
    return answer(ERROR_INVALID_PARAMETER);
  if (e->next >= e->entries.size()) {
    *count = 0;
    return answer(ERROR_NO_MORE_ITEMS);
  }
  BYTE* base = static_cast<BYTE*>(buffer);
  size_t records_end = 0;                                                 // bytes used by records
  // Rounded down to whole characters: 101 bytes become 100 for the W form, so the strings written
  // downward stay aligned to 2 bytes.
  size_t strings_start = *buffer_size / sizeof(Char) * sizeof(Char);      // strings grow down to it
  DWORD packed = 0;
  // A count of 0 packs nothing and succeeds with 0; 0xFFFFFFFF is never reached, so it means no
  // limit.
  while (e->next < e->entries.size() && packed < *count) {
    const entry& item = e->entries[e->next];
    std::basic_string<Char> remote;
    in_form(item.remote, remote);
    const size_t text = (remote.size() + 1) * sizeof(Char);
    const size_t need = sizeof(Record) + text;
    // Records grow up from the start and strings down from the end; the next pair must fit between
    // them.
    if (records_end + need > strings_start) {
      // Once one record is packed, the call succeeds with those and the rest wait. If the first
      // does not fit, its size is stored: on a 64-bit build "\\srv" in the W form needs 48 + 10 =
      // 58 bytes.
      if (packed > 0) break;
      *buffer_size = static_cast<DWORD>(need);
      return answer(ERROR_MORE_DATA);
    }
    strings_start -= text;
    std::memcpy(base + strings_start, remote.c_str(), text);
    // Value-initialised, so local name, comment and provider are null.
    Record r{};
    r.dwScope = e->scope;
    r.dwType = item.type;
    r.dwDisplayType = item.display;
    r.dwUsage = item.usage;
    // Points into the caller's buffer, valid as long as that buffer is.
    r.lpRemoteName = reinterpret_cast<Char*>(base + strings_start);
    std::memcpy(base + records_end, &r, sizeof r);
    records_end += sizeof(Record);
    ++packed;
    ++e->next;
  }
  *count = packed;
  return answer(ERROR_SUCCESS);
}

}  // namespace

DWORD WNetOpenEnumA(DWORD scope, DWORD type, DWORD, LPNETRESOURCEA resource, HANDLE* enumeration) {
  return open_enum(scope, type, resource ? resource->lpRemoteName : nullptr, enumeration);
}

DWORD WNetOpenEnumW(DWORD scope, DWORD type, DWORD, LPNETRESOURCEW resource, HANDLE* enumeration) {
  std::string text;
  const char* remote = nullptr;
  // A remote name that compat_utf16_arg cannot take is ERROR_BAD_NETPATH; a null resource leaves
  // remote null.
  if (resource != nullptr && !compat_utf16_arg(resource->lpRemoteName, text, remote)) return answer(ERROR_BAD_NETPATH);
  return open_enum(scope, type, remote, enumeration);
}

DWORD WNetEnumResourceA(HANDLE enumeration, LPDWORD count, LPVOID buffer, LPDWORD buffer_size) {
  return enum_resource<NETRESOURCEA, char>(enumeration, count, buffer, buffer_size);
}

DWORD WNetEnumResourceW(HANDLE enumeration, LPDWORD count, LPVOID buffer, LPDWORD buffer_size) {
  return enum_resource<NETRESOURCEW, char16_t>(enumeration, count, buffer, buffer_size);
}

DWORD WNetCloseEnum(HANDLE enumeration) {
  if (enumeration_of(enumeration) == nullptr) return answer(ERROR_INVALID_HANDLE);
  // Checked as an enumeration first, so handles of other kinds are not closed here.
  CloseHandle(enumeration);
  return answer(ERROR_SUCCESS);
}
