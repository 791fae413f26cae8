// Account names and security identifiers: LookupAccountNameA/W, LookupAccountSidA/W and the
// SID functions they need. Linux users and groups get SIDs of the form S-1-22-1-uid (users)
// and S-1-22-2-gid (groups), the identifier authority 22 that Samba also uses for Unix
// accounts. SIDs are real binary records (revision 1, a sub-authority count, a six-byte
// identifier authority, then 32-bit sub-authorities in host order), so callers may copy and
// compare them as bytes. Names come from the system's user and group databases
// (getpwnam_r/getgrnam_r and the uid/gid forms); nothing is cached.
//
// Choices, where Windows and Linux differ or Windows leaves room:
// - The domain of every account is the computer name, as GetComputerName gives it (the host
//   name's first label, upper-cased, at most 15 characters; its test seam moves it too). "DOMAIN\name" is accepted when DOMAIN is that
//   name (compared without case) or empty; "Unix User\name" and "Unix Group\name" look in
//   the user or the group database alone; any other domain is ERROR_NONE_MAPPED.
// - Names compare with case, as Linux names do. A name is looked for among users first and
//   then among groups, so where a user and a group share a name ("root"), the name means the
//   user and the group is reached through its SID.
// - The system name: null, "", the computer name or "\\" followed by it mean this machine;
//   any other is RPC_S_SERVER_UNAVAILABLE (no remote lookups).
// - Sizes: the SID size in bytes, name and domain sizes in characters of the call's form
//   (UTF-8 bytes for A, UTF-16 units for W), terminator included when asked for. When any
//   buffer is too small, or null, every size is set to what it needs, nothing is written and
//   the call fails with ERROR_INSUFFICIENT_BUFFER. On success the SID size is set to the SID's
//   length and each text size to the text's length without its terminator, as on Windows.
// - A null SID_NAME_USE pointer is accepted (nothing is stored there).
// - ERROR_NONE_MAPPED for an unknown or empty name, a SID outside S-1-22-1/S-1-22-2, a uid or
//   gid the database does not know, or a name that has no UTF-16 form (W); ERROR_INVALID_SID
//   for a SID that is not valid; ERROR_INVALID_PARAMETER for missing size pointers or name.
#pragma once

#include <string>

#include "compat/base/wintypes.h"

using PSID = void*;

struct SID_IDENTIFIER_AUTHORITY {
  BYTE Value[6];
};
using PSID_IDENTIFIER_AUTHORITY = SID_IDENTIFIER_AUTHORITY*;

// The fixed head of a SID; SubAuthorityCount sub-authorities follow it.
struct SID {
  BYTE Revision;
  BYTE SubAuthorityCount;
  SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
  DWORD SubAuthority[1];
};
static_assert(sizeof(SID) == 12);

constexpr BYTE SID_REVISION = 1;
constexpr BYTE SID_MAX_SUB_AUTHORITIES = 15;
constexpr DWORD SECURITY_MAX_SID_SIZE = 68;

// The authority of the Unix account SIDs and the first sub-authority of each kind.
constexpr BYTE COMPAT_UNIX_SID_AUTHORITY = 22;
constexpr DWORD COMPAT_UNIX_USER_RID = 1;
constexpr DWORD COMPAT_UNIX_GROUP_RID = 2;

enum SID_NAME_USE : int32_t {
  SidTypeUser = 1,
  SidTypeGroup,
  SidTypeDomain,
  SidTypeAlias,
  SidTypeWellKnownGroup,
  SidTypeDeletedAccount,
  SidTypeInvalid,
  SidTypeUnknown,
  SidTypeComputer,
  SidTypeLabel,
};
using PSID_NAME_USE = SID_NAME_USE*;

BOOL IsValidSid(PSID sid);
// 8 + 4 per sub-authority; 0 for a SID that is not valid.
DWORD GetLengthSid(PSID sid);
BOOL EqualSid(PSID a, PSID b);
DWORD GetSidLengthRequired(UCHAR sub_authority_count);
BOOL InitializeSid(PSID sid, PSID_IDENTIFIER_AUTHORITY authority, BYTE sub_authority_count);
PSID_IDENTIFIER_AUTHORITY GetSidIdentifierAuthority(PSID sid);
UCHAR* GetSidSubAuthorityCount(PSID sid);
DWORD* GetSidSubAuthority(PSID sid, DWORD index);
BOOL CopySid(DWORD destination_size, PSID destination, PSID source);

BOOL LookupAccountNameA(LPCSTR system_name, LPCSTR account_name, PSID sid, LPDWORD sid_size,
                        LPSTR domain, LPDWORD domain_size, PSID_NAME_USE use);
BOOL LookupAccountNameW(LPCWSTR system_name, LPCWSTR account_name, PSID sid, LPDWORD sid_size,
                        LPWSTR domain, LPDWORD domain_size, PSID_NAME_USE use);
BOOL LookupAccountSidA(LPCSTR system_name, PSID sid, LPSTR name, LPDWORD name_size, LPSTR domain,
                       LPDWORD domain_size, PSID_NAME_USE use);
BOOL LookupAccountSidW(LPCWSTR system_name, PSID sid, LPWSTR name, LPDWORD name_size, LPWSTR domain,
                       LPDWORD domain_size, PSID_NAME_USE use);

// The text form "S-1-22-1-0" (the authority in decimal below 2^32, else 0x and 12 hex
// digits), as ConvertSidToStringSid writes it; false for a SID that is not valid.
bool compat_sid_to_string(PSID sid, std::string& text);
