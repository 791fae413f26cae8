// Drive information over worlds of mounts: a classification table of drives on mount-table
// fixtures (NFS, SMB, tmpfs, a CD-ROM, removable block devices), this machine's own C:, the
// media-type walk over the lists a disk device may give, the classes of the media types, and
// connection names outside ASCII -- in UTF-8, and in code page 932 where a trail byte is '\'.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "baselib/tests/child.h"
#include "baselib/unicode/uni_tables.h"
#include "baselib/win32aw/btkwin32.h"
#include "compat/crt/locale.h"
#include "compat/tests/mount_fixture.h"
#include "compat/win32/devices.h"
#include "compat/win32/disks.h"
#include "compat/win32/volumes.h"
#include "compat/win32/win32_seams.h"
#include "platform/drives/drive_info.h"

namespace {

using compat_test::mount_world_test;

class DriveInfo : public mount_world_test {};

struct Expected {
  int result;
  int drive_type;
  const char* file_system;
  const char* server;
  const char* share;
  int media_type;
  int media_class;
};

void expect_record(char letter, int always, const Expected& e) {
  SCOPED_TRACE(std::string(1, letter) + (always ? " always" : " as needed"));
  drive_info_rec r;
  std::memset(&r, 0x5A, sizeof r);
  ASSERT_EQ(get_drive_info(letter, &r, always), e.result);
  EXPECT_STREQ(r.file_system, e.file_system);
  EXPECT_STREQ(r.server, e.server);
  EXPECT_STREQ(r.share, e.share);
  EXPECT_STREQ(r.volume, "");  // no fixture has a label
  EXPECT_EQ(r.drive_type, e.drive_type);
  EXPECT_EQ(r.media_type, e.media_type);
  EXPECT_EQ(r.media_class, e.media_class);
  EXPECT_EQ(r.letter, e.result == 0 ? letter : '\0');
}

TEST_F(DriveInfo, ClassificationOverMountFixtures) {
  mount('D', "nfs", "nfs4", "nas:/export/home", "0:41", "/export/home");
  mount('E', "smb", "cifs", "//fileserver/public", "0:42", "/", "proj/2024");
  mount('F', "ram", "tmpfs", "tmpfs", "0:43");
  mount('G', "dvd", "iso9660", "/dev/sr0", "11:0");
  mount('H', "stick", "vfat", "/dev/sdb1", "8:17");
  mount('I', "floppy", "vfat", "/dev/fd0", "2:0");
  mount('J', "ninep", "9p", "hostshare", "0:44");
  mount('K', "disk", "xfs", "/dev/sda2", "8:2");
  mount('L', "server-only", "nfs", "nas:/", "0:45");
  static const DWORD floppy[] = {2, 5};
  devices({{"11:0", true, 0, nullptr, 0, 0},
           {"8:17", true, 16ull << 30, nullptr, 0, 0},
           {"2:0", true, 1474560, floppy, 2, 0},
           {"8:2", false, 1ull << 40, nullptr, 0, 0}});
  struct Case {
    char letter;
    Expected always;      // with the volume query forced, as the file layer asks
    Expected as_needed;   // without it
  } const cases[] = {
      {'D', {0, 4, "NFS", "nas", "export\\home", 0, 0}, {0, 4, "", "nas", "export\\home", 0, 0}},
      {'E', {0, 4, "Samba", "fileserver", "public\\proj\\2024", 0, 0}, {0, 4, "", "fileserver", "public\\proj\\2024", 0, 0}},
      {'F', {0, 6, "NTFS", "", "", 0, 0}, {0, 6, "NTFS", "", "", 0, 0}},
      {'G', {0, 5, "CDFS", "", "", 0, 0}, {0, 5, "CDFS", "", "", 0, 0}},
      {'H', {0, 2, "FAT32", "", "", 11, -1}, {0, 2, "", "", "", 11, -1}},
      {'I', {0, 2, "FAT32", "", "", 2, 3}, {0, 2, "", "", "", 2, 3}},
      {'J', {0, 4, "9P", "", "", 0, 0}, {0, 4, "", "", "", 0, 0}},
      {'K', {0, 3, "NTFS", "", "", 0, 0}, {0, 3, "NTFS", "", "", 0, 0}},
      {'L', {0, 4, "NFS", "\\\\nas", "\\\\nas", 0, 0}, {0, 4, "", "\\\\nas", "\\\\nas", 0, 0}},
      {'Q', {4, 0, "", "", "", 0, 0}, {4, 0, "", "", "", 0, 0}},  // no such drive
      {'1', {4, 0, "", "", "", 0, 0}, {4, 0, "", "", "", 0, 0}},
  };
  for (const Case& c : cases) {
    expect_record(c.letter, 1, c.always);
    expect_record(c.letter, 0, c.as_needed);
  }
}

// This machine's own C:, the root of the Linux tree, through the real mount table and sysfs.
TEST(RealDrive, CIsDescribedAsTheWindowsLayerSeesIt) {
  compat_path_reset();
  drive_info_rec r;
  ASSERT_EQ(get_drive_info('C', &r, 1), 0);
  EXPECT_EQ(r.letter, 'C');
  EXPECT_EQ(r.drive_type, static_cast<int>(GetDriveTypeA("C:\\")));
  char volume[260], file_system[32];
  ASSERT_TRUE(GetVolumeInformationA("C:\\", volume, sizeof volume, nullptr, nullptr, nullptr, file_system,
                                    sizeof file_system));
  EXPECT_STREQ(r.file_system, file_system);
  if (r.drive_type == 2) {
    EXPECT_STREQ(r.volume, "");
    EXPECT_EQ(r.media_type, 11);  // a removable block device lists only RemovableMedia
  } else {
    EXPECT_STREQ(r.volume, volume);
    EXPECT_EQ(r.media_type, 0);
    EXPECT_EQ(r.media_class, 0);
  }
  if (r.drive_type != 4) {
    EXPECT_STREQ(r.server, "");
    EXPECT_STREQ(r.share, "");
  }
  EXPECT_EQ(drive_media_type('c'), r.drive_type == 2 ? 11 : 0);
}

class DriveMediaType : public mount_world_test {
 protected:
  // Drive D: on a removable device whose disk device lists `types`.
  void removable_listing(const std::vector<DWORD>& types, DWORD query_error = 0) {
    types_ = types;
    devices({{"8:17", true, 0, types_.data(), types_.size(), query_error}});
  }
  void SetUp() override {
    mount_world_test::SetUp();
    mount('D', "floppy", "vfat", "/dev/sdb1", "8:17");
  }
  void TearDown() override {
    compat_set_version_seam(nullptr);
    compat_dos_devices_reset();
    mount_world_test::TearDown();
  }
  std::vector<DWORD> types_;
};

TEST_F(DriveMediaType, TheWalkKeepsTheTypeOfHighestRank) {
  struct Case {
    std::vector<DWORD> listed;
    int expected;
  } const cases[] = {
      {{2, 5}, 2},            {{5, 9}, 5},         {{5, 2}, 2},          {{9, 5}, 9},
      {{2, 3, 6}, 3},         {{6, 2}, 2},         {{2, 6, 7}, 7},       {{5, 14, 1}, 1},
      {{1, 2}, 1},            {{22, 2}, 22},       {{13}, 13},           {{11, 12}, 11},
      {{}, 11},               {{0, 23, 99}, 11},   {{12, 5}, 5},         {{10, 15, 9}, 15},
      {{2, 4, 3}, 4},         {{RemovableMedia}, 11},
      {{6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 3}, 3},     // thirteen entries: room for all
      {{6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 3}, 11},  // fourteen do not fit: the query fails
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.listed));
    removable_listing(c.listed);
    EXPECT_EQ(drive_media_type('D'), c.expected);
  }
}

TEST_F(DriveMediaType, DevicesThatCannotBeAskedGiveEleven) {
  removable_listing({2});
  EXPECT_EQ(drive_media_type('D'), 2);
  EXPECT_EQ(drive_media_type('d'), 2);

  removable_listing({2}, ERROR_NOT_READY);  // the query fails
  EXPECT_EQ(drive_media_type('D'), 11);

  removable_listing({2});
  ASSERT_TRUE(DefineDosDeviceA(DDD_RAW_TARGET_PATH, "D:", "\\Device\\Nowhere"));  // the open fails
  EXPECT_EQ(drive_media_type('D'), 11);
  compat_dos_devices_reset();

  const compat_version_seam windows95{4, 0, 950, 1, "", false, false};
  compat_set_version_seam(&windows95);  // the VWIN32 way, which never opens here
  EXPECT_EQ(drive_media_type('D'), 11);
  compat_set_version_seam(nullptr);

  mount('E', "disk", "ext4", "/dev/sda2", "8:2");
  EXPECT_EQ(drive_media_type('E'), 0);  // not removable: the device is not asked
  EXPECT_EQ(drive_media_type('Q'), 0);
}

TEST(DriveMediaClass, ClassesOfEveryType) {
  const int classes[23] = {-1, 5, 3, 3, 3, 3, 5, 5, 5, 5, 5, -1, -1, 3, 3, 5, 5, 3, 3, 5, 3, 3, 8};
  for (int type = 0; type <= 22; ++type) EXPECT_EQ(drive_media_class(type), classes[type]) << type;
  for (int type : {-1, 23, 100, -100000, 0x7FFFFFFF}) EXPECT_EQ(drive_media_class(type), -1) << type;
}

TEST(DriveInfoClear, FillsTheWholeRecordWithZeros) {
  drive_info_rec r;
  std::memset(&r, 0x77, sizeof r);
  drive_info_clear(&r, sizeof r);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&r);
  for (size_t i = 0; i < sizeof r; ++i) ASSERT_EQ(bytes[i], 0) << i;
}

TEST_F(DriveInfo, ConnectionNamesOutsideAsciiSurviveAndOverlongOnesAreRefused) {
  ASSERT_NE(btk_unicode_enabled(), 0);
  mount('D', "fr", "cifs", "//sérveur/partagé/dossier", "0:41");
  mount('E', "jp", "cifs", "//表/能力", "0:42");
  std::string long_share;
  for (int i = 0; i < 150; ++i) long_share += "é";  // 150 units, 300 bytes of UTF-8
  mount('F', "long", "cifs", "//s/" + long_share, "0:43");
  mount('G', "fits", "cifs", "//s/" + long_share.substr(0, 2 * 129), "0:44");  // 258 bytes
  struct Case {
    char letter;
    std::string server;
    std::string share;
  } const cases[] = {
      {'D', "s\xc3\xa9rveur", "partag\xc3\xa9\\dossier"},
      {'E', "\xe8\xa1\xa8", "\xe8\x83\xbd\xe5\x8a\x9b"},
      {'F', "", ""},
      {'G', "s", long_share.substr(0, 258)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letter);
    drive_info_rec r;
    ASSERT_EQ(get_drive_info(c.letter, &r, 1), 0);
    EXPECT_EQ(r.drive_type, 4);
    EXPECT_EQ(r.server, c.server);
    EXPECT_EQ(r.share, c.share);
  }
}

// In a fresh process with Unicode off and the runtime in code page 932, where the second byte
// of U+8868 (0x95 0x5C) is a backslash.
TEST_F(DriveInfo, CodePage932Probe) {
  if (!std::getenv("MORVIK_DRIVES_PROBE")) GTEST_SKIP() << "runs in a fresh process only";
  btk_unicode_init_cell();
  ASSERT_EQ(btk_unicode_enabled(), 0);
  ASSERT_NE(crt::setlocale(crt::CRT_LC_ALL, "Japanese_Japan.932"), nullptr);
  mount('E', "jp", "cifs", "//表/能力", "0:42");
  drive_info_rec r;
  ASSERT_EQ(get_drive_info('E', &r, 1), 0);
  EXPECT_STREQ(r.server, "\x95\x5C");
  EXPECT_STREQ(r.share, "\x94\x5C\x97\xCD");
}

TEST(DriveInfoCodePage, ServerAndShareAreSplitBeforeConversion) {
  ChildResult r = run_fresh("DriveInfo.CodePage932Probe",
                            {{"MORVIK_DRIVES_PROBE", "1"}, {"BTK_UNICODE_DISABLED", "1"}, {"LANG", "japanese"}});
  EXPECT_TRUE(passed_one(r)) << r.describe();
}

}  // namespace
