// Account lookups over the reentrant user and group database calls. Both forms convert their
// text to UTF-8, meet in one lookup, and fit the results into the caller's buffers in their
// own character form, so the sizes they report are those of that form.
#include "compat/win32/accounts.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "compat/text/ascii_internal.h"
#include "compat/text/utf16.h"
#include "compat/win32/volumes.h"
#include "compat/base/winerror.h"

namespace {

// Eight bytes of head: the revision, the sub-authority count and the six-byte identifier
// authority; sub-authorities start at this offset.
constexpr size_t HEAD_SIZE = 8;
constexpr const char* UNIX_USER_DOMAIN = "Unix User";
constexpr const char* UNIX_GROUP_DOMAIN = "Unix Group";  // revision, count, authority
// The authority is stored big-endian, so 22 sits in the last of the six bytes;
// compat_sid_to_string reads it back as "S-1-22".
constexpr BYTE UNIX_AUTHORITY[6] = {0, 0, 0, 0, 0, COMPAT_UNIX_SID_AUTHORITY};

// Sets the last error and yields false, which becomes FALSE where a BOOL is returned, so a caller
// can write `return fail(code)`.
bool fail(DWORD code) {
  SetLastError(code);
  return false;
}

const BYTE* bytes(PSID sid) { return static_cast<const BYTE*>(sid); }

// Reads sub-authority i at 8 + 4*i in host order (i = 1 reads bytes 12..15). memcpy allows a SID
// at any alignment. The caller must know the SID holds at least i + 1 sub-authorities.
DWORD sub_authority(PSID sid, size_t i) {
  DWORD v;
  std::memcpy(&v, bytes(sid) + HEAD_SIZE + 4 * i, 4);
  return v;
}

// --- The databases ---

// Runs a reentrant lookup, growing its scratch buffer while it answers ERANGE.
template <typename Call>
bool with_buffer(Call call) {
  // Starts at 1024 bytes and doubles while the call answers ERANGE, giving up once the buffer
  // reaches 2^24 bytes. True only for 0. A record that does not exist also answers 0 with a null
  // result, so callers keep their own found flag.
  std::vector<char> buffer(1024);
  for (;;) {
    int e = call(buffer.data(), buffer.size());
    if (e != ERANGE) return e == 0;
    if (buffer.size() >= (size_t{1} << 24)) return false;
    buffer.resize(buffer.size() * 2);
  }
}

// A looked-up account: which database it came from and its uid or gid.
struct account {
  SID_NAME_USE use;
  uint32_t id;
};

// Users first, then groups; `only` (SidTypeUser or SidTypeGroup) keeps to one database.
bool account_by_name(const std::string& name, account& out, SID_NAME_USE only = SidTypeUnknown) {
  bool found = false;
  // Unless the caller asked for groups alone, the user database is searched first.
  if (only != SidTypeGroup)
  with_buffer([&](char* buf, size_t size) {
    passwd record, *result = nullptr;
    int e = getpwnam_r(name.c_str(), &record, buf, size, &result);
    if (e == 0 && result) out = {SidTypeUser, static_cast<uint32_t>(result->pw_uid)}, found = true;
    return e;
  });
  // A user match wins over a group of the same name. A users-only lookup stops here.
  if (found || only == SidTypeUser) return found;
  with_buffer([&](char* buf, size_t size) {
    group record, *result = nullptr;
    int e = getgrnam_r(name.c_str(), &record, buf, size, &result);
    if (e == 0 && result) out = {SidTypeGroup, static_cast<uint32_t>(result->gr_gid)}, found = true;
    return e;
  });
  return found;
}

// Any kind other than SidTypeUser is looked up as a group. account_of_sid only ever yields user or
// group.
bool name_of_account(const account& a, std::string& name) {
  bool found = false;
  if (a.use == SidTypeUser) {
    with_buffer([&](char* buf, size_t size) {
      passwd record, *result = nullptr;
      int e = getpwuid_r(static_cast<uid_t>(a.id), &record, buf, size, &result);
      if (e == 0 && result) name = result->pw_name, found = true;
      return e;
    });
  } else {
    with_buffer([&](char* buf, size_t size) {
      group record, *result = nullptr;
      int e = getgrgid_r(static_cast<gid_t>(a.id), &record, buf, size, &result);
      if (e == 0 && result) name = result->gr_name, found = true;
      return e;
    });
  }
  return found;
}

// --- Names of the machine ---

// The computer name, as GetComputerName gives it (and as its test seam sets it).
std::string account_domain() {
  // size goes in as the buffer's capacity and comes back as the name's length. A failure yields
  // "", which matches no system name after the null-or-empty test in local_system.
  char name[64];
  DWORD size = sizeof name;
  return GetComputerNameA(name, &size) ? std::string(name, size) : std::string();
}

// Null, "", the computer name or \\ and the computer name.
bool local_system(const char* system) {
  if (system == nullptr || *system == '\0') return true;
  std::string s = system;
  // Either slash kind is stripped, so "//HOST" and "\\HOST" both compare as "HOST". Exactly two
  // slashes alone are not stripped and are compared as they stand.
  if (s.size() > 2 && (s[0] == '\\' || s[0] == '/') && (s[1] == '\\' || s[1] == '/')) s.erase(0, 2);
  return compat_equal_no_case(s, account_domain());
}

// --- Results in the caller's form ---

bool in_form(const std::string& utf8, std::string& out) {
  out = utf8;
  return true;
}
bool in_form(const std::string& utf8, std::u16string& out) {
  return compat_utf8_to_utf16(utf8.data(), utf8.size(), out);
}

template <typename Char>
void put_text(const std::basic_string<Char>& text, Char* buffer, LPDWORD size) {
  // Copies the text and its terminator, so the caller must already have checked that the buffer
  // holds size() + 1 units. "HOST" copies 5 units and stores 4.
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(Char));
  *size = static_cast<DWORD>(text.size());
}

// Writes a 16-byte SID: revision, count 2, authority 22, then the kind's RID and the id. uid 1000
// gives S-1-22-1-1000.
void put_sid(const account& a, PSID sid) {
  BYTE* out = static_cast<BYTE*>(sid);
  out[0] = SID_REVISION;
  out[1] = 2;
  std::memcpy(out + 2, UNIX_AUTHORITY, 6);
  DWORD subs[2] = {a.use == SidTypeUser ? COMPAT_UNIX_USER_RID : COMPAT_UNIX_GROUP_RID, a.id};
  std::memcpy(out + HEAD_SIZE, subs, sizeof subs);
}

// 8 + 2*4 = 16, the same as GetSidLengthRequired(2).
constexpr DWORD UNIX_SID_SIZE = HEAD_SIZE + 2 * 4;

template <typename Char>
BOOL lookup_name(const char* system, const char* account_name, PSID sid, LPDWORD sid_size, Char* domain,
                 LPDWORD domain_size, PSID_NAME_USE use) {
  if (account_name == nullptr || sid_size == nullptr || domain_size == nullptr)
    return fail(ERROR_INVALID_PARAMETER);
  if (!local_system(system)) return fail(RPC_S_SERVER_UNAVAILABLE);
  std::string name = account_name;
  std::string machine = account_domain();
  SID_NAME_USE only = SidTypeUnknown;
  // Only the first backslash splits. "\alice" has an empty domain and is accepted. "Unix
  // Group\wheel" confines the search to groups. "HOST\alice" is accepted when HOST matches the
  // computer name without case.
  if (size_t slash = name.find('\\'); slash != std::string::npos) {
    const std::string domain = name.substr(0, slash);
    if (compat_equal_no_case(domain, UNIX_USER_DOMAIN)) only = SidTypeUser;
    else if (compat_equal_no_case(domain, UNIX_GROUP_DOMAIN)) only = SidTypeGroup;
    else if (slash != 0 && !compat_equal_no_case(domain, machine)) return fail(ERROR_NONE_MAPPED);
    name.erase(0, slash + 1);
  }
  account a;
  // A name left empty after its domain, as in "HOST\", maps to nothing.
  if (name.empty() || !account_by_name(name, a, only)) return fail(ERROR_NONE_MAPPED);
  std::basic_string<Char> domain_text;
  if (!in_form(machine, domain_text)) return fail(ERROR_NONE_MAPPED);
  DWORD domain_need = static_cast<DWORD>(domain_text.size() + 1);
  // The SID and domain buffers are checked together, so one failed call reports every size needed
  // and writes nothing.
  if (sid == nullptr || *sid_size < UNIX_SID_SIZE || domain == nullptr || *domain_size < domain_need) {
    *sid_size = UNIX_SID_SIZE;
    *domain_size = domain_need;
    return fail(ERROR_INSUFFICIENT_BUFFER);
  }
  put_sid(a, sid);
  *sid_size = UNIX_SID_SIZE;
  put_text(domain_text, domain, domain_size);
  if (use) *use = a.use;
  return TRUE;
}

// The account a SID names, when it is one of ours.
bool account_of_sid(PSID sid, account& out) {
  // Only a SID with exactly two sub-authorities and authority 22 is one of ours. The first
  // sub-authority picks the database, so S-1-22-2-100 is group 100.
  if (bytes(sid)[1] != 2 || std::memcmp(bytes(sid) + 2, UNIX_AUTHORITY, 6) != 0) return false;
  DWORD kind = sub_authority(sid, 0);
  if (kind != COMPAT_UNIX_USER_RID && kind != COMPAT_UNIX_GROUP_RID) return false;
  out = {kind == COMPAT_UNIX_USER_RID ? SidTypeUser : SidTypeGroup, sub_authority(sid, 1)};
  return true;
}

template <typename Char>
BOOL lookup_sid(const char* system, PSID sid, Char* name, LPDWORD name_size, Char* domain, LPDWORD domain_size,
                PSID_NAME_USE use) {
  if (sid == nullptr || name_size == nullptr || domain_size == nullptr) return fail(ERROR_INVALID_PARAMETER);
  // Validity is checked before account_of_sid reads the SID's bytes.
  if (!IsValidSid(sid)) return fail(ERROR_INVALID_SID);
  if (!local_system(system)) return fail(RPC_S_SERVER_UNAVAILABLE);
  account a;
  std::string found;
  if (!account_of_sid(sid, a) || !name_of_account(a, found)) return fail(ERROR_NONE_MAPPED);
  std::basic_string<Char> name_text, domain_text;
  if (!in_form(found, name_text) || !in_form(account_domain(), domain_text))
    return fail(ERROR_NONE_MAPPED);
  // Both needs count the terminator in the caller's units. A short or missing name or domain
  // buffer reports both.
  DWORD name_need = static_cast<DWORD>(name_text.size() + 1);
  DWORD domain_need = static_cast<DWORD>(domain_text.size() + 1);
  if (name == nullptr || *name_size < name_need || domain == nullptr || *domain_size < domain_need) {
    *name_size = name_need;
    *domain_size = domain_need;
    return fail(ERROR_INSUFFICIENT_BUFFER);
  }
  put_text(name_text, name, name_size);
  put_text(domain_text, domain, domain_size);
  if (use) *use = a.use;
  return TRUE;
}

}  // namespace

// The SID's length is derived from its count byte alone. Callers must pass buffers that hold that
// many sub-authorities.
BOOL IsValidSid(PSID sid) {
  return sid != nullptr && bytes(sid)[0] == SID_REVISION && bytes(sid)[1] <= SID_MAX_SUB_AUTHORITIES;
}

DWORD GetLengthSid(PSID sid) {
  if (!IsValidSid(sid)) {
    SetLastError(ERROR_INVALID_SID);
    return 0;
  }
  // 8 + 4 per sub-authority: a count of 2 gives 16.
  return GetSidLengthRequired(bytes(sid)[1]);
}

BOOL EqualSid(PSID a, PSID b) {
  if (!IsValidSid(a) || !IsValidSid(b)) return fail(ERROR_INVALID_SID);
  // Clearing the error lets a caller tell FALSE for unequal SIDs apart from FALSE for an invalid
  // one.
  SetLastError(ERROR_SUCCESS);
  DWORD length = GetLengthSid(a);
  return length == GetLengthSid(b) && std::memcmp(a, b, length) == 0;
}

// A count of 15, the most IsValidSid allows, gives 68, which is SECURITY_MAX_SID_SIZE.
DWORD GetSidLengthRequired(UCHAR count) { return static_cast<DWORD>(HEAD_SIZE + 4 * count); }

// Only the head is written. The sub-authorities are left for GetSidSubAuthority to fill.
BOOL InitializeSid(PSID sid, PSID_IDENTIFIER_AUTHORITY authority, BYTE count) {
  if (sid == nullptr || authority == nullptr || count > SID_MAX_SUB_AUTHORITIES)
    return fail(ERROR_INVALID_PARAMETER);
  BYTE* out = static_cast<BYTE*>(sid);
  out[0] = SID_REVISION;
  out[1] = count;
  std::memcpy(out + 2, authority->Value, 6);
  return TRUE;
}

PSID_IDENTIFIER_AUTHORITY GetSidIdentifierAuthority(PSID sid) {
  return reinterpret_cast<PSID_IDENTIFIER_AUTHORITY>(static_cast<BYTE*>(sid) + 2);
}

UCHAR* GetSidSubAuthorityCount(PSID sid) { return static_cast<UCHAR*>(sid) + 1; }

DWORD* GetSidSubAuthority(PSID sid, DWORD index) {
  // The index is widened before the multiply. Nothing here is checked against the SID's count.
  return reinterpret_cast<DWORD*>(static_cast<BYTE*>(sid) + HEAD_SIZE + 4 * size_t{index});
}

BOOL CopySid(DWORD destination_size, PSID destination, PSID source) {
  if (!IsValidSid(source)) return fail(ERROR_INVALID_SID);
  DWORD length = GetLengthSid(source);
  if (destination == nullptr || destination_size < length) return fail(ERROR_INSUFFICIENT_BUFFER);
  // memmove, so source and destination may overlap.
  std::memmove(destination, source, length);
  return TRUE;
}

bool compat_sid_to_string(PSID sid, std::string& text) {
  if (!IsValidSid(sid)) return fail(ERROR_INVALID_SID);
  uint64_t authority = 0;
  // The six authority bytes are read as one big-endian number. Below 2^32 it prints in decimal,
  // otherwise as 0x and 12 hex digits, at most 18 characters in part.
  for (int i = 0; i < 6; ++i) authority = authority << 8 | bytes(sid)[2 + i];
  char part[32];
  if (authority < (uint64_t{1} << 32))
    std::snprintf(part, sizeof part, "S-1-%llu", static_cast<unsigned long long>(authority));
  else
    std::snprintf(part, sizeof part, "S-1-0x%012llX", static_cast<unsigned long long>(authority));
  text = part;
  // Each sub-authority is appended in decimal, giving e.g. "S-1-22-1-1000".
  for (size_t i = 0; i < bytes(sid)[1]; ++i) text += "-" + std::to_string(sub_authority(sid, i));
  return true;
}

BOOL LookupAccountNameA(LPCSTR system_name, LPCSTR account_name, PSID sid, LPDWORD sid_size, LPSTR domain,
                        LPDWORD domain_size, PSID_NAME_USE use) {
  // The A form passes its UTF-8 text straight through. Sizes are in bytes.
  return lookup_name(system_name, account_name, sid, sid_size, domain, domain_size, use);
}

BOOL LookupAccountNameW(LPCWSTR system_name, LPCWSTR account_name, PSID sid, LPDWORD sid_size, LPWSTR domain,
                        LPDWORD domain_size, PSID_NAME_USE use) {
  std::string system_text, name_text;
  const char *system, *name;
  // A system name with no UTF-8 form counts as a remote machine, and an account name with none as
  // unmapped. The W buffers' character type selects the UTF-16 result form.
  if (!compat_utf16_arg(system_name, system_text, system)) return fail(RPC_S_SERVER_UNAVAILABLE);
  if (!compat_utf16_arg(account_name, name_text, name)) return fail(ERROR_NONE_MAPPED);
  return lookup_name(system, name, sid, sid_size, domain, domain_size, use);
}

BOOL LookupAccountSidA(LPCSTR system_name, PSID sid, LPSTR name, LPDWORD name_size, LPSTR domain,
                       LPDWORD domain_size, PSID_NAME_USE use) {
  return lookup_sid(system_name, sid, name, name_size, domain, domain_size, use);
}

BOOL LookupAccountSidW(LPCWSTR system_name, PSID sid, LPWSTR name, LPDWORD name_size, LPWSTR domain,
                       LPDWORD domain_size, PSID_NAME_USE use) {
  std::string system_text;
  const char* system;
  // Only the system name needs converting. The SID is binary in both forms.
  if (!compat_utf16_arg(system_name, system_text, system)) return fail(RPC_S_SERVER_UNAVAILABLE);
  return lookup_sid(system, sid, name, name_size, domain, domain_size, use);
}
