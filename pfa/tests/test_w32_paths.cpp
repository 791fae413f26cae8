// The wide-path wrappers on a temporary drive: what each answers, which paths they report to
// the directory cache, names outside ASCII in both Unicode modes, and texts that do not fit.
// The runtime header first: the system headers below define its stat field names as macros.
#include "compat/crt/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "baselib/memory/memmgr.h"
#include "baselib/unicode/uni_tables.h"
#include "baselib/xar/xar.h"
#include "compat/base/winerror.h"
#include "compat/tests/support.h"
#include "compat/win32/filenames.h"
#include "compat/win32/files.h"
#include "compat/win32/handles.h"
#include "compat/win32/times.h"
#include "compat/win32/volumes.h"
#include "compat/win32/win32_seams.h"
#include "pfa/stdfs/w32/w32_internal.h"
#include "pfa/stdfs/w32/w32_paths.h"
#include "pfa/stdfs/w32/w32_seams.h"

namespace {

namespace fs = std::filesystem;

// Shared by every test in this file. SetUp clears it and the recorder appends each path the
// wrappers report, so a test compares it with the exact sequence of paths it expects to be noted,
// duplicates included.
std::vector<std::string> notes;
// Installed through w32_set_change_note. It returns 0 and keeps the path text exactly as given, so
// tests can compare it with the string they passed in.
int record_note(const char* path) {
  notes.emplace_back(path);
  return 0;
}

// A temporary drive T: with the change notes recorded; the parameter turns Unicode off.
class W32Paths : public compat_test::temp_drive_test {
 protected:
  // Builds the temporary drive under the name given to the base fixture; the tests reach it as T:.
  W32Paths() : temp_drive_test("morvik-w32") {}
  // The base drive is set up before the recorder is installed. The Unicode switch is saved so that
  // a test turning it off cannot leak into the next test.
  void SetUp() override {
    temp_drive_test::SetUp();
    notes.clear();
    w32_set_change_note(&record_note);
    unicode_before_ = uni_unicode_disabled;
  }
  // Undoes SetUp in reverse order: the Unicode setting comes back and the recorder is removed
  // before the base fixture tears the drive down.
  void TearDown() override {
    uni_unicode_disabled = unicode_before_;
    w32_set_change_note(nullptr);
    temp_drive_test::TearDown();
  }
  // The global flag is inverted: 1 disables Unicode, so unicode(false) stores 1.
  void unicode(bool on) { uni_unicode_disabled = on ? 0 : 1; }
  // Uses symlink_status rather than status, so a dangling link still counts as present.
  bool exists(const std::string& rel) const { return fs::exists(fs::symlink_status(at(rel))); }
  // Paths are relative to the drive's folder as at() maps them; the default content is one byte.
  void make_file(const std::string& rel, const std::string& bytes = "x") const { compat_test::write_file(at(rel), bytes); }
  // create_directory returns false for a folder that already exists, so reusing a name fails the
  // assertion at once.
  void make_dir(const std::string& rel) const { ASSERT_TRUE(fs::create_directory(at(rel))) << rel; }
  // Sets the last-write time of `rel` to `seconds` since 1970.
  void set_time(const std::string& rel, int64_t seconds) const {
    // sys_seconds counts from the Unix epoch, so a negative value gives a time before 1970.
    // from_sys converts it to the file clock that the filesystem library uses.
    const auto when = std::chrono::sys_seconds(std::chrono::seconds(seconds));
    fs::last_write_time(at(rel), std::chrono::file_clock::from_sys(when));
  }
  int64_t time_of(const std::string& rel) const {
    // The reverse of set_time. floor rounds toward negative infinity, so a time half a second
    // before the epoch reads as -1, not 0.
    const auto when = std::chrono::file_clock::to_sys(fs::last_write_time(at(rel)));
    return std::chrono::floor<std::chrono::seconds>(when).time_since_epoch().count();
  }

 private:
  // Holds the setting saved in SetUp until TearDown writes it back.
  unsigned char unicode_before_ = 0;
};

using Notes = std::vector<std::string>;

// A regular file reports archive alone. A folder reports directory whether or not the path ends in
// a slash. A missing leaf or a missing parent both give INVALID_FILE_ATTRIBUTES. Reading
// attributes notes nothing.
TEST_F(W32Paths, AttributesOfWhatIsThere) {
  make_dir("dir");
  make_file("file.txt");
  make_file("\xC3\xA9t\xC3\xA9 \xE6\xBC\xA2.txt");  // "été 漢.txt"
  const struct {
    const char* path;
    DWORD attributes;
  } cases[] = {
      {"T:\\dir", FILE_ATTRIBUTE_DIRECTORY},
      {"T:/dir/", FILE_ATTRIBUTE_DIRECTORY},
      {"T:\\file.txt", FILE_ATTRIBUTE_ARCHIVE},
      {"T:\\\xC3\xA9t\xC3\xA9 \xE6\xBC\xA2.txt", FILE_ATTRIBUTE_ARCHIVE},
      {"T:\\missing", INVALID_FILE_ATTRIBUTES},
      {"T:\\missing\\deeper", INVALID_FILE_ATTRIBUTES},
  };
  for (const auto& c : cases) EXPECT_EQ(c.attributes, w32_get_file_attributes(c.path)) << c.path;
  EXPECT_TRUE(notes.empty());
}

// Each refused call returns its failure and sets ERROR_FILENAME_EXCED_RANGE without touching the
// disk, as the empty notes and the surviving folder d show.
TEST_F(W32Paths, TextsThatDoNotFitAreRefusedWithoutACall) {
  make_dir("d");
  // 259 units fit the path buffer, 260 do not; the attribute query has two units more.
  const std::string fits = "T:\\d\\" + std::string(254, 'a');   // 259 characters
  const std::string over = "T:\\d\\" + std::string(255, 'a');   // 260
  // 5 + 257 = 262, the first length past the attribute query's two extra units.
  const std::string over_attr = "T:\\d\\" + std::string(257, 'a');  // 262
  EXPECT_EQ(1, w32_create_directory(over.c_str(), nullptr));
  EXPECT_EQ(ERROR_FILENAME_EXCED_RANGE, GetLastError());
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(1, w32_remove_directory(over.c_str()));
  EXPECT_EQ(1, w32_delete_file(over.c_str()));
  // A move is refused if either its source or its target does not fit, and then neither path is
  // noted.
  EXPECT_EQ(1, w32_move_file("T:\\d", over.c_str(), 0));
  EXPECT_EQ(1, w32_move_file(over.c_str(), "T:\\e", 0));
  EXPECT_EQ(nullptr, w32_wfopen(over.c_str(), "w"));
  EXPECT_EQ(INVALID_HANDLE_VALUE, w32_open_existing(over.c_str(), 0, 0));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, w32_get_file_attributes(over_attr.c_str()));
  EXPECT_EQ(ERROR_FILENAME_EXCED_RANGE, GetLastError());
  EXPECT_TRUE(notes.empty());
  EXPECT_TRUE(exists("d"));
  // The 259-character text passes and is noted exactly as given.
  EXPECT_EQ(0, w32_create_directory(fits.c_str(), nullptr));
  EXPECT_EQ(Notes{fits}, notes);
  // Unicode off: one unit per byte is needed, so a text of 260 bytes is refused there too.
  unicode(false);
  notes.clear();
  // The same 260-byte ASCII text, which is now counted one unit per byte.
  EXPECT_EQ(1, w32_delete_file(over.c_str()));
  EXPECT_EQ(ERROR_FILENAME_EXCED_RANGE, GetLastError());
  EXPECT_TRUE(notes.empty());
}

TEST_F(W32Paths, InvalidTextIsRefusedNotCut) {
  make_file("ab");
  // "ab" followed by a byte that is no UTF-8: converting the prefix alone would delete "T:\ab".
  EXPECT_EQ(1, w32_delete_file("T:\\ab\xFF"));
  EXPECT_EQ(ERROR_INVALID_NAME, GetLastError());
  EXPECT_TRUE(exists("ab"));
  EXPECT_TRUE(notes.empty());
  // A null path is refused with ERROR_INVALID_PARAMETER rather than a name error.
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, w32_get_file_attributes(nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

// Notes record the attempt, not the result: the second create of T:\new and the create under a
// missing parent both fail, yet both are still noted.
TEST_F(W32Paths, CreateDirectoryNotesThePathEvenWhenItExists) {
  EXPECT_EQ(0, w32_create_directory("T:\\new", nullptr));
  EXPECT_TRUE(exists("new"));
  EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, w32_get_file_attributes("T:\\new"));
  EXPECT_EQ(1, w32_create_directory("T:\\new", nullptr));
  EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
  EXPECT_EQ(1, w32_create_directory("T:\\no\\such", nullptr));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
  EXPECT_EQ((Notes{"T:\\new", "T:\\new", "T:\\no\\such"}), notes);
}

// Removing every write bit is what the wrapper reports as FILE_ATTRIBUTE_READONLY; the failed
// create must leave those bits off.
TEST_F(W32Paths, CreatingAnExistingReadOnlyDirectoryLeavesItReadOnly) {
  make_dir("ro");
  fs::permissions(at("ro"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_EQ(1, w32_create_directory("T:\\ro", nullptr));
  EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
  EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY, w32_get_file_attributes("T:\\ro"));
}

// Each call is noted whatever its outcome, and a move notes its source and then its target. So the
// failed move onto g.txt adds "T:\full", "T:\g.txt" before the successful move adds "T:\full",
// "T:\moved".
TEST_F(W32Paths, RemoveDeleteAndMove) {
  make_dir("a");
  make_dir("full");
  make_file("full/x");
  make_file("f.txt");
  make_file("g.txt");
  EXPECT_EQ(0, w32_remove_directory("T:\\a"));
  EXPECT_FALSE(exists("a"));
  EXPECT_EQ(1, w32_remove_directory("T:\\full"));
  EXPECT_EQ(ERROR_DIR_NOT_EMPTY, GetLastError());
  EXPECT_EQ(1, w32_remove_directory("T:\\gone"));
  EXPECT_EQ(0, w32_delete_file("T:\\f.txt"));
  EXPECT_EQ(1, w32_delete_file("T:\\f.txt"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
  EXPECT_EQ(1, w32_move_file("T:\\full", "T:\\g.txt", 0));  // an existing target is not replaced
  EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
  EXPECT_EQ(0, w32_move_file("T:\\full", "T:\\moved", 0));
  EXPECT_TRUE(exists("moved/x"));
  EXPECT_EQ((Notes{"T:\\a", "T:\\full", "T:\\gone", "T:\\f.txt", "T:\\f.txt", "T:\\full", "T:\\g.txt", "T:\\full",
                   "T:\\moved"}),
            notes);
}

// Only modes that can write are noted, and they are noted even when the open fails. Read modes, r+
// included, and a mode the runtime rejects leave notes empty.
TEST_F(W32Paths, FopenNotesWritesOnly) {
  make_file("r.txt", "hello");
  const struct {
    const char* path;
    const char* mode;
    bool opens;
    bool noted;
  } cases[] = {
      {"T:\\r.txt", "r", true, false},
      {"T:\\r.txt", "Rb", false, false},  // no mode of the runtime, yet no write either
      {"T:\\missing.txt", "r", false, false},
      {"T:\\w.txt", "w", true, true},
      {"T:\\r.txt", "a", true, true},
      {"T:\\no\\w.txt", "w", false, true},  // noted even when the open fails
      {"T:\\r.txt", "r+", true, false},
  };
  for (const auto& c : cases) {
    notes.clear();
    FILE* f = w32_wfopen(c.path, c.mode);
    EXPECT_EQ(c.opens, f != nullptr) << c.path << " " << c.mode;
    if (f != nullptr) fclose(f);
    EXPECT_EQ(c.noted ? Notes{c.path} : Notes{}, notes) << c.path << " " << c.mode;
  }
  // A read open must return a working stream: five bytes come back though eight were asked for,
  // and the zeroed buffer terminates them.
  FILE* f = w32_wfopen("T:\\r.txt", "r");
  ASSERT_NE(f, nullptr);
  char buffer[8] = {};
  EXPECT_EQ(5u, fread(buffer, 1, sizeof buffer, f));
  EXPECT_STREQ("hello", buffer);
  fclose(f);
}

// Only _O_CREAT makes w32_open note its path; a plain read open, and one that fails, note nothing.
TEST_F(W32Paths, OpenNotesCreationsOnly) {
  int fd = w32_open("T:\\made.txt", crt::_O_CREAT | crt::_O_WRONLY, crt::_S_IREAD | crt::_S_IWRITE);
  ASSERT_GE(fd, 0);
  crt::_close(fd);
  EXPECT_TRUE(exists("made.txt"));
  EXPECT_EQ(Notes{"T:\\made.txt"}, notes);
  notes.clear();
  fd = w32_open("T:\\made.txt", crt::_O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  crt::_close(fd);
  EXPECT_EQ(-1, w32_open("T:\\missing.txt", crt::_O_RDONLY, 0));
  EXPECT_TRUE(notes.empty());
}

// A receiver of the notes that leaves errno and the last error changed, as any work may.
int clobbering_note(const char* path) {
  notes.emplace_back(path);
  // Both error channels are reset inside the note, so the checks below show whether the wrapper
  // restores the call's own values after the note returns.
  errno = 0;
  SetLastError(ERROR_SUCCESS);
  return 0;
}

// The note after a failed call keeps that call's errno and last error for the caller.
TEST_F(W32Paths, TheChangeNoteKeepsTheErrorOfTheCall) {
  // Replaces the recorder that SetUp installed; TearDown still removes it.
  w32_set_change_note(&clobbering_note);
  make_file("ro.txt");
  // Mode 0444 makes the delete below fail with ERROR_ACCESS_DENIED, which must survive the note.
  ASSERT_EQ(0, chmod(at("ro.txt").c_str(), 0444));
  make_dir("dir");
  EXPECT_EQ(1, w32_delete_file("T:\\ro.txt"));
  EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
  EXPECT_EQ(1, w32_create_directory("T:\\dir", nullptr));
  EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
  EXPECT_EQ(1, w32_remove_directory("T:\\gone"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
  EXPECT_EQ(1, w32_move_file("T:\\gone", "T:\\there", 0));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
  // errno is zeroed before each runtime open, so an ENOENT afterwards can only come from that
  // call.
  errno = 0;
  EXPECT_EQ(-1, w32_open("T:\\no\\made.txt", crt::_O_CREAT | crt::_O_WRONLY, crt::_S_IREAD | crt::_S_IWRITE));
  EXPECT_EQ(ENOENT, errno);
  errno = 0;
  EXPECT_EQ(nullptr, w32_wfopen("T:\\no\\made.txt", "w"));
  EXPECT_EQ(ENOENT, errno);
  // Delete, create and remove note one path each, the move notes two, and the two opens one each:
  // 1 + 1 + 1 + 2 + 1 + 1 = 7.
  EXPECT_EQ(7u, notes.size());  // a move notes both of its paths
}

// Creating with no descriptor free: both openers fail with EMFILE, which the note leaves in place.
// Run in a child; exits 18 when both keep it.
[[noreturn]] void create_without_descriptors() {
  // Holds every free descriptor so that any open inside must fail for want of one; they are all
  // closed again before the exit.
  const std::vector<int> taken = compat_test::take_every_descriptor();
  errno = 0;
  const bool open_kept = w32_open("T:\\new.txt", crt::_O_CREAT | crt::_O_WRONLY, crt::_S_IREAD | crt::_S_IWRITE) == -1 &&
                         errno == EMFILE;
  errno = 0;
  const bool fopen_kept = w32_wfopen("T:\\new.txt", "w") == nullptr && errno == EMFILE;
  for (int fd : taken) close(fd);
  // _exit ends the child without running the framework's teardown; the exit code is all the parent
  // sees.
  _exit(open_kept && fopen_kept ? 18 : 1);
}

// EXPECT_EXIT runs the body in a child process, so the descriptors taken there never affect this
// process.
TEST_F(W32Paths, ACreationWithNoDescriptorFreeKeepsEmfile) {
  w32_set_change_note(&clobbering_note);
  EXPECT_EXIT(create_without_descriptors(), ::testing::ExitedWithCode(18), "");
}

TEST_F(W32Paths, NamesOutsideAsciiReachTheSystemUnchanged) {
  const std::string name = "\xE6\xBC\xA2\xE5\xAD\x97-\xF0\x9F\x98\x80";  // "漢字-😀"
  const std::string path = "T:\\" + name;
  // Creation, open, delete and move all use the same multi-byte name, and each step is checked on
  // the host under the identical bytes.
  EXPECT_EQ(0, w32_create_directory(path.c_str(), nullptr));
  EXPECT_TRUE(exists(name));
  FILE* f = w32_wfopen((path + "\\f").c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_TRUE(exists(name + "/f"));
  // The narrow open reaches the same file: the runtime reads its narrow names as UTF-8.
  const int fd = w32_open((path + "\\f").c_str(), crt::_O_RDONLY, 0);
  EXPECT_GE(fd, 0);
  if (fd >= 0) crt::_close(fd);
  EXPECT_EQ(0, w32_delete_file((path + "\\f").c_str()));
  EXPECT_EQ(0, w32_move_file(path.c_str(), "T:\\plain", 0));
  EXPECT_TRUE(exists("plain"));
}

// The narrow open takes a name outside ASCII as the wide wrappers do, in both Unicode modes:
// with Unicode on the name is UTF-8; with it off, the language's encoding of the same text.
TEST_F(W32Paths, TheNarrowOpenReachesNamesOutsideAscii) {
  const std::string utf8 = "caf\xC3\xA9.txt";  // "café.txt"
  make_file(utf8, "on");
  int fd = w32_open(("T:\\" + utf8).c_str(), crt::_O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  char bytes[4] = {};
  // _read returns the two bytes written although four were asked for; the zeroed buffer lets STREQ
  // compare them.
  EXPECT_EQ(2, crt::_read(fd, bytes, sizeof bytes));
  EXPECT_STREQ("on", bytes);
  crt::_close(fd);
  // The narrow open also creates: the new file must appear on disk under the same UTF-8 bytes.
  fd = w32_open("T:\\na\xC3\xAFve.txt", crt::_O_CREAT | crt::_O_WRONLY, crt::_S_IREAD | crt::_S_IWRITE);
  ASSERT_GE(fd, 0);
  crt::_close(fd);
  EXPECT_TRUE(exists("na\xC3\xAFve.txt"));  // "naïve.txt"

  // From here the flag is off, so the narrow open must take the language's encoding instead of
  // UTF-8.
  unicode(false);
  // "é" in the language's encoding: what the wide wrappers make of the UTF-16 text.
  char local[W32_LOCAL_SIZE];
  const char16_t wide[] = u"T:\\caf\u00E9.txt";
  // w32_to_local turns the UTF-16 path into the language's encoding; the file made above under
  // UTF-8 must open through that text.
  ASSERT_TRUE(w32_to_local(wide, local));
  // A "?" in place of the character means the encoding cannot hold it and the open would name a
  // different file, so the test skips.
  if (std::string(local) == "T:\\caf?.txt") GTEST_SKIP() << "the language's encoding has no \u00E9";
  fd = w32_open(local, crt::_O_RDONLY, 0);
  ASSERT_GE(fd, 0) << local;
  crt::_close(fd);
}

// With Unicode off, ASCII paths still work, and creation and removal are noted just as with
// Unicode on.
TEST_F(W32Paths, UnicodeOffConvertsByLanguage) {
  unicode(false);
  make_dir("plain");
  EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, w32_get_file_attributes("T:\\plain"));
  EXPECT_EQ(0, w32_create_directory("T:\\plain\\sub", nullptr));
  EXPECT_TRUE(exists("plain/sub"));
  EXPECT_EQ(0, w32_remove_directory("T:\\plain\\sub"));
  EXPECT_EQ((Notes{"T:\\plain\\sub", "T:\\plain\\sub"}), notes);
}

TEST_F(W32Paths, DriveTypeAndOpenExisting) {
  make_dir("dir");
  // The wrapper must give the same answer as the system call for the temporary drive, and
  // DRIVE_NO_ROOT_DIR for an unmapped letter.
  EXPECT_EQ(GetDriveTypeA("T:\\"), w32_get_drive_type("T:\\"));
  EXPECT_EQ(DRIVE_NO_ROOT_DIR, w32_get_drive_type("Q:\\"));
  // A folder opens with these zero flags, and its handle is usable: the last-write time read
  // through it is non-zero.
  HANDLE h = w32_open_existing("T:\\dir", 0, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME written{};
  EXPECT_TRUE(GetFileTime(h, nullptr, nullptr, &written));
  EXPECT_NE(0u, written.dwHighDateTime);
  CloseHandle(h);
  EXPECT_EQ(INVALID_HANDLE_VALUE, w32_open_existing("T:\\nothing", 0, 0));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
}

// The wrapper allocates and fills the slot; the caller frees it through memmgr_free_and_null.
TEST_F(W32Paths, FileSecurityGrowsTheSlot) {
  make_file("s.txt");
  PSECURITY_DESCRIPTOR slot = nullptr;
  ASSERT_TRUE(w32_get_file_security("T:\\s.txt", OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, &slot));
  ASSERT_NE(slot, nullptr);
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  EXPECT_TRUE(GetSecurityDescriptorOwner(slot, &owner, &defaulted));
  EXPECT_NE(owner, nullptr);
  // Asked again with the block in the slot: the old block is given back, not lost.
  EXPECT_TRUE(w32_get_file_security("T:\\s.txt", OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, &slot));
  EXPECT_TRUE(w32_set_file_security("T:\\s.txt", slot));
  memmgr_free_and_null(&slot);
  EXPECT_FALSE(w32_get_file_security("T:\\none.txt", OWNER_SECURITY_INFORMATION, &slot));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
  memmgr_free_and_null(&slot);
  // A null slot is refused with false.
  EXPECT_FALSE(w32_get_file_security("T:\\s.txt", OWNER_SECURITY_INFORMATION, nullptr));
}

TEST_F(W32Paths, VolumeInformationComesBackInTheInternalEncoding) {
  // Both buffers start non-empty, so the checks show whether the call wrote them.
  char volume[W32_VOLUME_NAME_SIZE] = "unchanged";
  char file_system[W32_FILE_SYSTEM_NAME_SIZE] = "unchanged";
  char expected[64] = {};
  ASSERT_TRUE(GetVolumeInformationA("T:\\", nullptr, 0, nullptr, nullptr, nullptr, expected, sizeof expected));
  EXPECT_EQ(1, w32_get_volume_information("T:\\", volume, file_system));
  // The temporary drive's volume name comes back empty, and its file system name matches what
  // GetVolumeInformationA gives.
  EXPECT_STREQ("", volume);
  EXPECT_STREQ(expected, file_system);
  // 20 two-byte characters fit 31 units but not 31 bytes: the name is cut after 15 whole ones.
  std::string e_acute;
  for (int i = 0; i < 20; ++i) e_acute += "\xC3\xA9";
  // The drive seam overrides T's file system name; it is reset right after, so later calls see the
  // real drive again.
  compat_set_drive_seam('T', e_acute.c_str(), DRIVE_UNKNOWN);
  EXPECT_EQ(1, w32_get_volume_information("T:\\", volume, file_system));
  compat_reset_drive_seams();
  // Fifteen two-byte characters make 30 bytes; a sixteenth would need bytes 31 and 32, so the cut
  // falls between whole characters.
  EXPECT_EQ(e_acute.substr(0, 30), file_system);
  std::strcpy(file_system, "unchanged");
  // A failed call returns 0 and leaves the buffer as it was.
  EXPECT_EQ(0, w32_get_volume_information("Q:\\", volume, file_system));
  EXPECT_STREQ("unchanged", file_system);
  // A root text longer than the call accepts fails with 0.
  EXPECT_EQ(0, w32_get_volume_information(("T:\\" + std::string(40, 'a')).c_str(), volume, file_system));
}

// A search into fresh arrays; the names, in order, and the arrays freed.
struct Found {
  // Parallel vectors: index i of each belongs to names[i].
  std::vector<std::string> names;
  std::vector<int32_t> attributes, times, sizes;
};
// Creates the growable arrays the search fills, copies the entries out, and frees each name with
// memmgr_freemem. Times and sizes are created only when details is set.
Found search(const char* text, bool details) {
  w32_find_slots slots{};
  slots.names = static_cast<char**>(xar_create(0, sizeof(char*), 10));
  slots.attributes = static_cast<int32_t*>(xar_create(0, sizeof(int32_t), 10));
  if (details) {
    slots.times = static_cast<int32_t*>(xar_create(0, sizeof(int32_t), 10));
    slots.sizes = static_cast<int32_t*>(xar_create(0, sizeof(int32_t), 10));
  }
  // The search returns 0 even when nothing matches, including a missing folder and an over-long
  // pattern, as the tests below expect.
  EXPECT_EQ(0, w32_find_files(text, &slots));
  Found found;
  for (int i = 0; i < xar_count(&slots.names); ++i) {
    found.names.emplace_back(slots.names[i]);
    memmgr_freemem(slots.names[i]);
    found.attributes.push_back(slots.attributes[i]);
    if (details) {
      found.times.push_back(slots.times[i]);
      found.sizes.push_back(slots.sizes[i]);
    }
  }
  // The arrays must grow together; differing counts would mean an entry filled one slot but not
  // another.
  EXPECT_EQ(xar_count(&slots.names), xar_count(&slots.attributes));
  if (details) {
    EXPECT_EQ(xar_count(&slots.names), xar_count(&slots.times));
    EXPECT_EQ(xar_count(&slots.names), xar_count(&slots.sizes));
  }
  xar_free(&slots.names);
  xar_free(&slots.attributes);
  xar_free(&slots.times);
  xar_free(&slots.sizes);
  return found;
}

// The expected order is byte order: uppercase before lowercase and the multi-byte name last. "."
// and ".." never appear, and searching notes nothing.
TEST_F(W32Paths, FindFilesCollectsEveryMatchButDots) {
  make_dir("d");
  make_dir("d/sub");
  make_file("d/b.txt", "12345");
  make_file("d/A.txt", "");
  make_file("d/\xC3\xA9.dat", "xy");
  const Found all = search("T:\\d\\*.*", true);
  EXPECT_EQ((std::vector<std::string>{"A.txt", "b.txt", "sub", "\xC3\xA9.dat"}), all.names);
  // Sizes follow the same order: A.txt 0, b.txt 5, the folder 0, the last file 2.
  EXPECT_EQ((std::vector<int32_t>{0, 5, 0, 2}), all.sizes);
  EXPECT_EQ(static_cast<int32_t>(FILE_ATTRIBUTE_DIRECTORY), all.attributes[2]);
  EXPECT_EQ(time_of("d/b.txt"), all.times[1]);
  EXPECT_EQ((std::vector<std::string>{"b.txt"}), search("T:\\d\\b*", false).names);
  EXPECT_TRUE(search("T:\\d\\zz*", false).names.empty());
  EXPECT_TRUE(search("T:\\nowhere\\*.*", false).names.empty());
  EXPECT_TRUE(search(("T:\\d\\" + std::string(300, 'a') + "*").c_str(), false).names.empty());
  EXPECT_TRUE(notes.empty());
}

// Values that do not fit 32 bits: a 3 GiB size is reported as -1 and a late time is clamped to
// INT32_MAX, while a time before 1970 stays negative.
TEST_F(W32Paths, FindFilesKeepsSizesAndTimesHonest) {
  make_dir("d");
  make_file("d/big");
  // resize_file leaves the file sparse, so the test does not need 3 GiB of disk.
  fs::resize_file(at("d/big"), 3ULL << 30);  // sparse, 3 GiB
  make_file("d/late");
  make_file("d/early");
  set_time("d/late", 4102444800LL);  // 2100-01-01
  set_time("d/early", -86401);       // 1969-12-30 23:59:59
  const Found found = search("T:\\d\\*", true);
  ASSERT_EQ((std::vector<std::string>{"big", "early", "late"}), found.names);
  EXPECT_EQ(-1, found.sizes[0]);
  EXPECT_EQ(-86401, found.times[1]);
  EXPECT_EQ(INT32_MAX, found.times[2]);
}

// Feeds entries straight into the slots with no search. ".", ".." and a 260-character name are
// passed over; 259 characters, ".x" and "..." are kept, and a null name adds nothing.
TEST(PfafsCollectEntry, PassesOverDotsAndLongNames) {
  w32_find_slots slots{};
  slots.names = static_cast<char**>(xar_create(0, sizeof(char*), 10));
  slots.attributes = static_cast<int32_t*>(xar_create(0, sizeof(int32_t), 10));
  const FILETIME epoch_plus_one{10000000u + 0xD53E8000u, 0x019DB1DEu};  // 1970-01-01 00:00:01
  // The conversion is checked first, so the entries below carry a known time of one second.
  EXPECT_EQ(1, w32_filetime_to_unix_seconds(&epoch_plus_one));
  const std::string names[] = {".", "..", std::string(260, 'n'), std::string(259, 'k'), ".x", "..."};
  for (const std::string& name : names) pfafs_collect_entry(&slots, name.c_str(), 0x20, 1, &epoch_plus_one);
  pfafs_collect_entry(&slots, nullptr, 0x20, 1, &epoch_plus_one);
  // Seven names are offered, the null one included, and three are kept.
  ASSERT_EQ(3, xar_count(&slots.names));
  EXPECT_EQ(std::string(259, 'k'), slots.names[0]);
  EXPECT_STREQ(".x", slots.names[1]);
  EXPECT_STREQ("...", slots.names[2]);
  // Each kept name is a separate allocation, freed before the arrays that held it.
  for (int i = 0; i < 3; ++i) memmgr_freemem(slots.names[i]);
  xar_free(&slots.names);
  xar_free(&slots.attributes);
}

}  // namespace
