// The host identifier tool against presented machines: compat's version, network-interface,
// NDIS, NetBIOS and debugger seams make up each machine, or the kernel seam below the link view
// (the tool's whole path down to the netlink answer); the tool's main logic runs in a forked
// child (it ends the process) and its standard output and exit status are compared with the
// table. The formatter and the volume-serial reader are checked on their own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "baselib/tests/child.h"
#include "compat/netbios/netbios.h"
#include "compat/netbios/netbios_seams.h"
#include "compat/netcards/netcards.h"
#include "compat/netcards/netcards_seams.h"
#include "compat/registry/registry.h"
#include "compat/registry/registry_seams.h"
#include "compat/tests/netlink_fixture.h"
#include "compat/win32/debug.h"
#include "compat/win32/ndis.h"
#include "compat/win32/sysinfo.h"
#include "compat/win32/volumes.h"
#include "compat/win32/win32_seams.h"
#include "tool/hostid/address_format.h"
#include "tool/hostid/address_readers.h"
#include "tool/hostid/morvik_main.h"
#include "tool/hostid/print_host_id.h"

namespace {

const compat_version_seam NT_5_1 = {5, 1, 2600, VER_PLATFORM_WIN32_NT, "Service Pack 3", true, false};
const compat_version_seam NT_4_0 = {4, 0, 1381, VER_PLATFORM_WIN32_NT, "Service Pack 6", true, false};
const compat_version_seam NT_3_51 = {3, 51, 1057, VER_PLATFORM_WIN32_NT, nullptr, false, false};
const compat_version_seam WIN_95 = {4, 0, 950, VER_PLATFORM_WIN32_WINDOWS, nullptr, false, false};

// Permanent card addresses, chosen so they differ from every NetBIOS adapter address below. An
// expected identifier therefore shows which reader produced it.
const std::vector<BYTE> PERMANENT = {0x00, 0xA0, 0xC9, 0x12, 0x34, 0x56};
const std::vector<BYTE> PERMANENT_2 = {0x00, 0xA0, 0xC9, 0xAB, 0xCD, 0xEF};

// The tool's messages, compared byte for byte with their trailing newline. ENUM_FAILED and
// RESET_FAILED differ only in their final punctuation, so a wrong message still fails the
// comparison.
const char* const S_ADDRESS_ERROR = "System Error -- unable to read the Ethernet s-address.\n";
const char* const ENUM_FAILED = "Failed to find network adapter!\n";
const char* const RESET_FAILED = "Failed to find network adapter.\n";
const char* const STATUS_FAILED = "Failed to get address of network adapter.\n";

// Builds a PCI-style interface. For example, card("eth0", "03.0") gets the device path
// "0000:00:03.0" on bus "pci", the same form the kernel case no_permanent uses for its parent.
compat_net_interface card(const char* name, const char* slot) {
  return {name, std::string("0000:00:") + slot, "pci"};
}

// The address array starts zeroed, and then the given bytes are copied to its front. A list
// shorter than the array leaves the remaining bytes zero, and the list must not be longer than the
// array.
compat_netbios_adapter adapter(const char* name, std::initializer_list<BYTE> bytes) {
  compat_netbios_adapter a{name, {}};
  std::copy(bytes.begin(), bytes.end(), a.address);
  return a;
}

// NetBIOS adapters the cases reuse. The expectations show NT skipping RASH but accepting DEST,
// other platforms doing the reverse, and ZERO being skipped everywhere.
const compat_netbios_adapter ETH0 = adapter("eth0", {0x02, 0x11, 0x22, 0x33, 0x44, 0x55});
const compat_netbios_adapter ETH1 = adapter("eth1", {0x02, 0x66, 0x77, 0x88, 0x99, 0xAA});
const compat_netbios_adapter ZERO = adapter("zero0", {0, 0, 0, 0, 0, 0});
const compat_netbios_adapter RASH = adapter("ras0", {'R', 'A', 'S', 'H', 0, 0});
const compat_netbios_adapter DEST = adapter("dest0", {'D', 'E', 'S', 'T', 0, 0});

// The identifier as the tool prints it on success.
std::string id(const std::string& text) { return "\n\nOMBRIX HOSTID = " + text + "\n\n"; }

// "D-HHHH-LLLL" of the serial compat reports for "C:\".
std::string volume_serial_text() {
  // Reads the same volume through compat's GetVolumeInformationA that read_volume_serial reaches.
  // The expected text and the tool's output therefore come from one source.
  char volume[256];
  char file_system[256];
  DWORD serial = 0;
  DWORD component = 0;
  DWORD flags = 0;
  // EXPECT rather than ASSERT, because this helper returns a value. On failure the failure is
  // recorded and the text is still built from serial 0.
  EXPECT_TRUE(GetVolumeInformationA("C:\\", volume, sizeof volume, &serial, &component, &flags, file_system,
                                    sizeof file_system));
  char text[32];
  // High half first, then low half. For example, serial 0x12345678 gives "D-1234-5678", matching
  // the formatter's kind-5 case.
  std::snprintf(text, sizeof text, "D-%04X-%04X", serial >> 16, serial & 0xFFFF);
  return text;
}

// One kind of world: what the machine presents.
struct Machine {
  // Every field has a default, so the brace-initialized tables can leave off debugger, and a bare
  // {NT_5_1, {}, {}, {}, {}} presents an empty machine.
  compat_version_seam version = NT_5_1;
  std::vector<compat_net_interface> cards;
  // Cards that the NDIS path can open, matched to cards by name. A card listed in cards with no
  // entry here is registered but its device does not open.
  std::vector<compat_ndis_fake_card> ndis;
  std::vector<compat_netbios_adapter> adapters;
  // Injected NetBIOS command failures. Judging by the case names, the middle value -1 makes the
  // command fail on every adapter and 0 only on the first.
  std::vector<compat_netbios_failure> failures;
  compat_debugger_seam debugger = compat_debugger_seam::ABSENT;

  // Each setter takes the address of a member, so this Machine must stay alive for as long as the
  // tool runs. run_tool keeps it alive by capturing it by reference in a child that never returns.
  void present() const {
    compat_set_debugger_seam(debugger);
    compat_set_version_seam(&version);
    compat_set_network_interfaces_seam(&cards);
    compat_set_ndis_cards_seam(&ndis);
    compat_set_netbios_adapters_seam(&adapters);
    compat_set_netbios_failures_seam(&failures);
  }
};

// Calls the tool's main logic with `args` after the program name.
void call_morvik_main(const std::vector<std::string>& args) {
  // The program name goes first, so morvik_main sees the test's arguments from argv[1] on, just as
  // it would from a real command line.
  std::vector<std::string> storage = {"morvik"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // All inserts finish before any data() pointer is taken, so no reallocation can move the buffers
  // argv points into. storage must also outlive the call.
  for (std::string& a : storage) argv.push_back(a.data());
  // Follows the C convention that argv[argc] is a null pointer.
  argv.push_back(nullptr);
  morvik_main(static_cast<int>(storage.size()), argv.data());
}

// Runs the tool's main logic with `args` (after the program name) on `machine`.
ChildResult run_tool(const Machine& machine, const std::vector<std::string>& args) {
  // The seams and the tool's exit stay inside the forked child. Each call therefore starts from a
  // fresh copy of this process, and no case sees another's presented machine.
  return run_in_child([&] {
    machine.present();
    call_morvik_main(args);
  });
}

// ---- The whole tool on presented machines -------------------------------------------------------

struct ToolCase {
  // Shown in every failure message so the failing row can be identified.
  const char* what;
  Machine machine;
  std::vector<std::string> args;
  // The placeholder lets a row name the host's real volume serial, which cannot be written into a
  // constant table.
  std::string expected_out;  // "{SERIAL}" stands for the volume serial's text
};

// Replaces only the first "{SERIAL}". The 8 passed to replace is the placeholder's length, and
// text without the placeholder comes back unchanged.
std::string expand(std::string text) {
  size_t at = text.find("{SERIAL}");
  if (at != std::string::npos) text.replace(at, 8, volume_serial_text());
  return text;
}

// Each row runs the whole tool. Even the error texts end with status 0 and nothing on standard
// error, so the rows differ only in standard output.
TEST(HostId, PrintsTheIdentifierOfEachMachine) {
  // Machine fields run in declaration order: version, cards, NDIS cards, NetBIOS adapters,
  // failures. In the row "several cards: the first one's address", eth1 is listed first yet eth0's
  // PERMANENT is expected, and eth0 has the lower slot.
  const ToolCase cases[] = {
      {"NT 5.1, Ethernet card with a permanent address",
       {NT_5_1, {card("eth0", "03.0")}, {{"eth0", NdisMedium802_3, PERMANENT}}, {ETH0}, {}},
       {},
       id("00-A0-C9-12-34-56")},
      {"card without a permanent address: NetBIOS decides",
       {NT_5_1, {card("eth0", "03.0")}, {{"eth0", NdisMedium802_3, {}}}, {ETH0}, {}},
       {},
       id("02-11-22-33-44-55")},
      {"card with an all-zero permanent address: NetBIOS decides",
       {NT_5_1, {card("eth0", "03.0")}, {{"eth0", NdisMedium802_3, {0, 0, 0, 0, 0, 0}}}, {ETH0}, {}},
       {},
       id("02-11-22-33-44-55")},
      {"token ring card",
       {NT_5_1, {card("tr0", "03.0")}, {{"tr0", NdisMedium802_5, PERMANENT}}, {ETH0}, {}},
       {},
       id("00-A0-C9-12-34-56")},
      {"FDDI card",
       {NT_5_1, {card("fddi0", "03.0")}, {{"fddi0", NdisMediumFddi, PERMANENT_2}}, {ETH0}, {}},
       {},
       id("00-A0-C9-AB-CD-EF")},
      {"card of another medium: NetBIOS decides",
       {NT_5_1, {card("ib0", "03.0")}, {{"ib0", NDIS_MEDIUM_COMPAT_OTHER, PERMANENT}}, {ETH0}, {}},
       {},
       id("02-11-22-33-44-55")},
      {"several cards: the first one's address",
       {NT_5_1,
        {card("eth1", "04.0"), card("eth0", "03.0")},
        {{"eth0", NdisMedium802_3, PERMANENT}, {"eth1", NdisMedium802_3, PERMANENT_2}},
        {ETH0, ETH1},
        {}},
       {},
       id("00-A0-C9-12-34-56")},
      {"several cards, the first without an address: NetBIOS, not the second card",
       {NT_5_1,
        {card("eth0", "03.0"), card("eth1", "04.0")},
        {{"eth0", NdisMedium802_3, {}}, {"eth1", NdisMedium802_3, PERMANENT_2}},
        {ETH0, ETH1},
        {}},
       {},
       id("02-11-22-33-44-55")},
      {"registered card whose device does not open: NetBIOS decides",
       {NT_5_1, {card("eth0", "03.0")}, {}, {ETH0}, {}},
       {},
       id("02-11-22-33-44-55")},
      {"Windows NT 4.0",
       {NT_4_0, {card("eth0", "03.0")}, {{"eth0", NdisMedium802_3, PERMANENT}}, {ETH0}, {}},
       {},
       id("00-A0-C9-12-34-56")},
      {"Windows NT 3.51: the card through its DOS device",
       {NT_3_51, {card("eth0", "03.0")}, {{"eth0", NdisMedium802_3, PERMANENT}}, {ETH0}, {}},
       {},
       id("00-A0-C9-12-34-56")},
      {"Windows 95: NetBIOS only",
       {WIN_95, {card("eth0", "03.0")}, {{"eth0", NdisMedium802_3, PERMANENT}}, {ETH0}, {}},
       {},
       id("02-11-22-33-44-55")},
      {"no adapters",
       {NT_5_1, {}, {}, {}, {}},
       {},
       S_ADDRESS_ERROR},
      {"no adapters, -VELBORANT: the volume serial",
       {NT_5_1, {}, {}, {}, {}},
       {"-VELBORANT"},
       id("{SERIAL}")},
      {"Windows 95, no adapters, -VELBORANT",
       {WIN_95, {}, {}, {}, {}},
       {"-VELBORANT"},
       id("{SERIAL}")},
      {"enumeration fails",
       {NT_5_1, {}, {}, {ETH0}, {{NCBENUM, -1, NRC_SYSTEM}}},
       {},
       std::string(ENUM_FAILED) + S_ADDRESS_ERROR},
      {"enumeration fails, -VELBORANT: both reads fall back, each with its message",
       {NT_5_1, {}, {}, {ETH0}, {{NCBENUM, -1, NRC_SYSTEM}}},
       {"-VELBORANT"},
       std::string(ENUM_FAILED) + ENUM_FAILED + id("{SERIAL}")},
      {"enumeration fails, the card still answers the h-address",
       {NT_5_1, {card("eth0", "03.0")}, {{"eth0", NdisMedium802_3, PERMANENT}}, {ETH0},
        {{NCBENUM, -1, NRC_SYSTEM}}},
       {"-VELBORANT"},
       std::string(ENUM_FAILED) + id("00-A0-C9-12-34-56")},
      {"every reset fails: the adapter is still read",
       {NT_5_1, {card("eth0", "03.0")}, {{"eth0", NdisMedium802_3, PERMANENT}}, {ETH0},
        {{NCBRESET, -1, NRC_BRIDGE}}},
       {},
       std::string(RESET_FAILED) + id("00-A0-C9-12-34-56")},
      {"every reset fails, Windows 95: the message for each read",
       {WIN_95, {}, {}, {ETH0}, {{NCBRESET, -1, NRC_BRIDGE}}},
       {},
       std::string(RESET_FAILED) + RESET_FAILED + id("02-11-22-33-44-55")},
      {"adapter status fails on the first adapter: the second one's address",
       {WIN_95, {}, {}, {ETH0, ETH1}, {{NCBASTAT, 0, NRC_CMDTMO}}},
       {},
       std::string(STATUS_FAILED) + STATUS_FAILED + id("02-66-77-88-99-AA")},
      {"adapter status fails everywhere",
       {NT_5_1, {}, {}, {ETH0, ETH1}, {{NCBASTAT, -1, NRC_CMDTMO}}},
       {},
       std::string(STATUS_FAILED) + STATUS_FAILED + S_ADDRESS_ERROR},
      {"adapter status fails everywhere, -VELBORANT",
       {NT_5_1, {}, {}, {ETH0}, {{NCBASTAT, -1, NRC_CMDTMO}}},
       {"-VELBORANT"},
       std::string(STATUS_FAILED) + STATUS_FAILED + id("{SERIAL}")},
      {"NT skips RASH and accepts DEST",
       {NT_5_1, {}, {}, {RASH, DEST}, {}},
       {},
       id("44-45-53-54-00-00")},
      {"off NT DEST is skipped and RASH accepted",
       {WIN_95, {}, {}, {DEST, RASH}, {}},
       {},
       id("52-41-53-48-00-00")},
      {"an all-zero adapter is skipped",
       {NT_5_1, {}, {}, {ZERO, ETH1}, {}},
       {},
       id("02-66-77-88-99-AA")},
      {"every adapter skipped",
       {NT_5_1, {}, {}, {ZERO, RASH}, {}},
       {},
       S_ADDRESS_ERROR},
      {"every adapter skipped, -VELBORANT: the serial, without a message",
       {WIN_95, {}, {}, {ZERO, DEST}, {}},
       {"-VELBORANT"},
       id("{SERIAL}")},
  };
  // Every row gets its own child, so a failed row is reported with its what text and the later
  // rows still run.
  for (const ToolCase& c : cases) {
    ChildResult r = run_tool(c.machine, c.args);
    EXPECT_TRUE(r.exited_with(0)) << c.what << "\n" << r.describe();
    EXPECT_EQ(r.out, expand(c.expected_out)) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
  }
}

// ---- The command line ---------------------------------------------------------------------------

struct ArgsCase {
  std::vector<std::string> args;
  std::string expected_out;
};

// Argument matching is exact and case-sensitive and looks only at argv[1]. Arguments after a
// recognized first one are ignored, and a flag in second place counts for nothing.
TEST(HostId, LooksOnlyAtTheExactFirstArgument) {
  // No adapters: the identifier exists only through the volume serial.
  const Machine bare = {NT_5_1, {}, {}, {}, {}};
  // The "morvik L-01-37" line is the program name followed by host_id_version_tag(), which
  // TagIsFilledOnce pins to the same text.
  const ArgsCase cases[] = {
      {{"-verify"}, "morvik L-01-37\n"},
      {{"-verify", "-VELBORANT", "more"}, "morvik L-01-37\n"},
      {{"-Verify"}, S_ADDRESS_ERROR},
      {{"-verif"}, S_ADDRESS_ERROR},
      {{"-verifyx"}, S_ADDRESS_ERROR},
      {{""}, S_ADDRESS_ERROR},
      {{}, S_ADDRESS_ERROR},
      {{"-VELBORANT"}, id("{SERIAL}")},
      {{"-VELBORANT", "ignored"}, id("{SERIAL}")},
      {{"-velborant"}, S_ADDRESS_ERROR},
      {{"-VELBORAN"}, S_ADDRESS_ERROR},
      {{"-VELBORANTX"}, S_ADDRESS_ERROR},
      {{"other", "-VELBORANT"}, S_ADDRESS_ERROR},
      {{"other", "-verify"}, S_ADDRESS_ERROR},
  };
  // Brackets make an empty argument visible in failure messages, so {""} shows as "[]" and {}
  // shows as nothing.
  for (const ArgsCase& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += "[" + a + "]";
    ChildResult r = run_tool(bare, c.args);
    EXPECT_TRUE(r.exited_with(0)) << line << "\n" << r.describe();
    EXPECT_EQ(r.out, expand(c.expected_out)) << line;
  }
}

// With the debugger seam present, standard output stays empty and the identifier text arrives on
// the child's standard error. Debugger output takes the place of stdout rather than adding to it.
TEST(HostId, UnderADebuggerEveryTextGoesToTheDebugger) {
  Machine machine = {NT_5_1, {card("eth0", "03.0")}, {{"eth0", NdisMedium802_3, PERMANENT}}, {ETH0}, {}};
  machine.debugger = compat_debugger_seam::PRESENT;
  ChildResult r = run_tool(machine, {});
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, id("00-A0-C9-12-34-56"));
}

// ---- Delivering the output --------------------------------------------------------------------

// Where standard output goes instead of the test's pipe.
enum class Output { FULL_DEVICE, CLOSED, BROKEN_PIPE };

// Each choice makes a write to descriptor 1 fail in a different way. Setup failures end with 90,
// so they cannot pass for the tool's status 1.
void redirect_output(Output how) {
  switch (how) {
    case Output::FULL_DEVICE: {
      // Writes to /dev/full fail with ENOSPC. Once dup2 puts it on descriptor 1, the original
      // descriptor is closed so only 1 refers to it.
      int fd = open("/dev/full", O_WRONLY);
      if (fd < 0 || dup2(fd, 1) < 0) _exit(90);
      close(fd);
      break;
    }
    // With descriptor 1 closed, writes fail with EBADF.
    case Output::CLOSED: close(1); break;
    case Output::BROKEN_PIPE: {
      int p[2];
      // Both ends are closed after dup2, so the pipe has no reader and writes fail with EPIPE.
      if (pipe(p) != 0 || dup2(p[1], 1) < 0) _exit(90);
      close(p[0]);
      close(p[1]);
      // SIGPIPE is ignored so that the failed write returns an error to the tool rather than
      // killing the child, which would give no exit status to check.
      signal(SIGPIPE, SIG_IGN);
      break;
    }
  }
}

// Three outputs times three ways of failing gives nine children. In each one the tool must notice
// the failed write and report it on standard error.
TEST(HostId, AnUndeliveredOutputEndsWithStatusOneAndOneLine) {
  const Machine good = {NT_5_1, {card("eth0", "03.0")}, {{"eth0", NdisMedium802_3, PERMANENT}}, {ETH0}, {}};
  const Machine bare = {NT_5_1, {}, {}, {}, {}};
  struct Case {
    const char* what;
    const Machine* machine;
    std::vector<std::string> args;
  } cases[] = {{"the identifier", &good, {}}, {"-verify", &good, {"-verify"}}, {"the s-address error", &bare, {}}};
  for (const Case& c : cases) {
    for (Output how : {Output::FULL_DEVICE, Output::CLOSED, Output::BROKEN_PIPE}) {
      // The argv is built inline instead of through call_morvik_main because redirect_output must
      // run between present() and the call.
      ChildResult r = run_in_child([&] {
        c.machine->present();
        redirect_output(how);
        std::vector<std::string> storage = {"morvik"};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& a : storage) argv.push_back(a.data());
        argv.push_back(nullptr);
        morvik_main(static_cast<int>(storage.size()), argv.data());
      });
      // Set after the child has finished. It still tags the expectations that follow, with the
      // Output value printed as 0, 1 or 2 in enum order.
      SCOPED_TRACE(std::string(c.what) + " / output " + std::to_string(static_cast<int>(how)));
      EXPECT_TRUE(r.exited_with(1)) << r.describe();
      EXPECT_EQ(r.out, "");
      // rfind with position 0 is a prefix test. The rest of the line may vary, but the line must
      // begin with this text.
      EXPECT_EQ(r.err.rfind("morvik: cannot write to standard output", 0), 0u) << r.err;
      // Exactly one newline means one line of diagnostics, with no repeated message after a second
      // write fails.
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
}

// ---- The whole path down to the kernel's answer ---------------------------------------------------

using compat_test::FakeLink;
using compat_test::FakeMachine;

// Addresses for fake kernel links. CHANGED is also what the NetBIOS path reports for a card whose
// current address was changed.
const std::vector<BYTE> CHANGED = {0x02, 0x99, 0x99, 0x99, 0x99, 0x99};
const std::vector<BYTE> KERNEL_RANDOM = {0x0E, 0x2C, 0xD5, 0x8F, 0xF9, 0x19};
const std::vector<BYTE> USER_SET = {0x02, 0xFC, 0x00, 0x00, 0x00, 0x07};
// The loopback link has an all-zero address. Only the expected S_ADDRESS_ERROR of the "only
// loopback" row shows it yielding no identifier.
const FakeLink LOOPBACK = {"lo", 1, ARPHRD_LOOPBACK, {0, 0, 0, 0, 0, 0}, {}, "", "", 0};
const FakeLink IFB = {"ifb0", 2, ARPHRD_ETHER, KERNEL_RANDOM, {}, "", "", 1};
// A card whose current address a user changed; its permanent address is PERMANENT.
const FakeLink CHANGED_CARD = {"eth0", 4, ARPHRD_ETHER, CHANGED, PERMANENT, "virtio2", "virtio", 3};

// sysfs=false makes /sys unreadable. old_kernel=true drops the permanent-address and parent
// attributes, as the row names using these flags say.
FakeMachine kernel_machine(std::vector<FakeLink> links, bool sysfs = true, bool old_kernel = false) {
  FakeMachine m;
  m.links = std::move(links);
  m.sysfs = sysfs;
  m.old_kernel = old_kernel;
  return m;
}

// Runs the tool with only the version, the debugger and the kernel's answers presented; the
// number of snapshots the run took goes to standard error.
ChildResult run_on_kernel(const FakeMachine& machine, const compat_version_seam& version,
                          const std::vector<std::string>& args = {}) {
  // Only version, debugger and the kernel answers are set here. Everything above them, such as
  // NDIS cards and NetBIOS adapters, is derived by compat from the fake links.
  return run_in_child([&] {
    compat_set_debugger_seam(compat_debugger_seam::ABSENT);
    compat_set_version_seam(&version);
    // answers lives on the child's stack. The seam keeps its address, which stays valid because
    // call_morvik_main ends the process before this lambda returns.
    compat_link_kernel_answers answers = compat_test::kernel_answers(machine);
    compat_set_link_kernel_seam(&answers);
    // The atexit callback must be a captureless lambda to convert to a function pointer, so the
    // baseline count is kept in a static it can reach instead of a capture.
    static size_t before;
    before = compat_link_snapshot_count();
    // Printed without a newline by the exit handlers, after the tool's own output.
    // ARunTakesAHandfulOfSnapshots compares standard error with the bare number.
    std::atexit([] { std::fprintf(stderr, "%zu", compat_link_snapshot_count() - before); });
    call_morvik_main(args);
  });
}

struct KernelCase {
  const char* what;
  FakeMachine machine;
  compat_version_seam version;
  std::string expected_out;
};

// None of these rows expects "{SERIAL}", so expected_out is compared without expand.
TEST(HostIdKernel, PrintsTheIdentifierOfEachMachine) {
  // The parent and bus here match what card("eth0", "03.0") would present. The link has no
  // permanent address, so only its current address CHANGED is available.
  const FakeLink no_permanent = {"eth0", 4, ARPHRD_ETHER, CHANGED, {}, "0000:00:03.0", "pci", 0};
  const FakeLink user_set = {"veth0", 3, ARPHRD_ETHER, USER_SET, {}, "", "", 3};
  const FakeLink bridge = {"br0", 2, ARPHRD_ETHER, KERNEL_RANDOM, {}, "", "", 1};
  const FakeLink usb = {"enx0", 3, ARPHRD_ETHER, PERMANENT_2, PERMANENT_2, "1-2:1.0", "usb", 0};
  const KernelCase cases[] = {
      {"the permanent address wins over a changed current address",
       kernel_machine({LOOPBACK, IFB, CHANGED_CARD}), NT_5_1, id("00-A0-C9-12-34-56")},
      {"the same with /sys unreadable", kernel_machine({LOOPBACK, IFB, CHANGED_CARD}, false), NT_5_1,
       id("00-A0-C9-12-34-56")},
      {"the same on a kernel without the permanent-address and parent attributes",
       kernel_machine({LOOPBACK, IFB, CHANGED_CARD}, true, true), NT_5_1, id("00-A0-C9-12-34-56")},
      {"a USB adapter plugged in before the card does not change it",
       kernel_machine({LOOPBACK, usb, CHANGED_CARD}), NT_5_1, id("00-A0-C9-12-34-56")},
      {"a card without a permanent address: NetBIOS gives the card's current address, not the ifb's",
       kernel_machine({LOOPBACK, IFB, no_permanent}), NT_5_1, id("02-99-99-99-99-99")},
      {"Windows 95: NetBIOS, the card first", kernel_machine({LOOPBACK, IFB, CHANGED_CARD}), WIN_95,
       id("02-99-99-99-99-99")},
      {"no card: a user-set address wins over a kernel-random one created before it",
       kernel_machine({LOOPBACK, IFB, user_set}), NT_5_1, id("02-FC-00-00-00-07")},
      {"no card: a bridge created first does not win", kernel_machine({LOOPBACK, bridge, user_set}), NT_5_1,
       id("02-FC-00-00-00-07")},
      {"no card, only kernel-random addresses: the first by index", kernel_machine({LOOPBACK, IFB}), NT_5_1,
       id("0E-2C-D5-8F-F9-19")},
      {"only loopback", kernel_machine({LOOPBACK}), NT_5_1, S_ADDRESS_ERROR},
  };
  // The kernel rows do not check standard error, because the atexit count is written there.
  for (const KernelCase& c : cases) {
    ChildResult r = run_on_kernel(c.machine, c.version);
    EXPECT_TRUE(r.exited_with(0)) << c.what << "\n" << r.describe();
    EXPECT_EQ(r.out, c.expected_out) << c.what;
  }
}

// Standard error holding exactly "4" also shows that nothing else was written there on this path.
TEST(HostIdKernel, ARunTakesAHandfulOfSnapshots) {
  // NetBIOS: the enumeration and the adapter status after the reset; NDIS: the registry key and
  // the device open.
  ChildResult r = run_on_kernel(kernel_machine({LOOPBACK, IFB, CHANGED_CARD}), NT_5_1);
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, id("00-A0-C9-12-34-56"));
  EXPECT_EQ(r.err, "4");
}

// ---- The readers --------------------------------------------------------------------------------

struct ReaderCase {
  const char* what;
  Machine machine;
  int fallback;
  int expected_result;
  // kind starts at 0 in the child, so an expected 0 means the reader never wrote it.
  int expected_kind;  // 0: not written
  std::vector<BYTE> expected_address;
};

// The address is prefilled with 9s, so any byte the reader leaves alone shows. Failing rows expect
// all zeros, so the reader clears the address even when it returns 0.
TEST(HostIdReaders, NdisReaderAnswersAndClosesWhatItOpened) {
  const ReaderCase cases[] = {
      {"802.3", {NT_5_1, {card("eth0", "03.0")}, {{"eth0", NdisMedium802_3, PERMANENT}}, {ETH0}, {}}, 0, 1,
       HOST_ADDRESS_ETHERNET, PERMANENT},
      {"802.5", {NT_5_1, {card("tr0", "03.0")}, {{"tr0", NdisMedium802_5, PERMANENT}}, {}, {}}, 0, 1,
       HOST_ADDRESS_TOKEN_RING, PERMANENT},
      {"FDDI", {NT_5_1, {card("f0", "03.0")}, {{"f0", NdisMediumFddi, PERMANENT}}, {}, {}}, 0, 1,
       HOST_ADDRESS_FDDI, PERMANENT},
      {"other medium, NetBIOS answers",
       {NT_5_1, {card("x0", "03.0")}, {{"x0", NDIS_MEDIUM_COMPAT_OTHER, PERMANENT}}, {ETH1}, {}}, 0, 1,
       HOST_ADDRESS_ETHERNET, {0x02, 0x66, 0x77, 0x88, 0x99, 0xAA}},
      {"other medium, nothing answers: the kind stays -1",
       {NT_5_1, {card("x0", "03.0")}, {{"x0", NDIS_MEDIUM_COMPAT_OTHER, PERMANENT}}, {}, {}}, 0, 0,
       HOST_ADDRESS_UNSUPPORTED, {0, 0, 0, 0, 0, 0}},
      {"NT 3.51", {NT_3_51, {card("eth0", "03.0")}, {{"eth0", NdisMedium802_3, PERMANENT}}, {}, {}}, 0, 1,
       HOST_ADDRESS_ETHERNET, PERMANENT},
      {"NT 3.1 composes no path",
       {{3, 10, 528, VER_PLATFORM_WIN32_NT, nullptr, false, false},
        {card("eth0", "03.0")},
        {{"eth0", NdisMedium802_3, PERMANENT}},
        {},
        {}},
       0, 0, 0, {0, 0, 0, 0, 0, 0}},
      {"no cards, no adapters", {NT_5_1, {}, {}, {}, {}}, 1, 0, 0, {0, 0, 0, 0, 0, 0}},
  };
  for (const ReaderCase& c : cases) {
    ChildResult r = run_in_child([&] {
      c.machine.present();
      set_serial_fallback(c.fallback);
      size_t keys_before = compat_registry_open_key_count();
      // 9s rather than zeros, so "not written" and "written as zero" can be told apart.
      unsigned char address[6] = {9, 9, 9, 9, 9, 9};
      int kind = 0;
      int result = read_ndis_address(address, &kind);
      // The registry open-key count must be back at its starting value, which means every key the
      // reader opened was closed again.
      bool ok = result == c.expected_result && kind == c.expected_kind &&
                std::memcmp(address, c.expected_address.data(), 6) == 0 &&
                compat_registry_open_key_count() == keys_before;
      std::printf("%d %d %02X%02X%02X%02X%02X%02X", result, kind, address[0], address[1], address[2], address[3],
                  address[4], address[5]);
      // The child's status carries the verdict. The parent sees only whether ok held, and the
      // printed values exist for describe().
      _exit(ok ? 0 : 1);
    });
    EXPECT_TRUE(r.exited_with(0)) << c.what << "\n" << r.describe();
  }
}

// The volume serial comes from this reader only after a NetBIOS command failed and the fallback is
// on. An empty or fully skipped list returns 0 even with the fallback on.
TEST(HostIdReaders, NetbiosReaderFallsBackOnlyAfterAFailedCommand) {
  const std::vector<BYTE> none = {0, 0, 0, 0, 0, 0};
  const ReaderCase cases[] = {
      {"empty list, fallback on: no serial here", {NT_5_1, {}, {}, {}, {}}, 1, 0, 0, none},
      {"all skipped, fallback on: no serial here", {NT_5_1, {}, {}, {ZERO}, {}}, 1, 0, 0, none},
      {"failed status, fallback off", {NT_5_1, {}, {}, {ETH0}, {{NCBASTAT, -1, NRC_CMDTMO}}}, 0, 0, 0, none},
      {"failed reset only, then all skipped: the serial",
       {NT_5_1, {}, {}, {RASH}, {{NCBRESET, -1, NRC_BRIDGE}}}, 1, 1, HOST_ADDRESS_VOLUME_SERIAL, {}},
      {"a good address", {NT_5_1, {}, {}, {ZERO, ETH1}, {}}, 1, 1, HOST_ADDRESS_ETHERNET,
       {0x02, 0x66, 0x77, 0x88, 0x99, 0xAA}},
  };
  for (const ReaderCase& c : cases) {
    ChildResult r = run_in_child([&] {
      c.machine.present();
      set_serial_fallback(c.fallback);
      unsigned char address[6] = {};
      int kind = 0;
      int result = read_netbios_address(address, &kind);
      bool ok = result == c.expected_result && kind == c.expected_kind;
      // An empty expected address means the bytes are not compared, because the serial row's bytes
      // depend on the host's volume.
      if (!c.expected_address.empty()) ok = ok && std::memcmp(address, c.expected_address.data(), 6) == 0;
      _exit(ok ? 0 : 1);
    });
    EXPECT_TRUE(r.exited_with(0)) << c.what << "\n" << r.describe();
  }
}

// Bytes 0 to 3 must be the serial from least to most significant byte, with bytes 4 and 5 zero.
// For example, 0x12345678 becomes 78 56 34 12 00 00.
TEST(HostIdReaders, VolumeSerialIsLowByteFirst) {
  char volume[256];
  char file_system[256];
  DWORD serial = 0;
  DWORD component = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetVolumeInformationA("C:\\", volume, sizeof volume, &serial, &component, &flags, file_system,
                                    sizeof file_system));
  unsigned char address[6] = {9, 9, 9, 9, 9, 9};
  ASSERT_EQ(read_volume_serial(address), 1);
  const unsigned char expected[6] = {static_cast<unsigned char>(serial), static_cast<unsigned char>(serial >> 8),
                                     static_cast<unsigned char>(serial >> 16),
                                     static_cast<unsigned char>(serial >> 24), 0, 0};
  EXPECT_EQ(std::memcmp(address, expected, 6), 0);
}

// Run in a child so that changing the global setting cannot leak into the other tests of this
// process. A fresh child must start with 0.
TEST(HostIdReaders, SetSerialFallbackReturnsThePreviousValue) {
  ChildResult r = run_in_child([] {
    int first = set_serial_fallback(1);
    int second = set_serial_fallback(0);
    _exit(first == 0 && second == 1 && serial_fallback() == 0 ? 0 : 1);
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
}

// ---- The formatter ------------------------------------------------------------------------------

struct FormatCase {
  std::vector<unsigned char> bytes;
  int kind;
  const char* expected_text;
  const char* expected_out;
};

// Kinds 1 to 4 print the six bytes hyphenated. Kind 5 reads bytes 0 to 3 as a little-endian serial
// and ignores bytes 4 and 5, so 4D 3C 2B 1A EE EE gives "D-1A2B-3C4D". Every row, known kind or
// not, expects a return of 0.
TEST(HostIdFormat, WritesEachKind) {
  const FormatCase cases[] = {
      {{0x00, 0xA0, 0xC9, 0x12, 0x34, 0x56}, 1, "00-A0-C9-12-34-56", ""},
      {{0x00, 0xA0, 0xC9, 0x12, 0x34, 0x56}, 2, "00-A0-C9-12-34-56", ""},
      {{0xFF, 0xFE, 0x0A, 0x0B, 0x0C, 0xFD}, 3, "FF-FE-0A-0B-0C-FD", ""},
      {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, 4, "01-02-03-04-05-06", ""},
      {{0x4D, 0x3C, 0x2B, 0x1A, 0xEE, 0xEE}, 5, "D-1A2B-3C4D", ""},
      {{0x78, 0x56, 0x34, 0x12, 0x00, 0x00}, 5, "D-1234-5678", ""},
      {{0x00, 0xA0, 0xC9, 0x12, 0x34, 0x56}, 0, "untouched", "geom_hdr_inita_format_str:: UNKNOWN Type\n"},
      {{0x00, 0xA0, 0xC9, 0x12, 0x34, 0x56}, 6, "untouched", "geom_hdr_inita_format_str:: UNKNOWN Type\n"},
      {{0x00, 0xA0, 0xC9, 0x12, 0x34, 0x56}, -1, "untouched", "geom_hdr_inita_format_str:: UNKNOWN Type\n"},
  };
  for (const FormatCase& c : cases) {
    // Each call gets its own child so the unknown-type message on standard output belongs to that
    // one call.
    ChildResult r = run_in_child([&] {
      compat_set_debugger_seam(compat_debugger_seam::ABSENT);
      char text[32] = "untouched";
      int result = geom_hdr_inita_format_str(c.bytes.data(), c.kind, text);
      // The text goes to standard error so it stays apart from the message the formatter writes to
      // standard output.
      std::fprintf(stderr, "%s", text);
      _exit(result);
    });
    EXPECT_TRUE(r.exited_with(0)) << c.kind << "\n" << r.describe();
    EXPECT_EQ(r.err, c.expected_text) << c.kind;
    EXPECT_EQ(r.out, c.expected_out) << c.kind;
  }
}

// Runs in this process because nothing should be written anywhere. A null byte pointer leaves the
// text untouched, and a null text pointer must not be written through.
TEST(HostIdFormat, NullPointersWriteNothing) {
  const unsigned char bytes[6] = {1, 2, 3, 4, 5, 6};
  char text[32] = "untouched";
  EXPECT_EQ(geom_hdr_inita_format_str(nullptr, 1, text), 0);
  EXPECT_STREQ(text, "untouched");
  EXPECT_EQ(geom_hdr_inita_format_str(bytes, 1, nullptr), 0);
}

// The second call must return the very same pointer, so the tag is kept in one buffer instead of
// being rebuilt per call.
TEST(HostIdVersion, TagIsFilledOnce) {
  const char* tag = host_id_version_tag();
  EXPECT_STREQ(tag, "L-01-37");
  EXPECT_EQ(host_id_version_tag(), tag);
}

}  // namespace
