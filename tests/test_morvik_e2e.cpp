// The built morvik binary end to end: its command line, its identifier on this machine (checked
// against what the kernel reports for a machine with one card, and against itself with /sys
// hidden), its status when the output cannot be written, and its answers inside network
// namespaces of the test's own whose interfaces and addresses the test makes (addresses no host
// interface has). Namespace cases skip when the machine does not let the test make one.
#include <gtest/gtest.h>

// <net/if.h> before the kernel's headers, which then leave out what it defines.
#include <net/if.h>
#include <net/if_arp.h>

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <sched.h>
#include <sys/mount.h>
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
#include <string>
#include <vector>

#include "baselib/tests/child.h"

namespace {

const char* const S_ADDRESS_ERROR = "System Error -- unable to read the Ethernet s-address.\n";
constexpr int NO_NAMESPACE = 77;  // the child could not enter a namespace of its own
constexpr int NO_VETH = 78;       // the child could not make the interfaces
constexpr int NO_MOUNT = 79;      // the child could not make a mount namespace of its own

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

// Gives the child a mount namespace of its own, nothing propagating back.
void enter_mount_namespace() {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(NO_MOUNT);
}

// A network namespace with its own sysfs, as a container has it.
void enter_network_namespace_with_sysfs() {
  enter_network_namespace();
  enter_mount_namespace();
  if (mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0) _exit(NO_MOUNT);
}

// Hides /sys behind an empty tmpfs, as some sandboxes do.
void hide_sys() {
  enter_mount_namespace();
  if (mount("tmpfs", "/sys", "tmpfs", 0, nullptr) != 0) _exit(NO_MOUNT);
}

void run_commands(const std::vector<std::string>& commands) {
  for (const std::string& c : commands)
    if (std::system((c + " >/dev/null 2>&1").c_str()) != 0) _exit(NO_VETH);
}

void skip_when_refused(const ChildResult& r) {
  if (r.exited_with(NO_NAMESPACE)) GTEST_SKIP() << "no network namespace permitted here";
  if (r.exited_with(NO_VETH)) GTEST_SKIP() << "no such interfaces permitted here";
  if (r.exited_with(NO_MOUNT)) GTEST_SKIP() << "no mount namespace permitted here";
}

std::string address_text(const unsigned char* bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", bytes[0], bytes[1], bytes[2], bytes[3],
                bytes[4], bytes[5]);
  return text;
}

// ---- What the kernel says about this machine --------------------------------------------------------

std::string read_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The interfaces sysfs shows with a device link: the machine's cards.
std::vector<std::string> sysfs_cards() {
  std::vector<std::string> cards;
  struct if_nameindex* names = if_nameindex();
  if (names == nullptr) return cards;
  for (struct if_nameindex* n = names; n->if_index != 0; ++n)
    if (access((std::string("/sys/class/net/") + n->if_name + "/device").c_str(), F_OK) == 0)
      cards.push_back(n->if_name);
  if_freenameindex(names);
  return cards;
}

struct Socket {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ~Socket() {
    if (fd >= 0) close(fd);
  }
};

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

// Addresses the namespace tests give their interfaces: 02:6d:76:6b:00:NN, which no host
// interface has (checked).
std::string test_address(int n) {
  char text[32];
  std::snprintf(text, sizeof text, "02:6d:76:6b:00:%02x", n);
  return text;
}

bool host_has_test_addresses() {
  struct if_nameindex* names = if_nameindex();
  bool found = false;
  for (struct if_nameindex* n = names; names && n->if_index != 0; ++n)
    found |= read_line(std::string("/sys/class/net/") + n->if_name + "/address").rfind("02:6d:76:6b:00:", 0) == 0;
  if (names) if_freenameindex(names);
  return found;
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
    EXPECT_EQ(r.err, "");  // start-up and shut-down print nothing of their own
  }
}

TEST(MorvikE2E, UnknownArgumentIsIgnored) {
  ChildResult plain = run_morvik({});
  ChildResult other = run_morvik({"-unknown"});
  EXPECT_TRUE(other.exited_with(0)) << other.describe();
  EXPECT_EQ(other.out, plain.out);
}

// Linked with the static runtime (ICU and libstdc++ inside), the tool starts with glibc alone:
// libm is bound only when one of its functions is first called, which a run never does.
TEST(MorvikE2E, TheStaticRuntimeNeedsOnlyLibc) {
  FILE* pipe = popen((std::string("readelf -d '") + MORVIK_BINARY + "' 2>/dev/null").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> needed;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    // " 0x0000000000000001 (NEEDED)             Shared library: [libc.so.6]"
    const std::string text = line;
    const size_t open = text.find('[');
    const size_t close = text.rfind(']');
    if (text.find("(NEEDED)") != std::string::npos && open != std::string::npos && close > open)
      needed.push_back(text.substr(open + 1, close - open - 1));
  }
  if (pclose(pipe) != 0 || needed.empty()) GTEST_SKIP() << "readelf cannot read the tool here";
  for (const std::string& name : needed) {
    if (name.rfind("libicu", 0) == 0 || name.rfind("libstdc++", 0) == 0)
      GTEST_SKIP() << "built with the shared runtime (" << name << ")";
  }
  for (const std::string& name : needed)
    EXPECT_TRUE(name == "libc.so.6" || name == "ld-linux-x86-64.so.2") << name;
}

// ---- This machine ---------------------------------------------------------------------------------

TEST(MorvikE2E, OneCardGivesItsPermanentAddress) {
  std::vector<std::string> cards = sysfs_cards();
  unsigned char bytes[6];
  if (cards.size() != 1 || read_line("/sys/class/net/" + cards[0] + "/type") != "1" ||
      !permanent_address(cards[0], bytes))
    GTEST_SKIP() << "this machine has not exactly one Ethernet card with a permanent address";
  ChildResult r = run_morvik({});
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, id(address_text(bytes)));
}

TEST(MorvikE2E, HiddenSysGivesTheSameIdentifier) {
  ChildResult plain = run_morvik({});
  ChildResult hidden = run_morvik({}, hide_sys);
  skip_when_refused(hidden);
  EXPECT_TRUE(hidden.exited_with(0)) << hidden.describe();
  EXPECT_EQ(hidden.out, plain.out);
}

TEST(MorvikE2E, AFullDeviceEndsWithStatusOne) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"-verify"}}) {
    ChildResult r = run_morvik(args, [] {
      if (freopen("/dev/full", "w", stdout) == nullptr) _exit(90);
    });
    EXPECT_TRUE(r.exited_with(1)) << r.describe();
    EXPECT_EQ(r.err.rfind("morvik: cannot write to standard output", 0), 0u) << r.err;
  }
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

// Runs morvik in a namespace of its own with its own sysfs, after `commands`.
ChildResult run_in_namespace(const std::vector<std::string>& commands, const std::function<void()>& then = {}) {
  return run_morvik({}, [&] {
    enter_network_namespace_with_sysfs();
    run_commands(commands);
    if (then) then();
  });
}

struct NamespaceCase {
  const char* what;
  std::vector<std::string> commands;
  std::string expected;
};

TEST(MorvikE2E, NamespacesMadeByTheTest) {
  if (host_has_test_addresses()) GTEST_SKIP() << "a host interface has one of the test's addresses";
  const std::string set1 = test_address(1), set2 = test_address(2);
  const NamespaceCase cases[] = {
      {"a kernel-random interface created before a user-set one: the user-set one",
       {"ip link add mvkrand type ifb", "ip tuntap add mvkset mode tap", "ip link set dev mvkset address " + set1},
       id("02-6D-76-6B-00-01")},
      {"a bridge created first: the user-set one",
       {"ip link add mvkbr type bridge", "ip tuntap add mvkset mode tap", "ip link set dev mvkset address " + set1,
        "ip link set dev mvkbr up"},
       id("02-6D-76-6B-00-01")},
      {"a veth pair whose addresses the test set: the first by index",
       {"ip link add mvk0 address " + set1 + " type veth peer name mvk1 address " + set2,
        "ip link set dev mvk0 up", "ip link set dev mvk1 up"},
       ""},
      {"renamed and down: unchanged",
       {"ip link add mvkrand type ifb", "ip tuntap add mvkset mode tap", "ip link set dev mvkset address " + set1,
        "ip link set dev mvkset name mvkrenamed", "ip link set dev mvkrenamed down"},
       id("02-6D-76-6B-00-01")},
  };
  int ran = 0;
  for (const NamespaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    ChildResult r = run_in_namespace(c.commands);
    if (r.exited_with(NO_NAMESPACE) || r.exited_with(NO_VETH) || r.exited_with(NO_MOUNT)) {
      std::printf("skipped here (exit %s): %s\n", r.describe().c_str(), c.what);
      continue;
    }
    ++ran;
    EXPECT_TRUE(r.exited_with(0)) << r.describe();
    if (!c.expected.empty()) {
      EXPECT_EQ(r.out, c.expected);
    } else {
      // Either end of the pair may have the lower index; the answer is one of the two set.
      EXPECT_TRUE(r.out == id("02-6D-76-6B-00-01") || r.out == id("02-6D-76-6B-00-02")) << r.out;
    }
  }
  if (ran == 0) GTEST_SKIP() << "no namespace, mount namespace or interface permitted here";
}

}  // namespace
