// Drives beyond their volumes: the mount-table reader (both formats), the network connection
// of a drive (WNetGetConnectionW) over mount-table fixtures, removable block devices, and the
// disk devices \\.\X: with their media-type query -- over fixtures and over this machine's C:;
// and the volume of an open file or folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "compat/tests/mount_fixture.h"
#include "compat/win32/disks.h"
#include "compat/win32/files.h"
#include "compat/win32/handles.h"
#include "compat/win32/mounts_internal.h"
#include "compat/win32/volumes.h"
#include "compat/base/winerror.h"
#include "compat/win32/wnet.h"

namespace {

using compat_test::mount_world_test;

// ---- the mount-table reader

TEST(MountTable, ReadsBothFormatsAndSkipsWhatItCannotRead) {
  // Each row is one mount-table line and the fields the reader must give back. Escapes are
  // decoded: "\\040" becomes a space ("/srv/a\\040b" reads as "/srv/a b") and "\\134" a backslash.
  // A trailing slash on the mount point is dropped ("/m/" reads as "/m"). Tabs separate fields as
  // spaces do. The short form without a dash takes root "/" and has no device. An unreadable
  // device field such as "x:y" only clears has_device; the line is still read. "\\777" is not a
  // byte value, so it stays as written.
  struct Case {
    const char* line;
    const char* mount_point;
    const char* root;
    const char* type;
    const char* source;
    bool read_only;
    bool has_device;
    // Meaningful only when has_device is true; the loop below skips them otherwise.
    unsigned major, minor;
  } const cases[] = {
      {"36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue", "/mnt2", "/mnt1",
       "ext3", "/dev/root", false, true, 98, 0},
      {"2 1 0:40 / /srv/a\\040b ro,relatime - cifs //srv/sh\\134x rw", "/srv/a b", "/", "cifs",
       "//srv/sh\\x", true, true, 0, 40},
      {"2 1 0:40 / /m/ rw shared:4 master:2 - nfs4 srv:/e", "/m", "/", "nfs4", "srv:/e", false, true, 0, 40},
      {"2\t1\t8:17\t/\t/media/usb\trw\t-\tvfat\t/dev/sdb1\trw", "/media/usb", "/", "vfat", "/dev/sdb1", false,
       true, 8, 17},
      {"2 1 x:y / /m rw - ext4 /dev/a rw", "/m", "/", "ext4", "/dev/a", false, false, 0, 0},
      {"/dev/sda1 / ext4 rw,relatime 0 0", "/", "/", "ext4", "/dev/sda1", false, false, 0, 0},
      {"server:/x /mnt/n\\040n nfs ro", "/mnt/n n", "/", "nfs", "server:/x", true, false, 0, 0},
      {"\\777 /m tmpfs rw", "/m", "/", "tmpfs", "\\777", false, false, 0, 0},
  };
  // SCOPED_TRACE tags every failure with the input line, because one row sets several
  // expectations.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    compat_mount m;
    // ASSERT stops this test at the first line the reader rejects, so no fields of an unset
    // compat_mount are compared.
    ASSERT_TRUE(compat_mount_parse_line(c.line, m));
    EXPECT_EQ(m.mount_point, c.mount_point);
    EXPECT_EQ(m.root, c.root);
    EXPECT_EQ(m.fs_type, c.type);
    EXPECT_EQ(m.source, c.source);
    // read_only follows the per-mount options, not the later superblock options: "rw" before the
    // dash with "rw,errors=continue" after it gives false. In the short form it is the fourth
    // field, for example "nfs ro".
    EXPECT_EQ(m.read_only, c.read_only);
    EXPECT_EQ(m.has_device, c.has_device);
    // Device numbers are compared only when the device field parsed as "major:minor".
    if (c.has_device) {
      EXPECT_EQ(m.major, c.major);
      EXPECT_EQ(m.minor, c.minor);
    }
  }
  // Lines the reader must refuse: a relative mount point, a relative root, nothing after the
  // dash's type, a dash too early for the long form, too few fields, an empty line, and a
  // short-form line whose mount point is relative.
  const char* const unreadable[] = {
      "2 1 0:40 / relative rw - ext4 /dev/a rw",
      "2 1 0:40 rel /m rw - ext4 /dev/a rw",
      "2 1 0:40 / /m rw - ext4",
      "1 - 0:40 / /m rw ext4 /dev/a",  // the dash too early, and too many fields for the other form
      "a b",
      "",
      "src rel tmpfs rw 0 0",
  };
  for (const char* line : unreadable) {
    compat_mount m;
    EXPECT_FALSE(compat_mount_parse_line(line, m)) << line;
  }
}

// The reader skips "garbage line", so four mounts remain. The lookup takes the longest mount point
// that matches whole path components: "/srvx" and "/srv/datum" are not under "/srv/data", and
// "/srvx" is not under "/srv". Of the two mounts at "/srv", the later one (source "b") answers.
TEST(MountTable, TheClosestMountHoldsAPathAndTheLaterOfTwoWins) {
  const auto mounts = compat_mount_parse(
      "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "garbage line\n"
      "2 1 0:40 / /srv rw - tmpfs a rw\n"
      "3 1 0:41 / /srv/data rw - nfs s:/d rw\n"
      "4 1 0:42 / /srv rw - xfs b rw\n");
  // Counts the skipped line: five input lines give four mounts.
  ASSERT_EQ(mounts.size(), 4u);
  struct Case {
    const char* path;
    const char* source;
  } const cases[] = {
      {"/", "/dev/sda1"},     {"/srvx", "/dev/sda1"},  {"/srv", "b"},          {"/srv/x", "b"},
      {"/srv/data", "s:/d"},  {"/srv/data/y", "s:/d"}, {"/srv/datum", "b"},
  };
  for (const Case& c : cases) {
    compat_mount m;
    ASSERT_TRUE(compat_mount_find(mounts, c.path, m)) << c.path;
    EXPECT_EQ(m.source, c.source) << c.path;
  }
  compat_mount m;
  // With no mount at "/", a path outside every mount point finds nothing and the call returns
  // false.
  EXPECT_FALSE(compat_mount_find(compat_mount_parse("2 1 0:40 / /srv rw - tmpfs a rw\n"), "/home", m));
}

// Each row is a mount at /mnt and a path under it. The UNC name is the server and share, then the
// root, then the path below the mount point. For example, root "/bound/dir" and path "/mnt/x" give
// "\\server\share\bound\dir\x". For NFS, a root that already starts with the export is not
// repeated: export "/export" with root "/export/home" gives "\\server\export\home". A missing
// share or host, a backslash inside a component, a bracketed host without ":/", a non-network
// type, or a path outside /mnt all give no name.
TEST(MountTable, NetworkNamesOfSmbAndNfsMounts) {
  struct Case {
    const char* type;
    const char* source;
    const char* root;
    const char* path;  // the mount point is /mnt
    std::optional<std::string> name;
  } const cases[] = {
      {"cifs", "//server/share", "/", "/mnt", "\\\\server\\share"},
      {"smb3", "//server/share/dir/sub", "/", "/mnt", "\\\\server\\share\\dir\\sub"},
      {"cifs", "\\\\server\\share\\", "/", "/mnt/a/b", "\\\\server\\share\\a\\b"},
      {"smbfs", "//server//share", "/", "/mnt", "\\\\server\\share"},
      {"cifs", "//server/share", "/bound/dir", "/mnt/x", "\\\\server\\share\\bound\\dir\\x"},
      {"cifs", "//server", "/", "/mnt", std::nullopt},
      {"cifs", "//server/", "/", "/mnt", std::nullopt},
      {"cifs", "server/share", "/", "/mnt", std::nullopt},
      {"cifs", "///share", "/", "/mnt", std::nullopt},
      {"nfs", "server:/export", "/", "/mnt", "\\\\server\\export"},
      {"nfs4", "server:/export/home", "/export/home", "/mnt/u", "\\\\server\\export\\home\\u"},
      {"nfs4", "server:/export", "/export/home", "/mnt", "\\\\server\\export\\home"},
      {"nfs4", "server:/export", "/sub", "/mnt", "\\\\server\\export\\sub"},
      {"nfs4", "server:/", "/", "/mnt", "\\\\server"},
      {"nfs", "[fe80::1]:/e", "/", "/mnt", "\\\\[fe80::1]\\e"},
      {"nfs", "[fe80::1]/e", "/", "/mnt", std::nullopt},
      {"nfs", ":/e", "/", "/mnt", std::nullopt},
      {"nfs", "a/b:/e", "/", "/mnt", std::nullopt},
      {"nfs", "server:/e\\x", "/", "/mnt", std::nullopt},
      {"cifs", "//server/share", "/a\\b", "/mnt", std::nullopt},
      {"cifs", "//server/share", "/", "/mnt/a\\b", std::nullopt},
      {"nfs", "server", "/", "/mnt", std::nullopt},
      {"9p", "tag", "/", "/mnt", std::nullopt},
      {"fuse.sshfs", "user@host:/x", "/", "/mnt", std::nullopt},
      {"ext4", "/dev/sda1", "/", "/mnt", std::nullopt},
      {"cifs", "//server/share", "/", "/other", std::nullopt},  // not held by the mount
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.source + " " + c.root + " " + c.path);
    compat_mount m;
    m.mount_point = "/mnt";
    m.root = c.root;
    m.fs_type = c.type;
    m.source = c.source;
    std::string name;
    // The return value must say whether a name exists. ASSERT stops before a name that was never
    // written is compared.
    ASSERT_EQ(compat_mount_remote_name(m, c.path, name), c.name.has_value());
    if (c.name) {
      EXPECT_EQ(name, *c.name);
    }
  }
}

// ---- the volume of an open file or folder

class HandleVolumes : public mount_world_test {};

// A folder answers for the mount that holds it, wherever that lies below its drive's root.
TEST_F(HandleVolumes, AFolderAnswersForTheMountThatHoldsIt) {
  // The helper returns the directory that stands for drive K:. "sub/f.txt" is made inside it, so
  // both a folder and a file can be opened on the mount.
  const std::string usb = mount('K', "usb", "vfat", "/dev/sdb1", "8:17");
  std::filesystem::create_directories(usb + "/sub");
  std::ofstream(usb + "/sub/f.txt") << "x";
  std::u16string disk = u"C:";
  // C: is the root of the Linux tree, so the fixture's directory is reached from C: by turning
  // each '/' into '\\'. For example, "/tmp/x" becomes "C:\\tmp\\x".
  for (char c : root_) disk += c == '/' ? u'\\' : static_cast<char16_t>(c);
  const struct {
    std::u16string name;
    const char16_t* file_system;
    DWORD case_sensitive;
  } cases[] = {
      {u"K:\\sub", u"FAT32", 0},
      {u"K:\\sub\\f.txt", u"FAT32", 0},
      {disk + u"\\usb\\sub\\", u"FAT32", 0},  // the mount's folder reached from the drive above it
      {disk, u"NTFS", FILE_CASE_SENSITIVE_SEARCH},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open the folders in this table as well as the
    // file. Access 0 is enough for the volume query.
    HANDLE h = CreateFileW(c.name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char16_t name[32] = u"";
    DWORD flags = 0;
    // Each case must name its own file system. The vfat mount answers "FAT32" and
    // case-insensitive, even when it is reached through C:. The fixture root answers "NTFS" with
    // case-sensitive search. All cases keep case.
    EXPECT_TRUE(GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, &flags, name, 32));
    EXPECT_EQ(std::u16string(name), c.file_system);
    EXPECT_EQ(flags & FILE_CASE_SENSITIVE_SEARCH, c.case_sensitive);
    EXPECT_NE(flags & FILE_CASE_PRESERVED_NAMES, 0u);
    // Three units cannot hold "FAT32" or "NTFS" with its terminator, so the call fails with
    // ERROR_BAD_LENGTH instead of truncating.
    EXPECT_FALSE(GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, nullptr, name, 3));
    EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);
    CloseHandle(h);
  }
  // An event handle is not a file or folder, so the volume query refuses it. A null handle is
  // refused with the same error.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(GetVolumeInformationByHandleW(event, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(event);
  EXPECT_FALSE(GetVolumeInformationByHandleW(nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// ---- WNetGetConnectionW over mount-table fixtures

class Connections : public mount_world_test {
 protected:
  // The connection of `letter`, or the error.
  static std::u16string connection(char letter, DWORD& error) {
    // The local name is "X:" with a terminator. The lower-case 'e' in the cases shows that the
    // letter's case does not matter.
    const char16_t local[] = {static_cast<char16_t>(letter), u':', u'\0'};
    char16_t name[300];
    DWORD length = 300;
    // Room for 300 units. The longest expected name in these cases is far shorter, so
    // ERROR_MORE_DATA never appears here.
    error = WNetGetConnectionW(local, name, &length);
    // An empty string on any error lets callers compare one value, with the error code checked
    // separately.
    return error == ERROR_SUCCESS ? std::u16string(name) : std::u16string();
  }
};

TEST_F(Connections, DrivesOnSmbAndNfsMountsAreConnected) {
  mount('D', "smb", "cifs", "//fileserver/public");
  // The last argument "alpha/beta" shows up appended to the share in the expected name
  // "\\fileserver\projects\alpha\beta".
  mount('E', "smb3", "smb3", "//fileserver/projects", "0:41", "/", "alpha/beta");
  // The root "/export/home" equals the export path, so the name does not repeat it.
  mount('F', "nfs", "nfs4", "nas:/export/home", "0:42", "/export/home");
  mount('G', "with space", "cifs", "//srv/my share");
  mount('H', "ünicode", "cifs", "//sérveur/partagé");
  mount('I', "ram", "tmpfs", "tmpfs");
  mount('J', "ninep", "9p", "hostshare");
  mount('K', "usb", "vfat", "/dev/sdb1", "8:17");
  struct Case {
    char letter;
    DWORD error;
    const char16_t* name;
  } const cases[] = {
      {'D', ERROR_SUCCESS, u"\\\\fileserver\\public"},
      {'e', ERROR_SUCCESS, u"\\\\fileserver\\projects\\alpha\\beta"},
      {'F', ERROR_SUCCESS, u"\\\\nas\\export\\home"},
      {'G', ERROR_SUCCESS, u"\\\\srv\\my share"},
      {'H', ERROR_SUCCESS, u"\\\\s\u00e9rveur\\partag\u00e9"},
      {'I', ERROR_NOT_CONNECTED, u""},
      {'J', ERROR_NOT_CONNECTED, u""},
      {'K', ERROR_NOT_CONNECTED, u""},
      {'C', ERROR_NOT_CONNECTED, u""},
      {'Q', ERROR_NOT_CONNECTED, u""},  // not mapped
  };
  // Non-network mounts (tmpfs, 9p, vfat), C:, and the unmapped Q: all answer ERROR_NOT_CONNECTED.
  // The last error must match the returned code in every row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letter);
    DWORD error = 0;
    EXPECT_EQ(connection(c.letter, error), c.name);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(GetLastError(), c.error);
  }
  DWORD error = 0;
  // Removing the drive's directory leaves the letter with nothing to stand on, so D: stops
  // counting as connected.
  std::filesystem::remove_all(root_ + "/smb");  // the drive's directory is gone
  EXPECT_EQ(connection('D', error), u"");
  EXPECT_EQ(error, ERROR_NOT_CONNECTED);
}

TEST_F(Connections, LocalNamesSizesAndBuffers) {
  // "\\fileserver\public" is 19 units. The cases below need 20 with the terminator.
  mount('D', "smb", "cifs", "//fileserver/public");  // 19 units
  char16_t name[32];
  DWORD length = 32;
  // length is reset on each pass because a failing call may rewrite it. Any name other than a
  // letter and a colon is ERROR_BAD_DEVICE, including a trailing backslash and a device name such
  // as "LPT1".
  for (const char16_t* bad : {u"D:\\", u"D", u"DD:", u"1:", u"LPT1", u"", u":"}) {
    length = 32;
    EXPECT_EQ(WNetGetConnectionW(bad, name, &length), ERROR_BAD_DEVICE);
  }
  EXPECT_EQ(WNetGetConnectionW(nullptr, name, &length), ERROR_BAD_DEVICE);
  // A null length pointer gives a parameter error, not a device error, even though the local name
  // is valid.
  EXPECT_EQ(WNetGetConnectionW(u"D:", name, nullptr), ERROR_INVALID_PARAMETER);

  struct Case {
    DWORD size;
    bool with_buffer;
    DWORD result;
    DWORD length_after;
  } const sizes[] = {
      {0, true, ERROR_MORE_DATA, 20}, {19, true, ERROR_MORE_DATA, 20}, {20, true, ERROR_SUCCESS, 20},
      {32, true, ERROR_SUCCESS, 32},  {32, false, ERROR_MORE_DATA, 20},
  };
  for (const Case& c : sizes) {
    SCOPED_TRACE(c.size);
    // Filling with '#' proves that a failing call leaves the buffer untouched.
    std::fill(std::begin(name), std::end(name), u'#');
    length = c.size;
    EXPECT_EQ(WNetGetConnectionW(u"d:", c.with_buffer ? name : nullptr, &length), c.result);
    EXPECT_EQ(length, c.length_after);
    if (c.result == ERROR_SUCCESS)
      EXPECT_EQ(std::u16string(name), u"\\\\fileserver\\public");
    else
      EXPECT_EQ(name[0], u'#');  // nothing written
  }
}

TEST_F(Connections, SourcesThatAreNotUtf8AreShownNotLost) {
  // The literal is split so that the hex escape ends at \xff instead of taking in the 'b'. The
  // invalid UTF-8 byte becomes U+FFFD in the name, and the rest of the name is kept.
  mount('D', "odd", "cifs", "//srv/a\xff" "b");
  DWORD error = 0;
  EXPECT_EQ(connection('D', error), u"\\\\srv\\a\ufffdb");
  EXPECT_EQ(error, ERROR_SUCCESS);
}

// ---- removable block devices and the disk devices

class DiskDevices : public mount_world_test {
 protected:
  // ok is the control call's result. error is the last error, whether from the failed open or the
  // failed control. returned counts bytes. entries holds only the whole entries that were
  // returned.
  struct answer {
    bool ok = false;
    DWORD error = 0;
    DWORD returned = 0;
    std::vector<DISK_GEOMETRY> entries;
  };

  // Opens \\.\X: with access 0 as a media-type query does, and asks for the types into room
  // for `room` entries.
  static answer media_types(char letter, size_t room = 13) {
    answer a;
    const std::string name = std::string("\\\\.\\") + letter + ":";
    // Access 0, as for a media-type query. A letter with no volume fails here, and the answer then
    // carries only the open's error.
    HANDLE h = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      a.error = GetLastError();
      return a;
    }
    // One spare entry keeps data() pointing at real storage even when room is 0. The size passed
    // to the call counts only room entries.
    std::vector<DISK_GEOMETRY> out(room + 1);
    a.ok = DeviceIoControl(h, IOCTL_DISK_GET_MEDIA_TYPES, nullptr, 0, out.data(),
                           static_cast<DWORD>(room * sizeof(DISK_GEOMETRY)), &a.returned, nullptr);
    if (!a.ok) a.error = GetLastError();
    // Keeps as many entries as whole entries were returned: 2 * sizeof(DISK_GEOMETRY) bytes keeps
    // two.
    out.resize(a.returned / sizeof(DISK_GEOMETRY));
    a.entries = out;
    CloseHandle(h);
    return a;
  }
  static std::vector<DWORD> types_of(const answer& a) {
    std::vector<DWORD> out;
    for (const DISK_GEOMETRY& g : a.entries) out.push_back(g.MediaType);
    return out;
  }
};

// Each device row gives a "major:minor" number, a removable flag, a size in bytes, an optional
// media-type list with its count, and an error to answer. Removable vfat gives DRIVE_REMOVABLE,
// iso9660 gives DRIVE_CDROM, nfs gives DRIVE_REMOTE, and tmpfs gives DRIVE_RAMDISK. The
// non-removable disk, the loop device missing from the list, and C: all give DRIVE_FIXED.
TEST_F(DiskDevices, DriveTypesTellRemovableBlockDevices) {
  mount('D', "stick", "vfat", "/dev/sdb1", "8:17");
  mount('E', "disk", "ext4", "/dev/sda2", "8:2");
  mount('F', "dvd", "iso9660", "/dev/sr0", "11:0");
  mount('G', "nfs", "nfs", "srv:/x", "0:50");
  mount('H', "ram", "tmpfs", "tmpfs", "0:51");
  mount('I', "nodev", "ext4", "/dev/loop9", "7:9");  // no such block device
  devices({{"8:17", true, 8ull << 30, nullptr, 0, 0},
           {"8:2", false, 1ull << 40, nullptr, 0, 0},
           {"11:0", true, 4ull << 30, nullptr, 0, 0}});
  struct Case {
    const char* root;
    UINT type;
  } const cases[] = {
      {"D:\\", DRIVE_REMOVABLE}, {"E:\\", DRIVE_FIXED},   {"F:\\", DRIVE_CDROM},     {"G:\\", DRIVE_REMOTE},
      {"H:\\", DRIVE_RAMDISK},   {"I:\\", DRIVE_FIXED},   {"C:\\", DRIVE_FIXED},
  };
  for (const Case& c : cases) EXPECT_EQ(GetDriveTypeA(c.root), c.type) << c.root;
}

TEST_F(DiskDevices, MediaTypesFollowTheKindOfDrive) {
  mount('D', "stick", "vfat", "/dev/sdb1", "8:17");
  mount('E', "disk", "ext4", "/dev/sda2", "8:2");
  mount('F', "dvd", "iso9660", "/dev/sr0", "11:0");
  mount('G', "nfs", "nfs", "srv:/x", "0:50");
  mount('H', "ram", "tmpfs", "tmpfs", "0:51");
  // One cylinder is 255 tracks * 63 sectors * 512 bytes = 8,225,280 bytes. 100 cylinders plus 7
  // bytes still reports 100, because the partial cylinder is dropped.
  const uint64_t cylinder = 255ull * 63 * 512;
  devices({{"8:17", true, 100 * cylinder + 7, nullptr, 0, 0}, {"8:2", false, 1000 * cylinder, nullptr, 0, 0},
           {"11:0", true, 0, nullptr, 0, 0}});
  struct Case {
    char letter;
    bool ok;
    DWORD error;
    std::vector<DWORD> types;
    int64_t cylinders;
  } const cases[] = {
      {'D', true, 0, {RemovableMedia}, 100},  {'E', true, 0, {FixedMedia}, 1000},
      {'F', true, 0, {RemovableMedia}, 0},    {'G', false, ERROR_INVALID_FUNCTION, {}, 0},
      {'H', true, 0, {FixedMedia}, -1},       {'Q', false, ERROR_FILE_NOT_FOUND, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letter);
    const answer a = media_types(c.letter);
    EXPECT_EQ(a.ok, c.ok);
    EXPECT_EQ(a.error, c.error);
    EXPECT_EQ(types_of(a), c.types);
    // Failed queries have no entries, so there is no geometry to check.
    if (a.entries.empty()) continue;
    EXPECT_EQ(a.entries[0].BytesPerSector, 512u);
    EXPECT_EQ(a.entries[0].TracksPerCylinder, 255u);
    EXPECT_EQ(a.entries[0].SectorsPerTrack, 63u);
    if (c.cylinders >= 0) {
      EXPECT_EQ(a.entries[0].Cylinders, c.cylinders);
    }
  }
}

TEST_F(DiskDevices, TheSeamListsTypesAndShortBuffersGetWholeEntries) {
  mount('D', "floppy", "vfat", "/dev/fd0", "2:0");
  mount('E', "broken", "vfat", "/dev/sdc1", "8:33");
  // A device with its own media-type list answers that list in order, instead of the single type
  // chosen by kind.
  static const DWORD floppy[] = {2, 5, 6};
  devices({{"2:0", true, 1474560, floppy, 3, 0}, {"8:33", true, 0, nullptr, 0, ERROR_NOT_READY}});
  struct Case {
    size_t room;
    bool ok;
    DWORD error;
    std::vector<DWORD> types;
  } const cases[] = {
      {13, true, 0, {2, 5, 6}},
      {3, true, 0, {2, 5, 6}},
      {2, false, ERROR_MORE_DATA, {2, 5}},
      {0, false, ERROR_INSUFFICIENT_BUFFER, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room);
    const answer a = media_types('D', c.room);
    EXPECT_EQ(a.ok, c.ok);
    EXPECT_EQ(a.error, c.error);
    EXPECT_EQ(types_of(a), c.types);
    // returned is always a whole number of entries: 3 entries is 3 * sizeof(DISK_GEOMETRY) bytes.
    EXPECT_EQ(a.returned, c.types.size() * sizeof(DISK_GEOMETRY));
  }
  // A device row carrying ERROR_NOT_READY makes the query fail with that error.
  const answer broken = media_types('E');
  EXPECT_FALSE(broken.ok);
  EXPECT_EQ(broken.error, ERROR_NOT_READY);
}

TEST_F(DiskDevices, VolumeDevicesAnswerOnlyTheirQuery) {
  HANDLE h = CreateFileA("\\\\.\\c:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD returned = 99;
  char out[64];
  // An unknown control code fails with ERROR_INVALID_FUNCTION, and the byte count is reset from 99
  // to 0.
  EXPECT_FALSE(DeviceIoControl(h, 0x00070000, nullptr, 0, out, sizeof out, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  EXPECT_EQ(returned, 0u);
  DWORD done = 0;
  // The volume handle answers only control queries: reading fails even though it was opened with
  // GENERIC_READ.
  EXPECT_FALSE(ReadFile(h, out, sizeof out, &done, nullptr));
  CloseHandle(h);
  // A mapped letter whose directory is gone has no volume.
  mount('D', "gone", "ext4", "/dev/sda3", "8:3");
  std::filesystem::remove_all(root_ + "/gone");
  EXPECT_EQ(media_types('D').error, ERROR_FILE_NOT_FOUND);
}

TEST(Vwin32, TheWindows9xDeviceNeverOpens) {
  // With OPEN_EXISTING the device is simply not found.
  HANDLE h = CreateFileA("\\\\.\\VWIN32", 0, 0, nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // As a Windows 9x program opens it: creation 0, which Windows NT refuses before looking.
  h = CreateFileA("\\\\.\\VWIN32", 0, 0, nullptr, 0, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  static const compat_version_seam windows95{4, 0, 950, 1, "", false, false};
  // The version seam applies only to the next call. It is cleared right after, so the open fails
  // under Windows 95 too and later tests are not affected.
  compat_set_version_seam(&windows95);
  h = CreateFileA("\\\\.\\vwin32", 0, 0, nullptr, 0, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  compat_set_version_seam(nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
}

// This machine's own C: (the root of the Linux tree), through the real mount table and sysfs.
TEST(RealDrive, CAnswersOneMediaTypeMatchingItsDriveType) {
  // Starts from the path model's reset state, so drive mappings made by earlier fixtures do not
  // shape what C: means.
  compat_path_reset();
  const UINT type = GetDriveTypeA("C:\\");
  HANDLE h = CreateFileA("\\\\.\\C:", 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DISK_GEOMETRY out[13];
  DWORD returned = 0;
  const BOOL ok = DeviceIoControl(h, IOCTL_DISK_GET_MEDIA_TYPES, nullptr, 0, out, sizeof out, &returned, nullptr);
  CloseHandle(h);
  // On a remote root the query must fail, and there is no geometry to check.
  if (type == DRIVE_REMOTE) {
    EXPECT_FALSE(ok);
    return;
  }
  ASSERT_TRUE(ok);
  // Exactly one entry: a drive with no list of its own answers one type chosen by its kind.
  ASSERT_EQ(returned, sizeof(DISK_GEOMETRY));
  const bool removable = type == DRIVE_REMOVABLE || type == DRIVE_CDROM;
  EXPECT_EQ(out[0].MediaType, removable ? RemovableMedia : FixedMedia);
  EXPECT_GE(out[0].BytesPerSector, 512u);
  // A fixed drive type with a block device beneath it agrees with the kernel's removable flag.
  struct stat sb;
  ASSERT_EQ(stat("/", &sb), 0);
  // The removable flag is read from the block device behind "/". For example, device 8:1 reads
  // "/sys/dev/block/8:1/removable".
  const std::string flag = "/sys/dev/block/" + std::to_string(major(sb.st_dev)) + ":" +
                           std::to_string(minor(sb.st_dev)) + "/removable";
  std::ifstream in(flag);
  std::string value;
  // If no such sysfs file exists (no block device), the check is skipped. CD-ROM drives are
  // skipped too, because their drive type is not DRIVE_REMOVABLE.
  if (in >> value && type != DRIVE_CDROM) {
    EXPECT_EQ(type == DRIVE_REMOVABLE, value == "1");
  }
}

}  // namespace
