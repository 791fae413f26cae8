// File security: descriptors, the owner and group of a file, thread tokens and the access
// check, over Linux owners and mode bits.
//
// The model:
// - A file's owner is the SID S-1-22-1-<uid> and its group S-1-22-2-<gid> (accounts.h).
// - GetFileSecurityW answers a self-relative descriptor: the 20-byte head, then the owner SID,
//   the group SID and the discretionary ACL, each only when asked for. The ACL holds three
//   ACCESS_ALLOWED ACEs, in this order: the owner, the group, and Everyone (S-1-1-0), each with
//   the rights of its class of mode bits (r: FILE_GENERIC_READ, w: FILE_GENERIC_WRITE | DELETE,
//   x: FILE_GENERIC_EXECUTE; READ_CONTROL, SYNCHRONIZE and FILE_READ_ATTRIBUTES always; the
//   owner also WRITE_DAC and WRITE_OWNER). A folder's ACEs carry OBJECT_INHERIT_ACE and
//   CONTAINER_INHERIT_ACE, as a Windows folder's do.
// - AccessCheck evaluates such a descriptor as Linux evaluates the mode bits for the token's
//   identity (effective uid, gid and supplementary groups): the owner's class when the uid is
//   the owner, else the group's class when the gid or a supplementary group is the group, else
//   Everyone's. Root (uid 0) is granted FILE_ALL_ACCESS, but execution of a file that no class may
//   execute, as on Linux. A descriptor without an ACL grants FILE_ALL_ACCESS (Windows' null DACL).
// - SetFileSecurityW changes the owner and group (chown(2)). A group given as a user SID means
//   the group of the same name as that user (a lookup of "root" answers the user first).
// - A file system without owners (vfat, msdos, exfat) answers ERROR_NOT_SUPPORTED to both file
//   calls.
//
// Choices, where Windows and Linux differ or Windows leaves room:
// - InitializeSecurityDescriptor makes an absolute descriptor (SECURITY_DESCRIPTOR, pointers
//   to SIDs the caller keeps); GetFileSecurityW answers self-relative ones. The Get and Set
//   functions take both forms; Set on a self-relative descriptor is
//   ERROR_INVALID_SECURITY_DESCR, as on Windows.
// - GetFileSecurityW: SACL_SECURITY_INFORMATION is ERROR_PRIVILEGE_NOT_HELD (no process holds
//   the audit privilege). A buffer smaller than the descriptor (or null) is
//   ERROR_INSUFFICIENT_BUFFER with the size needed stored.
// - SetFileSecurityW sets owner and group only; DACL or SACL information is
//   ERROR_NOT_SUPPORTED (a mode is changed through the attribute calls). An owner that is not a
//   user SID is ERROR_INVALID_OWNER, a group that names no group ERROR_INVALID_PRIMARY_GROUP.
//   The change itself is refused as Linux refuses it (ERROR_ACCESS_DENIED for EPERM).
// - Tokens: ImpersonateSelf gives the calling thread a token that holds the identity of the
//   moment (the real one, or the one the test seam in win32_seams.h presents); OpenThreadToken
//   answers it, or ERROR_NO_TOKEN when the thread does not impersonate; RevertToSelf drops it.
//   Only the calling thread's pseudo handle (GetCurrentThread) is accepted as a thread; any
//   other is ERROR_INVALID_HANDLE. Token handles close with CloseHandle.
// - AccessCheck: generic rights in the desired access are ERROR_GENERIC_NOT_MAPPED (1360), the
//   caller maps them first; MAXIMUM_ALLOWED asks for whatever is granted. A privilege-set
//   length below 20 bytes is ERROR_INSUFFICIENT_BUFFER (the length needed, 20, is stored). A
//   denied access answers TRUE with the status FALSE and ERROR_ACCESS_DENIED as the last error.
#pragma once

#include "compat/base/wintypes.h"
#include "compat/win32/accounts.h"
#include "compat/win32/files.h"

constexpr DWORD ERROR_NO_TOKEN = 1008;
constexpr DWORD ERROR_INVALID_OWNER = 1307;
constexpr DWORD ERROR_INVALID_PRIMARY_GROUP = 1308;
constexpr DWORD ERROR_UNKNOWN_REVISION = 1305;
constexpr DWORD ERROR_PRIVILEGE_NOT_HELD = 1314;
constexpr DWORD ERROR_INVALID_ACL = 1336;
constexpr DWORD ERROR_INVALID_SECURITY_DESCR = 1338;
constexpr DWORD ERROR_BAD_IMPERSONATION_LEVEL = 1346;
constexpr DWORD ERROR_NO_SECURITY_ON_OBJECT = 1350;
constexpr DWORD ERROR_GENERIC_NOT_MAPPED = 1360;

using SECURITY_INFORMATION = DWORD;
constexpr SECURITY_INFORMATION OWNER_SECURITY_INFORMATION = 0x1;
constexpr SECURITY_INFORMATION GROUP_SECURITY_INFORMATION = 0x2;
constexpr SECURITY_INFORMATION DACL_SECURITY_INFORMATION = 0x4;
constexpr SECURITY_INFORMATION SACL_SECURITY_INFORMATION = 0x8;

using SECURITY_DESCRIPTOR_CONTROL = WORD;
constexpr SECURITY_DESCRIPTOR_CONTROL SE_OWNER_DEFAULTED = 0x0001;
constexpr SECURITY_DESCRIPTOR_CONTROL SE_GROUP_DEFAULTED = 0x0002;
constexpr SECURITY_DESCRIPTOR_CONTROL SE_DACL_PRESENT = 0x0004;
constexpr SECURITY_DESCRIPTOR_CONTROL SE_SELF_RELATIVE = 0x8000;
constexpr DWORD SECURITY_DESCRIPTOR_REVISION = 1;
constexpr DWORD SECURITY_DESCRIPTOR_MIN_LENGTH = 20;  // the self-relative head

struct ACL {
  BYTE AclRevision;
  BYTE Sbz1;
  WORD AclSize;
  WORD AceCount;
  WORD Sbz2;
};
using PACL = ACL*;
constexpr BYTE ACL_REVISION = 2;

struct ACE_HEADER {
  BYTE AceType;
  BYTE AceFlags;
  WORD AceSize;
};
constexpr BYTE ACCESS_ALLOWED_ACE_TYPE = 0;
constexpr BYTE OBJECT_INHERIT_ACE = 0x1;
constexpr BYTE CONTAINER_INHERIT_ACE = 0x2;

// The absolute form InitializeSecurityDescriptor makes.
struct SECURITY_DESCRIPTOR {
  BYTE Revision;
  BYTE Sbz1;
  SECURITY_DESCRIPTOR_CONTROL Control;
  PSID Owner;
  PSID Group;
  PACL Sacl;
  PACL Dacl;
};
// The self-relative form: offsets from the start of the record, 0 for a part left out.
struct SECURITY_DESCRIPTOR_RELATIVE {
  BYTE Revision;
  BYTE Sbz1;
  SECURITY_DESCRIPTOR_CONTROL Control;
  DWORD Owner;
  DWORD Group;
  DWORD Sacl;
  DWORD Dacl;
};
static_assert(sizeof(SECURITY_DESCRIPTOR_RELATIVE) == SECURITY_DESCRIPTOR_MIN_LENGTH);
using PSECURITY_DESCRIPTOR = void*;

// Access rights (the file-data ones, which CreateFile takes too, come from files.h).
using ACCESS_MASK = DWORD;
constexpr ACCESS_MASK FILE_READ_EA = 0x0008;
constexpr ACCESS_MASK FILE_WRITE_EA = 0x0010;
constexpr ACCESS_MASK FILE_EXECUTE = 0x0020;
constexpr ACCESS_MASK DELETE = 0x00010000;
constexpr ACCESS_MASK READ_CONTROL = 0x00020000;
constexpr ACCESS_MASK WRITE_DAC = 0x00040000;
constexpr ACCESS_MASK WRITE_OWNER = 0x00080000;
constexpr ACCESS_MASK SYNCHRONIZE = 0x00100000;
constexpr ACCESS_MASK FILE_ALL_ACCESS = 0x001F01FF;
constexpr ACCESS_MASK MAXIMUM_ALLOWED = 0x02000000;
constexpr ACCESS_MASK GENERIC_ALL_RIGHTS = 0xF0000000;  // GENERIC_READ | WRITE | EXECUTE | ALL
constexpr ACCESS_MASK FILE_GENERIC_READ = 0x00120089;
constexpr ACCESS_MASK FILE_GENERIC_WRITE = 0x00120116;
constexpr ACCESS_MASK FILE_GENERIC_EXECUTE = 0x001200A0;
constexpr ACCESS_MASK TOKEN_ALL_ACCESS = 0x000F01FF;
constexpr ACCESS_MASK TOKEN_QUERY = 0x0008;

struct GENERIC_MAPPING {
  ACCESS_MASK GenericRead;
  ACCESS_MASK GenericWrite;
  ACCESS_MASK GenericExecute;
  ACCESS_MASK GenericAll;
};
using PGENERIC_MAPPING = GENERIC_MAPPING*;

struct LUID_AND_ATTRIBUTES {
  DWORD LowPart;
  LONG HighPart;
  DWORD Attributes;
};
struct PRIVILEGE_SET {
  DWORD PrivilegeCount;
  DWORD Control;
  LUID_AND_ATTRIBUTES Privilege[1];
};
using PPRIVILEGE_SET = PRIVILEGE_SET*;
static_assert(sizeof(PRIVILEGE_SET) == 20);

enum SECURITY_IMPERSONATION_LEVEL : int32_t {
  SecurityAnonymous,
  SecurityIdentification,
  SecurityImpersonation,
  SecurityDelegation,
};

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision);
BOOL IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor);
// The length of a self-relative descriptor, or the head of an absolute one (40 bytes).
DWORD GetSecurityDescriptorLength(PSECURITY_DESCRIPTOR descriptor);
BOOL GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID* owner, BOOL* defaulted);
BOOL GetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR descriptor, PSID* group, BOOL* defaulted);
BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL* present, PACL* dacl, BOOL* defaulted);
BOOL SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID owner, BOOL defaulted);
BOOL SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR descriptor, PSID group, BOOL defaulted);

BOOL GetFileSecurityW(LPCWSTR name, SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR descriptor, DWORD length,
                      LPDWORD length_needed);
BOOL SetFileSecurityW(LPCWSTR name, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor);

// The pseudo handle of the calling thread, (HANDLE)-2.
HANDLE GetCurrentThread();
BOOL ImpersonateSelf(SECURITY_IMPERSONATION_LEVEL level);
BOOL RevertToSelf();
BOOL OpenThreadToken(HANDLE thread, DWORD desired_access, BOOL open_as_self, HANDLE* token);
BOOL AccessCheck(PSECURITY_DESCRIPTOR descriptor, HANDLE token, DWORD desired_access, PGENERIC_MAPPING mapping,
                 PPRIVILEGE_SET privileges, LPDWORD privileges_length, LPDWORD granted_access, BOOL* access_status);

// The access check of a file by name for the identity a token holds, which AccessCheck cannot
// make from a descriptor alone. A token that holds the process's own identity is answered by the
// kernel (faccessat with the effective ids, AT_EACCESS), which knows what the mode bits do not:
// access lists, read-only mounts, capabilities. Reading data asks R_OK, writing data W_OK (on a
// folder W_OK and X_OK, the right to make entries in it), executing X_OK; the other rights are
// judged by the descriptor of the file as AccessCheck judges them. A token that holds another
// identity (one presented through the test seam, which the kernel cannot be asked about) is
// judged by the file's descriptor alone. TRUE with *access_status (FALSE: the last error is
// ERROR_ACCESS_DENIED); FALSE with the last error when the file cannot be judged (a missing
// file, ERROR_NOT_SUPPORTED where the file system keeps no owners and the descriptor decides).
BOOL compat_access_check_file(LPCWSTR name, HANDLE token, DWORD desired_access, BOOL* access_status);
