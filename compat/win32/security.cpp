// Security descriptors built from a file's owner, group and mode bits, and the access check
// that reads them back by the Linux rules. Tokens live in the handle table; the thread's
// impersonation is a thread-local token identity.
#include "compat/win32/security.h"

#include <grp.h>
#include <pwd.h>
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "compat/base/seam.h"
#include "compat/base/winerror.h"
#include "compat/fs/fs_internal.h"
#include "compat/fs/syscalls_internal.h"
#include "compat/win32/handles.h"
#include "compat/win32/mounts_internal.h"
#include "compat/win32/win32_seams.h"

namespace {

// Sets the last error and returns false, read as FALSE by BOOL callers.
bool fail(DWORD code) {
  SetLastError(code);
  return false;
}

// --- Identities and tokens

struct identity {
  // Compared with the owner and group SIDs of a descriptor in AccessCheck; own lets
  // compat_access_check_file ask the kernel instead.
  uint32_t uid = 0;
  uint32_t gid = 0;
  std::vector<uint32_t> groups;
  bool own = false;  // the process's own effective identity, which the kernel can be asked about
};

// When set, current_identity returns this identity (own false) in place of the process's ids.
compat_seam<std::optional<identity>>& identity_seam() {
  static compat_seam<std::optional<identity>> seam;
  return seam;
}

// getgroups is called once for the count and once to fill; if the second call fails the group list
// stays empty.
identity current_identity() {
  if (std::optional<identity> presented = identity_seam().get()) return *presented;
  identity id;
  id.own = true;
  id.uid = geteuid();
  id.gid = getegid();
  int n = getgroups(0, nullptr);
  std::vector<gid_t> groups(n > 0 ? static_cast<size_t>(n) : 0);
  if (n > 0 && (n = getgroups(n, groups.data())) > 0) id.groups.assign(groups.begin(), groups.begin() + n);
  return id;
}

// Holds a copy of the identity taken by OpenThreadToken; later ImpersonateSelf or RevertToSelf do
// not change it.
struct token_object : compat_kernel_object {
  identity who;
};

// Per thread; empty means the thread is not impersonating and OpenThreadToken fails with
// ERROR_NO_TOKEN.
thread_local std::optional<identity> impersonated;

// Never in the handle table; OpenThreadToken accepts only this value as a thread.
HANDLE const CURRENT_THREAD = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

// --- SIDs

constexpr DWORD UNIX_SID_SIZE = 16;
// The SID of the others class: written as the third ACE and used when the identity is neither
// owner nor in the group.
constexpr BYTE EVERYONE_SID[12] = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};

// out must hold UNIX_SID_SIZE bytes: an 8-byte header (revision, count, 6-byte authority) plus two
// 4-byte sub-authorities, the kind then the id.
void put_unix_sid(BYTE* out, DWORD kind, uint32_t id) {
  SID_IDENTIFIER_AUTHORITY unix_authority = {{0, 0, 0, 0, 0, COMPAT_UNIX_SID_AUTHORITY}};
  InitializeSid(out, &unix_authority, 2);
  *GetSidSubAuthority(out, 0) = kind;
  *GetSidSubAuthority(out, 1) = id;
}

// The uid or gid of S-1-22-<kind>-<id>.
bool unix_id_of(PSID sid, DWORD kind, uint32_t& id) {
  // Only two-sub-authority SIDs of the Unix authority pass, and the kind must match, so a user SID
  // asked for as a group fails here.
  if (!IsValidSid(sid) || *GetSidSubAuthorityCount(sid) != 2) return false;
  const BYTE* authority = GetSidIdentifierAuthority(sid)->Value;
  static constexpr BYTE unix_authority[6] = {0, 0, 0, 0, 0, COMPAT_UNIX_SID_AUTHORITY};
  if (std::memcmp(authority, unix_authority, 6) != 0) return false;
  DWORD k, v;
  // Copied, since a SID inside a descriptor or ACE buffer need not be 4-byte aligned.
  std::memcpy(&k, GetSidSubAuthority(sid, 0), 4);
  std::memcpy(&v, GetSidSubAuthority(sid, 1), 4);
  if (k != kind) return false;
  id = v;
  return true;
}

// --- Descriptors

bool self_relative(const BYTE* d) {
  // The control word sits at byte 2 in both forms, after the revision and Sbz1 bytes.
  WORD control;
  std::memcpy(&control, d + 2, 2);
  return (control & SE_SELF_RELATIVE) != 0;
}

// The owner, group and ACL a descriptor of either form holds (null where it holds none).
struct parts {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  PSID owner = nullptr;
  PSID group = nullptr;
  PACL dacl = nullptr;
};

// In the self-relative form a zero offset means the part is absent and others become pointers into
// the same buffer; the DACL counts only with SE_DACL_PRESENT, and a present but null DACL also
// gives null.
bool parts_of(PSECURITY_DESCRIPTOR descriptor, parts& out) {
  BYTE* d = static_cast<BYTE*>(descriptor);
  if (d == nullptr || d[0] != SECURITY_DESCRIPTOR_REVISION) return fail(ERROR_INVALID_SECURITY_DESCR);
  if (self_relative(d)) {
    SECURITY_DESCRIPTOR_RELATIVE head;
    std::memcpy(&head, d, sizeof head);
    out.control = head.Control;
    out.owner = head.Owner ? d + head.Owner : nullptr;
    out.group = head.Group ? d + head.Group : nullptr;
    out.dacl = (head.Control & SE_DACL_PRESENT) && head.Dacl ? reinterpret_cast<PACL>(d + head.Dacl) : nullptr;
  } else {
    SECURITY_DESCRIPTOR head;
    std::memcpy(&head, d, sizeof head);
    out.control = head.Control;
    out.owner = head.Owner;
    out.group = head.Group;
    out.dacl = (head.Control & SE_DACL_PRESENT) ? head.Dacl : nullptr;
  }
  return true;
}

// Only absolute descriptors are changed in place; a self-relative one is
// ERROR_INVALID_SECURITY_DESCR.
SECURITY_DESCRIPTOR* absolute_of(PSECURITY_DESCRIPTOR descriptor) {
  BYTE* d = static_cast<BYTE*>(descriptor);
  if (d == nullptr || d[0] != SECURITY_DESCRIPTOR_REVISION || self_relative(d)) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return nullptr;
  }
  return static_cast<SECURITY_DESCRIPTOR*>(descriptor);
}

// The owner or group of a descriptor of either form, and whether it was defaulted.
BOOL get_sid(PSECURITY_DESCRIPTOR descriptor, PSID parts::*which, SECURITY_DESCRIPTOR_CONTROL defaulted_bit, PSID* sid,
             BOOL* defaulted) {
  parts p;
  if (sid == nullptr || defaulted == nullptr) return fail(ERROR_INVALID_PARAMETER);
  if (!parts_of(descriptor, p)) return FALSE;
  *sid = p.*which;
  *defaulted = (p.control & defaulted_bit) != 0;
  return TRUE;
}

// Sets the owner or group of an absolute descriptor.
BOOL set_sid(PSECURITY_DESCRIPTOR descriptor, PSID SECURITY_DESCRIPTOR::*which,
             SECURITY_DESCRIPTOR_CONTROL defaulted_bit, PSID sid, BOOL defaulted) {
  SECURITY_DESCRIPTOR* d = absolute_of(descriptor);
  if (d == nullptr) return FALSE;
  // The descriptor keeps the caller's pointer, not a copy, so the SID must outlive it.
  d->*which = sid;
  d->Control = static_cast<WORD>(defaulted ? d->Control | defaulted_bit : d->Control & ~defaulted_bit);
  return TRUE;
}

// The rights of one class of mode bits (r w x in the low three bits).
ACCESS_MASK rights_of_class(unsigned rwx, bool owner) {
  ACCESS_MASK m = READ_CONTROL | SYNCHRONIZE | FILE_READ_ATTRIBUTES;
  if (rwx & 4) m |= FILE_GENERIC_READ;
  if (rwx & 2) m |= FILE_GENERIC_WRITE | DELETE;
  if (rwx & 1) m |= FILE_GENERIC_EXECUTE;
  if (owner) m |= WRITE_DAC | WRITE_OWNER;
  return m;
}

void put_ace(std::vector<BYTE>& out, BYTE flags, ACCESS_MASK mask, const BYTE* sid, DWORD sid_size) {
  // AceSize is 4 header bytes, 4 mask bytes and the SID: 24 for a Unix SID, 20 for Everyone's.
  ACE_HEADER head = {ACCESS_ALLOWED_ACE_TYPE, flags, static_cast<WORD>(sizeof head + 4 + sid_size)};
  const size_t at = out.size();
  out.resize(at + head.AceSize);
  std::memcpy(out.data() + at, &head, sizeof head);
  std::memcpy(out.data() + at + sizeof head, &mask, 4);
  std::memcpy(out.data() + at + sizeof head + 4, sid, sid_size);
}

// The self-relative descriptor of a file with these facts, holding the parts asked for.
std::vector<BYTE> descriptor_of(const struct stat& st, SECURITY_INFORMATION requested) {
  // The header is reserved first and written last, once the offsets are known. With all three
  // parts: owner at 20, group at 36, DACL at 52 with an 8-byte ACL header and ACEs of 24, 24 and
  // 20 bytes, 128 bytes in all.
  std::vector<BYTE> out(sizeof(SECURITY_DESCRIPTOR_RELATIVE));
  SECURITY_DESCRIPTOR_RELATIVE head = {SECURITY_DESCRIPTOR_REVISION, 0, SE_SELF_RELATIVE, 0, 0, 0, 0};
  BYTE owner[UNIX_SID_SIZE], group[UNIX_SID_SIZE];
  put_unix_sid(owner, COMPAT_UNIX_USER_RID, st.st_uid);
  put_unix_sid(group, COMPAT_UNIX_GROUP_RID, st.st_gid);
  if (requested & OWNER_SECURITY_INFORMATION) {
    head.Owner = static_cast<DWORD>(out.size());
    out.insert(out.end(), owner, owner + UNIX_SID_SIZE);
  }
  if (requested & GROUP_SECURITY_INFORMATION) {
    head.Group = static_cast<DWORD>(out.size());
    out.insert(out.end(), group, group + UNIX_SID_SIZE);
  }
  if (requested & DACL_SECURITY_INFORMATION) {
    head.Control |= SE_DACL_PRESENT;
    head.Dacl = static_cast<DWORD>(out.size());
    std::vector<BYTE> aces;
    // A directory's ACEs carry inherit flags, which AccessCheck later takes as the sign of a
    // folder.
    const BYTE flags = S_ISDIR(st.st_mode) ? OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE : 0;
    const unsigned mode = st.st_mode;
    put_ace(aces, flags, rights_of_class(mode >> 6 & 7, true), owner, UNIX_SID_SIZE);
    put_ace(aces, flags, rights_of_class(mode >> 3 & 7, false), group, UNIX_SID_SIZE);
    put_ace(aces, flags, rights_of_class(mode & 7, false), EVERYONE_SID, sizeof EVERYONE_SID);
    // AclSize counts its own 8-byte header; AceCount is always 3, owner, group, Everyone.
    ACL acl = {ACL_REVISION, 0, static_cast<WORD>(sizeof(ACL) + aces.size()), 3, 0};
    const size_t at = out.size();
    out.resize(at + sizeof acl);
    std::memcpy(out.data() + at, &acl, sizeof acl);
    out.insert(out.end(), aces.begin(), aces.end());
  }
  std::memcpy(out.data(), &head, sizeof head);
  return out;
}

// One ACE of an ACL read back: its flags, mask and SID.
struct ace_view {
  BYTE flags;
  ACCESS_MASK mask;
  PSID sid;
};

// Every ACE is bounds-checked against AclSize, but only ACCESS_ALLOWED ACEs are returned; an ACE
// shorter than header, mask and an 8-byte SID (16 bytes) makes the whole ACL invalid.
bool aces_of(PACL acl, std::vector<ace_view>& out) {
  BYTE* a = reinterpret_cast<BYTE*>(acl);
  ACL head;
  std::memcpy(&head, a, sizeof head);
  if (head.AclRevision < ACL_REVISION || head.AclSize < sizeof head) return false;
  size_t at = sizeof head;
  for (WORD i = 0; i < head.AceCount; ++i) {
    ACE_HEADER ace;
    if (at + sizeof ace > head.AclSize) return false;
    std::memcpy(&ace, a + at, sizeof ace);
    if (ace.AceSize < sizeof ace + 4 + 8 || at + ace.AceSize > head.AclSize) return false;
    if (ace.AceType == ACCESS_ALLOWED_ACE_TYPE) {
      ACCESS_MASK mask;
      std::memcpy(&mask, a + at + sizeof ace, 4);
      // The SID points into the ACL buffer, which must outlive the view.
      out.push_back({ace.AceFlags, mask, a + at + sizeof ace + 4});
    }
    at += ace.AceSize;
  }
  return true;
}

// --- Files

// The Linux path of a file name, and whether its file system keeps owners.
bool file_of(LPCWSTR name, std::string& linux_path) {
  // Only a file path of the model is accepted; other kinds give ERROR_INVALID_NAME, and a trailing
  // slash is dropped before the Linux path is used.
  compat_path path;
  DWORD error;
  if (!compat_path_resolve_w(name, 0, path, error)) return fail(error);
  if (path.kind != compat_path_kind::FILE) return fail(ERROR_INVALID_NAME);
  linux_path = compat_fs_without_trailing_slash(path.linux_path);
  return true;
}

// vfat, msdos and exfat store no owners; a path whose real path or mount cannot be found is
// treated as keeping them.
bool keeps_owners(const std::string& linux_path) {
  compat_mount m;
  std::string real = compat_real_path(linux_path);
  if (real.empty() || !compat_mount_of(real, m)) return true;
  return m.fs_type != "vfat" && m.fs_type != "msdos" && m.fs_type != "exfat";
}

bool stat_of(const std::string& linux_path, struct stat& st) {
  if (compat_fs_sys().stat(linux_path.c_str(), &st) == 0) return true;
  // The errno is turned into a Windows code by compat_fs_missing_error.
  return fail(compat_fs_missing_error(linux_path, errno));
}

// The gid of the group named as the user with this uid names.
bool group_named_as_user(uint32_t uid, uint32_t& gid) {
  // One 16 KiB buffer serves both lookups; the user name is copied out first because getgrnam_r
  // reuses the buffer pw_name points into.
  std::vector<char> buffer(16384);
  passwd pw, *user = nullptr;
  if (getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &user) != 0 || user == nullptr) return false;
  std::string name = user->pw_name;
  group gr, *found = nullptr;
  if (getgrnam_r(name.c_str(), &gr, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  gid = found->gr_gid;
  return true;
}

}  // namespace

// Null clears the seam; a set identity has own false, so file access checks for it read the
// computed descriptor instead of asking the kernel.
void compat_set_identity_seam(const compat_identity_seam* presented) {
  if (presented == nullptr) {
    identity_seam().set(std::nullopt);
    return;
  }
  identity id;
  id.uid = presented->uid;
  id.gid = presented->gid;
  if (presented->groups) id.groups.assign(presented->groups, presented->groups + presented->group_count);
  identity_seam().set(id);
}

// descriptor must hold sizeof(SECURITY_DESCRIPTOR); the result is absolute with no owner, group or
// DACL.
BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
  if (descriptor == nullptr) return fail(ERROR_INVALID_PARAMETER);
  if (revision != SECURITY_DESCRIPTOR_REVISION) return fail(ERROR_UNKNOWN_REVISION);
  SECURITY_DESCRIPTOR empty = {SECURITY_DESCRIPTOR_REVISION, 0, 0, nullptr, nullptr, nullptr, nullptr};
  std::memcpy(descriptor, &empty, sizeof empty);
  return TRUE;
}

BOOL IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor) {
  parts p;
  if (!parts_of(descriptor, p)) return FALSE;
  // Only the owner and group SIDs are checked; the DACL is not.
  if ((p.owner && !IsValidSid(p.owner)) || (p.group && !IsValidSid(p.group))) return fail(ERROR_INVALID_SECURITY_DESCR);
  return TRUE;
}

DWORD GetSecurityDescriptorLength(PSECURITY_DESCRIPTOR descriptor) {
  parts p;
  if (!parts_of(descriptor, p)) return 0;
  // An absolute descriptor's length is its fixed structure; a self-relative one ends at its
  // furthest part, at least the header, e.g. 128 for the full record descriptor_of builds.
  if (!self_relative(static_cast<BYTE*>(descriptor))) return sizeof(SECURITY_DESCRIPTOR);
  const BYTE* base = static_cast<BYTE*>(descriptor);
  size_t end = sizeof(SECURITY_DESCRIPTOR_RELATIVE);
  if (p.owner) end = std::max(end, static_cast<size_t>(static_cast<BYTE*>(p.owner) - base) + GetLengthSid(p.owner));
  if (p.group) end = std::max(end, static_cast<size_t>(static_cast<BYTE*>(p.group) - base) + GetLengthSid(p.group));
  if (p.dacl) end = std::max(end, static_cast<size_t>(reinterpret_cast<BYTE*>(p.dacl) - base) + p.dacl->AclSize);
  return static_cast<DWORD>(end);
}

BOOL GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID* owner, BOOL* defaulted) {
  return get_sid(descriptor, &parts::owner, SE_OWNER_DEFAULTED, owner, defaulted);
}

BOOL GetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR descriptor, PSID* group, BOOL* defaulted) {
  return get_sid(descriptor, &parts::group, SE_GROUP_DEFAULTED, group, defaulted);
}

BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL* present, PACL* dacl, BOOL* defaulted) {
  parts p;
  if (present == nullptr || dacl == nullptr || defaulted == nullptr) return fail(ERROR_INVALID_PARAMETER);
  if (!parts_of(descriptor, p)) return FALSE;
  *present = (p.control & SE_DACL_PRESENT) != 0;
  *dacl = p.dacl;
  *defaulted = FALSE;
  return TRUE;
}

BOOL SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID owner, BOOL defaulted) {
  return set_sid(descriptor, &SECURITY_DESCRIPTOR::Owner, SE_OWNER_DEFAULTED, owner, defaulted);
}

BOOL SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR descriptor, PSID group, BOOL defaulted) {
  return set_sid(descriptor, &SECURITY_DESCRIPTOR::Group, SE_GROUP_DEFAULTED, group, defaulted);
}

BOOL GetFileSecurityW(LPCWSTR name, SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR descriptor, DWORD length,
                      LPDWORD length_needed) {
  if (length_needed == nullptr) return fail(ERROR_INVALID_PARAMETER);
  // SACL requests are refused before the file is looked at.
  if (requested & SACL_SECURITY_INFORMATION) return fail(ERROR_PRIVILEGE_NOT_HELD);
  std::string path;
  struct stat st;
  if (!file_of(name, path) || !stat_of(path, st)) return FALSE;
  if (!keeps_owners(path)) return fail(ERROR_NOT_SUPPORTED);
  std::vector<BYTE> record = descriptor_of(st, requested);
  *length_needed = static_cast<DWORD>(record.size());
  if (descriptor == nullptr || length < record.size()) return fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(descriptor, record.data(), record.size());
  return TRUE;
}

BOOL SetFileSecurityW(LPCWSTR name, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor) {
  parts p;
  if (!parts_of(descriptor, p)) return FALSE;
  // Only owner and group can change; any DACL or SACL request is ERROR_NOT_SUPPORTED.
  if (information & (DACL_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION)) return fail(ERROR_NOT_SUPPORTED);
  // -1 tells chown to leave that id unchanged.
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
  if (information & OWNER_SECURITY_INFORMATION) {
    uint32_t id;
    if (p.owner == nullptr || !unix_id_of(p.owner, COMPAT_UNIX_USER_RID, id)) return fail(ERROR_INVALID_OWNER);
    uid = id;
  }
  if (information & GROUP_SECURITY_INFORMATION) {
    uint32_t id;
    if (p.group == nullptr) return fail(ERROR_INVALID_PRIMARY_GROUP);
    if (!unix_id_of(p.group, COMPAT_UNIX_GROUP_RID, id)) {
      uint32_t user;
      // A user SID given as the group names the group whose name equals that user's account name.
      if (!unix_id_of(p.group, COMPAT_UNIX_USER_RID, user) || !group_named_as_user(user, id))
        return fail(ERROR_INVALID_PRIMARY_GROUP);
    }
    gid = id;
  }
  std::string path;
  struct stat st;
  if (!file_of(name, path) || !stat_of(path, st)) return FALSE;
  if (!keeps_owners(path)) return fail(ERROR_NOT_SUPPORTED);
  // chown failures are mapped from errno.
  if (compat_fs_sys().chown(path.c_str(), uid, gid) != 0) return fail(compat_win32_error_from_errno(errno));
  return TRUE;
}

HANDLE GetCurrentThread() { return CURRENT_THREAD; }

BOOL ImpersonateSelf(SECURITY_IMPERSONATION_LEVEL level) {
  // Any level from SecurityAnonymous to SecurityDelegation is accepted and treated alike.
  if (level < SecurityAnonymous || level > SecurityDelegation) return fail(ERROR_BAD_IMPERSONATION_LEVEL);
  // A repeated call replaces the snapshot; it is the seam's identity when set, else the process's
  // effective ids.
  impersonated = current_identity();
  return TRUE;
}

BOOL RevertToSelf() {
  impersonated.reset();
  return TRUE;
}

// The desired access and open-as-self arguments are ignored.
BOOL OpenThreadToken(HANDLE thread, DWORD, BOOL, HANDLE* token) {
  if (token == nullptr) return fail(ERROR_INVALID_PARAMETER);
  if (thread != CURRENT_THREAD) return fail(ERROR_INVALID_HANDLE);
  if (!impersonated) return fail(ERROR_NO_TOKEN);
  auto* object = new token_object;
  object->who = *impersonated;
  HANDLE h = compat_handle_insert(object);
  // Insertion failure leaves the last error as the handle table set it.
  if (h == nullptr) {
    delete object;
    return FALSE;
  }
  *token = h;
  return TRUE;
}

// The generic mapping is unused: generic rights must already be mapped. A denial still returns
// TRUE with *access_status FALSE; FALSE means the call itself was bad.
BOOL AccessCheck(PSECURITY_DESCRIPTOR descriptor, HANDLE token, DWORD desired_access, PGENERIC_MAPPING,
                 PPRIVILEGE_SET privileges, LPDWORD privileges_length, LPDWORD granted_access, BOOL* access_status) {
  if (granted_access == nullptr || access_status == nullptr || privileges_length == nullptr)
    return fail(ERROR_INVALID_PARAMETER);
  if (desired_access & GENERIC_ALL_RIGHTS) return fail(ERROR_GENERIC_NOT_MAPPED);
  auto* t = dynamic_cast<token_object*>(compat_handle_lookup(token));
  if (t == nullptr) return fail(ERROR_INVALID_HANDLE);
  parts p;
  if (!parts_of(descriptor, p)) return FALSE;
  if (p.owner == nullptr || p.group == nullptr) return fail(ERROR_INVALID_SECURITY_DESCR);
  // The caller's privilege set must hold at least one PRIVILEGE_SET; it is returned empty.
  if (privileges == nullptr || *privileges_length < sizeof(PRIVILEGE_SET)) {
    *privileges_length = sizeof(PRIVILEGE_SET);
    return fail(ERROR_INSUFFICIENT_BUFFER);
  }
  privileges->PrivilegeCount = 0;
  privileges->Control = 0;

  // No DACL, or a present but null one, grants everything.
  ACCESS_MASK allowed = FILE_ALL_ACCESS;
  if ((p.control & SE_DACL_PRESENT) && p.dacl != nullptr) {
    std::vector<ace_view> aces;
    if (!aces_of(p.dacl, aces)) return fail(ERROR_INVALID_ACL);
    const identity& who = t->who;
    uint32_t owner_uid = 0, group_gid = 0;
    // Owner or group SIDs that are not Unix user or group SIDs never match.
    const bool owner_known = unix_id_of(p.owner, COMPAT_UNIX_USER_RID, owner_uid);
    const bool group_known = unix_id_of(p.group, COMPAT_UNIX_GROUP_RID, group_gid);
    const bool in_group = group_known && (who.gid == group_gid || std::find(who.groups.begin(), who.groups.end(),
                                                                            group_gid) != who.groups.end());
    // The class that applies: the first of owner, group, Everyone that the identity falls in.
    PSID applies = owner_known && who.uid == owner_uid ? p.owner
                   : in_group                          ? p.group
                                                       : static_cast<PSID>(const_cast<BYTE*>(EVERYONE_SID));
    allowed = 0;
    bool anyone_executes = false, folder = false;
    for (const ace_view& ace : aces) {
      // Only the class chosen above counts, as with mode bits: with mode 0470 the owner gets read
      // but not write although the group has write.
      if (EqualSid(ace.sid, applies)) allowed |= ace.mask;
      anyone_executes |= (ace.mask & FILE_EXECUTE) != 0;
      folder |= (ace.flags & CONTAINER_INHERIT_ACE) != 0;
    }
    // uid 0 gets every right, but execute only when some ACE grants it to anyone or the object is
    // a folder; e.g. root on a 0644 file lacks FILE_EXECUTE.
    if (who.uid == 0) allowed = FILE_ALL_ACCESS & ~(anyone_executes || folder ? 0 : FILE_EXECUTE);
  }
  const ACCESS_MASK wanted = desired_access & ~MAXIMUM_ALLOWED;
  // MAXIMUM_ALLOWED alone is denied only when nothing at all is allowed.
  if ((wanted & ~allowed) != 0 || (desired_access == MAXIMUM_ALLOWED && allowed == 0)) {
    *granted_access = 0;
    *access_status = FALSE;
    SetLastError(ERROR_ACCESS_DENIED);
    return TRUE;
  }
  *granted_access = (desired_access & MAXIMUM_ALLOWED) ? allowed : wanted;
  *access_status = TRUE;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

namespace {

// Rights whose Linux counterpart faccessat answers.
constexpr ACCESS_MASK READ_DATA_RIGHTS = FILE_READ_DATA | FILE_READ_EA;
constexpr ACCESS_MASK WRITE_DATA_RIGHTS = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES;
// Rights every descriptor of this layer grants to every class.
constexpr ACCESS_MASK ALWAYS_GRANTED = READ_CONTROL | SYNCHRONIZE | FILE_READ_ATTRIBUTES;

// AccessCheck of the descriptor of `name` for `token`.
BOOL descriptor_check(LPCWSTR name, HANDLE token, DWORD desired_access, BOOL* access_status) {
  // The first call is only a size query and must fail with ERROR_INSUFFICIENT_BUFFER; any other
  // outcome returns FALSE with that call's error.
  DWORD needed = 0;
  const SECURITY_INFORMATION parts = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  if (GetFileSecurityW(name, parts, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER) return FALSE;
  std::vector<BYTE> descriptor(needed);
  if (!GetFileSecurityW(name, parts, descriptor.data(), needed, &needed)) return FALSE;
  // Filled in for the call; AccessCheck ignores it.
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  PRIVILEGE_SET privileges = {};
  DWORD privileges_length = sizeof privileges;
  DWORD granted = 0;
  return AccessCheck(descriptor.data(), token, desired_access, &mapping, &privileges, &privileges_length, &granted,
                     access_status);
}

}  // namespace

BOOL compat_access_check_file(LPCWSTR name, HANDLE token, DWORD desired_access, BOOL* access_status) {
  if (access_status == nullptr) return fail(ERROR_INVALID_PARAMETER);
  if (desired_access & GENERIC_ALL_RIGHTS) return fail(ERROR_GENERIC_NOT_MAPPED);
  auto* t = dynamic_cast<token_object*>(compat_handle_lookup(token));
  if (t == nullptr) return fail(ERROR_INVALID_HANDLE);
  // Only the process's own identity can be checked by the kernel with faccessat; any other
  // identity is judged from the descriptor built from its mode bits.
  if (!t->who.own) return descriptor_check(name, token, desired_access, access_status);
  std::string path;
  struct stat st;
  if (!file_of(name, path) || !stat_of(path, st)) return FALSE;
  int mode = 0;
  if (desired_access & READ_DATA_RIGHTS) mode |= R_OK;
  // Changing a directory's entries needs search as well as write, so X_OK is asked too.
  if (desired_access & WRITE_DATA_RIGHTS) mode |= S_ISDIR(st.st_mode) ? W_OK | X_OK : W_OK;
  if (desired_access & FILE_EXECUTE) mode |= X_OK;
  if (mode != 0 && compat_fs_sys().faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return fail(compat_fs_missing_error(path, errno));
    // These errnos mean denied, returned as TRUE with *access_status FALSE; other errnos are real
    // failures and return FALSE.
    if (errno != EACCES && errno != EPERM && errno != EROFS && errno != ETXTBSY)
      return fail(compat_win32_error_from_errno(errno));
    *access_status = FALSE;
    SetLastError(ERROR_ACCESS_DENIED);
    return TRUE;
  }
  // What faccessat cannot tell (deleting, changing the owner or the access list) the descriptor
  // tells, as for any identity.
  const ACCESS_MASK rest = desired_access & ~(READ_DATA_RIGHTS | WRITE_DATA_RIGHTS | FILE_EXECUTE | ALWAYS_GRANTED);
  // E.g. DELETE, WRITE_DAC or WRITE_OWNER are judged by AccessCheck on the file's descriptor, only
  // these rights being asked for.
  if (rest != 0) return descriptor_check(name, token, rest, access_status);
  *access_status = TRUE;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
