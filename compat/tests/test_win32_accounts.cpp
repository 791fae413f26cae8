// Account lookups against this machine's own user and group databases: root (uid 0) and the
// root group (gid 0), round trips for every user, the SID records, the buffer-size rules as
// tables, unknown names and SIDs, and the computer name as the domain.
#include "compat/win32/accounts.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/utsname.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "compat/win32/volumes.h"
#include "compat/base/winerror.h"
#include "compat/win32/win32_seams.h"

namespace {

struct HostSeamGuard {
  ~HostSeamGuard() { compat_set_host_name_seam(nullptr); }
};

// The computer name by its definition, from uname(2) rather than gethostname.
std::string machine_name() {
  // ASSERT cannot be used in a function that returns a value, so a failing uname is only recorded
  // as a failure and the test carries on.
  utsname u;
  EXPECT_EQ(uname(&u), 0);
  std::string name = u.nodename;
  // Keeps the text before the first dot, then at most 15 characters, then upper-cases it. For
  // example, "build-box.example.org" becomes "build-box" and then "BUILD-BOX", which is the same
  // rule the seam table at the end expects.
  name = name.substr(0, name.find('.')).substr(0, 15);
  for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return name;
}

// Widens one byte per unit, so the result is right only for ASCII input. It is used for host and
// account names that are compared against the wide API results.
std::u16string widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Builds the 16-byte record the library uses for Unix accounts: revision 1, two sub-authorities,
// identifier authority 22, then kind and id as two 32-bit sub-authorities. The tests treat kind 1
// as a user and kind 2 as a group, so unix_sid(1, 0) reads as S-1-22-1-0.
std::vector<BYTE> unix_sid(DWORD kind, DWORD id) {
  std::vector<BYTE> sid = {1, 2, 0, 0, 0, 0, 0, 22};
  for (DWORD v : {kind, id})
    for (int i = 0; i < 4; ++i) sid.push_back(static_cast<BYTE>(v >> (8 * i)));
  return sid;
}

// Result of one narrow name lookup; sid and domain are filled only when ok is true.
struct NameResult {
  BOOL ok;
  DWORD error;
  std::vector<BYTE> sid;
  std::string domain;
  SID_NAME_USE use;
};

// Passes buffers big enough for any SID and a 64-character domain. The last error is cleared first
// so that error shows only what this call set. On success it copies exactly sid_size bytes and
// checks that the returned domain size counts characters without the terminator.
NameResult by_name(const char* system, const char* name) {
  NameResult r{};
  BYTE sid[SECURITY_MAX_SID_SIZE];
  char domain[64];
  DWORD sid_size = sizeof sid, domain_size = sizeof domain;
  SetLastError(0);
  r.ok = LookupAccountNameA(system, name, sid, &sid_size, domain, &domain_size, &r.use);
  r.error = GetLastError();
  if (r.ok) {
    r.sid.assign(sid, sid + sid_size);
    r.domain = domain;
    EXPECT_EQ(domain_size, r.domain.size());
  }
  return r;
}

struct SidResult {
  BOOL ok;
  DWORD error;
  std::string name;
  std::string domain;
  SID_NAME_USE use;
};

// Takes the vector by value so its storage lives for the whole call. Like by_name, it checks that
// both returned sizes exclude the terminator on success.
SidResult by_sid(const char* system, std::vector<BYTE> sid) {
  SidResult r{};
  char name[256], domain[64];
  DWORD name_size = sizeof name, domain_size = sizeof domain;
  SetLastError(0);
  r.ok = LookupAccountSidA(system, sid.data(), name, &name_size, domain, &domain_size, &r.use);
  r.error = GetLastError();
  if (r.ok) {
    r.name = name;
    r.domain = domain;
    EXPECT_EQ(name_size, r.name.size());
    EXPECT_EQ(domain_size, r.domain.size());
  }
  return r;
}

TEST(AccountSid, RecordsAreBinarySidsWithTheirTextForm) {
  std::vector<BYTE> root = unix_sid(1, 0);
  EXPECT_TRUE(IsValidSid(root.data()));
  // 8 header bytes plus two 4-byte sub-authorities give 16.
  EXPECT_EQ(GetLengthSid(root.data()), 16u);
  EXPECT_EQ(*GetSidSubAuthorityCount(root.data()), 2);
  // The six-byte authority is big-endian, so the value 22 sits in its last byte.
  EXPECT_EQ(GetSidIdentifierAuthority(root.data())->Value[5], 22);
  std::string text;
  ASSERT_TRUE(compat_sid_to_string(root.data(), text));
  EXPECT_EQ(text, "S-1-22-1-0");
  // 4000000000 is above INT_MAX, so this checks that sub-authorities are printed as unsigned.
  ASSERT_TRUE(compat_sid_to_string(unix_sid(2, 4000000000u).data(), text));
  EXPECT_EQ(text, "S-1-22-2-4000000000");

  // Built by hand: S-1-5-32-544 and an authority too wide for decimal.
  BYTE built[SECURITY_MAX_SID_SIZE] = {};
  SID_IDENTIFIER_AUTHORITY nt = {{0, 0, 0, 0, 0, 5}};
  ASSERT_TRUE(InitializeSid(built, &nt, 2));
  DWORD subs[2] = {32, 544};
  // InitializeSid writes only the header; the two sub-authorities are copied in through the
  // pointer to the first one.
  std::memcpy(GetSidSubAuthority(built, 0), subs, sizeof subs);
  EXPECT_EQ(GetLengthSid(built), GetSidLengthRequired(2));
  ASSERT_TRUE(compat_sid_to_string(built, text));
  EXPECT_EQ(text, "S-1-5-32-544");
  // With nonzero high bytes in the authority, the text form switches from decimal to hexadecimal,
  // as the expected "0x123400000001" shows.
  SID_IDENTIFIER_AUTHORITY wide = {{0x12, 0x34, 0, 0, 0, 1}};
  ASSERT_TRUE(InitializeSid(built, &wide, 0));
  ASSERT_TRUE(compat_sid_to_string(built, text));
  EXPECT_EQ(text, "S-1-0x123400000001");
  // A count of 16 sub-authorities is refused; the too_many record below fails validation for the
  // same count.
  EXPECT_FALSE(InitializeSid(built, &nt, 16));

  BYTE copy[16];
  SetLastError(0);
  // A 15-byte buffer is one short of the 16-byte record, so the copy fails with the buffer error
  // and leaves a retry possible.
  EXPECT_FALSE(CopySid(15, copy, root.data()));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  ASSERT_TRUE(CopySid(sizeof copy, copy, root.data()));
  EXPECT_TRUE(EqualSid(copy, root.data()));
  EXPECT_FALSE(EqualSid(copy, unix_sid(2, 0).data()));
  EXPECT_FALSE(EqualSid(copy, unix_sid(1, 1).data()));

  // Two corruptions of the root record: revision 2, and a count of 16. Every helper must refuse
  // them: GetLengthSid answers 0, and EqualSid is false even when a record is compared with
  // itself.
  std::vector<BYTE> bad_revision = root, too_many = root;
  bad_revision[0] = 2;
  too_many[1] = 16;
  for (auto* bad : {&bad_revision, &too_many}) {
    EXPECT_FALSE(IsValidSid(bad->data()));
    EXPECT_EQ(GetLengthSid(bad->data()), 0u);
    EXPECT_FALSE(EqualSid(bad->data(), bad->data()));
    EXPECT_FALSE(compat_sid_to_string(bad->data(), text));
  }
  EXPECT_FALSE(IsValidSid(nullptr));
}

TEST(AccountLookup, RootUserByEveryNameForm) {
  std::string machine = machine_name();
  std::string lower = machine;
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  // Each of four name forms is paired with five system forms: null, empty, the computer name in
  // either case, and its UNC form. All must give the root user in the computer-name domain, so
  // matching on the domain and system ignores case.
  const std::string names[] = {"root", "\\root", machine + "\\root", lower + "\\root"};
  const char* systems[] = {nullptr, "", machine.c_str(), lower.c_str()};
  std::string unc = "\\\\" + machine;
  for (const std::string& name : names) {
    for (const char* system : {systems[0], systems[1], systems[2], systems[3], unc.c_str()}) {
      NameResult r = by_name(system, name.c_str());
      ASSERT_TRUE(r.ok) << name << " on " << (system ? system : "null") << " error " << r.error;
      EXPECT_EQ(r.sid, unix_sid(1, 0));
      EXPECT_EQ(r.domain, machine);
      EXPECT_EQ(r.use, SidTypeUser);
    }
  }
  // The wide form: sizes in UTF-16 units.
  BYTE sid[SECURITY_MAX_SID_SIZE];
  char16_t domain[32];
  // The wide form takes domain_size in UTF-16 units and returns it as the length without the
  // terminator.
  DWORD sid_size = sizeof sid, domain_size = 32;
  SID_NAME_USE use = SidTypeInvalid;
  ASSERT_TRUE(LookupAccountNameW(nullptr, (widen(machine) + u"\\root").c_str(), sid, &sid_size, domain,
                                 &domain_size, &use));
  EXPECT_EQ(std::vector<BYTE>(sid, sid + sid_size), unix_sid(1, 0));
  EXPECT_EQ(std::u16string(domain), widen(machine));
  EXPECT_EQ(domain_size, machine.size());
  EXPECT_EQ(use, SidTypeUser);
}

TEST(AccountLookup, RootGroupBySidAndGroupsByName) {
  SidResult r = by_sid(nullptr, unix_sid(2, 0));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.name, "root");
  EXPECT_EQ(r.domain, machine_name());
  EXPECT_EQ(r.use, SidTypeGroup);
  // "root" names the user, which comes first.
  EXPECT_EQ(by_name(nullptr, "root").use, SidTypeUser);

  // Every group whose name no user has is found by name, as a group.
  int groups = 0;
  // The whole group database is copied out and the enumeration closed before any lookup runs, so
  // no lookup happens while getgrent's iteration is open.
  setgrent();
  std::vector<std::pair<std::string, gid_t>> all;
  while (group* g = getgrent()) all.emplace_back(g->gr_name, g->gr_gid);
  endgrent();
  for (const auto& [name, gid] : all) {
    if (getpwnam(name.c_str()) != nullptr) continue;
    NameResult n = by_name(nullptr, name.c_str());
    ASSERT_TRUE(n.ok) << name;
    EXPECT_EQ(n.use, SidTypeGroup) << name;
    EXPECT_EQ(n.sid, unix_sid(2, gid)) << name;
    // The group's SID must map back to the same name, closing the round trip.
    SidResult back = by_sid(nullptr, n.sid);
    EXPECT_EQ(back.name, name);
    ++groups;
  }
  // Skips rather than passes when no group qualified, so a check that tested nothing is reported.
  if (groups == 0) GTEST_SKIP() << "every group on this machine shares its name with a user";
}

TEST(AccountLookup, EveryUserRoundTripsInBothForms) {
  std::vector<std::pair<std::string, uid_t>> users;
  // The enumeration is finished before any lookup, as with the groups above.
  setpwent();
  while (passwd* p = getpwent()) users.emplace_back(p->pw_name, p->pw_uid);
  endpwent();
  ASSERT_FALSE(users.empty());
  for (const auto& [name, uid] : users) {
    NameResult n = by_name(nullptr, name.c_str());
    ASSERT_TRUE(n.ok) << name;
    // The name may be shared by two entries; the first one's uid answers.
    EXPECT_EQ(n.sid, unix_sid(1, getpwnam(name.c_str())->pw_uid)) << name;
    SidResult back = by_sid(nullptr, unix_sid(1, uid));
    ASSERT_TRUE(back.ok) << name;
    // Likewise, the reverse lookup answers with the first name getpwuid finds for this uid, which
    // can differ from name when a uid is shared.
    EXPECT_EQ(back.name, getpwuid(uid)->pw_name);
    EXPECT_EQ(back.use, SidTypeUser);

    char16_t wname[256], wdomain[32];
    DWORD name_size = 256, domain_size = 32;
    SID_NAME_USE use = SidTypeInvalid;
    // Wide reverse lookup of the SID found by name. Sizes come back in UTF-16 units without the
    // terminator, so name_size equals name's byte length for ASCII names.
    ASSERT_TRUE(LookupAccountSidW(nullptr, n.sid.data(), wname, &name_size, wdomain, &domain_size, &use));
    EXPECT_EQ(std::u16string(wname), widen(name));
    EXPECT_EQ(name_size, name.size());
    EXPECT_EQ(std::u16string(wdomain), widen(machine_name()));
  }
}

// Sizes too small, or buffers missing: both needed sizes come back, nothing is written.
TEST(AccountLookup, NameLookupBufferSizesAsATable) {
  const std::string machine = machine_name();
  // The needed domain size counts the terminator; a computer named "VM" needs 3.
  const DWORD need_domain = static_cast<DWORD>(machine.size() + 1);
  struct Case {
    DWORD sid_size;
    DWORD domain_size;
    bool sid_buffer;
    bool domain_buffer;
    bool ok;
  };
  // Each row gives the sizes passed in, which buffers exist, and whether the call must succeed. A
  // missing buffer, or any size one short, fails. The SID needs exactly 16 bytes. The last row
  // shows that larger buffers also succeed.
  const Case cases[] = {
      {0, 0, false, false, false},
      {0, 0, true, true, false},
      {15, need_domain, true, true, false},
      {16, need_domain - 1, true, true, false},
      {16, need_domain, false, true, false},
      {16, need_domain, true, false, false},
      {16, need_domain, true, true, true},
      {68, 64, true, true, true},
  };
  for (const Case& c : cases) {
    for (bool wide : {false, true}) {
      BYTE sid[80];
      char16_t wdomain[80];
      char domain[80];
      // Every buffer is filled with 0xAB so the checks below can prove which bytes the call wrote.
      std::memset(sid, 0xAB, sizeof sid);
      std::memset(domain, 0xAB, sizeof domain);
      std::memset(wdomain, 0xAB, sizeof wdomain);
      DWORD sid_size = c.sid_size, domain_size = c.domain_size;
      SID_NAME_USE use = SidTypeInvalid;
      SetLastError(0);
      BOOL ok = wide ? LookupAccountNameW(nullptr, u"root", c.sid_buffer ? sid : nullptr, &sid_size,
                                          c.domain_buffer ? wdomain : nullptr, &domain_size, &use)
                     : LookupAccountNameA(nullptr, "root", c.sid_buffer ? sid : nullptr, &sid_size,
                                          c.domain_buffer ? domain : nullptr, &domain_size, &use);
      std::string label = std::to_string(c.sid_size) + "/" + std::to_string(c.domain_size) + (wide ? " W" : " A");
      ASSERT_EQ(ok != FALSE, c.ok) << label;
      // sid_size comes back as 16 in every row: the needed size on failure and the written size on
      // success.
      EXPECT_EQ(sid_size, 16u) << label;
      if (!c.ok) {
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << label;
        // On failure the domain size reports the need including the terminator; on success it is
        // the length without it.
        EXPECT_EQ(domain_size, need_domain) << label;
        EXPECT_EQ(use, SidTypeInvalid) << label;
        // A failed call writes nothing: all three buffers keep the fill pattern and use stays
        // SidTypeInvalid.
        for (BYTE b : sid) EXPECT_EQ(b, 0xAB) << label;
        for (char ch : domain) EXPECT_EQ(static_cast<unsigned char>(ch), 0xABu) << label;
        for (char16_t u : wdomain) EXPECT_EQ(u, 0xABABu) << label;
      } else {
        EXPECT_EQ(domain_size, need_domain - 1) << label;
        EXPECT_EQ(std::vector<BYTE>(sid, sid + 16), unix_sid(1, 0)) << label;
        // Success writes only the 16 SID bytes and leaves the rest of the buffer untouched.
        for (size_t i = 16; i < sizeof sid; ++i) EXPECT_EQ(sid[i], 0xAB) << label;
        // For a computer name of length n, n characters plus the terminator are written, so bytes
        // or units from index n+1 on must still hold the fill.
        size_t end = need_domain;  // units written, terminator included
        if (wide) {
          EXPECT_EQ(std::u16string(wdomain), widen(machine));
          for (size_t i = end; i < 80; ++i) EXPECT_EQ(wdomain[i], 0xABABu) << label;
        } else {
          EXPECT_EQ(std::string(domain), machine);
          for (size_t i = end; i < 80; ++i) EXPECT_EQ(static_cast<unsigned char>(domain[i]), 0xABu) << label;
        }
      }
    }
  }
}

TEST(AccountLookup, SidLookupBufferSizesAsATable) {
  const DWORD need_domain = static_cast<DWORD>(machine_name().size() + 1);
  // Fixed at 5 because the SID looked up below is uid 0, which resolves to "root".
  const DWORD need_name = 5;  // "root" and its terminator
  struct Case {
    DWORD name_size;
    DWORD domain_size;
    bool name_buffer;
    bool domain_buffer;
    bool ok;
  };
  // The same rules for the reverse lookup of the root user's SID. Either size one short, a zero
  // size, or a missing buffer fails, and both sizes are always reported together.
  const Case cases[] = {
      {0, 0, false, false, false},
      {4, need_domain, true, true, false},
      {need_name, need_domain - 1, true, true, false},
      {need_name, 0, true, true, false},
      {need_name, need_domain, false, true, false},
      {need_name, need_domain, true, false, false},
      {need_name, need_domain, true, true, true},
      {64, 64, true, true, true},
  };
  std::vector<BYTE> root = unix_sid(1, 0);
  for (const Case& c : cases) {
    for (bool wide : {false, true}) {
      char name[80], domain[80];
      char16_t wname[80], wdomain[80];
      // The narrow buffers are 80 bytes; the wide ones are 80 units, hence 160 bytes.
      for (auto* p : {static_cast<void*>(name), static_cast<void*>(domain)}) std::memset(p, 0xAB, 80);
      for (auto* p : {static_cast<void*>(wname), static_cast<void*>(wdomain)}) std::memset(p, 0xAB, 160);
      DWORD name_size = c.name_size, domain_size = c.domain_size;
      SID_NAME_USE use = SidTypeInvalid;
      SetLastError(0);
      BOOL ok = wide ? LookupAccountSidW(nullptr, root.data(), c.name_buffer ? wname : nullptr, &name_size,
                                         c.domain_buffer ? wdomain : nullptr, &domain_size, &use)
                     : LookupAccountSidA(nullptr, root.data(), c.name_buffer ? name : nullptr, &name_size,
                                         c.domain_buffer ? domain : nullptr, &domain_size, &use);
      std::string label = std::to_string(c.name_size) + "/" + std::to_string(c.domain_size) + (wide ? " W" : " A");
      ASSERT_EQ(ok != FALSE, c.ok) << label;
      if (!c.ok) {
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << label;
        // Both needed sizes come back even when only one buffer was short, so a caller can size
        // both in a single retry.
        EXPECT_EQ(name_size, need_name) << label;
        EXPECT_EQ(domain_size, need_domain) << label;
        EXPECT_EQ(use, SidTypeInvalid) << label;
        for (size_t i = 0; i < 80; ++i) {
          EXPECT_EQ(static_cast<unsigned char>(name[i]), 0xABu) << label;
          EXPECT_EQ(static_cast<unsigned char>(domain[i]), 0xABu) << label;
          EXPECT_EQ(wname[i], 0xABABu) << label;
          EXPECT_EQ(wdomain[i], 0xABABu) << label;
        }
      } else {
        // On success both sizes exclude the terminator, as in the name lookup.
        EXPECT_EQ(name_size, need_name - 1) << label;
        EXPECT_EQ(domain_size, need_domain - 1) << label;
        EXPECT_EQ(use, SidTypeUser) << label;
        if (wide) {
          EXPECT_EQ(std::u16string(wname), u"root");
          for (size_t i = need_name; i < 80; ++i) EXPECT_EQ(wname[i], 0xABABu) << label;
          for (size_t i = need_domain; i < 80; ++i) EXPECT_EQ(wdomain[i], 0xABABu) << label;
        } else {
          EXPECT_EQ(std::string(name), "root");
          for (size_t i = need_name; i < 80; ++i) EXPECT_EQ(static_cast<unsigned char>(name[i]), 0xABu) << label;
          for (size_t i = need_domain; i < 80; ++i) EXPECT_EQ(static_cast<unsigned char>(domain[i]), 0xABu) << label;
        }
      }
    }
  }
}

TEST(AccountLookup, UnknownNamesAndSidsAreNotMapped) {
  const std::string machine = machine_name();
  struct NameCase {
    const char* system;
    std::string name;
    DWORD error;
  };
  // An unknown name, an empty name, a bare backslash, a domain with no account, a foreign domain,
  // and a changed case all give ERROR_NONE_MAPPED. A system other than this computer gives
  // RPC_S_SERVER_UNAVAILABLE instead.
  const NameCase names[] = {
      {nullptr, "no_such_account_morvik", ERROR_NONE_MAPPED},
      {nullptr, "", ERROR_NONE_MAPPED},
      {nullptr, "\\", ERROR_NONE_MAPPED},
      {nullptr, machine + "\\", ERROR_NONE_MAPPED},
      {nullptr, "OTHERDOMAIN\\root", ERROR_NONE_MAPPED},
      {nullptr, "ROOT", ERROR_NONE_MAPPED},  // names keep their case
      {"\\\\some-other-host", "root", RPC_S_SERVER_UNAVAILABLE},
      {"elsewhere", "root", RPC_S_SERVER_UNAVAILABLE},
  };
  for (const NameCase& c : names) {
    NameResult r = by_name(c.system, c.name.c_str());
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
  }

  // A uid and a gid nobody has, other kinds and other authorities.
  uid_t free_uid = 4000000123u;
  while (getpwuid(free_uid) != nullptr) ++free_uid;
  gid_t free_gid = 4000000123u;
  while (getgrgid(free_gid) != nullptr) ++free_gid;
  // Authority 5 with one sub-authority; it is not authority 22, so it is not a Unix account.
  std::vector<BYTE> system_sid = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};         // S-1-5-18
  // Authority 22 but three sub-authorities instead of two, so it does not match the Unix record
  // shape.
  std::vector<BYTE> three_subs = {1, 3, 0, 0, 0, 0, 0, 22, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<BYTE> bad = unix_sid(1, 0);
  // A revision of 3 makes the record invalid, which is reported as ERROR_INVALID_SID rather than
  // as not mapped.
  bad[0] = 3;
  struct SidCase {
    std::vector<BYTE> sid;
    DWORD error;
  };
  // Kinds 3 and 0 are neither user nor group, so even id 0 is not mapped under them.
  const SidCase sids[] = {
      {unix_sid(1, free_uid), ERROR_NONE_MAPPED}, {unix_sid(2, free_gid), ERROR_NONE_MAPPED},
      {unix_sid(3, 0), ERROR_NONE_MAPPED},        {unix_sid(0, 0), ERROR_NONE_MAPPED},
      {system_sid, ERROR_NONE_MAPPED},            {three_subs, ERROR_NONE_MAPPED},
      {bad, ERROR_INVALID_SID},
  };
  for (const SidCase& c : sids) {
    SidResult r = by_sid(nullptr, c.sid);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
  }
  EXPECT_EQ(by_sid("\\\\some-other-host", unix_sid(1, 0)).error, RPC_S_SERVER_UNAVAILABLE);

  // A missing name, a missing SID, or a missing SID-size pointer is refused with
  // ERROR_INVALID_PARAMETER rather than treated as a size query.
  DWORD size = 0;
  SetLastError(0);
  EXPECT_FALSE(LookupAccountNameA(nullptr, nullptr, nullptr, &size, nullptr, &size, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(LookupAccountSidA(nullptr, nullptr, nullptr, &size, nullptr, &size, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(LookupAccountNameA(nullptr, "root", nullptr, nullptr, nullptr, &size, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(AccountDomain, IsTheComputerNameAndFollowsItsSeam) {
  EXPECT_EQ(by_name(nullptr, "root").domain, machine_name());
  // Declared before the first seam change, so the seam is cleared however the test exits.
  HostSeamGuard guard;
  struct Case {
    const char* host;
    const char* domain;
  };
  // Each host becomes a domain by dropping everything from the first dot, cutting to 15
  // characters, and upper-casing. For example, "Mixed.Case" becomes "Mixed" and then "MIXED".
  const Case cases[] = {
      {"vm", "VM"},
      {"build-box.example.org", "BUILD-BOX"},
      {"averyveryverylonghostname.lan", "AVERYVERYVERYLO"},
      {"Mixed.Case", "MIXED"},
  };
  for (const Case& c : cases) {
    compat_set_host_name_seam(c.host);
    NameResult n = by_name(nullptr, (std::string(c.domain) + "\\root").c_str());
    ASSERT_TRUE(n.ok) << c.host << " error " << n.error;
    EXPECT_EQ(n.domain, c.domain);
    // The domain is also accepted as the system name for the reverse lookup.
    EXPECT_EQ(by_sid(c.domain, unix_sid(1, 0)).domain, c.domain);
    std::string lower = c.domain;
    for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    // A lower-cased UNC form of the seam name still counts as this computer.
    EXPECT_TRUE(by_name(("\\\\" + lower).c_str(), "root").ok) << lower;
  }
  compat_set_host_name_seam("box.example");
  // Under the seam the domain is "BOX", so the real machine name qualifies root only when the real
  // machine is itself named BOX.
  EXPECT_EQ(by_name(nullptr, (machine_name() + "\\root").c_str()).ok, machine_name() == "BOX");
  EXPECT_EQ(by_name(nullptr, "OTHER\\root").error, ERROR_NONE_MAPPED);
}

TEST(Accounts, UnixDomainsKeepToOneDatabase) {
  struct qualified {
    const char* name;
    bool ok;
    SID_NAME_USE use;
  };
  // "Unix User" and "Unix Group" prefixes, matched in any case as "unix group" shows, limit the
  // lookup to one database. So "unix group\root" gives the group even though a bare "root" gives
  // the user.
  const qualified cases[] = {
      {"root", true, SidTypeUser},
      {"Unix User\\root", true, SidTypeUser},
      {"unix group\\root", true, SidTypeGroup},
      {"Unix Group\\nosuchgroup-x", false, SidTypeUnknown},
  };
  for (const qualified& c : cases) {
    NameResult r = by_name(nullptr, c.name);
    EXPECT_EQ(r.ok != 0, c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(r.use, c.use) << c.name;
    // The SID's kind follows the database that answered: 1 for the user, 2 for the group.
    EXPECT_EQ(r.sid, unix_sid(c.use == SidTypeUser ? 1 : 2, 0)) << c.name;
  }
}

}  // namespace
