// The access test of the file-system location types, the security check behind it, and the
// mode bits. Nothing is kept between calls here; the write probe keeps its answers in its own
// unit (pfafs_write_probe.cpp).
#include <cstdio>
#include <cstring>

#include "baselib/srcrtl/btkrtl.h"
#include "compat/base/winerror.h"
#include "compat/win32/filenames.h"
#include "compat/win32/handles.h"
#include "compat/win32/volumes.h"
#include "compat/win32/wnet.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/pfa_names.h"
#include "pfa/services/pfa_services.h"
#include "pfa/stdfs/access/access_internal.h"
#include "pfa/stdfs/access/pfafs_access.h"
#include "pfa/stdfs/drives/nt_drive.h"
#include "pfa/stdfs/pfafs.h"
#include "pfa/stdfs/pfafs_internal.h"
#include "pfa/stdfs/w32/w32_internal.h"
#include "pfa/stdfs/w32/w32_paths.h"
#include "platform/diag/diag.h"
#include "platform/messages/msgout.h"

namespace {

// The rights the security check opens the thread token with: TOKEN_ALL_ACCESS as Windows NT
// defined it, before TOKEN_ADJUST_SESSIONID joined the set.
constexpr DWORD ACCESS_CHECK_TOKEN_RIGHTS = 0xF00FF;

bool is_local_drive_type(UINT type) {
  return type == DRIVE_FIXED || type == DRIVE_RAMDISK || type == DRIVE_REMOVABLE || type == DRIVE_CDROM;
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The drive letter whose remoteness decides a read test: the pfa's own device (a drive-relative
// name "D:x" included), else the current directory's. 0 when there is none to take.
char read_test_drive(pfa* p) {
  char device[PFA_WORD_SIZE];
  if (pfa_get_device_string(device, p) == PFA_OK && device[0] != '\0') return device[0];
  pfa* current = pfa_cur_dir();
  if (current == nullptr || current->loc_type != PfaStdFilesystem) return 0;
  if (pfa_get_device_string(device, current) != PFA_OK) return 0;
  return device[0];
}

int read_test(int how, pfa* p, const char* path) {
  if (is_not_nt_platform() || how == PFAFS_FULL_NAME) return 1;
  char drive = read_test_drive(p);
  if (!is_letter(drive) || nt_drive_is_remote(drive)) return 1;
  return win32_access_check(path, FILE_GENERIC_READ);
}

int write_test(int how, pfa* p, const char* path, DWORD attributes) {
  if (p->obj_type != PFA_OBJ_DIRECTORY && (attributes & FILE_ATTRIBUTE_READONLY)) return 0;
  char directory[PFA_NAME_SIZE];
  int flags = how == PFAFS_MIXED_CASE ? PFA_PARTS_DEVICE_PATH : PFA_PARTS_LOCATION;
  if (pfa_get_file_name(p, flags, directory) != PFA_OK) return 0;
  if (directory[0] == '\0') {
    pfa* current = pfa_cur_dir();
    short length = 0;
    if (current == nullptr || pfaloc_call_FPPS(current, PfaGetLocationString, directory, &length) != PFA_OK) return 0;
  }
  // Every local drive answers through the security check, which for the process's own identity
  // is the kernel's answer: a RAM disk's folder that opens for writing tells nothing of the file.
  if (is_local_drive_type(w32_get_drive_type(directory)))
    return is_not_nt_platform() ? 1 : win32_access_check(path, FILE_GENERIC_WRITE);
  if (nt_drive_is_samba(directory[0])) return pfafs_write_probe(directory);
  HANDLE handle = w32_open_existing(directory, GENERIC_WRITE, FILE_SHARE_READ);
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
    return 1;
  }
  return pfafs_write_probe(directory);
}

// A bare host, or the network root: known when the network enumeration of it opens. The name
// goes to the wide call, converted as the wide-path wrappers convert paths, so that a host
// outside ASCII is asked for as it is named in both Unicode modes.
int network_node_access(pfa* p, int mode) {
  if (mode != PFA_ACCESS_EXISTS && mode != PFA_ACCESS_READ) return 0;
  char location[PFA_NAME_SIZE] = "";
  short length = 0;
  if (pfaloc_call_FPPS(p, PfaGetLocationString, location, &length) != PFA_OK) return 0;
  HANDLE enumeration = nullptr;
  DWORD r;
  if (std::strcmp(location, "\\\\") == 0) {
    r = WNetOpenEnumW(RESOURCE_CONTEXT, RESOURCETYPE_ANY, 0, nullptr, &enumeration);
  } else {
    char16_t wide[W32_PATH_UNITS];
    if (!w32_to_wide(location, wide, W32_PATH_UNITS)) return 0;
    NETRESOURCEW resource = {};
    resource.lpRemoteName = wide;
    resource.dwUsage = RESOURCEUSAGE_CONTAINER;
    r = WNetOpenEnumW(RESOURCE_GLOBALNET, RESOURCETYPE_DISK, 0, &resource, &enumeration);
  }
  if (r != ERROR_SUCCESS) return 0;
  WNetCloseEnum(enumeration);
  return 1;
}

}  // namespace

int pfafs_cut_backslash(char* text) {
  size_t n = std::strlen(text);
  if (n == 0 || text[n - 1] != '\\' || (n >= 2 && text[n - 2] == ':')) return 0;
  text[n - 1] = '\0';
  return 1;
}

int pfafs_access_os_path(int how, pfa* p, char* out, int elsewhere) {
  return pfafs_os_path(p, how == PFAFS_FULL_NAME, out, elsewhere);
}

int pfa_is_executable_type(pfa* p) {
  char type[8];
  if (pfa_get_component(p, PFA_TYPE, type, sizeof type) != PFA_OK || std::strlen(type) != 3) return 0;
  for (const char* executable : {"BAT", "COM", "EXE", "DLL"})
    if (btk_stricmp(type, executable) == 0) return 1;
  return 0;
}

int win32_access_check(const char* path, ACCESS_MASK desired) {
  int answer = 0;
  if (!ImpersonateSelf(SecurityImpersonation)) return 0;
  HANDLE token = nullptr;
  if (OpenThreadToken(GetCurrentThread(), ACCESS_CHECK_TOKEN_RIGHTS, FALSE, &token)) {
    // The process's own identity is judged by the kernel, which knows access lists, read-only
    // mounts and capabilities; another identity by the file's descriptor.
    BOOL status = FALSE;
    if (w32_access_check_file(path, token, desired, &status)) {
      answer = status ? 1 : 0;
    } else {
      // A file system without security allows everything.
      const DWORD error = GetLastError();
      answer = error == ERROR_NOT_SUPPORTED || error == ERROR_NO_SECURITY_ON_OBJECT ? 1 : 0;
    }
    CloseHandle(token);
  }
  RevertToSelf();
  return answer;
}

int Win32_pfa_access_work(int how, pfa* p, int mode) {
  if (!pfa_is_valid(p)) return 0;
  char device[PFA_WORD_SIZE];
  if (pfa_get_device_string(device, p) == PFA_OK && std::strcmp(device, "/") == 0)
    return mode == PFA_ACCESS_EXISTS || mode == PFA_ACCESS_READ;
  char path[PFA_NAME_SIZE];
  // A name of another machine does not exist here.
  if (pfafs_access_os_path(how, p, path, PFA_FAILURE) != PFA_OK) return 0;
  DWORD attributes = w32_get_file_attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  switch (mode) {
    case PFA_ACCESS_EXISTS:
      return 1;
    case PFA_ACCESS_EXECUTE:
      return pfa_is_executable_type(p);
    case PFA_ACCESS_READ:
      return read_test(how, p, path);
    case PFA_ACCESS_WRITE:
      return write_test(how, p, path, attributes);
    default:
      dbg_info_message("Win32_pfa_access_work", "bad mode %d", mode);
      return 0;
  }
}

int pfafs_access(pfa* p, int mode, int) { return Win32_pfa_access_work(PFAFS_MIXED_CASE, p, mode); }

int pfafs_unc_access(pfa* p, int mode, int) {
  if (!pfa_is_valid(p)) return 0;
  if (pfa_component_nonempty(p, PFA_DEVICE)) return Win32_pfa_access_work(PFAFS_FULL_NAME, p, mode);
  return network_node_access(p, mode);
}

int pfafs_mode_from_attributes(const char* path, pfa* p, int* mode) {
  char copy[PFA_NAME_SIZE];
  std::snprintf(copy, sizeof copy, "%s", path);
  pfafs_cut_backslash(copy);
  DWORD attributes = w32_get_file_attributes(copy);
  if (attributes == INVALID_FILE_ATTRIBUTES) return PFA_BUSY;
  int bits = PFA_MODE_READ_ALL;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) bits |= PFA_MODE_DIRECTORY;
  if (!(attributes & FILE_ATTRIBUTE_READONLY)) bits |= PFA_MODE_WRITE_ALL;
  if (pfa_is_executable_type(p)) bits |= PFA_MODE_EXECUTE_ALL;
  if (!(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM))) bits |= PFA_MODE_REGULAR;
  *mode = bits;
  return PFA_OK;
}

namespace {

int get_mode(int how, pfa* p, void* mode) {
  char path[PFA_NAME_SIZE];
  int r = pfafs_access_os_path(how, p, path, PFA_BUSY);
  if (r != PFA_OK) return r;
  int bits = 0;
  r = pfafs_mode_from_attributes(path, p, &bits);
  if (r == PFA_OK && mode != nullptr) *static_cast<int*>(mode) = bits;
  return r;
}

}  // namespace

int pfafs_get_mode(pfa* p, void* mode) { return get_mode(PFAFS_MIXED_CASE, p, mode); }
int pfafs_unc_get_mode(pfa* p, void* mode) { return get_mode(PFAFS_FULL_NAME, p, mode); }
