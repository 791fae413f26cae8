// The questions the file layer asks a file-system location about itself: is it a folder, what
// is its parent, is it on a remote drive; and the debug view of an open file's handle.
//
// A PfaStdFilesystem name reaches the system through its mixed-case composition (device, path,
// name, type and version, with the lower-case rule of its file type: pfa_get_file_name with the
// flags 62); a PfaUNC name through its full name.
#include <cstdint>
#include <cstring>

#include "compat/win32/volumes.h"
#include "compat/win32/wnet.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/pathutil.h"
#include "pfa/names/pfa_names.h"
#include "pfa/services/pfa_services.h"
#include "pfa/stdfs/drives/nt_drive.h"
#include "pfa/stdfs/pfafs.h"
#include "pfa/stdfs/pfafs_internal.h"
#include "pfa/stdfs/streams/pfafs_streams.h"
#include "pfa/stdfs/w32/w32_internal.h"
#include "pfa/stdfs/w32/w32_paths.h"
#include "pfa/streams/pfa_stream.h"
#include "platform/langtext/langfmt.h"

namespace {

// The parent rule of both types starts alike: a path longer than the root is the generic rule's.
bool path_beyond_root(const pfa* p) {
  const int n = pfafs_component_length(p, PFA_PATH);
  return n > 1 || (n == 1 && pfafs_component_first(p, PFA_PATH) != '/');
}

// A bare host is a folder when the network lists it as a container of disk shares. The name
// goes to the wide call, converted as the wide-path wrappers convert paths, so that a host
// outside ASCII is asked for as it is named in both Unicode modes.
bool network_lists(const char* remote_name) {
  char16_t wide[W32_PATH_UNITS];
  if (!w32_to_wide(remote_name, wide, W32_PATH_UNITS)) return false;
  NETRESOURCEW resource;
  std::memset(&resource, 0, sizeof resource);
  resource.lpRemoteName = wide;
  resource.dwUsage = RESOURCEUSAGE_CONTAINER;
  HANDLE enumeration = nullptr;
  if (WNetOpenEnumW(RESOURCE_GLOBALNET, RESOURCETYPE_DISK, 0, &resource, &enumeration) != 0) return false;
  WNetCloseEnum(enumeration);
  return true;
}

}  // namespace

int pfafs_is_folder(pfa* p) {
  char path[PFA_NAME_SIZE];
  if (pfafs_os_path(p, false, path, PFA_FAILURE) != PFA_OK || path[0] == '\0') return 0;
  return path_is_directory(path) ? PFA_FOLDER : 0;
}

int pfafs_unc_is_folder(pfa* p) {
  char path[PFA_NAME_SIZE];
  if (pfafs_os_path(p, true, path, PFA_FAILURE) != PFA_OK) return 0;
  if (std::strcmp(path, "\\\\") == 0) return PFA_FOLDER;  // the network root
  if (!pfafs_component_empty(p, PFA_DEVICE)) return path_is_directory(path) ? PFA_FOLDER : 0;
  return network_lists(path) ? PFA_FOLDER : 0;
}

int pfafs_make_parent(pfa* p, pfa* parent) {
  if (!pfa_is_valid(p) || !pfa_is_valid(parent)) return PFA_INVALID;
  // "C:" is the working directory of drive C, not its root: the generic rule takes its parent
  // once it is made absolute.
  if (path_beyond_root(p) || pfafs_is_drive_relative(p)) return PFA_FAILURE;
  if (pfafs_component_is(p, PFA_DEVICE, "/") || !pfafs_component_empty(p, PFA_HOST)) return PFA_NO_PARENT;
  // The root of a drive: its parent is the drive list.
  pfa* fresh = parent;
  if (pfa_recycle_zem_file(&fresh) != PFA_OK) return PFA_NO_PARENT;
  if (pfa_set_component(PFA_DEVICE, parent, "/", 1, 1) != PFA_OK) return PFA_NO_PARENT;
  return pfa_set_obj_type_low(PFA_OBJ_DIRECTORY, parent) == PFA_OK ? PFA_OK : PFA_NO_PARENT;
}

int pfafs_unc_make_parent(pfa* p, pfa* parent) {
  if (!pfa_is_valid(p)) return PFA_INVALID;
  if (!pfa_is_valid(parent)) return PFA_NO_PARENT;
  if (p != parent && pfa_copy(p, parent) != PFA_OK) return PFA_NO_PARENT;
  if (path_beyond_root(parent)) return PFA_FAILURE;
  if (pfafs_component_empty(parent, PFA_DEVICE)) {
    // The parent of "//host" is the network root "//", which has none.
    if (pfafs_component_length(parent, PFA_HOST) <= 2) return PFA_NO_PARENT;
    return pfa_set_component(PFA_HOST, parent, "//", 2, 1);
  }
  if (pfa_set_component(PFA_DEVICE, parent, "", 0, 1) != PFA_OK) return PFA_NO_PARENT;
  return pfa_set_component(PFA_PATH, parent, "", 0, 1) == PFA_OK ? PFA_OK : PFA_NO_PARENT;
}

int pfafs_is_remote_mounted(pfa* p) {
  if (!pfa_is_valid(p)) return 0;
  // A name on another machine is remote whatever drive letter it names there.
  if (!pfafs_component_empty(p, PFA_HOST) && pfa_is_local_host(p) == 0) return 1;
  char device[PFA_WORD_SIZE];
  if (pfa_get_device_string(device, p) != PFA_OK) return 0;
  const nt_drive_row* row = nt_drive_info(device[0]);
  if (row == nullptr) return 0;
  return row->info.drive_type != static_cast<int>(DRIVE_FIXED) && row->info.drive_type != static_cast<int>(DRIVE_RAMDISK) ? 1 : 0;
}

int pfafs_unc_disallows_quorvel(pfa* p) {
  return pfa_is_valid(p) && !pfafs_component_empty(p, PFA_PATH) ? 1 : 0;
}

int pfafs_dbg_show_stream(pfa* /*p*/, pfa_stream* stream) {
  const auto* handle = stream != nullptr ? static_cast<const pfafs_handle*>(stream->handle) : nullptr;
  if (handle == nullptr) return 0;
  lang_printf("       fid:  %d\n", handle->fd);
  // The line is 32 bits wide: the pointer's low half, which tells the streams of a run apart.
  lang_printf("    stream:  %x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle->fp)));
  return 0;
}
