// NetBIOS over the machine's interfaces: the adapters against this test's own reading of
// /sys/class/net (their order is the link view's, tested on written-out machines), and through
// the seams the record layouts, the buffer rules and forced failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compat/netbios/netbios.h"
#include "compat/netbios/netbios_seams.h"
#include "compat/netcards/netcards.h"

namespace {

namespace fs = std::filesystem;
using Address = std::vector<BYTE>;

// Clears both seams at scope exit, so an early return in a test still restores the machine's own
// adapters.
struct NetbiosSeamGuard {
  ~NetbiosSeamGuard() {
    compat_set_netbios_adapters_seam(nullptr);
    compat_set_netbios_failures_seam(nullptr);
  }
};

// Only the first line, without its newline; an unreadable file gives an empty string.
std::string read_line(const fs::path& p) {
  std::ifstream in(p);
  std::string s;
  std::getline(in, s);
  return s;
}

// Gives an empty address unless all six hex fields parse.
Address parse_mac(const std::string& text) {
  Address a;
  unsigned b[6];
  if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) == 6)
    for (unsigned x : b) a.push_back(static_cast<BYTE>(x));
  return a;
}

struct SysInterface {
  std::string name;
  int index;
  Address address;
};

// The Ethernet-like interfaces other than loopback, as sysfs shows them, by name.
std::vector<SysInterface> sysfs_adapters() {
  // Keeps entries whose type file reads 1; sorting by name makes the list independent of directory
  // order.
  std::vector<SysInterface> all;
  for (const fs::directory_entry& e : fs::directory_iterator("/sys/class/net")) {
    if (read_line(e.path() / "type") != "1") continue;
    all.push_back({e.path().filename().string(), std::stoi(read_line(e.path() / "ifindex")),
                   parse_mac(read_line(e.path() / "address"))});
  }
  std::sort(all.begin(), all.end(), [](const SysInterface& a, const SysInterface& b) { return a.name < b.name; });
  return all;
}

// The whole NCB is zeroed first so nothing from an earlier command carries over; the call name is
// copied without its terminator, so "*" sets only its first byte. The return code must also appear
// in ncb_retcode and ncb_cmd_cplt.
UCHAR run(NCB& ncb, UCHAR command, UCHAR lana, void* buffer = nullptr, WORD length = 0, const char* callname = "*") {
  std::memset(&ncb, 0, sizeof ncb);
  ncb.ncb_command = command;
  ncb.ncb_lana_num = lana;
  ncb.ncb_buffer = static_cast<UCHAR*>(buffer);
  ncb.ncb_length = length;
  std::memcpy(ncb.ncb_callname, callname, std::strlen(callname));
  UCHAR rc = Netbios(&ncb);
  EXPECT_EQ(ncb.ncb_retcode, rc);
  EXPECT_EQ(ncb.ncb_cmd_cplt, rc);
  return rc;
}

// The enumeration as the reader makes it: a whole LANA_ENUM.
std::vector<UCHAR> enumerate() {
  NCB ncb;
  LANA_ENUM lanas;
  // 0xCC marks what the call did not write; only the first length entries are taken.
  std::memset(&lanas, 0xCC, sizeof lanas);
  EXPECT_EQ(run(ncb, NCBENUM, 0, &lanas, sizeof lanas), NRC_GOODRET);
  return std::vector<UCHAR>(lanas.lana, lanas.lana + lanas.length);
}

// The adapter-status address of one LANA, read the way the reader reads it.
Address status_address(UCHAR lana, UCHAR& rc) {
  NCB ncb;
  UCHAR buffer[240];
  std::memset(buffer, 0xCC, sizeof buffer);
  rc = run(ncb, NCBASTAT, lana, buffer, sizeof buffer);
  if (rc != NRC_GOODRET) return {};
  // On success ncb_length is set to the record's size, not the 240 offered.
  EXPECT_EQ(ncb.ncb_length, sizeof(ADAPTER_STATUS));
  auto* status = reinterpret_cast<ADAPTER_STATUS*>(buffer);
  EXPECT_EQ(status->name_count, 0);
  EXPECT_EQ(status->adapter_type, 0xFE);
  return Address(status->adapter_address, status->adapter_address + 6);
}

TEST(NetbiosMachine, AdaptersAreTheEthernetInterfacesCardsFirst) {
  std::vector<SysInterface> expected = sysfs_adapters();
  std::vector<compat_netbios_adapter> adapters = compat_netbios_adapters();
  ASSERT_EQ(adapters.size(), expected.size());
  // The Ethernet cards lead, in the cards' order.
  size_t leading = 0;
  // Each card that is also an Ethernet interface takes the next LANA from 0 in the cards' order;
  // the other adapters follow in an order this test leaves unchecked.
  for (const std::string& card : compat_network_cards())
    for (const SysInterface& i : expected)
      if (i.name == card) {
        EXPECT_EQ(adapters[leading].name, card) << "LANA " << leading;
        ++leading;
      }
  std::vector<UCHAR> lanas = enumerate();
  ASSERT_EQ(lanas.size(), expected.size());
  for (size_t i = 0; i < lanas.size(); ++i) {
    // LANA numbers run from 0 without gaps.
    EXPECT_EQ(lanas[i], i);
    NCB ncb;
    // Each LANA is reset before its status is asked.
    EXPECT_EQ(run(ncb, NCBRESET, lanas[i]), NRC_GOODRET);
    UCHAR rc;
    Address answered = status_address(lanas[i], rc);
    EXPECT_EQ(rc, NRC_GOODRET);
    auto it = std::find_if(expected.begin(), expected.end(),
                           [&](const SysInterface& s) { return s.name == adapters[i].name; });
    ASSERT_NE(it, expected.end()) << adapters[i].name;
    EXPECT_EQ(answered, it->address) << it->name;
  }
  NCB ncb;
  UCHAR buffer[240];
  // The first number past the last LANA is refused with NRC_BRIDGE by reset and status alike.
  EXPECT_EQ(run(ncb, NCBRESET, static_cast<UCHAR>(expected.size())), NRC_BRIDGE);
  EXPECT_EQ(run(ncb, NCBASTAT, static_cast<UCHAR>(expected.size()), buffer, sizeof buffer), NRC_BRIDGE);
}

// Three adapters whose addresses must come back from the status command exactly as given.
const std::vector<compat_netbios_adapter> FAKE = {
    {"eth0", {0, 0, 0, 0, 0, 0}},
    {"eth1", {0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC}},
    {"wlan0", {0x52, 0x41, 0x53, 0x48, 0x00, 0x00}},
};

TEST(NetbiosSeam, FakeAdaptersEnumerateAndAnswerTheirAddresses) {
  NetbiosSeamGuard guard;
  compat_set_netbios_adapters_seam(&FAKE);
  EXPECT_EQ(enumerate(), (std::vector<UCHAR>{0, 1, 2}));
  for (UCHAR lana = 0; lana < FAKE.size(); ++lana) {
    UCHAR rc;
    EXPECT_EQ(status_address(lana, rc), Address(FAKE[lana].address, FAKE[lana].address + 6));
  }
  const std::vector<compat_netbios_adapter> none;
  compat_set_netbios_adapters_seam(&none);
  // An empty table gives an empty enumeration.
  EXPECT_TRUE(enumerate().empty());
}

TEST(NetbiosSeam, ReturnCodesOfTheCommands) {
  NetbiosSeamGuard guard;
  compat_set_netbios_adapters_seam(&FAKE);
  UCHAR big[240], lanas[256];
  // LANA_ENUM needs its length byte plus one byte per adapter, so three adapters need exactly 4
  // and 3 is short. Status needs the whole ADAPTER_STATUS although only six address bytes are
  // read, fails with no buffer whatever the length, and answers NRC_CMDTMO for a call name other
  // than "*". LANAs from 3 up give NRC_BRIDGE; 0x30 and 0x7F give NRC_ILLCMD.
  struct Case {
    const char* what;
    UCHAR command;
    UCHAR lana;
    UCHAR* buffer;
    WORD length;
    const char* callname;
    UCHAR expected;
  } cases[] = {
      {"reset", NCBRESET, 0, nullptr, 0, "", NRC_GOODRET},
      {"reset last", NCBRESET, 2, nullptr, 0, "", NRC_GOODRET},
      {"reset beyond", NCBRESET, 3, nullptr, 0, "", NRC_BRIDGE},
      {"reset 255", NCBRESET, 255, nullptr, 0, "", NRC_BRIDGE},
      {"reset asynch", NCBRESET | ASYNCH, 1, nullptr, 0, "", NRC_GOODRET},
      {"status whole record", NCBASTAT, 1, big, sizeof(ADAPTER_STATUS), "*", NRC_GOODRET},
      {"status one byte short", NCBASTAT, 1, big, sizeof(ADAPTER_STATUS) - 1, "*", NRC_BUFLEN},
      {"status six bytes", NCBASTAT, 1, big, 6, "*", NRC_BUFLEN},
      {"status no buffer", NCBASTAT, 1, nullptr, 240, "*", NRC_BUFLEN},
      {"status beyond", NCBASTAT, 3, big, 240, "*", NRC_BRIDGE},
      {"status remote name", NCBASTAT, 1, big, 240, "HOST", NRC_CMDTMO},
      {"enum exact", NCBENUM, 0, lanas, 4, "", NRC_GOODRET},
      {"enum short", NCBENUM, 0, lanas, 3, "", NRC_BUFLEN},
      {"enum no buffer", NCBENUM, 0, nullptr, 256, "", NRC_BUFLEN},
      {"add name", 0x30, 0, nullptr, 0, "", NRC_ILLCMD},
      {"unknown", 0x7F, 0, nullptr, 0, "", NRC_ILLCMD},
  };
  for (const Case& c : cases) {
    NCB ncb;
    EXPECT_EQ(run(ncb, c.command, c.lana, c.buffer, c.length, c.callname), c.expected) << c.what;
  }
  // A null NCB is answered without being touched.
  EXPECT_EQ(Netbios(nullptr), NRC_INVADDRESS);
}

TEST(NetbiosSeam, ForcedFailures) {
  NetbiosSeamGuard guard;
  compat_set_netbios_adapters_seam(&FAKE);
  // A LANA of -1 applies the failure to every LANA.
  const std::vector<compat_netbios_failure> failures = {
      {NCBRESET, -1, NRC_SYSTEM},   // every reset
      {NCBASTAT, 0, NRC_CMDTMO},    // the status of LANA 0 only
      {NCBENUM, -1, NRC_OSRESNOTAV},
  };
  compat_set_netbios_failures_seam(&failures);
  UCHAR buffer[240];
  struct Case {
    UCHAR command;
    UCHAR lana;
    UCHAR expected;
  } cases[] = {
      {NCBRESET, 0, NRC_SYSTEM}, {NCBRESET, 2, NRC_SYSTEM}, {NCBRESET, 9, NRC_SYSTEM},
      {NCBASTAT, 0, NRC_CMDTMO}, {NCBASTAT, 1, NRC_GOODRET}, {NCBASTAT, 9, NRC_BRIDGE},
      {NCBENUM, 0, NRC_OSRESNOTAV},
  };
  for (const Case& c : cases) {
    NCB ncb;
    EXPECT_EQ(run(ncb, c.command, c.lana, buffer, sizeof buffer), c.expected)
        << std::hex << int(c.command) << " lana " << std::dec << int(c.lana);
  }
  compat_set_netbios_failures_seam(nullptr);
  NCB ncb;
  // With the failures cleared, reset succeeds again.
  EXPECT_EQ(run(ncb, NCBRESET, 0), NRC_GOODRET);
}

TEST(NetbiosLayout, RecordsAreLaidOutAsOnWindows) {
  // Callers fill and read these records field by field, so sizes and offsets are pinned.
  EXPECT_EQ(sizeof(NCB), 96u);
  EXPECT_EQ(offsetof(NCB, ncb_length), 16u);
  EXPECT_EQ(offsetof(NCB, ncb_callname), 18u);
  EXPECT_EQ(offsetof(NCB, ncb_name), 34u);
  EXPECT_EQ(offsetof(NCB, ncb_post), 56u);
  EXPECT_EQ(offsetof(NCB, ncb_cmd_cplt), 65u);
  EXPECT_EQ(offsetof(ADAPTER_STATUS, xmit_success), 20u);
  EXPECT_EQ(offsetof(ADAPTER_STATUS, reserved1), 36u);
  // name_count at 58 is a WORD, so ADAPTER_STATUS is 60 bytes; ten NAME_BUFFERs of 18 bytes add
  // 180, giving 240.
  EXPECT_EQ(offsetof(ADAPTER_STATUS, name_count), 58u);
  // What the reader allocates: the status record and ten names fill its 240 bytes.
  EXPECT_EQ(sizeof(ADAPTER_STATUS) + 10 * sizeof(NAME_BUFFER), 240u);
}

}  // namespace
