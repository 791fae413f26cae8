// DeleteFile, RemoveDirectory, GetFileAttributes and SetFileAttributes on real files of a
// temporary drive: the Windows error for each refusal, the read-only rule for root too.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "compat/tests/support.h"
#include "compat/win32/filenames.h"
#include "compat/base/winerror.h"

namespace {

using compat_test::write_file;
namespace fs = std::filesystem;

// Drive T: holding  file.txt  ro.txt (no write bits)  .hidden  empty/  full/inner.txt  rodir/ (no write bits)
class FileNames : public compat_test::temp_drive_test {
 protected:
  FileNames() : temp_drive_test("morvik-filenames") {}
  void SetUp() override {
    temp_drive_test::SetUp();
    // Stops if the base fixture failed to create the drive, so no files are written into a missing
    // directory.
    if (HasFatalFailure()) return;
    write_file(root_ + "/file.txt", "x");
    write_file(root_ + "/ro.txt", "x");
    // No write bits at all is what makes the file count as read-only, even for root.
    chmod((root_ + "/ro.txt").c_str(), 0444);
    write_file(root_ + "/.hidden", "x");
    fs::create_directory(root_ + "/empty");
    fs::create_directory(root_ + "/full");
    write_file(root_ + "/full/inner.txt", "x");
    fs::create_directory(root_ + "/rodir");
    // rodir without write bits cannot lose entries, which RemoveDirectory reports as access
    // denied.
    chmod((root_ + "/rodir").c_str(), 0555);
  }
  void TearDown() override {
    // Gives the write bits back so the base TearDown can remove the contents of rodir.
    chmod((root_ + "/rodir").c_str(), 0755);
    temp_drive_test::TearDown();
  }
  // symlink_status counts a dangling link as existing instead of following it.
  bool exists(const char* leaf) const { return fs::exists(fs::symlink_status(root_ + "/" + leaf)); }

  struct RemovalCase {
    const char16_t* name;
    bool removed;
    DWORD error;       // the last error on failure
    const char* leaf;  // gone afterwards when removed, else as it was
  };
  // Runs the cases in order through `remove`.
  void expect_removals(BOOL (*remove)(LPCWSTR), std::initializer_list<RemovalCase> cases) {
    for (const RemovalCase& c : cases) {
      // Afterwards the leaf must exist only if it existed before and was not removed. A missing
      // leaf stays missing either way.
      const bool existed = exists(c.leaf);
      // Clears any error left over from an earlier call before the refusal's error is compared.
      SetLastError(0);
      EXPECT_EQ(c.removed ? TRUE : FALSE, remove(c.name)) << c.leaf;
      EXPECT_EQ(c.removed ? GetLastError() : c.error, GetLastError()) << c.leaf;
      EXPECT_EQ(existed && !c.removed, exists(c.leaf)) << c.leaf;
    }
  }
};

// A directory and the NUL device are both refused with ERROR_ACCESS_DENIED. The NUL row checks
// ro.txt only to show it is untouched. A missing folder in the path gives ERROR_PATH_NOT_FOUND,
// not ERROR_FILE_NOT_FOUND.
TEST_F(FileNames, DeleteFileRefusesAsWindowsDoes) {
  expect_removals(DeleteFileW, {
                                   {u"T:\\file.txt", true, 0, "file.txt"},
                                   {u"T:\\ro.txt", false, ERROR_ACCESS_DENIED, "ro.txt"},
                                   {u"T:\\empty", false, ERROR_ACCESS_DENIED, "empty"},
                                   {u"T:\\missing.txt", false, ERROR_FILE_NOT_FOUND, "missing.txt"},
                                   {u"T:\\nodir\\x.txt", false, ERROR_PATH_NOT_FOUND, "nodir"},
                                   {u"T:\\a<b", false, ERROR_INVALID_NAME, "a<b"},
                                   {u"\\\\.\\NUL", false, ERROR_ACCESS_DENIED, "ro.txt"},
                               });
}

TEST_F(FileNames, RemoveDirectoryRefusesAsWindowsDoes) {
  fs::create_directory(root_ + "/cwd");
  DWORD error;
  // Making T:\cwd the current directory is what makes its removal a sharing violation.
  ASSERT_TRUE(compat_path_set_current("T:\\cwd", error));
  // Cases run in order, so "empty" is gone before the later rows. Removing a file gives
  // ERROR_DIRECTORY. The drive root gives ERROR_ACCESS_DENIED, with "full" checked to show it is
  // untouched.
  expect_removals(RemoveDirectoryW, {
                                        {u"T:\\empty\\", true, 0, "empty"},
                                        {u"T:\\full", false, ERROR_DIR_NOT_EMPTY, "full"},
                                        {u"T:\\file.txt", false, ERROR_DIRECTORY, "file.txt"},
                                        {u"T:\\rodir", false, ERROR_ACCESS_DENIED, "rodir"},
                                        {u"T:\\cwd", false, ERROR_SHARING_VIOLATION, "cwd"},
                                        {u"T:\\", false, ERROR_ACCESS_DENIED, "full"},
                                        {u"T:\\missing", false, ERROR_FILE_NOT_FOUND, "missing"},
                                        {u"T:\\nodir\\sub", false, ERROR_PATH_NOT_FOUND, "nodir"},
                                    });
}

TEST_F(FileNames, AttributesFollowTheRuntimesRules) {
  // A fifo reports FILE_ATTRIBUTE_SYSTEM. Both links, the live one and the dangling one, report a
  // plain archived file. A name starting with a dot is hidden.
  mkfifo((root_ + "/fifo").c_str(), 0644);
  symlink("file.txt", (root_ + "/link").c_str());
  symlink("nowhere", (root_ + "/dangling").c_str());
  const struct {
    const char16_t* name;
    DWORD attributes;
  } cases[] = {
      {u"T:\\file.txt", FILE_ATTRIBUTE_ARCHIVE},
      {u"T:\\ro.txt", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY},
      {u"T:\\.hidden", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN},
      {u"T:\\empty", FILE_ATTRIBUTE_DIRECTORY},
      {u"T:\\rodir\\", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY},
      {u"T:\\fifo", FILE_ATTRIBUTE_SYSTEM},
      {u"T:\\link", FILE_ATTRIBUTE_ARCHIVE},
      {u"T:\\dangling", FILE_ATTRIBUTE_ARCHIVE},
  };
  // The trace shows the first 12 units of each name, which is enough to tell the cases apart.
  for (const auto& c : cases) EXPECT_EQ(c.attributes, GetFileAttributesW(c.name)) << std::string(c.name, c.name + 12);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(u"T:\\missing"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(u"T:\\nodir\\x"));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
}

TEST_F(FileNames, SetFileAttributesTogglesReadOnlyAndIgnoresSystem) {
  // SYSTEM is ignored and READONLY is applied: reading back gives ARCHIVE | READONLY, and deleting
  // then fails.
  ASSERT_TRUE(SetFileAttributesW(u"T:\\file.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM));
  EXPECT_EQ(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, GetFileAttributesW(u"T:\\file.txt"));
  EXPECT_FALSE(DeleteFileW(u"T:\\file.txt"));
  // The clean-up path: a read-only file made normal, then deleted.
  ASSERT_TRUE(SetFileAttributesW(u"T:\\ro.txt", FILE_ATTRIBUTE_NORMAL));
  struct stat sb;
  ASSERT_EQ(0, stat((root_ + "/ro.txt").c_str(), &sb));
  EXPECT_NE(0u, sb.st_mode & S_IWUSR);
  EXPECT_EQ(0444u, sb.st_mode & 0444) << "read bits kept";
  EXPECT_TRUE(DeleteFileW(u"T:\\ro.txt"));
  EXPECT_FALSE(SetFileAttributesW(u"T:\\missing", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
}

}  // namespace
