// Owners of a file by account name, and the change of owner and group, through the file's
// security descriptor and the account lookups of the local system.
#include <cstring>

#include "baselib/memory/memmgr.h"
#include "baselib/win32aw/btkwin32.h"
#include "compat/base/winerror.h"
#include "compat/win32/accounts.h"
#include "compat/win32/security.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/stdfs/access/access_internal.h"
#include "pfa/stdfs/access/pfafs_access.h"
#include "pfa/stdfs/w32/w32_paths.h"
#include "platform/diag/diag.h"

namespace {

// Room for one SID. Both buffers in pfa_chown take this size, and sid_of passes it to the lookup
// as the buffer's length.
constexpr DWORD SID_BUFFER_SIZE = 260;

// Reports `message` (holding one %d) with the last error as `who`, and answers 1.
int report_failure(const char* who, const char* message) {
  // The last error is read here, so each caller must report straight after the failing call,
  // before another call can change it.
  dbg_info_message(who, message, static_cast<int>(GetLastError()));
  return PFA_FAILURE;
}

// The account name of `sid` into `name` (PFA_ACCOUNT_NAME_SIZE bytes).
bool account_of(PSID sid, char* name) {
  // The name buffer holds PFA_ACCOUNT_NAME_SIZE bytes. The domain is read only because the lookup
  // needs somewhere to put it, and it is then dropped.
  DWORD name_size = PFA_ACCOUNT_NAME_SIZE;
  char domain[PFA_ACCOUNT_NAME_SIZE];
  DWORD domain_size = sizeof domain;
  SID_NAME_USE use;
  return btk_LookupAccountSid(nullptr, sid, name, &name_size, domain, &domain_size, &use) != FALSE;
}

// The SID of `account` goes into `sid` (SID_BUFFER_SIZE bytes). A null name fails with
// ERROR_INVALID_PARAMETER set, so report_failure still has an error code to print.
bool sid_of(const char* account, BYTE* sid) {
  if (account == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  DWORD sid_size = SID_BUFFER_SIZE;
  char domain[PFA_ACCOUNT_NAME_SIZE];
  DWORD domain_size = sizeof domain;
  SID_NAME_USE use;
  return btk_LookupAccountName(nullptr, account, sid, &sid_size, domain, &domain_size, &use) != FALSE;
}

// Each output must hold PFA_ACCOUNT_NAME_SIZE bytes, and null outputs are skipped. The owner is
// looked up once into a local buffer and copied into both owner and second_owner.
int owners_from(PSECURITY_DESCRIPTOR descriptor, char* group, char* owner, char* second_owner) {
  constexpr const char* WHO = "pfa_get_owners";
  // The sid points into `descriptor` and is not owned here. It is reused for the group and then
  // the owner.
  PSID sid = nullptr;
  BOOL defaulted = FALSE;
  if (group != nullptr) {
    if (!GetSecurityDescriptorGroup(descriptor, &sid, &defaulted))
      return report_failure(WHO, "GetSecurityDescriptorGroup failed: %d");
    if (!account_of(sid, group)) return report_failure(WHO, "LookupAccountSid for group failed: %d");
  }
  // When neither owner output is wanted, the owner lookup is skipped and only the group is filled.
  if (owner == nullptr && second_owner == nullptr) return PFA_OK;
  if (!GetSecurityDescriptorOwner(descriptor, &sid, &defaulted))
    return report_failure(WHO, "GetSecurityDescriptorOwner failed: %d");
  char name[PFA_ACCOUNT_NAME_SIZE];
  if (!account_of(sid, name)) return report_failure(WHO, "LookupAccountSid for owner failed: %d");
  if (owner != nullptr) std::strcpy(owner, name);
  if (second_owner != nullptr) std::strcpy(second_owner, name);
  return PFA_OK;
}

}  // namespace

int pfa_get_owners(char* group, const char* path, char* owner, char* second_owner) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  int r;
  if (!w32_get_file_security(path, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, &descriptor))
    r = report_failure("pfa_get_owners", "GetFileSecurity failed: %d");
  else
    r = owners_from(descriptor, group, owner, second_owner);
  // Both paths reach this line, so the descriptor from w32_get_file_security is freed whatever the
  // result.
  memmgr_free_and_null(&descriptor);
  return r;
}

int pfa_chown(const char* owner, const char* group, const char* path) {
  constexpr const char* WHO = "pfa_chown";
  // An absolute descriptor on the stack. It points into the SID buffers below, so it must be
  // written to the file before this function returns.
  SECURITY_DESCRIPTOR descriptor;
  if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION))
    return report_failure(WHO, "InitializeSecurityDescriptor failed: %d");
  alignas(8) BYTE owner_sid[SID_BUFFER_SIZE];
  alignas(8) BYTE group_sid[SID_BUFFER_SIZE];
  // Both names must resolve. A null or unknown group fails the whole change, so owner and group
  // are only ever set together.
  if (!sid_of(owner, owner_sid) || !sid_of(group, group_sid))
    return report_failure(WHO, "LookupAccountName failed: %d");
  // FALSE marks the owner as given explicitly rather than defaulted. The same holds for the group
  // below.
  if (!SetSecurityDescriptorOwner(&descriptor, owner_sid, FALSE))
    return report_failure(WHO, "SetSecurityDescriptorOwner failed: %d");
  if (!SetSecurityDescriptorGroup(&descriptor, group_sid, FALSE))
    return report_failure(WHO, "SetSecurityDescriptorGroup failed: %d");
  if (!w32_set_file_security(path, &descriptor)) return report_failure(WHO, "SetFileSecurity failed: %d");
  return PFA_OK;
}

namespace {

// `how` chooses the form of the operating-system path. The untyped outputs are char buffers passed
// on to pfa_get_owners.
int get_owners(int how, pfa* p, void* owner, void* group, void* second_owner) {
  char path[PFA_NAME_SIZE];
  // A failure to turn the pfa into a path returns that code unchanged, without touching the
  // outputs.
  int r = pfafs_access_os_path(how, p, path, PFA_FAILURE);
  if (r != PFA_OK) return r;
  return pfa_get_owners(static_cast<char*>(group), path, static_cast<char*>(owner), static_cast<char*>(second_owner));
}

int change_owners(int how, pfa* p, void* owner, void* group) {
  char path[PFA_NAME_SIZE];
  int r = pfafs_access_os_path(how, p, path, PFA_FAILURE);
  if (r != PFA_OK) return r;
  return pfa_chown(static_cast<const char*>(owner), static_cast<const char*>(group), path);
}

}  // namespace

// The mixed-case path form is used here, while the unc variants below ask for the full name.
int pfafs_get_owners(pfa* p, void* owner, void* group, void* second_owner) {
  return get_owners(PFAFS_MIXED_CASE, p, owner, group, second_owner);
}
int pfafs_unc_get_owners(pfa* p, void* owner, void* group, void* second_owner) {
  return get_owners(PFAFS_FULL_NAME, p, owner, group, second_owner);
}
int pfafs_chown(pfa* p, void* owner, void* group) { return change_owners(PFAFS_MIXED_CASE, p, owner, group); }
int pfafs_unc_chown(pfa* p, void* owner, void* group) { return change_owners(PFAFS_FULL_NAME, p, owner, group); }
