// Access, modes and ownership of the file-system location types (standard file system, type 1,
// and UNC shares, type 4): may a file be read, written or run, its times, mode bits and size,
// its owner and group, the matching changes (read-only attribute, owner and group, hidden
// attribute), and the free space of its drive.
//
// Each method comes twice where the two types differ only in how the operating-system path is
// composed: the standard file system writes device, path, name, type and version with the case
// rule of the object type (pfa_get_file_name with PFA_PARTS_OS_NAME); a share writes its whole
// location (host and share) before them. Free space and the hidden attribute are the same
// method for both types.
//
// Results: the access test answers 1 or 0. The other methods answer a pfa status: 0, 11 for an
// invalid pfa, 4 when the operating-system path cannot be composed, and their own failures as
// each says. Messages go through dbg_info_message and print only under its debug switch.
//
// Writability is the intricate question (Win32_pfa_access_work): a local drive (fixed,
// removable, CD-ROM, RAM disk) answers through the security check, which for the process's own
// identity is the kernel's answer and for another the file's descriptor; a Samba drive through
// the write probe; any other drive through a trial open of the directory for writing, with the
// probe behind it. The probe's answers are kept per directory in a small table of its own
// (pfafs_write_probe.cpp).
#pragma once

#include "compat/base/wintypes.h"
#include "compat/win32/security.h"
#include "pfa/handle/pfa_handle.h"

namespace crt {
struct _stat32;
}

// Access modes, the int argument of PfaAccess.
inline constexpr int PFA_ACCESS_EXISTS = 0;
inline constexpr int PFA_ACCESS_EXECUTE = 1;
inline constexpr int PFA_ACCESS_WRITE = 2;
inline constexpr int PFA_ACCESS_READ = 4;

// How a method composes the operating-system path.
inline constexpr int PFAFS_FULL_NAME = 0;   // UNC: host, share, path, name, type, version
inline constexpr int PFAFS_MIXED_CASE = 1;  // standard file system: PFA_PARTS_OS_NAME, case rule

// Unix mode bits as PfaGetMode reports them.
inline constexpr int PFA_MODE_READ_ALL = 0x124;
inline constexpr int PFA_MODE_WRITE_ALL = 0x92;
inline constexpr int PFA_MODE_EXECUTE_ALL = 0x49;
inline constexpr int PFA_MODE_DIRECTORY = 0x4000;
inline constexpr int PFA_MODE_REGULAR = 0x8000;

// Account names read by PfaGetOwners, and the size of their buffers (terminator included).
inline constexpr int PFA_ACCOUNT_NAME_SIZE = 32;

// ---- the methods (signatures of the location-type catalogue) ------------------------------------

// PfaAccess: mode 0 exists, 1 executable, 2 writable, 4 readable; 1 yes, 0 no. `fold_case` is
// not used.
int pfafs_access(pfa* p, int mode, int fold_case);
// The same for a share; a bare host or the network root exists and is readable when the
// network enumeration of it opens, and is never writable or executable.
int pfafs_unc_access(pfa* p, int mode, int fold_case);

// PfaGetFileTime: the access, modification and creation times as pfa_date records
// (pfa/crypt/pfa_utilities.h; each may be null). 0; 1 when the file cannot be read.
int pfafs_get_file_time(pfa* p, void* access, void* modification, void* creation);
int pfafs_unc_get_file_time(pfa* p, void* access, void* modification, void* creation);
// PfaGetMode: the mode bits into *(int*)mode. 0; 7 no such file.
int pfafs_get_mode(pfa* p, void* mode);
int pfafs_unc_get_mode(pfa* p, void* mode);
// PfaGetFileSize: the size into *(int*)size. 0; 7 no such file (or one too large for 31 bits).
int pfafs_get_file_size(pfa* p, void* size);
int pfafs_unc_get_file_size(pfa* p, void* size);
// PfaGetOwners: the owner's account name into each of `owner` and `second_owner` given, the
// group's into `group` when given (buffers of PFA_ACCOUNT_NAME_SIZE bytes). 0; 1 on failure.
int pfafs_get_owners(pfa* p, void* owner, void* group, void* second_owner);
int pfafs_unc_get_owners(pfa* p, void* owner, void* group, void* second_owner);
// PfaChmod: any write bit (0x92) of `mode` makes the attributes FILE_ATTRIBUTE_NORMAL, none
// FILE_ATTRIBUTE_READONLY; every other attribute is cleared. 0; 1 on failure.
int pfafs_chmod(pfa* p, int mode);
int pfafs_unc_chmod(pfa* p, int mode);
// PfaChown: the owner and the group become the named accounts (texts). 0; 1 on failure.
int pfafs_chown(pfa* p, void* owner, void* group);
int pfafs_unc_chown(pfa* p, void* owner, void* group);
// PfaGetAvailBlocks: the free clusters into *(int*)free_clusters and the bytes per cluster into
// *(int*)cluster_bytes, of the pfa's drive (the current directory's for a name without one) or
// of its share. 0; 8 when the name is on another host; 1 when the space cannot be read.
int pfafs_get_avail_blocks(pfa* p, void* free_clusters, void* cluster_bytes);
// PfaMakeHidden: sets the hidden attribute. 0 (also when it was set); 8 when the name is on
// another host; 1 on failure.
int pfafs_make_hidden(pfa* p);

// Registers the methods above for `type` (PfaStdFilesystem or PfaUNC) into the registration
// open for it, in catalogue order: for type 1 PfaAccess to PfaMakeHidden, for type 4 its own
// variants of PfaAccess to PfaChown (it inherits PfaGetAvailBlocks and PfaMakeHidden).
void pfafs_access_register(int type);

// ---- inner operations ---------------------------------------------------------------------------

// The access test with the composition `how` (PFAFS_MIXED_CASE or PFAFS_FULL_NAME). Mode 3 or
// any other unknown mode answers 0 and reports "bad mode %d".
int Win32_pfa_access_work(int how, pfa* p, int mode);
// 1 when the type (extension) is, without regard to case, exactly BAT, COM, EXE or DLL.
int pfa_is_executable_type(pfa* p);
// The security check: 1 when the calling thread may open `path` with `desired` (no generic
// rights), for the identity of the thread's own token: the kernel's answer when that is the
// process's own identity, the file's descriptor's for another (w32_access_check_file); a file
// system without security answers 1, any other failure 0. Impersonation is reverted on every
// path.
int win32_access_check(const char* path, ACCESS_MASK desired);
// The write probe on a directory text (the internal encoding, ending with a separator or a
// drive's "X:"): 1 when a file can be created in it. See pfafs_write_probe.cpp.
int pfafs_write_probe(const char* directory);
// The mode bits of `path` (one trailing backslash not after a colon removed) from its
// attributes and p's type. 0; 7 when the attributes cannot be read.
int pfafs_mode_from_attributes(const char* path, pfa* p, int* mode);
// The runtime's stat of `path` with one trailing separator removed unless it is root-like.
int pfafs_stat(const char* path, struct crt::_stat32* status);
// The owner and group of `path` by account name, as PfaGetOwners. 0, or 1 with a report.
int pfa_get_owners(char* group, const char* path, char* owner, char* second_owner);
// Makes the named accounts the owner and group of `path`. 0, or 1 with a report.
int pfa_chown(const char* owner, const char* group, const char* path);
// Adds the hidden attribute to `path`. 0 (also when it was set), or 1.
int pfa_make_file_hidden(const char* path);
