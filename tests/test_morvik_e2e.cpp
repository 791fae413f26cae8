// The built morvik binary end to end: its command line, its identifier on this machine (checked
// against what the kernel reports, found here independently of the tool's own layers), and its
// answers inside network namespaces of the test's own: only loopback, and a veth pair whose
// address the test sets. Namespace cases skip when the machine does not let the test make one.
#include <gtest/gtest.h>

// <net/if.h> before the kernel's headers, which then leave out what it defines.
#include <net/if.h>
#include <net/if_arp.h>

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "baselib/tests/child.h"

namespace {

const char* const S_ADDRESS_ERROR = "System Error -- unable to read the Ethernet s-address.\n";
constexpr int NO_NAMESPACE = 77;  // the child could not enter a namespace of its own
constexpr int NO_VETH = 78;       // the child could not make the veth pair

std::string id(const std::string& text) { return "\n\nOMBRIX HOSTID = " + text + "\n\n"; }

[[noreturn]] void exec_morvik(const std::vector<std::string>& args) {
  std::vector<std::string> storage = {MORVIK_BINARY};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(MORVIK_BINARY, argv.data());
  _exit(127);
}

// Runs the binary with `args`, after `setup` in the child (which may _exit with a code of its own).
ChildResult run_morvik(const std::vector<std::string>& args, const std::function<void()>& setup = {}) {
  return run_in_child([&] {
    if (setup) setup();
    exec_morvik(args);
  });
}

bool write_file(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.close();
  return !out.fail();
}

// Puts the child into a network namespace of its own: directly when privileged, else inside a
// user namespace where it is root.
void enter_network_namespace() {
  if (unshare(CLONE_NEWNET) == 0) return;
  uid_t uid = getuid();
  gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) _exit(NO_NAMESPACE);
  write_file("/proc/self/setgroups", "deny");
  if (!write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
    _exit(NO_NAMESPACE);
}

void skip_when_refused(const ChildResult& r) {
  if (r.exited_with(NO_NAMESPACE)) GTEST_SKIP() << "no network namespace permitted here";
  if (r.exited_with(NO_VETH)) GTEST_SKIP() << "no veth pair permitted here";
}

std::string address_text(const unsigned char* bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", bytes[0], bytes[1], bytes[2], bytes[3],
                bytes[4], bytes[5]);
  return text;
}

// ---- What the kernel says about this machine --------------------------------------------------------

struct Interface {
  std::string name;
  std::string device;  // resolved device path, "" without one
  unsigned index;
};

std::vector<Interface> interfaces() {
  std::vector<Interface> list;
  struct if_nameindex* names = if_nameindex();
  if (names == nullptr) return list;
  for (struct if_nameindex* n = names; n->if_index != 0; ++n) {
    std::string link = std::string("/sys/class/net/") + n->if_name + "/device";
    char resolved[PATH_MAX];
    std::string device = realpath(link.c_str(), resolved) != nullptr ? resolved : "";
    list.push_back({n->if_name, device, n->if_index});
  }
  if_freenameindex(names);
  return list;
}

// The registered cards: interfaces with a device, fixed buses before USB, then by bus path.
std::vector<Interface> cards() {
  static const std::regex usb("/usb[0-9]+(/|$)");
  std::vector<Interface> list;
  for (const Interface& i : interfaces())
    if (!i.device.empty()) list.push_back(i);
  std::sort(list.begin(), list.end(), [](const Interface& a, const Interface& b) {
    bool a_usb = std::regex_search(a.device, usb);
    bool b_usb = std::regex_search(b.device, usb);
    if (a_usb != b_usb) return !a_usb;
    if (a.device != b.device) return a.device < b.device;
    return a.name < b.name;
  });
  return list;
}

struct Socket {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ~Socket() {
    if (fd >= 0) close(fd);
  }
};

// The hardware type and current address; false when the kernel does not answer.
bool hardware_address(const std::string& name, int* type, unsigned char* bytes) {
  Socket s;
  struct ifreq request = {};
  std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
  if (s.fd < 0 || ioctl(s.fd, SIOCGIFHWADDR, &request) != 0) return false;
  *type = request.ifr_hwaddr.sa_family;
  std::memcpy(bytes, request.ifr_hwaddr.sa_data, 6);
  return true;
}

// The permanent address (ethtool GPERMADDR); false when the driver reports none.
bool permanent_address(const std::string& name, unsigned char* bytes) {
  Socket s;
  alignas(ethtool_perm_addr) unsigned char buffer[sizeof(ethtool_perm_addr) + 32] = {};
  auto* request = reinterpret_cast<ethtool_perm_addr*>(buffer);
  request->cmd = ETHTOOL_GPERMADDR;
  request->size = 32;
  struct ifreq ifr = {};
  std::strncpy(ifr.ifr_name, name.c_str(), IFNAMSIZ - 1);
  ifr.ifr_data = reinterpret_cast<char*>(request);
  if (s.fd < 0 || ioctl(s.fd, SIOCETHTOOL, &ifr) != 0 || request->size < 6) return false;
  std::memcpy(bytes, buffer + sizeof(ethtool_perm_addr), 6);
  static const unsigned char zero[6] = {};
  return std::memcmp(bytes, zero, 6) != 0;
}

// What the tool should print here: the first card's permanent address, else the first usable
// Ethernet-like adapter (cards first, then the others by index), else the s-address error.
std::string expected_on_this_machine() {
  std::vector<Interface> card_list = cards();
  unsigned char bytes[6];
  int type = 0;
  if (!card_list.empty() && hardware_address(card_list[0].name, &type, bytes) && type == ARPHRD_ETHER &&
      permanent_address(card_list[0].name, bytes))
    return id(address_text(bytes));

  std::vector<Interface> adapters = card_list;
  for (const Interface& i : interfaces())
    if (i.device.empty()) adapters.push_back(i);
  static const unsigned char zero[6] = {};
  static const unsigned char rash[6] = {'R', 'A', 'S', 'H', 0, 0};
  for (const Interface& i : adapters) {
    if (!hardware_address(i.name, &type, bytes) || type != ARPHRD_ETHER) continue;
    if (std::memcmp(bytes, zero, 6) == 0 || std::memcmp(bytes, rash, 6) == 0) continue;
    return id(address_text(bytes));
  }
  return S_ADDRESS_ERROR;
}

// The serial of the root file system: the two halves of its file-system id combined.
std::string root_volume_serial_text() {
  struct statvfs sv;
  EXPECT_EQ(statvfs("/", &sv), 0);
  uint64_t fsid = sv.f_fsid;
  uint32_t serial = static_cast<uint32_t>(fsid) ^ static_cast<uint32_t>(fsid >> 32);
  char text[32];
  std::snprintf(text, sizeof text, "D-%04X-%04X", serial >> 16, serial & 0xFFFF);
  return text;
}

// ---- The command line ---------------------------------------------------------------------------------

struct VerifyCase {
  std::vector<std::string> args;
};

TEST(MorvikE2E, VerifyPrintsTheVersionTagOnly) {
  const VerifyCase cases[] = {{{"-verify"}}, {{"-verify", "extra", "-VELBORANT"}}};
  for (const VerifyCase& c : cases) {
    ChildResult r = run_morvik(c.args);
    EXPECT_TRUE(r.exited_with(0)) << r.describe();
    EXPECT_EQ(r.out, "morvik L-01-37\n");
  }
}

TEST(MorvikE2E, UnknownArgumentIsIgnored) {
  ChildResult plain = run_morvik({});
  ChildResult other = run_morvik({"-unknown"});
  EXPECT_TRUE(other.exited_with(0)) << other.describe();
  EXPECT_EQ(other.out, plain.out);
  EXPECT_EQ(other.out, expected_on_this_machine());
}

// ---- This machine ---------------------------------------------------------------------------------

TEST(MorvikE2E, IdentifierIsTheFirstCardsPermanentAddress) {
  ChildResult r = run_morvik({});
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, expected_on_this_machine());
}

// ---- Network namespaces -------------------------------------------------------------------------

TEST(MorvikE2E, OnlyLoopbackCannotReadTheSAddress) {
  ChildResult r = run_morvik({}, enter_network_namespace);
  skip_when_refused(r);
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, S_ADDRESS_ERROR);
}

TEST(MorvikE2E, OnlyLoopbackWithTheFallbackPrintsTheVolumeSerial) {
  ChildResult r = run_morvik({"-VELBORANT"}, enter_network_namespace);
  skip_when_refused(r);
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, id(root_volume_serial_text()));
}

TEST(MorvikE2E, VethPairGivesTheAddressTheTestSet) {
  ChildResult r = run_morvik({}, [] {
    enter_network_namespace();
    if (std::system("ip link add mvk0 type veth peer name mvk1 >/dev/null 2>&1") != 0) _exit(NO_VETH);
    // The first adapter in index order gets the address looked for; the other one a later one.
    bool first_is_0 = if_nametoindex("mvk0") < if_nametoindex("mvk1");
    std::string first = first_is_0 ? "mvk0" : "mvk1";
    std::string second = first_is_0 ? "mvk1" : "mvk0";
    std::string commands = "ip link set dev " + first + " address 02:fc:00:00:00:01 && ip link set dev " + second +
                           " address 02:fc:00:00:00:02 && ip link set dev " + first + " up && ip link set dev " +
                           second + " up";
    if (std::system((commands + " >/dev/null 2>&1").c_str()) != 0) _exit(NO_VETH);
  });
  skip_when_refused(r);
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, id("02-FC-00-00-00-01"));
}

}  // namespace
