// The card devices: the real first card against the kernel's own ethtool answer, and through
// the fake card table the media, the address identifiers, missing addresses and buffer rules.
#include <gtest/gtest.h>

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "compat/base/winerror.h"
#include "compat/netcards/netcards.h"
#include "compat/win32/devices.h"
#include "compat/win32/handles.h"
#include "compat/win32/ndis.h"
#include "compat/win32/win32_seams.h"

namespace {

using Bytes = std::vector<BYTE>;

// Clears the card table at scope exit, so a table set by one test never reaches the next, even
// when an assertion leaves early.
struct NdisSeamGuard {
  ~NdisSeamGuard() { compat_set_ndis_cards_seam(nullptr); }
};

class NdisCards : public testing::Test {
 protected:
  // Each test registers the card devices afresh, since TearDown removes them.
  void SetUp() override { compat_ndis_register_devices(); }
  // The device table is process-wide: other tests register under the empty prefix themselves.
  void TearDown() override { compat_device_unregister("", compat_device_match::PREFIX); }
  // As a member it is destroyed after TearDown has run.
  NdisSeamGuard guard;
};

HANDLE open_card(const std::string& name) {
  return CreateFileA(("\\\\.\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

// One query as the address reader makes it: a four-byte identifier in, `out_size` bytes out.
struct Answer {
  bool ok;
  DWORD error;
  DWORD returned;
  Bytes data;
};
// The output is filled with 0xAA and returned with 0xDEAD first, so a test can see exactly which
// bytes and counts the call wrote; the last error is cleared so a stale value is not taken for
// this call's, and it is kept only on failure.
Answer query(HANDLE h, DWORD oid, DWORD out_size) {
  Answer a{false, 0, 0xDEAD, Bytes(out_size, 0xAA)};
  SetLastError(0);
  a.ok = DeviceIoControl(h, IOCTL_NDIS_QUERY_GLOBAL_STATS, &oid, sizeof oid, a.data.data(), out_size, &a.returned,
                         nullptr) != FALSE;
  a.error = a.ok ? 0 : GetLastError();
  return a;
}

// Reads the four-byte medium; memcpy copies it out of the byte vector without relying on its
// alignment.
DWORD medium_of(HANDLE h) {
  Answer a = query(h, OID_GEN_MEDIA_SUPPORTED, 4);
  EXPECT_TRUE(a.ok) << a.error;
  DWORD m;
  std::memcpy(&m, a.data.data(), 4);
  return m;
}

// The kernel's permanent address, asked here independently; nullopt when the driver refuses.
std::optional<Bytes> ethtool_permanent(const std::string& name) {
  // The header is followed by 32 bytes of room; size tells the kernel that room and comes back as
  // the address length, which bounds the copy at the end.
  alignas(ethtool_perm_addr) BYTE buf[sizeof(ethtool_perm_addr) + 32] = {};
  auto* head = reinterpret_cast<ethtool_perm_addr*>(buf);
  head->cmd = ETHTOOL_GPERMADDR;
  head->size = 32;
  ifreq req{};
  // req is zeroed, so copying at most IFNAMSIZ - 1 bytes leaves the name terminated.
  std::strncpy(req.ifr_name, name.c_str(), IFNAMSIZ - 1);
  req.ifr_data = reinterpret_cast<char*>(buf);
  // Any socket can carry the ethtool request; failing to make one is treated like a refusal.
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return std::nullopt;
  int rc = ioctl(fd, SIOCETHTOOL, &req);
  close(fd);
  if (rc != 0) return std::nullopt;
  return Bytes(buf + sizeof(ethtool_perm_addr), buf + sizeof(ethtool_perm_addr) + head->size);
}

TEST_F(NdisCards, FirstRealCardAnswersTheKernelsPermanentAddress) {
  std::vector<std::string> cards = compat_network_cards();
  // Machines without cards, or whose first card is not Ethernet, skip rather than fail.
  if (cards.empty()) GTEST_SKIP() << "no network card here";
  HANDLE h = open_card(cards.front());
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD medium = medium_of(h);
  if (medium != NdisMedium802_3) {
    CloseHandle(h);
    GTEST_SKIP() << "first card is not Ethernet (medium " << medium << ")";
  }
  std::optional<Bytes> kernel = ethtool_permanent(cards.front());
  // The kernel's answer counts only if it has at least six bytes and is not all zero; otherwise
  // the device must refuse the identifier with ERROR_NOT_SUPPORTED.
  bool usable = kernel && kernel->size() >= 6 && *kernel != Bytes(kernel->size(), 0);
  Answer a = query(h, OID_802_3_PERMANENT_ADDRESS, 6);
  if (usable) {
    EXPECT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.returned, 6u);
    EXPECT_EQ(a.data, Bytes(kernel->begin(), kernel->begin() + 6));
  } else {
    EXPECT_FALSE(a.ok) << "a driver without a permanent address must not answer one";
    EXPECT_EQ(a.error, ERROR_NOT_SUPPORTED);
  }
  // An Ethernet card answers neither the token-ring nor the FDDI identifier.
  EXPECT_EQ(query(h, OID_802_5_PERMANENT_ADDRESS, 6).error, ERROR_NOT_SUPPORTED);
  EXPECT_EQ(query(h, OID_FDDI_LONG_PERMANENT_ADDR, 6).error, ERROR_NOT_SUPPORTED);
  EXPECT_TRUE(CloseHandle(h));
}

TEST_F(NdisCards, InterfacesThatAreNotCardsDoNotOpen) {
  std::vector<std::string> cards = compat_network_cards();
  // A name is checked only when it is not a card here, so a machine that has a card by that name
  // does not break the test.
  for (const char* name : {"lo", "no-such-card0"}) {
    bool is_card = false;
    for (const std::string& c : cards) is_card |= c == name;
    if (is_card) continue;
    EXPECT_EQ(open_card(name), INVALID_HANDLE_VALUE) << name;
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << name;
  }
  // Registering the cards must leave other devices reachable: NUL still opens.
  HANDLE nul = open_card("NUL");
  EXPECT_NE(nul, INVALID_HANDLE_VALUE) << "other devices are unchanged";
  CloseHandle(nul);
}

TEST(NdisMedium, FromHardwareType) {
  struct Case {
    unsigned type;
    DWORD medium;
  } cases[] = {
      {1, NdisMedium802_3},   {6, NdisMedium802_5},       {800, NdisMedium802_5},
      {774, NdisMediumFddi},  {772, NDIS_MEDIUM_COMPAT_OTHER}, {804, NDIS_MEDIUM_COMPAT_OTHER},
      {32, NDIS_MEDIUM_COMPAT_OTHER}, {65534, NDIS_MEDIUM_COMPAT_OTHER},
  };
  // 6 and 800 both map to NdisMedium802_5, so the mapping is many to one.
  for (const Case& c : cases) EXPECT_EQ(compat_ndis_medium_from_hardware_type(c.type), c.medium) << c.type;
  // The fallback must differ from each named medium, or a type outside the table would read as a
  // known medium.
  for (DWORD m : {NdisMedium802_3, NdisMedium802_5, NdisMediumFddi}) EXPECT_NE(NDIS_MEDIUM_COMPAT_OTHER, m);
}

const Bytes ADDR_A = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const Bytes ADDR_B = {0x10, 0x00, 0x5A, 0xC0, 0xFF, 0xEE};
const Bytes ADDR_C = {0x08, 0x00, 0x2B, 0x01, 0x02, 0x03};
const Bytes ZEROS = {0, 0, 0, 0, 0, 0};

// One card per named medium, then cards whose permanent address is missing, all zero or three
// bytes long, and one whose medium is 7; every one of them opens.
const std::vector<compat_ndis_fake_card> FAKE = {
    {"eth0", NdisMedium802_3, ADDR_A},
    {"tr0", NdisMedium802_5, ADDR_B},
    {"fddi0", NdisMediumFddi, ADDR_C},
    {"noperm0", NdisMedium802_3, {}},
    {"zero0", NdisMedium802_3, ZEROS},
    {"short0", NdisMedium802_3, {0x00, 0x11, 0x22}},
    {"arc0", 7, ADDR_A},
};

TEST_F(NdisCards, FakeCardsAnswerTheirMediumAndOnlyTheirOwnAddressIdentifier) {
  compat_set_ndis_cards_seam(&FAKE);
  const DWORD OIDS[] = {OID_802_3_PERMANENT_ADDRESS, OID_802_5_PERMANENT_ADDRESS, OID_FDDI_LONG_PERMANENT_ADDR};
  // Only a card of a named medium with a full, nonzero address answers, and only under its own
  // medium's identifier: tr0 answers OID_802_5_PERMANENT_ADDRESS with ADDR_B and refuses the 802.3
  // and FDDI identifiers; arc0 has ADDR_A but medium 7, so none answers.
  struct Case {
    const char* name;
    DWORD medium;
    int answering;  // index into OIDS of the identifier that answers, -1 none
    Bytes address;
  } cases[] = {
      {"eth0", NdisMedium802_3, 0, ADDR_A},  {"tr0", NdisMedium802_5, 1, ADDR_B},
      {"fddi0", NdisMediumFddi, 2, ADDR_C},  {"noperm0", NdisMedium802_3, -1, {}},
      {"zero0", NdisMedium802_3, -1, {}},    {"short0", NdisMedium802_3, -1, {}},
      {"arc0", 7, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE h = open_card(c.name);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_EQ(medium_of(h), c.medium);
    for (int i = 0; i < 3; ++i) {
      Answer a = query(h, OIDS[i], 6);
      if (i == c.answering) {
        EXPECT_TRUE(a.ok) << a.error;
        EXPECT_EQ(a.returned, 6u);
        EXPECT_EQ(a.data, c.address);
      } else {
        EXPECT_FALSE(a.ok) << "identifier " << std::hex << OIDS[i];
        EXPECT_EQ(a.error, ERROR_NOT_SUPPORTED);
        // A refusal must reset returned from query's 0xDEAD to 0.
        EXPECT_EQ(a.returned, 0u);
      }
    }
    EXPECT_TRUE(CloseHandle(h));
  }
}

TEST_F(NdisCards, FakeTableDecidesWhichNamesOpen) {
  compat_set_ndis_cards_seam(&FAKE);
  struct Case {
    const char* name;
    bool opens;
  } cases[] = {{"eth0", true}, {"ETH0", true}, {"Tr0", true}, {"eth1", false}, {"lo", false}, {"eth", false}};
  for (const Case& c : cases) {
    HANDLE h = open_card(c.name);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.name;
    if (h != INVALID_HANDLE_VALUE)
      CloseHandle(h);
    else
      EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << c.name;
  }
}

TEST_F(NdisCards, SeveralCardsOpenAtOnceEachAnswersItself) {
  compat_set_ndis_cards_seam(&FAKE);
  HANDLE a = open_card("eth0"), b = open_card("tr0"), c = open_card("fddi0");
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  ASSERT_NE(b, INVALID_HANDLE_VALUE);
  ASSERT_NE(c, INVALID_HANDLE_VALUE);
  EXPECT_EQ(query(c, OID_FDDI_LONG_PERMANENT_ADDR, 6).data, ADDR_C);
  EXPECT_EQ(query(a, OID_802_3_PERMANENT_ADDRESS, 6).data, ADDR_A);
  EXPECT_EQ(query(b, OID_802_5_PERMANENT_ADDRESS, 6).data, ADDR_B);
  // A card opened under the table keeps its answers after the table is gone.
  compat_set_ndis_cards_seam(nullptr);
  // The handle keeps the card it was opened on rather than looking it up in the current table.
  EXPECT_EQ(query(b, OID_802_5_PERMANENT_ADDRESS, 6).data, ADDR_B);
  for (HANDLE h : {a, b, c}) EXPECT_TRUE(CloseHandle(h));
}

TEST_F(NdisCards, BufferAndRequestRules) {
  compat_set_ndis_cards_seam(&FAKE);
  HANDLE h = open_card("eth0");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // On ERROR_INSUFFICIENT_BUFFER returned reports the size needed, 4 for the medium with room for
  // 3 or 0 and 6 for an address with room for 5; on success it is the size written even into a
  // larger buffer (8 or 16); an unknown identifier reports 0.
  struct Case {
    DWORD oid;
    DWORD out_size;
    DWORD error;
    DWORD returned;
  } cases[] = {
      {OID_GEN_MEDIA_SUPPORTED, 3, ERROR_INSUFFICIENT_BUFFER, 4},
      {OID_GEN_MEDIA_SUPPORTED, 0, ERROR_INSUFFICIENT_BUFFER, 4},
      {OID_GEN_MEDIA_SUPPORTED, 8, 0, 4},
      {OID_802_3_PERMANENT_ADDRESS, 5, ERROR_INSUFFICIENT_BUFFER, 6},
      {OID_802_3_PERMANENT_ADDRESS, 16, 0, 6},
      {0x00010101 /* OID_GEN_SUPPORTED_LIST */, 64, ERROR_NOT_SUPPORTED, 0},
  };
  for (const Case& c : cases) {
    Answer a = query(h, c.oid, c.out_size);
    EXPECT_EQ(a.ok, c.error == 0) << std::hex << c.oid << " " << std::dec << c.out_size;
    EXPECT_EQ(a.error, c.error) << std::hex << c.oid << " " << std::dec << c.out_size;
    EXPECT_EQ(a.returned, c.returned) << std::hex << c.oid << " " << std::dec << c.out_size;
    if (a.ok) {
      EXPECT_EQ(a.data[c.returned], 0xAA) << "nothing past the answer is written";
    } else {
      EXPECT_EQ(a.data, Bytes(c.out_size, 0xAA)) << "a failed query writes nothing";
    }
  }
  DWORD oid = OID_GEN_MEDIA_SUPPORTED, out = 0, returned = 9;
  // An identifier shorter than four bytes, or none at all, is an invalid parameter.
  EXPECT_FALSE(DeviceIoControl(h, IOCTL_NDIS_QUERY_GLOBAL_STATS, &oid, 2, &out, 4, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(DeviceIoControl(h, IOCTL_NDIS_QUERY_GLOBAL_STATS, nullptr, 4, &out, 4, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Any control code other than IOCTL_NDIS_QUERY_GLOBAL_STATS is refused as an invalid function.
  EXPECT_FALSE(DeviceIoControl(h, 0x00170006, &oid, 4, &out, 4, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  EXPECT_TRUE(CloseHandle(h));
}

TEST_F(NdisCards, RawDosDeviceReachesTheCardAsOnNt351) {
  compat_set_ndis_cards_seam(&FAKE);
  // The raw target path maps Dos_tr0 to \Device\tr0, so opening the alias reaches tr0.
  ASSERT_TRUE(DefineDosDeviceA(DDD_RAW_TARGET_PATH, "Dos_tr0", "\\Device\\tr0"));
  HANDLE h = open_card("Dos_tr0");
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_EQ(medium_of(h), NdisMedium802_5);
  EXPECT_EQ(query(h, OID_802_5_PERMANENT_ADDRESS, 6).data, ADDR_B);
  EXPECT_TRUE(CloseHandle(h));
  // The alias table is process-wide, so it is cleared for later tests.
  compat_dos_devices_reset();
}

// Run in a fresh process only, where nothing has registered a device: the first open of a
// card finds it. The exit code says what happened (a skipped or filtered-out run exits 0).
TEST(NdisCardsProbe, FirstOpenInAFreshProcess) {
  // Only the child started by TheLayerHasItsCardsWithoutBeingAsked sets this variable.
  if (::getenv("MORVIK_NDIS_PROBE") == nullptr) GTEST_SKIP() << "runs in a fresh process only";
  // This is not a fixture test, so nothing registers devices before the open; it must find eth0
  // anyway.
  compat_set_ndis_cards_seam(&FAKE);
  HANDLE h = open_card("eth0");
  // _exit ends the child at once with 42 on success and 43 on failure, in place of gtest's own
  // exit code.
  _exit(h != INVALID_HANDLE_VALUE && medium_of(h) == NdisMedium802_3 ? 42 : 43);
}

TEST(NdisCardsRegistration, TheLayerHasItsCardsWithoutBeingAsked) {
  // The child replaces itself with this same test binary, so it starts with an empty device table.
  pid_t pid = fork();
  if (pid == 0) {
    // The child's output goes to /dev/null so it does not mix into the parent's.
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    setenv("MORVIK_NDIS_PROBE", "1", 1);
    char filter[] = "--gtest_filter=NdisCardsProbe.FirstOpenInAFreshProcess";
    char name[] = "probe";
    char* argv[] = {name, filter, nullptr};
    // If exec fails the child exits 127, which the parent's check rejects like any code but 42.
    execv("/proc/self/exe", argv);
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << status;
}

TEST_F(NdisCards, RegisteringAgainChangesNothingAndKeepsTheLastError) {
  compat_set_ndis_cards_seam(&FAKE);
  SetLastError(1234);
  // Registering twice more must leave the last error and the card devices as they were.
  compat_ndis_register_devices();
  compat_ndis_register_devices();
  EXPECT_EQ(GetLastError(), 1234u);
  HANDLE h = open_card("eth0");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(query(h, OID_802_3_PERMANENT_ADDRESS, 6).data, ADDR_A);
  CloseHandle(h);
}

}  // namespace
