// File security: descriptors built and read back, the two-call protocol of GetFileSecurityW,
// owners named as getent names them, changes of owner and group, thread tokens, and the
// access check compared with access(2) for the same identity in a child that dropped root.
#include "compat/win32/security.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "compat/base/winerror.h"
#include "compat/fs/fs_seams.h"
#include "compat/text/utf16.h"
#include "compat/tests/support.h"
#include "compat/win32/handles.h"
#include "compat/win32/win32_seams.h"

namespace {

// Converts UTF-8 test text to the UTF-16 the wide calls take; a conversion that fails is reported
// as a test failure, not returned.
std::u16string wide(const std::string& utf8) {
  std::u16string out;
  EXPECT_TRUE(compat_utf8_to_utf16(utf8.data(), utf8.size(), out));
  return out;
}

// The first field of `getent <database> <key>`, "" when it knows nothing.
std::string getent_name(const char* database, unsigned id) {
  // Runs getent as a shell command and keeps only the text before the first colon of its first
  // line, so a passwd line such as name:x:1:... yields name; a failed popen or no output yields
  // "".
  std::string command = std::string("getent ") + database + " " + std::to_string(id);
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return "";
  char line[1024] = {};
  const bool read = fgets(line, sizeof line, p) != nullptr;
  pclose(p);
  if (!read) return "";
  std::string text = line;
  return text.substr(0, text.find(':'));
}

// Builds a 16-byte SID: an 8-byte fixed header, then kind and id each as four little-endian bytes.
// For example, unix_sid(2, 0x0102) ends in 2,0,0,0,2,1,0,0. The tests use kind 1 for users and 2
// for groups.
std::vector<BYTE> unix_sid(DWORD kind, DWORD id) {
  std::vector<BYTE> sid = {1, 2, 0, 0, 0, 0, 0, 22};
  for (DWORD v : {kind, id})
    for (int i = 0; i < 4; ++i) sid.push_back(static_cast<BYTE>(v >> (8 * i)));
  return sid;
}

// Copies exactly GetLengthSid bytes so that two SIDs can be compared by value with vector
// equality, not by pointer.
std::vector<BYTE> sid_bytes(PSID sid) {
  const BYTE* b = static_cast<const BYTE*>(sid);
  return std::vector<BYTE>(b, b + GetLengthSid(sid));
}

// GetFileSecurityW the way callers use it: ask for the size, then fetch.
bool file_security(const std::u16string& name, SECURITY_INFORMATION info, std::vector<BYTE>& out, DWORD& error) {
  DWORD needed = 0;
  SetLastError(0);
  // The size query with a null buffer must fail; if it succeeds instead, false is returned with
  // error left as the caller set it.
  if (GetFileSecurityW(name.c_str(), info, nullptr, 0, &needed)) return false;
  error = GetLastError();
  if (error != ERROR_INSUFFICIENT_BUFFER) return false;
  out.assign(needed, 0);
  DWORD again = 0;
  if (!GetFileSecurityW(name.c_str(), info, out.data(), needed, &again)) {
    error = GetLastError();
    return false;
  }
  // The second call must report the same size, and the descriptor it wrote must claim that same
  // length.
  EXPECT_EQ(again, needed);
  EXPECT_EQ(GetSecurityDescriptorLength(out.data()), needed);
  return true;
}

// Each test runs on a fresh T: drive; TearDown clears both seams and any impersonation, so a test
// that stops early does not leak an identity or a mount table into the next one.
class Security : public compat_test::temp_drive_test {
 protected:
  Security() : temp_drive_test("security") {}
  void SetUp() override {
    temp_drive_test::SetUp();
    if (HasFatalFailure()) return;
    // The children that drop root in the access test must be able to search the drive's root
    // directory to reach their files.
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  }
  void TearDown() override {
    compat_set_identity_seam(nullptr);
    compat_set_mount_table_seam(nullptr);
    RevertToSelf();
    temp_drive_test::TearDown();
  }
  // Every name is absolute on T:, so the model's current directory never affects these tests.
  std::u16string name_of(const std::string& rel) { return wide("T:\\" + rel); }
};

TEST(SecurityDescriptor, OwnerAndGroupRoundTripInAnAbsoluteDescriptor) {
  SECURITY_DESCRIPTOR sd;
  ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  // Only SECURITY_DESCRIPTOR_REVISION is accepted; revision 2 fails with ERROR_UNKNOWN_REVISION.
  EXPECT_FALSE(InitializeSecurityDescriptor(&sd, 2));
  EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_REVISION);
  std::vector<BYTE> owner = unix_sid(1, 0), group = unix_sid(2, 0);
  ASSERT_TRUE(SetSecurityDescriptorOwner(&sd, owner.data(), FALSE));
  ASSERT_TRUE(SetSecurityDescriptorGroup(&sd, group.data(), TRUE));
  PSID got = nullptr;
  BOOL defaulted = TRUE;
  ASSERT_TRUE(GetSecurityDescriptorOwner(&sd, &got, &defaulted));
  // An absolute descriptor holds the caller's pointer, so the owner read back is the very buffer
  // that was set, and the defaulted flag comes back as it was given.
  EXPECT_EQ(got, owner.data());
  EXPECT_FALSE(defaulted);
  ASSERT_TRUE(GetSecurityDescriptorGroup(&sd, &got, &defaulted));
  EXPECT_EQ(got, group.data());
  EXPECT_TRUE(defaulted);
  EXPECT_TRUE(IsValidSecurityDescriptor(&sd));
  // Only the first byte is 7 and the rest is zero, so the revision check rejects it.
  BYTE garbage[sizeof sd] = {7};
  EXPECT_FALSE(GetSecurityDescriptorOwner(garbage, &got, &defaulted));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_SECURITY_DESCR);
}

TEST_F(Security, FileDescriptorNamesTheOwnerAndGroupAsGetentDoes) {
  compat_test::write_file(at("f"), "x");
  struct stat st;
  ASSERT_EQ(stat(at("f").c_str(), &st), 0);
  DWORD needed = 0;
  EXPECT_FALSE(GetFileSecurityW(name_of("f").c_str(), 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // Owner and group together (info 3) need 20 bytes of descriptor header plus 16 for each of the
  // two SIDs.
  EXPECT_EQ(needed, 20u + 16 + 16);
  std::vector<BYTE> buffer(needed - 1);
  EXPECT_FALSE(GetFileSecurityW(name_of("f").c_str(), 3, buffer.data(), needed - 1, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  std::vector<BYTE> sd;
  DWORD error = 0;
  ASSERT_TRUE(file_security(name_of("f"), OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, sd, error))
      << error;
  PSID owner = nullptr, group = nullptr;
  BOOL defaulted;
  ASSERT_TRUE(GetSecurityDescriptorOwner(sd.data(), &owner, &defaulted));
  ASSERT_TRUE(GetSecurityDescriptorGroup(sd.data(), &group, &defaulted));
  EXPECT_EQ(sid_bytes(owner), unix_sid(1, st.st_uid));
  EXPECT_EQ(sid_bytes(group), unix_sid(2, st.st_gid));
  // A self-relative descriptor is read, never changed in place.
  EXPECT_FALSE(SetSecurityDescriptorOwner(sd.data(), owner, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_SECURITY_DESCR);

  // Each SID must name the same account that getent prints for the file's uid or gid.
  for (auto [sid, database, id] : {std::tuple{owner, "passwd", unsigned(st.st_uid)},
                                   std::tuple{group, "group", unsigned(st.st_gid)}}) {
    char name[64], domain[64];
    DWORD name_size = sizeof name, domain_size = sizeof domain;
    SID_NAME_USE use;
    ASSERT_TRUE(LookupAccountSidA(nullptr, sid, name, &name_size, domain, &domain_size, &use));
    EXPECT_EQ(std::string(name), getent_name(database, id));
  }

  // Only what is asked for is there.
  ASSERT_TRUE(file_security(name_of("f"), GROUP_SECURITY_INFORMATION, sd, error));
  ASSERT_TRUE(GetSecurityDescriptorOwner(sd.data(), &owner, &defaulted));
  // With only the group asked for, the descriptor has no owner, and reading it gives a null SID
  // rather than failing.
  EXPECT_EQ(owner, nullptr);
  EXPECT_FALSE(GetFileSecurityW(name_of("f").c_str(), SACL_SECURITY_INFORMATION, nullptr, 0, &needed));
  // Asking for the SACL fails with ERROR_PRIVILEGE_NOT_HELD, even at the size query.
  EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD);
}

TEST_F(Security, MissingFilesAndFileSystemsWithoutOwners) {
  std::vector<BYTE> sd;
  DWORD error = 0;
  EXPECT_FALSE(file_security(name_of("none"), 3, sd, error));
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(file_security(name_of("no\\f"), 3, sd, error));
  EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);

  compat_test::write_file(at("f"), "x");
  for (const char* type : {"vfat", "exfat", "msdos"}) {
    // Two mountinfo lines: / on ext4, and root_ on the given type; on each of these types the file
    // has no owner to read or set.
    std::string table = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 8:2 / " + root_ + " rw - " + type + " /dev/sdb1 rw\n";
    compat_set_mount_table_seam(table.c_str());
    EXPECT_FALSE(file_security(name_of("f"), 3, sd, error));
    EXPECT_EQ(error, ERROR_NOT_SUPPORTED) << type;
    SECURITY_DESCRIPTOR abs;
    InitializeSecurityDescriptor(&abs, SECURITY_DESCRIPTOR_REVISION);
    std::vector<BYTE> owner = unix_sid(1, getuid());
    SetSecurityDescriptorOwner(&abs, owner.data(), FALSE);
    EXPECT_FALSE(SetFileSecurityW(name_of("f").c_str(), OWNER_SECURITY_INFORMATION, &abs));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED) << type;
  }
}

TEST_F(Security, SetFileSecurityChangesOwnerAndGroup) {
  // A non-root run skips the test rather than failing it.
  if (geteuid() != 0) GTEST_SKIP() << "changing an owner needs root";
  compat_test::write_file(at("f"), "x");
  // Names looked up as the file layer does it: "root" as a group is the user first, and the
  // group of the same name is meant.
  std::string user = getent_name("passwd", 1), group_name = "root";
  ASSERT_FALSE(user.empty()) << "no user 1";
  BYTE owner[SECURITY_MAX_SID_SIZE], group[SECURITY_MAX_SID_SIZE];
  char domain[64];
  DWORD size = sizeof owner, domain_size = sizeof domain;
  SID_NAME_USE use;
  ASSERT_TRUE(LookupAccountNameA(nullptr, user.c_str(), owner, &size, domain, &domain_size, &use));
  size = sizeof group, domain_size = sizeof domain;
  ASSERT_TRUE(LookupAccountNameA(nullptr, group_name.c_str(), group, &size, domain, &domain_size, &use));
  EXPECT_EQ(use, SidTypeUser);

  SECURITY_DESCRIPTOR sd;
  ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorOwner(&sd, owner, FALSE));
  ASSERT_TRUE(SetSecurityDescriptorGroup(&sd, group, FALSE));
  // Starting from uid 0 and gid 1, the reverse of the target, makes both changes visible in the
  // stat below.
  ASSERT_EQ(chown(at("f").c_str(), 0, 1), 0);
  ASSERT_TRUE(SetFileSecurityW(name_of("f").c_str(), OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, &sd));
  struct stat st;
  ASSERT_EQ(stat(at("f").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1u);
  EXPECT_EQ(st.st_gid, 0u);

  // Group alone; an owner that is a group SID is refused and nothing changes.
  std::vector<BYTE> gid2 = unix_sid(2, 2);
  ASSERT_TRUE(SetSecurityDescriptorGroup(&sd, gid2.data(), FALSE));
  ASSERT_TRUE(SetFileSecurityW(name_of("f").c_str(), GROUP_SECURITY_INFORMATION, &sd));
  ASSERT_TRUE(SetSecurityDescriptorOwner(&sd, gid2.data(), FALSE));
  // The refused owner change and the unsupported DACL change leave the file as the group-only call
  // left it: uid 1, gid 2.
  EXPECT_FALSE(SetFileSecurityW(name_of("f").c_str(), OWNER_SECURITY_INFORMATION, &sd));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_OWNER);
  EXPECT_FALSE(SetFileSecurityW(name_of("f").c_str(), DACL_SECURITY_INFORMATION, &sd));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  ASSERT_EQ(stat(at("f").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1u);
  EXPECT_EQ(st.st_gid, 2u);
}

TEST(SecurityToken, OnlyAnImpersonatingThreadHasAToken) {
  HANDLE token = nullptr;
  // The current-thread pseudo-handle is (HANDLE)-2, the Windows value, and closing it succeeds
  // without closing anything.
  EXPECT_EQ(GetCurrentThread(), reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)));
  EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_ALL_ACCESS, FALSE, &token));
  EXPECT_EQ(GetLastError(), ERROR_NO_TOKEN);
  ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));
  ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_ALL_ACCESS, FALSE, &token));
  ASSERT_NE(token, nullptr);

  // Generic rights are the caller's to map; a short privilege set is refused with its size.
  SECURITY_DESCRIPTOR sd;
  InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  std::vector<BYTE> owner = unix_sid(1, 0), group = unix_sid(2, 0);
  SetSecurityDescriptorOwner(&sd, owner.data(), FALSE);
  SetSecurityDescriptorGroup(&sd, group.data(), FALSE);
  PRIVILEGE_SET privileges;
  DWORD length = sizeof privileges, granted = 0;
  BOOL status = FALSE;
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  // GENERIC_READ, GENERIC_WRITE, GENERIC_EXECUTE and GENERIC_ALL must be mapped by the caller
  // beforehand; AccessCheck refuses each one unmapped.
  for (DWORD generic : {0x80000000u, 0x40000000u, 0x20000000u, 0x10000000u}) {
    EXPECT_FALSE(AccessCheck(&sd, token, generic, &mapping, &privileges, &length, &granted, &status));
    EXPECT_EQ(GetLastError(), ERROR_GENERIC_NOT_MAPPED);
  }
  // An 8-byte privilege set is too short; the call writes back the 20 it needs.
  length = 8;
  EXPECT_FALSE(AccessCheck(&sd, token, FILE_GENERIC_READ, &mapping, &privileges, &length, &granted, &status));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(length, 20u);
  // No ACL: everything granted.
  EXPECT_TRUE(AccessCheck(&sd, token, FILE_GENERIC_WRITE, &mapping, &privileges, &length, &granted, &status));
  EXPECT_TRUE(status);
  EXPECT_EQ(granted, FILE_GENERIC_WRITE);
  // The pseudo-handle is not a token, so it is refused as an invalid handle.
  EXPECT_FALSE(AccessCheck(&sd, GetCurrentThread(), FILE_GENERIC_READ, &mapping, &privileges, &length, &granted,
                           &status));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  EXPECT_TRUE(CloseHandle(token));
  EXPECT_TRUE(CloseHandle(GetCurrentThread()));
  ASSERT_TRUE(RevertToSelf());
  // After RevertToSelf the thread has no token again.
  EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_ALL_ACCESS, FALSE, &token));
  EXPECT_EQ(GetLastError(), ERROR_NO_TOKEN);
}

// The access check the file layer makes: descriptor, impersonation, token, check.
int check_access(const std::u16string& name, ACCESS_MASK desired) {
  std::vector<BYTE> sd;
  DWORD error = 0;
  // Info 7 asks for owner, group and DACL. The result is 1 for granted and 0 for denied, and -1 to
  // -4 name the step that failed: descriptor, impersonation, token, check.
  if (!file_security(name, 7, sd, error)) return -1;
  if (!ImpersonateSelf(SecurityImpersonation)) return -2;
  HANDLE token = nullptr;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_ALL_ACCESS, FALSE, &token)) return -3;
  PRIVILEGE_SET privileges;
  DWORD length = sizeof privileges, granted = 0;
  BOOL status = FALSE;
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  BOOL ok = AccessCheck(sd.data(), token, desired, &mapping, &privileges, &length, &granted, &status);
  // Impersonation ends and the token is closed before returning, whatever the check answered.
  RevertToSelf();
  CloseHandle(token);
  return ok ? status != 0 : -4;
}

// The file's owner, group, mode and kind, then the identity that tries it: uid, primary gid and at
// most one supplementary group.
struct access_case {
  uid_t owner;
  gid_t group;
  mode_t mode;
  bool folder;
  uid_t uid;
  gid_t gid;
  gid_t extra;  // a supplementary group, or (gid_t)-1
};

TEST_F(Security, AccessCheckAgreesWithAccessForTheSameIdentity) {
  if (geteuid() != 0) GTEST_SKIP() << "making files of other owners and dropping to them needs root";
  const gid_t none = static_cast<gid_t>(-1);
  // Rows cover each class of the mode. {4001,4002,0640,…,4003,4009,4002} is granted read only
  // through the supplementary group 4002. {4001,4002,0066,…,4001,…} is denied to the owner
  // although group and others may read, because only the owner bits count for the owner. The uid-0
  // rows follow the kernel's override for root, where executing a file needs at least one x bit.
  const access_case cases[] = {
      {4001, 4001, 0600, false, 4001, 4001, none}, {4001, 4001, 0600, false, 4002, 4001, none},
      {4001, 4002, 0640, false, 4003, 4002, none}, {4001, 4002, 0640, false, 4003, 4009, 4002},
      {4001, 4002, 0604, false, 4003, 4002, none}, {4001, 4002, 0066, false, 4001, 4002, none},
      {4001, 4002, 0755, false, 4003, 4003, none}, {4001, 4002, 0711, false, 4003, 4003, none},
      {4001, 4002, 0070, false, 4003, 4002, none}, {4001, 4002, 0007, false, 4003, 4002, 4002},
      {4001, 4002, 0444, false, 4001, 4001, none}, {4001, 4002, 0222, false, 4004, 4004, none},
      {4001, 4002, 0750, true, 4003, 4002, none},  {4001, 4002, 0700, true, 4003, 4003, none},
      {4001, 4002, 0000, false, 0, 0, none},       {4001, 4002, 0010, false, 0, 0, none},
      {4001, 4002, 0000, true, 0, 0, none},        {4001, 4002, 0644, false, 0, 0, none},
  };
  struct want {
    ACCESS_MASK desired;
    int linux_mode;
  };
  // Each file right is checked against the access(2) mode that should agree with it.
  const want wants[] = {{FILE_GENERIC_READ, R_OK}, {FILE_GENERIC_WRITE, W_OK}, {FILE_GENERIC_EXECUTE, X_OK}};
  int n = 0;
  for (const access_case& c : cases) {
    // Each row gets its own file, c0, c1 and so on, so no row inherits another's owner or mode.
    const std::string rel = "c" + std::to_string(n++);
    if (c.folder)
      ASSERT_EQ(mkdir(at(rel).c_str(), 0700), 0);
    else
      compat_test::write_file(at(rel), "x");
    ASSERT_EQ(chown(at(rel).c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(at(rel).c_str(), c.mode), 0);
    const std::u16string name = name_of(rel);
    std::vector<uint32_t> groups;
    if (c.extra != none) groups.push_back(c.extra);
    for (const want& w : wants) {
      SCOPED_TRACE(rel + " mode " + std::to_string(c.mode) + " uid " + std::to_string(c.uid) + " want " +
                   std::to_string(w.linux_mode));
      // The reference and the check without any seam, in a child that became the identity.
      int pipe_fd[2];
      ASSERT_EQ(pipe(pipe_fd), 0);
      // Dropping root cannot be undone, so every row and right gets its own forked child; the
      // parent stays root to chown the next file.
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        close(pipe_fd[0]);
        gid_t list[1] = {c.extra};
        // Groups are set first and uid last: once the uid is no longer 0, setgroups and setresgid
        // would be refused.
        int ok = setgroups(c.extra != none ? 1 : 0, list) == 0 && setresgid(c.gid, c.gid, c.gid) == 0 &&
                 setresuid(c.uid, c.uid, c.uid) == 0;
        char answer[2] = {'?', '?'};
        if (ok) {
          answer[0] = access(at(rel).c_str(), w.linux_mode) == 0 ? '1' : '0';
          int ours = check_access(name, w.desired);
          answer[1] = ours == 1 ? '1' : ours == 0 ? '0' : '!';
        }
        // Two bytes go back: access(2)'s answer, then the check's; '?' means the identity could
        // not be taken, and '!' means the check itself failed.
        if (write(pipe_fd[1], answer, 2) != 2) _exit(2);
        _exit(0);
      }
      close(pipe_fd[1]);
      char answer[2] = {};
      ASSERT_EQ(read(pipe_fd[0], answer, 2), 2);
      close(pipe_fd[0]);
      int status = 0;
      // Reaping the child here keeps finished children from piling up across rows.
      waitpid(child, &status, 0);
      ASSERT_NE(answer[0], '?') << "the child could not drop root";
      EXPECT_EQ(answer[1], answer[0]) << "as the identity itself";
      // The same identity presented through the seam, in this process.
      compat_identity_seam seam = {c.uid, c.gid, groups.data(), groups.size()};
      compat_set_identity_seam(&seam);
      EXPECT_EQ(check_access(name, w.desired), answer[0] - '0') << "through the seam";
      compat_set_identity_seam(nullptr);
    }
  }
}

// The check by name: the process's own identity is the kernel's to judge (faccessat, through
// the system-call table), which refuses a read-only mount even to root; an identity presented
// through the seam is judged by the descriptor alone.
TEST_F(Security, TheCheckByNameAsksTheKernelForTheProcesssOwnIdentity) {
  compat_test::write_file(at("f.txt"), "x");
  ASSERT_EQ(chmod(at("f.txt").c_str(), 0666), 0);
  ASSERT_EQ(mkdir(at("d").c_str(), 0777), 0);
  // Static because the captureless lambda below must convert to a plain function pointer for the
  // syscall table, so it can reach only statics.
  static int refusal;
  static std::vector<int> modes;
  compat_fs_syscalls t = compat_fs_kernel_syscalls();
  t.faccessat = [](int, const char*, int mode, int flags) -> int {
    // Records the mode only for an effective-id check (AT_EACCESS); any other flags record -1, and
    // the comparison below then fails.
    modes.push_back(flags == AT_EACCESS ? mode : -1);
    errno = refusal;
    return refusal == 0 ? 0 : -1;
  };
  // The scope installs the stub table for the rest of the test and puts the kernel's table back
  // when it ends.
  compat_seam_scope scope(compat_fs_syscalls_seam(), &t);
  const auto check = [](const std::u16string& name, DWORD desired) -> int {
    if (!ImpersonateSelf(SecurityImpersonation)) return -1;
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_ALL_ACCESS, FALSE, &token)) return -1;
    BOOL status = FALSE;
    const BOOL done = compat_access_check_file(name.c_str(), token, desired, &status);
    const DWORD error = GetLastError();
    CloseHandle(token);
    RevertToSelf();
    // CloseHandle and RevertToSelf may overwrite the last error, so the check's error is restored
    // for the caller to read.
    SetLastError(error);
    return done ? (status ? 1 : 0) : -1;
  };
  const struct {
    const char* name;
    DWORD desired;
    int refusal;
    int answer;
    int mode;  // what the kernel was asked
  } cases[] = {
      {"f.txt", FILE_GENERIC_READ, 0, 1, R_OK},
      {"f.txt", FILE_GENERIC_WRITE, EROFS, 0, W_OK},
      {"f.txt", FILE_GENERIC_WRITE, EACCES, 0, W_OK},
      {"f.txt", FILE_GENERIC_WRITE, 0, 1, W_OK},
      {"d", FILE_GENERIC_WRITE, 0, 1, W_OK | X_OK},  // a folder's writing is making entries in it
      {"f.txt", FILE_GENERIC_EXECUTE, EACCES, 0, X_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.desired) + " " + std::to_string(c.refusal));
    refusal = c.refusal;
    modes.clear();
    EXPECT_EQ(check(name_of(c.name), c.desired), c.answer);
    // A denial is a successful call whose status is false, with the last error set to
    // ERROR_ACCESS_DENIED.
    if (c.answer == 0) {
      EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    // Exactly one kernel call, with the mode the right maps to; the EROFS row shows that a
    // read-only mount refuses even when the mode bits would allow writing.
    EXPECT_EQ(modes, std::vector<int>{c.mode});
  }
  refusal = 0;
  // A missing file is reported as not found although the stub would accept any mode.
  EXPECT_EQ(check(name_of("missing.txt"), FILE_GENERIC_READ), -1);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Another identity: the mode bits, never the kernel (which knows only this process).
  refusal = EROFS;
  modes.clear();
  compat_identity_seam seam = {65534, 65534, nullptr, 0};
  compat_set_identity_seam(&seam);
  // The file is 0666, so writing is granted from the bits despite the EROFS stub; at 0644 the
  // other-class bits deny it, and modes stays empty because the kernel is never asked.
  EXPECT_EQ(check(name_of("f.txt"), FILE_GENERIC_WRITE), 1);
  ASSERT_EQ(chmod(at("f.txt").c_str(), 0644), 0);
  EXPECT_EQ(check(name_of("f.txt"), FILE_GENERIC_WRITE), 0);
  EXPECT_TRUE(modes.empty());
  compat_set_identity_seam(nullptr);
}

}  // namespace
