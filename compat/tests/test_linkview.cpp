// The link view below the kernel query: machines spelled out as the kernel answers them
// (netlink dump, ethtool, sysfs), and the cards, the NetBIOS adapters, the registry key and the
// NDIS answers they give, each written out. One snapshot per operation is counted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compat/netbios/netbios.h"
#include "compat/netcards/linkview.h"
#include "compat/netcards/netcards.h"
#include "compat/registry/registry.h"
#include "compat/tests/netlink_fixture.h"
#include "compat/win32/devices.h"
#include "compat/win32/handles.h"
#include "compat/win32/ndis.h"

namespace {

using compat_test::FakeLink;
using compat_test::FakeMachine;
using compat_test::KernelSeam;
using Names = std::vector<std::string>;
using Bytes = std::vector<BYTE>;

// Builds a six-byte address that differs only in its first and last bytes; laptop() passes each
// interface's index as the last byte, so its addresses are all distinct except macv0's, which
// repeats enp3s0's mac(0x06, 0x00).
Bytes mac(BYTE last, BYTE first = 0x02) { return {first, 0x10, 0x20, 0x30, 0x40, last}; }

// A laptop with everything at once: virtual interfaces created before the cards, a USB and a
// Thunderbolt adapter, a PCI card sysfs marks removable, an InfiniBand card.
FakeMachine laptop() {
  FakeMachine m;
  // Each entry gives name, index, hardware type, current address, permanent address, parent
  // device, parent bus and one more number; ifb0, with 1 there, is read back with assignment
  // COMPAT_ADDR_RANDOM, and enp5s0's trailing true is the removable mark ParsesWhatTheKernelSends
  // finds through sysfs.
  m.links = {
      {"lo", 1, ARPHRD_LOOPBACK, {0, 0, 0, 0, 0, 0}, {}, "", "", 0},
      {"ifb0", 2, ARPHRD_ETHER, mac(0x02), {}, "", "", 1},
      {"docker0", 3, ARPHRD_ETHER, mac(0x03), {}, "", "", 1},
      {"enx001122", 4, ARPHRD_ETHER, mac(0x04, 0x00), mac(0x04, 0x00), "2-1:1.0", "usb", 0},
      {"wlp2s0", 5, ARPHRD_ETHER, mac(0x05, 0x00), mac(0x05, 0x00), "0000:02:00.0", "pci", 0},
      {"enp3s0", 6, ARPHRD_ETHER, mac(0x06, 0x00), mac(0x06, 0x00), "0000:03:00.0", "pci", 0},
      {"veth1", 7, ARPHRD_ETHER, mac(0x07), {}, "", "", 3},
      {"tb0", 8, ARPHRD_ETHER, mac(0x08), {}, "0-1.0", "thunderbolt", 1},
      {"ib0", 9, ARPHRD_INFINIBAND, {}, {}, "0000:01:00.0", "pci", 0},
      {"macv0", 10, ARPHRD_ETHER, mac(0x06, 0x00), {}, "", "", 2},
      {"ens9", 11, ARPHRD_ETHER, mac(0x0B, 0x00), mac(0x0B, 0x00), "", "", 0},
      {"enp5s0", 12, ARPHRD_ETHER, mac(0x0C, 0x00), mac(0x0C, 0x00), "0000:05:00.0", "pci", 0, true},
  };
  return m;
}

// Keeps the order of the pointers given, so the comparisons below check order as well as
// membership.
Names names(const std::vector<const compat_link*>& links) {
  Names n;
  for (const compat_link* l : links) n.push_back(l->name);
  return n;
}

// One machine with the cards and NetBIOS adapters it must give, each list in order; what labels
// failures.
struct ViewCase {
  const char* what;
  FakeMachine machine;
  Names cards;
  Names adapters;
};

TEST(LinkView, CardsAndAdaptersOfEachMachine) {
  // Variants of laptop(): sysfs unreadable, an old kernel, both at once, and a dump split
  // differently; each is copied into its case.
  FakeMachine hidden = laptop();
  hidden.sysfs = false;
  FakeMachine old_kernel = laptop();
  old_kernel.old_kernel = true;
  FakeMachine old_hidden = old_kernel;
  old_hidden.sysfs = false;
  FakeMachine one_datagram = laptop();
  one_datagram.per_datagram = 100;
  // In every case that has cards, wlp2s0 comes first. Without sysfs, enp5s0 loses its removable
  // mark and moves ahead of ib0. On an old kernel with no sysfs no card is found, and the adapters
  // are simply in index order, 2 through 12 without lo (1) and ib0 (9).
  const ViewCase cases[] = {
      {"new kernel, sysfs",
       laptop(),
       {"wlp2s0", "enp3s0", "ib0", "tb0", "enp5s0", "enx001122"},
       {"wlp2s0", "enp3s0", "tb0", "enp5s0", "enx001122", "ens9", "veth1", "ifb0", "docker0", "macv0"}},
      {"one datagram",
       one_datagram,
       {"wlp2s0", "enp3s0", "ib0", "tb0", "enp5s0", "enx001122"},
       {"wlp2s0", "enp3s0", "tb0", "enp5s0", "enx001122", "ens9", "veth1", "ifb0", "docker0", "macv0"}},
      {"new kernel, sysfs unreadable: the first card is the same; kinds count as permanent",
       hidden,
       {"wlp2s0", "enp3s0", "enp5s0", "ib0", "tb0", "enx001122"},
       {"wlp2s0", "enp3s0", "enp5s0", "tb0", "enx001122", "ifb0", "docker0", "veth1", "macv0", "ens9"}},
      {"old kernel: parents from sysfs",
       old_kernel,
       {"wlp2s0", "enp3s0", "ib0", "tb0", "enp5s0", "enx001122"},
       {"wlp2s0", "enp3s0", "tb0", "enp5s0", "enx001122", "ens9", "veth1", "ifb0", "docker0", "macv0"}},
      {"old kernel, sysfs unreadable: no cards",
       old_hidden,
       {},
       {"ifb0", "docker0", "enx001122", "wlp2s0", "enp3s0", "veth1", "tb0", "macv0", "ens9", "enp5s0"}},
  };
  for (const ViewCase& c : cases) {
    // The seam lives for one pass only, so each case is answered by its own machine.
    KernelSeam seam(c.machine);
    compat_link_view view = compat_link_snapshot();
  // The address kinds are read into the view already taken; the adapter order depends on them, as
  // the sysfs-unreadable case shows.
  compat_link_read_address_kinds(view);
    EXPECT_TRUE(view.answered) << c.what;
    EXPECT_EQ(names(compat_link_cards(view)), c.cards) << c.what;
    EXPECT_EQ(names(compat_link_netbios_adapters(view)), c.adapters) << c.what;
    // The public list takes its own snapshot under the same seam and must agree with the card list
    // of the view.
    EXPECT_EQ(compat_network_cards(), c.cards) << c.what;
  }
}

TEST(LinkView, ParsesWhatTheKernelSends) {
  FakeMachine m = laptop();
  m.old_kernel = true;
  // links[3] is enx001122. On the old kernel the permanent address comes from ethtool, so an empty
  // answer here checks that a refusal leaves permanent_address empty while the USB parent still
  // makes the card removable.
  m.links[3].permanent = {};  // the USB adapter's driver refuses ethtool's request
  KernelSeam seam(m);
  compat_link_view view = compat_link_snapshot();
  compat_link_read_address_kinds(view);
  ASSERT_TRUE(view.answered);
  // Every link of the dump is kept, lo and ib0 included, in dump order: links[3] has index 4.
  ASSERT_EQ(view.links.size(), 12u);
  const compat_link& usb = view.links[3];
  EXPECT_EQ(usb.name, "enx001122");
  EXPECT_EQ(usb.index, 4u);
  EXPECT_EQ(usb.address, mac(0x04, 0x00));
  EXPECT_TRUE(usb.permanent_address.empty());
  EXPECT_EQ(usb.parent_device, "2-1:1.0");
  EXPECT_EQ(usb.parent_bus, "usb");
  EXPECT_TRUE(usb.removable);
  // links[11] is enp5s0, whose PCI bus alone would not make it removable (see RemovableBuses).
  const compat_link& pci = view.links[11];
  EXPECT_EQ(pci.permanent_address, mac(0x0C, 0x00));  // from ethtool
  EXPECT_TRUE(pci.removable);                         // from sysfs
  EXPECT_EQ(view.links[1].assignment, COMPAT_ADDR_RANDOM);
  EXPECT_EQ(view.links[8].hardware_type, unsigned{ARPHRD_INFINIBAND});
}

TEST(LinkView, SysfsOfAnotherNamespaceIsNotBelieved) {
  // A sysfs mounted for another namespace shows interfaces of the same names and indexes with
  // other addresses: its address kinds and removable marks are not taken.
  compat_link_kernel_answers k = compat_test::kernel_answers(laptop());
  // Every sysfs address file is rewritten, so no sysfs entry matches an address of the dump.
  for (auto& [path, text] : k.sysfs)
    if (path.ends_with("/address")) text = "aa:bb:cc:dd:ee:ff\n";
  compat_set_link_kernel_seam(&k);
  compat_link_view view = compat_link_snapshot();
  compat_link_read_address_kinds(view);
  compat_set_link_kernel_seam(nullptr);
  // The lists equal those of the sysfs-unreadable case: enp5s0 is not taken as removable and ens9
  // goes last among the adapters.
  EXPECT_EQ(names(compat_link_cards(view)), (Names{"wlp2s0", "enp3s0", "enp5s0", "ib0", "tb0", "enx001122"}));
  EXPECT_EQ(names(compat_link_netbios_adapters(view)),
            (Names{"wlp2s0", "enp3s0", "enp5s0", "tb0", "enx001122", "ifb0", "docker0", "veth1", "macv0", "ens9"}));
}

TEST(LinkView, AFailedOrCutDumpShowsNothing) {
  compat_link_kernel_answers fails;
  fails.dump_fails = true;
  compat_link_kernel_answers cut = compat_test::kernel_answers(laptop());
  // Dropping the final message leaves a dump that never ends; it must count as no answer, exactly
  // like a dump that fails outright.
  cut.dump.pop_back();  // no NLMSG_DONE
  for (const compat_link_kernel_answers* k : {&fails, &cut}) {
    compat_set_link_kernel_seam(k);
    compat_link_view view = compat_link_snapshot();
  compat_link_read_address_kinds(view);
    EXPECT_FALSE(view.answered);
    EXPECT_TRUE(view.links.empty());
    // The public lists take their own snapshots and must be empty as well.
    EXPECT_TRUE(compat_network_cards().empty());
    EXPECT_TRUE(compat_netbios_adapters().empty());
  }
  compat_set_link_kernel_seam(nullptr);
}

// ---- Through the Windows functions ---------------------------------------------------------------

HANDLE open_card(const std::string& name) {
  return CreateFileA(("\\\\.\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

// The card devices for one test: the device table is process-wide, and other tests register
// under the empty prefix themselves.
struct CardDevices {
  // Registration is done per test so the destructor can remove it again and leave the process-wide
  // table as the other tests expect.
  CardDevices() { compat_ndis_register_devices(); }
  ~CardDevices() { compat_device_unregister("", compat_device_match::PREFIX); }
};

TEST(LinkView, TheCardAnswersItsPermanentAddressNotTheCurrentOne) {
  FakeMachine m;
  // eth0's current address differs from its permanent one, so the test can tell which of the two
  // the card and NetBIOS each answer.
  m.links = {{"lo", 1, ARPHRD_LOOPBACK, {0, 0, 0, 0, 0, 0}},
             {"eth0", 2, ARPHRD_ETHER, {0x02, 0x99, 0x99, 0x99, 0x99, 0x99}, {0x00, 0xA0, 0xC9, 0x12, 0x34, 0x56},
              "0000:00:03.0", "pci", 3}};
  // Both kernels must agree; on the old one the permanent address comes from ethtool.
  for (bool old_kernel : {false, true}) {
    m.old_kernel = old_kernel;
    KernelSeam seam(m);
    // Declared after the seam, so at the end of each pass the devices are unregistered before the
    // seam is removed.
    CardDevices devices;
    HANDLE h = open_card("eth0");
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD oid = OID_802_3_PERMANENT_ADDRESS, returned = 0;
    BYTE address[6] = {};
    EXPECT_TRUE(DeviceIoControl(h, IOCTL_NDIS_QUERY_GLOBAL_STATS, &oid, 4, address, 6, &returned, nullptr));
    EXPECT_EQ(Bytes(address, address + 6), (Bytes{0x00, 0xA0, 0xC9, 0x12, 0x34, 0x56})) << old_kernel;
    CloseHandle(h);
    // NetBIOS answers the current address.
    std::vector<compat_netbios_adapter> adapters = compat_netbios_adapters();
    // lo is not an adapter, so eth0 is the only one.
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_EQ(Bytes(adapters[0].address, adapters[0].address + 6), (Bytes{0x02, 0x99, 0x99, 0x99, 0x99, 0x99}));
  }
}

TEST(LinkView, OneSnapshotPerOperation) {
  KernelSeam seam(laptop());
  // A registry key: opening, counting and enumerating its subkeys, opening a subkey.
  size_t before = compat_link_snapshot_count();
  HKEY key, card;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\microsoft\\windows nt\\currentversion\\networkcards", 0,
                          KEY_READ, &key),
            0);
  DWORD count = 0;
  ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            0);
  // Six subkeys, one per card of laptop().
  EXPECT_EQ(count, 6u);
  char name[64];
  DWORD size = sizeof name;
  ASSERT_EQ(RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), 0);
  // Subkey 0 is the first card; its ServiceName is the interface name.
  ASSERT_EQ(RegOpenKeyExA(key, name, 0, KEY_QUERY_VALUE, &card), 0);
  char service[64];
  DWORD service_size = sizeof service;
  ASSERT_EQ(RegQueryValueExA(card, "ServiceName", nullptr, nullptr, reinterpret_cast<BYTE*>(service), &service_size),
            0);
  EXPECT_STREQ(service, "wlp2s0");
  RegCloseKey(card);
  RegCloseKey(key);
  // All five registry calls above share a single snapshot.
  EXPECT_EQ(compat_link_snapshot_count() - before, 1u);

  // NetBIOS: the enumeration takes one; a reset lets the adapter status after it take one.
  before = compat_link_snapshot_count();
  NCB ncb{};
  LANA_ENUM lanas{};
  ncb.ncb_command = NCBENUM;
  ncb.ncb_buffer = reinterpret_cast<UCHAR*>(&lanas);
  ncb.ncb_length = sizeof lanas;
  ASSERT_EQ(Netbios(&ncb), NRC_GOODRET);
  // Ten adapters: laptop()'s twelve interfaces without lo and ib0.
  EXPECT_EQ(lanas.length, 10);
  ncb = NCB{};
  ncb.ncb_command = NCBRESET;
  ASSERT_EQ(Netbios(&ncb), NRC_GOODRET);
  UCHAR status[240];
  ncb = NCB{};
  ncb.ncb_command = NCBASTAT;
  ncb.ncb_buffer = status;
  ncb.ncb_length = sizeof status;
  ncb.ncb_callname[0] = '*';
  ASSERT_EQ(Netbios(&ncb), NRC_GOODRET);
  // ncb was zeroed, so this asked LANA 0, which is wlp2s0, the first card; its address is
  // mac(0x05, 0x00).
  EXPECT_EQ(Bytes(status, status + 6), mac(0x05, 0x00));
  EXPECT_EQ(compat_link_snapshot_count() - before, 2u);

  // A device open.
  CardDevices devices;
  // Counting starts after registration, so only the open and the query are measured.
  before = compat_link_snapshot_count();
  HANDLE h = open_card("wlp2s0");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // medium starts at 9 so that an output never written cannot pass as NdisMedium802_3.
  DWORD oid = OID_GEN_MEDIA_SUPPORTED, medium = 9, returned = 0;
  EXPECT_TRUE(DeviceIoControl(h, IOCTL_NDIS_QUERY_GLOBAL_STATS, &oid, 4, &medium, 4, &returned, nullptr));
  EXPECT_EQ(medium, NdisMedium802_3);
  CloseHandle(h);
  // The open and the query served through the handle took one snapshot in all.
  EXPECT_EQ(compat_link_snapshot_count() - before, 1u);
}

TEST(LinkView, RemovableBuses) {
  // Only these two bus names count as removable; usbphy shows that the whole name must match, not
  // a prefix, and the empty name is not removable.
  for (const char* bus : {"usb", "thunderbolt"}) EXPECT_TRUE(compat_link_bus_is_removable(bus)) << bus;
  for (const char* bus : {"pci", "virtio", "platform", "vmbus", "", "usbphy"})
    EXPECT_FALSE(compat_link_bus_is_removable(bus)) << bus;
}

}  // namespace
