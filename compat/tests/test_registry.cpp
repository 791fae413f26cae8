// The registry: the store for real in a temporary folder (format, persistence across reopen,
// atomic writes, a crash before the rename), names and types, sizes in both forms, the Windows
// error codes, the read-only machine root and its network-cards key against this machine.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "compat/netcards/netcards_seams.h"
#include "compat/netcards/netcards.h"
#include "compat/registry/registry.h"
#include "compat/registry/registry_seams.h"
#include "compat/tests/registry_forms.h"
#include "compat/tests/support.h"

namespace {

namespace fs = std::filesystem;
using compat_test::le_bytes;

// The path is in lower case; it finds the key only because key names match without regard to case,
// as NamesMatchWithoutCaseAndKeepTheirCase shows.
const char* const CARDS_KEY = "software\\microsoft\\windows nt\\currentversion\\networkcards";

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string instead of
// an error, which the `files` snapshot in the flush test relies on when no log file exists.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Truncates, so a shorter text fully replaces a longer one left by an earlier case in the same
// loop. Binary mode keeps the line feeds exactly as written, and the damage cases depend on that.
void write_text(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// Builds the string from an explicit length, so zero bytes inside value data (UTF-16 text, binary
// values) are kept and compared instead of ending the string.
std::string bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

// One fixture per world: a store in a fresh temporary folder.
class RegistryStore : public ::testing::Test {
 protected:
  // A new folder for each test, made in SetUp and removed with everything in it in TearDown, so no
  // test sees another test's store files.
  fs::path dir;
  // The open-handle count is taken after the store points at the new folder. TearDown compares
  // against it, so a key that a test opens and never closes fails that test.
  size_t open_before = 0;

  // mkdtemp overwrites the six X's in place, which is why the template is a writable array and not
  // a string literal. If it fails, ASSERT returns from SetUp before the store is moved.
  void SetUp() override {
    char tmpl[] = "/tmp/morvik-registry-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // Every registry call in the test now reads and writes files here. reopen repeats this same
    // call to make the store read the files again.
    compat_registry_set_store_dir(dir.c_str());
    open_before = compat_registry_open_key_count();
  }
  // The leak check runs while handles from the test are still counted. Passing nullptr returns the
  // store to its default location before the folder is deleted, so later tests never use a removed
  // path.
  void TearDown() override {
    EXPECT_EQ(compat_registry_open_key_count(), open_before) << "a test leaked a key handle";
    compat_registry_set_store_dir(nullptr);
    fs::remove_all(dir);
  }
  // A new process's view: the store is read again from the files.
  void reopen() { compat_registry_set_store_dir(dir.c_str()); }

  // Uses EXPECT rather than ASSERT, so a failed create reports its path and returns nullptr
  // instead of stopping the test. The disposition pointer may be null when the caller does not
  // need to know whether the key already existed.
  HKEY create(HKEY root, const char* path, DWORD* disposition = nullptr) {
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, disposition), 0L) << path;
    return k;
  }
  // size starts at 4 and is both input and output. The helper also checks the stored type, so a
  // value stored with another type fails even if its first four bytes match.
  DWORD read_dword(HKEY k, const char* name) {
    DWORD v = 0, type = 0, size = sizeof v;
    EXPECT_EQ(RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size), 0L) << name;
    EXPECT_EQ(type, REG_DWORD);
    return v;
  }
};

// The expected folder follows the XDG rule: XDG_CONFIG_HOME counts only when it is an absolute
// path; otherwise HOME plus .config is used. Resetting with nullptr first clears the folder an
// earlier test set.
TEST(RegistryLocation, DefaultsToTheUsersConfigFolder) {
  compat_registry_set_store_dir(nullptr);
  std::string expected;
  const char* xdg = getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/')
    expected = std::string(xdg) + "/morvik";
  else
    expected = std::string(getenv("HOME")) + "/.config/morvik";
  EXPECT_EQ(compat_registry_store_dir(), expected);
}

TEST(RegistryRoots, HaveTheValuesOf64BitWindows) {
  // Each expected value is a 32-bit root constant with the upper 32 bits all set, which is the
  // form a sign-extended negative 32-bit number takes in a 64-bit pointer.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(HKEY_CLASSES_ROOT), 0xFFFFFFFF80000000ull);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(HKEY_CURRENT_USER), 0xFFFFFFFF80000001ull);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(HKEY_LOCAL_MACHINE), 0xFFFFFFFF80000002ull);
}

TEST_F(RegistryStore, FileHasTheDocumentedForm) {
  // One call with a two-level path makes both keys. The change goes first to the .log file beside
  // the main file, as the check after the closes shows.
  HKEY k = create(HKEY_CURRENT_USER, "Software\\OMBRIX");
  // 65 is 0x41, and it appears little-endian as the hex bytes 41000000 on the value line expected
  // below.
  DWORD v = 65;
  ASSERT_EQ(RegSetValueExA(k, "tarvoFileVers", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), 0L);
  // A null name sets the key's default value, which is written with an empty name, hence the line
  // ends in a space. The 4 narrow bytes "a%\n" plus the terminator come back as 8 hex bytes, so
  // the file keeps string data in two-byte units; the data is hex, so its '%' needs no escape.
  ASSERT_EQ(RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("a%\n"), 4), 0L);
  // A null pointer with size 0 stores an empty value. Its hex field is empty, which gives two
  // spaces before the name. The '%' in the name is written as %25, so a later read cannot take it
  // for an escape.
  ASSERT_EQ(RegSetValueExA(k, "odd name 100%", 0, REG_BINARY, nullptr, 0), 0L);
  // Subkeys of OMBRIX come after its values in the file and carry level 3, one below the level 2
  // of their parent.
  RegCloseKey(create(k, "Sub 100%"));
  // Other is created after Software but listed before it in the expected file, so the order of
  // siblings in the file comes from their names, not from when they were made.
  RegCloseKey(create(HKEY_CURRENT_USER, "Other"));
  RegCloseKey(k);
  EXPECT_TRUE(fs::exists(dir / "hkey_current_user.reg.log"));
  ASSERT_EQ(RegFlushKey(HKEY_CURRENT_USER), 0L);  // folds the log into the file
  // The log is removed once it is folded in, so after a flush the main file alone holds the whole
  // state.
  EXPECT_FALSE(fs::exists(dir / "hkey_current_user.reg.log"));
  // The file made at the first change was generation 1; the fold wrote generation 2.
  EXPECT_EQ(read_text(dir / "hkey_current_user.reg"), registry_forms::store("k 0 \n"
                                                                            "k 1 Other\n"
                                                                            "k 1 Software\n"
                                                                            "k 2 OMBRIX\n"
                                                                            "v 4 41000000 tarvoFileVers\n"
                                                                            "v 1 610025000a000000 \n"
                                                                            "v 3  odd name 100%25\n"
                                                                            "k 3 Sub 100%25\n",
                                                                            2));
  // The classes root was never written, so it has no file. A root's file appears only when that
  // root changes.
  EXPECT_FALSE(fs::exists(dir / "hkey_classes_root.reg"));
  // The temporary file used for the replace has been renamed onto the main file and is gone.
  EXPECT_FALSE(fs::exists(dir / "hkey_current_user.reg.tmp"));
}

TEST_F(RegistryStore, FolderIsMadeAtTheFirstWrite) {
  // Three folder levels that do not exist yet, so the store has to make the whole chain itself.
  const fs::path nested = dir / "a" / "b" / "morvik";
  compat_registry_set_store_dir(nested.c_str());
  HKEY k = nullptr;
  // A read on a store with no files reports the key missing and, as the next line checks, makes no
  // folder.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &k), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(fs::exists(dir / "a"));
  RegCloseKey(create(HKEY_CURRENT_USER, "Software"));
  struct stat st;
  ASSERT_EQ(stat(nested.c_str(), &st), 0);
  // The permission bits must be exactly 0700: only the owner may read, write or enter the folder.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::exists(nested / "hkey_current_user.reg"));
}

// A write that changes nothing leaves the files alone; RegFlushKey flushes what is there.
TEST_F(RegistryStore, UnchangedValuesAreNotWrittenAndFlushKeyFlushes) {
  // Snapshot of the store: the main file's inode plus the text of both files. A rewrite by rename
  // gets a new inode, so even a rewrite with identical text changes the snapshot. A missing file
  // counts as inode 0 with empty text.
  auto files = [&] {
    struct stat st;
    ino_t inode = stat((dir / "hkey_current_user.reg").c_str(), &st) == 0 ? st.st_ino : 0;
    return std::to_string(inode) + "\n" + read_text(dir / "hkey_current_user.reg") +
           read_text(dir / "hkey_current_user.reg.log");
  };
  // With no file on disk and no pending change, a flush succeeds and does nothing.
  EXPECT_EQ(RegFlushKey(HKEY_CURRENT_USER), 0L);  // no file yet: nothing to flush
  HKEY k = create(HKEY_CURRENT_USER, "Software\\OMBRIX");
  DWORD v = 7;
  ASSERT_EQ(RegSetValueExA(k, "n", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), 0L);
  const std::string written = files();
  // "N" names the same value as "n", with the same type and data, so this set must leave both
  // files untouched.
  ASSERT_EQ(RegSetValueExA(k, "N", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), 0L);
  EXPECT_EQ(files(), written);
  // The same bytes under a new type are a real change and must be written.
  ASSERT_EQ(RegSetValueExA(k, "n", 0, REG_BINARY, reinterpret_cast<BYTE*>(&v), 4), 0L);
  EXPECT_NE(files(), written);
  struct {
    HKEY key;
    LONG result;
  } flushes[] = {{k, 0},
                 {HKEY_CURRENT_USER, 0},
                 {HKEY_CLASSES_ROOT, 0},
                 {HKEY_LOCAL_MACHINE, 0},
                 {reinterpret_cast<HKEY>(uintptr_t{0x1234}), static_cast<LONG>(ERROR_INVALID_HANDLE)}};
  for (const auto& f : flushes) EXPECT_EQ(RegFlushKey(f.key), f.result) << f.key;
  RegCloseKey(k);
  // After reopen, the value reads back as REG_BINARY, so the type change reached the files.
  reopen();
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\OMBRIX", 0, KEY_READ, &k), 0L);
  DWORD type = 0, size = sizeof v;
  ASSERT_EQ(RegQueryValueExA(k, "n", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size), 0L);
  EXPECT_EQ(type, REG_BINARY);
  RegCloseKey(k);
}

TEST_F(RegistryStore, ReadsTheFirstFormAndWritesTheCurrentAtTheNextChange) {
  // Full paths on every key line; a path named twice selects its key again.
  write_text(dir / "hkey_current_user.reg",
             "morvik-registry 1\n"
             "k \n"
             "v 4 01000000 top\n"
             "k Software\n"
             "k Software\\OMBRIX\n"
             "v 4 02000000 n\n"
             "k software\\ombrix\\deep\\er\n"
             "k SOFTWARE\\Ombrix\n"
             "v 4 03000000 m\n"
             "end\n");
  // reopen loads the hand-written text in the first form. Nothing is rewritten until something
  // changes.
  reopen();
  HKEY k;
  // The path is spelled differently from every line in the file. Deep exists although no line
  // names it alone: the single full-path line made the whole chain.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\OMBRIX\\Deep\\Er", 0, KEY_READ, &k), 0L);
  RegCloseKey(k);
  // The root line "k " with an empty path holds the root's own values, so "top" is read through
  // the root handle itself.
  EXPECT_EQ(read_dword(HKEY_CURRENT_USER, "top"), 1u);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\OMBRIX", 0, KEY_ALL_ACCESS, &k), 0L);
  EXPECT_EQ(read_dword(k, "n"), 2u);
  // "m" follows "k SOFTWARE\\Ombrix", a second spelling of a path already named, so it joins the
  // key that holds "n" instead of making a new one.
  EXPECT_EQ(read_dword(k, "m"), 3u);
  DWORD v = 4;
  // The first change rewrites the whole file in the current form, as generation 1, which is the
  // second argument to store below.
  ASSERT_EQ(RegSetValueExA(k, "o", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), 0L);
  RegCloseKey(k);
  // Keys keep the case of the first line that named them (Software, OMBRIX), while deep and er
  // keep their lower case. Each key line now carries its depth instead of a full path.
  EXPECT_EQ(read_text(dir / "hkey_current_user.reg"), registry_forms::store("k 0 \n"
                                                                            "v 4 01000000 top\n"
                                                                            "k 1 Software\n"
                                                                            "k 2 OMBRIX\n"
                                                                            "v 4 02000000 n\n"
                                                                            "v 4 03000000 m\n"
                                                                            "v 4 04000000 o\n"
                                                                            "k 3 deep\n"
                                                                            "k 4 er\n",
                                                                            1));
}

TEST_F(RegistryStore, PersistsAcrossReopenInBothRoots) {
  DWORD disposition = 0;
  // A fresh store has no such key, so the disposition reports a new key.
  HKEY k = create(HKEY_CURRENT_USER, "Software\\OMBRIX", &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  DWORD v = 29;
  // The value is set through the W form and read after reopen under an upper-case A-form name, so
  // the name matches without case across both forms.
  ASSERT_EQ(RegSetValueExW(k, u"tarvoFileVers", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), 0L);
  RegCloseKey(k);
  HKEY c = create(HKEY_CLASSES_ROOT, "tarvoFile1\\shell\\Open\\command");
  // 12 bytes are the 11 characters plus the terminator. The empty name addresses the default
  // value, the same value that the null name on the read reaches.
  ASSERT_EQ(RegSetValueExA(c, "", 0, REG_SZ, reinterpret_cast<const BYTE*>("morvik \"%1\""), 12), 0L);
  RegCloseKey(c);

  reopen();
  // After reopen, the same create on an existing key only opens it, which the disposition shows.
  k = create(HKEY_CURRENT_USER, "software\\ombrix", &disposition);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(read_dword(k, "TARVOFILEVERS"), 29u);
  RegCloseKey(k);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "TARVOFILE1\\Shell\\open\\Command", 0, KEY_QUERY_VALUE, &c), 0L);
  char text[64];
  DWORD size = sizeof text;
  ASSERT_EQ(RegQueryValueExA(c, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), 0L);
  EXPECT_STREQ(text, "morvik \"%1\"");
  RegCloseKey(c);
  // The two roots are separate stores.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Software", 0, KEY_READ, &c), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
}

TEST_F(RegistryStore, StrayTemporaryFileFromACrashIsIgnoredAndOldDataKept) {
  HKEY k = create(HKEY_CURRENT_USER, "Software\\OMBRIX");
  DWORD v = 7;
  ASSERT_EQ(RegSetValueExA(k, "n", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), 0L);
  RegCloseKey(k);
  // A committed file is captured first; the .tmp written next ends in the middle of a hex field,
  // on a line with no line feed.
  const std::string before = read_text(dir / "hkey_current_user.reg");
  // A process that died after writing part of its temporary file and before the rename.
  write_text(dir / "hkey_current_user.reg.tmp", "morvik-registry 1\nk \nk Software\nk Software\\OMBRIX\nv 4 0900");

  reopen();
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\OMBRIX", 0, KEY_ALL_ACCESS, &k), 0L);
  EXPECT_EQ(read_dword(k, "n"), 7u);
  // Loading ignores the stray and leaves the main file byte for byte as it was.
  EXPECT_EQ(read_text(dir / "hkey_current_user.reg"), before);
  // The next write of the file replaces the stray and goes through whole.
  v = 8;
  ASSERT_EQ(RegSetValueExA(k, "n", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), 0L);
  RegCloseKey(k);
  // The flush writes the main file through the temporary name, which replaces the stray.
  ASSERT_EQ(RegFlushKey(HKEY_CURRENT_USER), 0L);
  EXPECT_FALSE(fs::exists(dir / "hkey_current_user.reg.tmp"));
  reopen();
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\OMBRIX", 0, KEY_READ, &k), 0L);
  EXPECT_EQ(read_dword(k, "n"), 8u);
  RegCloseKey(k);
}

// Store texts that reach Windows' limits: a chain of keys `levels` deep in either form, a key
// name and a value name of `units` UTF-16 units.
std::string chain_v1(size_t levels) {
  std::string path = "k";
  for (size_t i = 1; i < levels; ++i) path += "\\k";
  return "morvik-registry 1\nk \nk " + path + "\nend\n";
}
std::string chain_v2(size_t levels) {
  std::string text = "morvik-registry 2\nk 0 \n";
  for (size_t i = 1; i <= levels; ++i) text += "k " + std::to_string(i) + " k\n";
  return text + "end\n";
}
std::string key_named(const std::string& name) { return "morvik-registry 2\nk 0 \nk 1 " + name + "\nend\n"; }
// The value sits on the root with type 0 and no data, hence the two spaces before the name.
std::string value_named(const std::string& name) { return "morvik-registry 2\nk 0 \nv 0  " + name + "\nend\n"; }

TEST_F(RegistryStore, FilesWithinWindowsLimitsLoad) {
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"512 levels, full paths", chain_v1(512)},
      {"512 levels", chain_v2(512)},
      {"a key name of 255 units", key_named(std::string(255, 'n'))},
      {"a key name of 255 units, 3 bytes each", key_named([] {
         std::string s;
         // The case label gives each character 3 bytes but one unit, so the name is 765 bytes yet
         // within the 255-unit limit: the limit counts UTF-16 units, not bytes.
         for (int i = 0; i < 255; ++i) s += "\xE2\x82\xAC";
         return s;
       }())},
      {"a value name of 16383 units", value_named(std::string(16383, 'v'))},
      {"'\\' in a value name", value_named("a\\b%5Cc")},
      {"only the header and the end", "morvik-registry 1\nend\n"},
  };
  // Each case overwrites the one file and reopens, so no case builds on an earlier one. A '\' in a
  // value name, raw or escaped as %5C, is accepted here, while the damage table refuses both in
  // key names.
  for (const auto& c : cases) {
    write_text(dir / "hkey_current_user.reg", c.text);
    reopen();
    // 99 is a sentinel. The call succeeds only if the file has loaded, and the empty damage string
    // below confirms that nothing was refused.
    DWORD subkeys = 99;
    EXPECT_EQ(RegQueryInfoKeyA(HKEY_CURRENT_USER, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
              0L)
        << c.what;
    EXPECT_EQ(compat_registry_damage(HKEY_CURRENT_USER), "") << c.what;
  }
}

TEST_F(RegistryStore, DamagedFileNamesItsLineAndIsNeverOverwritten) {
  struct Case {
    const char* what;
    std::string text;
    size_t line;
    const char* reason;
  } cases[] = {
      {"escaped '\\' in a path", "morvik-registry 1\nk \nk a%5Cb\nend\n", 3, "key name holds '\\'"},
      {"escaped '\\' in a name", key_named("a%5cb"), 3, "key name holds '\\'"},
      {"'\\' in a name", key_named("a\\b"), 3, "key name holds '\\'"},
      {"escaped NUL in a path", "morvik-registry 1\nk \nk a\\b%00\nend\n", 3, "key name holds NUL"},
      {"escaped NUL in a name", key_named("%00"), 3, "key name holds NUL"},
      {"empty path component", "morvik-registry 1\nk \nk a\\\\b\nend\n", 3, "empty key name"},
      {"empty name", key_named(""), 3, "empty key name"},
      {"513 levels, full paths", chain_v1(513), 3, "key deeper than 512 levels"},
      {"513 levels", chain_v2(513), 515, "key deeper than 512 levels"},
      {"a key name of 256 units", key_named(std::string(256, 'n')), 3, "key name longer than 255 UTF-16 units"},
      {"a path component of 256 units", "morvik-registry 1\nk \nk a\\" + std::string(256, 'n') + "\nend\n", 3,
       "key name longer than 255 UTF-16 units"},
      {"a value name of 16384 units", value_named(std::string(16384, 'v')), 3,
       "value name longer than 16383 UTF-16 units"},
      {"a level skipped", "morvik-registry 2\nk 0 \nk 1 a\nk 3 b\nend\n", 4, "key without its parent's line"},
      {"no root line", "morvik-registry 2\nk 1 a\nend\n", 2, "key without its parent's line"},
      {"a named root", "morvik-registry 2\nk 0 x\nend\n", 2, "the root has a name"},
      {"a level that is no number", "morvik-registry 2\nk 0 \nk x a\nend\n", 3, "key level is not a number"},
      {"a huge level", "morvik-registry 2\nk 0 \nk 99999999999999999999999 a\nend\n", 3,
       "key deeper than 512 levels"},
      {"cut short", "morvik-registry 1\nk \nv 4 4100", 3, "last line without its line feed"},
      {"no end line", "morvik-registry 2\nk 0 \n", 2, "no end line: the file is cut short"},
      {"text after the end", "morvik-registry 2\nk 0 \nend\nk 1 a\n", 4, "text after the end line"},
      {"an empty file", "", 1, "empty file"},
      {"another header", "morvik-registry 4 1\nk 0 \nend\n", 1, "not a registry store"},
      {"the current header without a generation", "morvik-registry 3\nk 0 \nend\n", 1, "not a registry store"},
      {"a generation that is no number", "morvik-registry 3 x1\nk 0 \nend 0000000000000000\n", 1,
       "store generation is not a number"},
      {"generation 0", "morvik-registry 3 0\nk 0 \nend 0000000000000000\n", 1, "store generation is not a number"},
      {"a changed line", [] {
         std::string text = registry_forms::store("k 0 \nk 1 a\nv 4 01000000 n\n", 7);
         // The find hits the value's data, and its first digit changes from 0 to 2.
         text[text.find("01000000")] = '2';
         return text;
       }(),
       5, "store checksum does not match its lines"},
      {"the second form's end line", "morvik-registry 3 1\nk 0 \nend\n", 3, "neither a key, a value nor the end"},
      {"the current end line in the second form", "morvik-registry 2\nk 0 \nend 0123456789abcdef\n", 3,
       "neither a key, a value nor the end"},
      {"a value first", "morvik-registry 2\nv 4 01000000 x\nend\n", 2, "value before the first key"},
      {"odd hex", "morvik-registry 2\nk 0 \nv 4 010 x\nend\n", 3, "value data is not hex bytes"},
      {"a name that is not UTF-8", key_named("%FF"), 3, "key name is not valid text"},
      {"an unknown line", "morvik-registry 2\nk 0 \nx\nend\n", 3, "neither a key, a value nor the end"},
  };
  // Every case damages the current-user file; after the loop the other roots are checked to show
  // they still work.
  const fs::path file = dir / "hkey_current_user.reg";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_text(file, c.text);
    reopen();
    // The expected report is the file path, the 1-based line number and the reason, joined by
    // colons.
    const std::string damage = file.string() + ":" + std::to_string(c.line) + ": " + c.reason;
    // stderr is captured across all four calls, so the check below proves the report is printed
    // once, not once per call.
    testing::internal::CaptureStderr();
    HKEY k = nullptr;
    // Open, create, set and delete are all refused with ERROR_REGISTRY_CORRUPT. None of them falls
    // back to an empty store that a later write would save over the damaged file.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "a", 0, KEY_READ, &k), static_cast<LONG>(ERROR_REGISTRY_CORRUPT));
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              static_cast<LONG>(ERROR_REGISTRY_CORRUPT));
    EXPECT_EQ(RegSetValueExA(HKEY_CURRENT_USER, "x", 0, REG_BINARY, nullptr, 0),
              static_cast<LONG>(ERROR_REGISTRY_CORRUPT));
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "a"), static_cast<LONG>(ERROR_REGISTRY_CORRUPT));
    const std::string said = testing::internal::GetCapturedStderr();
    // The refused create must not hand out a handle.
    EXPECT_EQ(k, nullptr);
    EXPECT_EQ(compat_registry_damage(HKEY_CURRENT_USER), damage);
    EXPECT_EQ(said, "registry: " + damage + " (the file is kept as it is; changes to it are refused)\n")
        << "said once, however often the file is met";
    // The damaged text is still on disk exactly as written.
    EXPECT_EQ(read_text(file), c.text);
    // No rewrite was started either.
    EXPECT_FALSE(fs::exists(dir / "hkey_current_user.reg.tmp"));
  }
  // The other root and the machine's are not held up.
  HKEY k = create(HKEY_CLASSES_ROOT, ".tarvo");
  // create expects success: damage in one root's file does not block another root.
  RegCloseKey(k);
  EXPECT_EQ(compat_registry_damage(HKEY_CLASSES_ROOT), "");
  EXPECT_EQ(compat_registry_damage(HKEY_LOCAL_MACHINE), "");
  // Repaired by the user, the root works again.
  fs::remove(file);
  // With the damaged file removed, the next create starts a new store. The damage report is
  // cleared, and it is also looked up through a subkey handle, not only a root.
  k = create(HKEY_CURRENT_USER, "Software");
  EXPECT_EQ(compat_registry_damage(k), "");
  RegCloseKey(k);
}

TEST_F(RegistryStore, SeesWritesOfAnotherProcess) {
  HKEY k = create(HKEY_CURRENT_USER, "Software\\OMBRIX");
  // Another process replaces the file (as the store itself does, by a rename).
  write_text(dir / "other.reg",
             "morvik-registry 1\nk \nk Software\nk Software\\OMBRIX\nv 4 05000000 fromOutside\nend\n");
  // The rename replaces the file in one step, as the store's own writes do.
  fs::rename(dir / "other.reg", dir / "hkey_current_user.reg");
  // k was opened before the replace and reads the new value without a reopen, so the store notices
  // that the file changed under it.
  EXPECT_EQ(read_dword(k, "fromOutside"), 5u);
  RegCloseKey(k);
}

TEST_F(RegistryStore, NamesMatchWithoutCaseAndKeepTheirCase) {
  // The non-ASCII first letter also tests case matching beyond ASCII: the spellings opened below
  // differ from this one in that letter.
  HKEY k = create(HKEY_CURRENT_USER, "Software\\MixedCase\\Ärger");
  DWORD one = 1, two = 2;
  ASSERT_EQ(RegSetValueExA(k, "ValueName", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), 0L);
  // The same name in another case replaces the value: the count stays 1 and the second data wins.
  ASSERT_EQ(RegSetValueExA(k, "VALUENAME", 0, REG_DWORD, reinterpret_cast<BYTE*>(&two), 4), 0L);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            0L);
  EXPECT_EQ(values, 1u);
  EXPECT_EQ(read_dword(k, "valuename"), 2u);
  RegCloseKey(k);

  struct {
    const char* spelling;
  } opens[] = {{"software\\mixedcase\\ärger"}, {"SOFTWARE\\MIXEDCASE\\ÄRGER"}, {"Software\\MixedCase\\Ärger\\"}};
  // All three spellings open the same key, including one with a trailing separator. A leading or
  // doubled separator is refused in WindowsErrorCodes.
  for (const auto& o : opens) {
    HKEY h;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, o.spelling, 0, KEY_READ, &h), 0L) << o.spelling;
    RegCloseKey(h);
  }
  DWORD disposition = 0;
  // An existing key opened with other case keeps its stored case, as the enumeration under
  // "software" shows MixedCase.
  HKEY again = create(HKEY_CURRENT_USER, "SOFTWARE\\mixedCASE", &disposition);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  char name[32];
  DWORD count = sizeof name;
  ASSERT_EQ(RegEnumKeyExA(again, 0, name, &count, nullptr, nullptr, nullptr, nullptr), 0L);
  EXPECT_STREQ(name, "Ärger");
  EXPECT_EQ(count, 6u);  // UTF-8 bytes, no terminator
  char16_t wname[32];
  count = 32;
  ASSERT_EQ(RegEnumKeyExW(again, 0, wname, &count, nullptr, nullptr, nullptr, nullptr), 0L);
  EXPECT_EQ(std::u16string(wname), u"Ärger");
  // 5 UTF-16 units in the W form; the A count is 6 because the first letter takes two UTF-8 bytes.
  EXPECT_EQ(count, 5u);
  RegCloseKey(again);
  HKEY sw;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software", 0, KEY_READ, &sw), 0L);
  count = sizeof name;
  ASSERT_EQ(RegEnumKeyExA(sw, 0, name, &count, nullptr, nullptr, nullptr, nullptr), 0L);
  EXPECT_STREQ(name, "MixedCase");
  RegCloseKey(sw);
}

TEST_F(RegistryStore, SubkeysEnumerateInUpperCasedOrder) {
  HKEY k = create(HKEY_CURRENT_USER, "List");
  // The keys are created in an order different from the expected one.
  for (const char* n : {"beta", "Alpha", "10", "2", "_x", "Gamma"}) RegCloseKey(create(k, n));
  std::vector<std::string> seen;
  for (DWORD i = 0;; ++i) {
    char name[16];
    DWORD count = sizeof name;
    LONG r = RegEnumKeyExA(k, i, name, &count, nullptr, nullptr, nullptr, nullptr);
    if (r == static_cast<LONG>(ERROR_NO_MORE_ITEMS)) break;
    ASSERT_EQ(r, 0L);
    seen.push_back(name);
  }
  // Names are compared upper-cased, so "beta" becomes BETA and falls between ALPHA and GAMMA.
  // Digits sort before letters and '_' after the upper-case letters. "10" comes before "2" because
  // the comparison goes character by character, not by number.
  EXPECT_EQ(seen, (std::vector<std::string>{"10", "2", "Alpha", "beta", "Gamma", "_x"}));
  RegCloseKey(k);
}

TEST_F(RegistryStore, ValueTypesRoundTripInBothForms) {
  HKEY k = create(HKEY_CURRENT_USER, "Types");
  const uint64_t q = 0x1122334455667788ull;
  const DWORD d = 0xCAFEBABE;
  struct Case {
    DWORD type;
    std::string data;  // as set through the W form
  } cases[] = {
      {REG_NONE, ""},
      {REG_BINARY, std::string("\x00\xFF\x10", 3)},
      {REG_DWORD, bytes(&d, 4)},
      {REG_QWORD, bytes(&q, 8)},
      {REG_SZ, le_bytes(std::u16string(u"Grüße 𝄞") + u'\0')},
      {REG_EXPAND_SZ, le_bytes(std::u16string(u"%HOME%\\x") + u'\0')},
      {REG_MULTI_SZ, le_bytes(std::u16string(u"a\0bé\0\0", 6))},
      {0x1234, "custom"},
  };
  // Each case overwrites the same value "v". The last case has a type outside the named ones and
  // must pass through as opaque bytes in both forms.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_EQ(RegSetValueExW(k, u"v", 0, c.type, reinterpret_cast<const BYTE*>(c.data.data()),
                             static_cast<DWORD>(c.data.size())),
              0L);
    BYTE buf[64];
    DWORD type = 99, size = sizeof buf;
    ASSERT_EQ(RegQueryValueExW(k, u"v", nullptr, &type, buf, &size), 0L);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(bytes(buf, size), c.data);
    // The A form: strings in UTF-8 (glibc's iconv as the reference), everything else as is.
    bool text = c.type == REG_SZ || c.type == REG_EXPAND_SZ || c.type == REG_MULTI_SZ;
    // For the three text types, the expected A-form bytes are the UTF-16LE data turned into UTF-8
    // by iconv. Every other type must come back byte for byte.
    std::string narrow = text ? *compat_test::iconv_bytes("UTF-8", "UTF-16LE", c.data) : c.data;
    size = sizeof buf;
    // The name "V" in the A form reaches the value set as "v" in the W form.
    ASSERT_EQ(RegQueryValueExA(k, "V", nullptr, &type, buf, &size), 0L);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(bytes(buf, size), narrow);
    // Written through the A form, read back identically through both.
    ASSERT_EQ(RegSetValueExA(k, "v", 0, c.type, reinterpret_cast<const BYTE*>(narrow.data()),
                             static_cast<DWORD>(narrow.size())),
              0L);
    size = sizeof buf;
    ASSERT_EQ(RegQueryValueExW(k, u"v", nullptr, &type, buf, &size), 0L);
    // Narrow bytes written back through A and read through W give the original wide data, so for
    // these cases the conversion loses nothing in either direction.
    EXPECT_EQ(bytes(buf, size), c.data);
  }
  RegCloseKey(k);
}

TEST_F(RegistryStore, SizesAndMoreDataInTheCallersForm) {
  HKEY k = create(HKEY_CURRENT_USER, "Sizes");
  // In UTF-8, "Grüße" is 7 bytes, 8 with its terminator. In UTF-16 it is 5 units plus a
  // terminator, 12 bytes. These are the two sizes in the table.
  ASSERT_EQ(RegSetValueExA(k, "s", 0, REG_SZ, reinterpret_cast<const BYTE*>("Grüße"), 8), 0L);
  struct Case {
    bool wide;
    DWORD room;
    LONG result;
    DWORD size_after;
  } cases[] = {
      {false, 0, 0, 8},  // null data: size query
      {false, 7, ERROR_MORE_DATA, 8},
      {false, 8, 0, 8},
      {false, 1024, 0, 8},
      {true, 0, 0, 12},
      {true, 11, ERROR_MORE_DATA, 12},
      {true, 12, 0, 12},
  };
  // size starts as the room given. On ERROR_MORE_DATA it is raised to the full size needed.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.wide ? "W" : "A") << " room " << c.room);
    BYTE buf[1024];
    std::memset(buf, 0xEE, sizeof buf);
    DWORD size = c.room, type = 0;
    // A room of 0 passes null data, which makes the call a size query: it succeeds and reports the
    // full size.
    BYTE* data = c.room ? buf : nullptr;
    LONG r = c.wide ? RegQueryValueExW(k, u"s", nullptr, &type, data, &size)
                    : RegQueryValueExA(k, "s", nullptr, &type, data, &size);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(size, c.size_after);
    EXPECT_EQ(type, REG_SZ);
    if (r == static_cast<LONG>(ERROR_MORE_DATA)) {
      // With too little room nothing is copied; the 0xEE fill would show any byte written.
      EXPECT_EQ(buf[0], 0xEE) << "buffer untouched";
    }
    if (r == 0 && data && !c.wide) {
      EXPECT_STREQ(reinterpret_cast<char*>(buf), "Grüße");
    }
    if (r == 0 && data && c.wide) {
      EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buf)), u"Grüße");
    }
  }
  // Type only, no size.
  DWORD type = 0;
  // With both data and size null, only the type comes back.
  EXPECT_EQ(RegQueryValueExA(k, "s", nullptr, &type, nullptr, nullptr), 0L);
  EXPECT_EQ(type, REG_SZ);

  // RegQueryInfoKey: the longest name and data in the caller's units.
  ASSERT_EQ(RegSetValueExA(k, "lange Größe", 0, REG_DWORD, reinterpret_cast<const BYTE*>("abcd"), 4), 0L);
  RegCloseKey(create(k, "Übermäßig"));
  DWORD subkeys, max_subkey, values, max_name, max_data;
  ASSERT_EQ(RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, &subkeys, &max_subkey, nullptr, &values, &max_name,
                             &max_data, nullptr, nullptr),
            0L);
  EXPECT_EQ(subkeys, 1u);
  // Lengths exclude the terminator. "Übermäßig" has 9 characters, three of them two bytes in
  // UTF-8, so it is 12 bytes in A and 9 units in W.
  EXPECT_EQ(max_subkey, 12u);
  EXPECT_EQ(values, 2u);
  // "lange Größe" has 11 characters and is 13 UTF-8 bytes, because ö and ß take two bytes each.
  EXPECT_EQ(max_name, 13u);
  // The largest data is the string "s": 8 bytes in A and 12 in W. The 4-byte DWORD is smaller in
  // both forms.
  EXPECT_EQ(max_data, 8u);
  ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subkeys, &max_subkey, nullptr, &values, &max_name,
                             &max_data, nullptr, nullptr),
            0L);
  EXPECT_EQ(max_subkey, 9u);
  EXPECT_EQ(max_name, 11u);
  EXPECT_EQ(max_data, 12u);

  // RegEnumKeyEx: the name and its terminator must fit.
  char name[16];
  // 12 is the name's exact byte length, with no room for its terminator, so the call fails and
  // count still reports 12.
  DWORD count = 12;
  EXPECT_EQ(RegEnumKeyExA(k, 0, name, &count, nullptr, nullptr, nullptr, nullptr),
            static_cast<LONG>(ERROR_MORE_DATA));
  EXPECT_EQ(count, 12u);
  count = 13;
  EXPECT_EQ(RegEnumKeyExA(k, 0, name, &count, nullptr, nullptr, nullptr, nullptr), 0L);
  // With room 13 the call succeeds, and count again reports 12, the length without the terminator.
  EXPECT_EQ(count, 12u);
  RegCloseKey(k);
}

TEST_F(RegistryStore, MultiStringsAreReadWhole) {
  HKEY k = create(HKEY_CURRENT_USER, "Multi");
  // Writing reads no further than the size: the buffer holds exactly those bytes.
  std::vector<char> exact = {'a', 'b', '\0', 'c', 'd'};
  // 5 bytes with no final terminators. The write must read no further than the size given.
  ASSERT_EQ(RegSetValueExA(k, "cut", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(exact.data()), 5), 0L);
  std::u16string unterminated = u"xy";
  // 4 bytes are the two units of "xy", with no terminator.
  ASSERT_EQ(RegSetValueExW(k, u"raw", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(unterminated.data()), 4), 0L);
  ASSERT_EQ(RegSetValueExW(k, u"empty", 0, REG_MULTI_SZ, nullptr, 0), 0L);
  // Three bytes of REG_SZ with no terminator. The table expects the read to add one.
  ASSERT_EQ(RegSetValueExA(k, "sz", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3), 0L);

  struct Case {
    const char* name;
    std::string narrow;  // what the A form reads
  } cases[] = {
      {"cut", std::string("ab\0cd\0\0", 7)},
      {"raw", std::string("xy\0\0", 4)},
      {"empty", std::string("\0\0", 2)},
      {"sz", std::string("abc\0", 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string wname(c.name, c.name + std::strlen(c.name));
    // The W expectation is the narrow form converted to UTF-16LE. Both forms report the strings
    // with all their terminators added: "cut" reads as 7 narrow bytes and 14 wide bytes.
    std::string wide = *compat_test::iconv_bytes("UTF-16LE", "UTF-8", c.narrow);
    DWORD size = 0;
    ASSERT_EQ(RegQueryValueExA(k, c.name, nullptr, nullptr, nullptr, &size), 0L);
    EXPECT_EQ(size, c.narrow.size());
    ASSERT_EQ(RegQueryValueExW(k, wname.c_str(), nullptr, nullptr, nullptr, &size), 0L);
    EXPECT_EQ(size, wide.size());
    BYTE buf[64];
    // One byte short of the full size gives ERROR_MORE_DATA and sets size to the full need. The
    // next call reuses that size as its room.
    size = static_cast<DWORD>(c.narrow.size() - 1);
    EXPECT_EQ(RegQueryValueExA(k, c.name, nullptr, nullptr, buf, &size), static_cast<LONG>(ERROR_MORE_DATA));
    EXPECT_EQ(size, c.narrow.size());
    ASSERT_EQ(RegQueryValueExA(k, c.name, nullptr, nullptr, buf, &size), 0L);
    EXPECT_EQ(bytes(buf, size), c.narrow);
    size = static_cast<DWORD>(wide.size() - 1);
    EXPECT_EQ(RegQueryValueExW(k, wname.c_str(), nullptr, nullptr, buf, &size), static_cast<LONG>(ERROR_MORE_DATA));
    EXPECT_EQ(size, wide.size());
    ASSERT_EQ(RegQueryValueExW(k, wname.c_str(), nullptr, nullptr, buf, &size), 0L);
    EXPECT_EQ(bytes(buf, size), wide);
  }
  RegCloseKey(k);
}

TEST_F(RegistryStore, WindowsErrorCodes) {
  HKEY base = create(HKEY_CURRENT_USER, "Errors");
  // After "doomed" is deleted below, parent is the only subkey of base, which the enumeration
  // cases rely on.
  RegCloseKey(create(base, "parent\\child"));
  HKEY reader;
  // A null subkey opens base itself, with only KEY_QUERY_VALUE, so this handle cannot set, create
  // or enumerate.
  ASSERT_EQ(RegOpenKeyExA(base, nullptr, 0, KEY_QUERY_VALUE, &reader), 0L);
  HKEY doomed = create(base, "doomed");
  // The handle to doomed stays open after its key is deleted, for the ERROR_KEY_DELETED case.
  ASSERT_EQ(RegDeleteKeyA(base, "doomed"), 0L);
  // 4 was never returned by the registry.
  HKEY kernel_like = reinterpret_cast<HKEY>(static_cast<uintptr_t>(4));
  // INT32_MIN + 3, sign-extended, follows the three root values tested in RegistryRoots; the case
  // expects ERROR_INVALID_HANDLE for it.
  HKEY users = reinterpret_cast<HKEY>(static_cast<intptr_t>(INT32_MIN) + 3);
  // Shared by every case that could hand out a key; the check after the loop requires it to be
  // still null.
  HKEY out = nullptr;
  DWORD n = 0, d = 1;
  BYTE buf[4];
  char name[8];

  struct Case {
    const char* what;
    std::function<LONG()> call;
    DWORD expected;
  } cases[] = {
      {"open a missing key", [&] { return RegOpenKeyExA(base, "missing", 0, KEY_READ, &out); }, ERROR_FILE_NOT_FOUND},
      {"query a missing value", [&] { return RegQueryValueExA(base, "missing", nullptr, nullptr, nullptr, &n); },
       ERROR_FILE_NOT_FOUND},
      {"delete a missing value", [&] { return RegDeleteValueW(base, u"missing"); }, ERROR_FILE_NOT_FOUND},
      {"delete a missing key", [&] { return RegDeleteKeyA(base, "missing"); }, ERROR_FILE_NOT_FOUND},
      {"delete a key with subkeys", [&] { return RegDeleteKeyA(base, "parent"); }, ERROR_ACCESS_DENIED},
      {"delete a root", [&] { return RegDeleteKeyA(HKEY_CURRENT_USER, ""); }, ERROR_ACCESS_DENIED},
      {"set through a read-only handle",
       [&] { return RegSetValueExA(reader, "x", 0, REG_DWORD, reinterpret_cast<BYTE*>(&d), 4); },
       ERROR_ACCESS_DENIED},
      {"create through a read-only handle",
       [&] { return RegCreateKeyExA(reader, "new", 0, nullptr, 0, KEY_READ, nullptr, &out, nullptr); },
       ERROR_ACCESS_DENIED},
      {"enumerate without the right",
       [&] {
         // Enumeration needs KEY_ENUMERATE_SUB_KEYS, which reader lacks.
         DWORD c = sizeof name;
         return RegEnumKeyExA(reader, 0, name, &c, nullptr, nullptr, nullptr, nullptr);
       },
       ERROR_ACCESS_DENIED},
      {"write to the machine root",
       [&] { return RegSetValueExA(HKEY_LOCAL_MACHINE, "x", 0, REG_DWORD, reinterpret_cast<BYTE*>(&d), 4); },
       ERROR_ACCESS_DENIED},
      {"a handle never given", [&] { return RegOpenKeyExA(kernel_like, "", 0, KEY_READ, &out); },
       ERROR_INVALID_HANDLE},
      {"close a handle never given", [&] { return RegCloseKey(kernel_like); }, ERROR_INVALID_HANDLE},
      {"close null", [&] { return RegCloseKey(nullptr); }, ERROR_INVALID_HANDLE},
      {"HKEY_USERS", [&] { return RegOpenKeyExA(users, "x", 0, KEY_READ, &out); }, ERROR_INVALID_HANDLE},
      {"close a root", [&] { return RegCloseKey(HKEY_CURRENT_USER); }, ERROR_SUCCESS},
      {"no result pointer", [&] { return RegOpenKeyExA(base, "parent", 0, KEY_READ, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"data without a size", [&] { return RegQueryValueExA(base, "", nullptr, nullptr, buf, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"reserved not null", [&] { return RegQueryValueExA(base, "", &n, nullptr, nullptr, &n); },
       ERROR_INVALID_PARAMETER},
      {"class buffer without its count",
       [&] {
         // A class buffer is passed with no count pointer, so the call cannot know its size.
         return RegQueryInfoKeyA(base, name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr);
       },
       ERROR_INVALID_PARAMETER},
      {"name that is not UTF-8", [&] { return RegOpenKeyExA(base, "\xFF", 0, KEY_READ, &out); },
       ERROR_INVALID_PARAMETER},
      {"name over 255 units",
       [&] { return RegOpenKeyExA(base, std::string(256, 'k').c_str(), 0, KEY_READ, &out); },
       ERROR_INVALID_PARAMETER},
      {"string data that is not UTF-8",
       [&] { return RegSetValueExA(base, "s", 0, REG_SZ, reinterpret_cast<const BYTE*>("\xC3"), 1); },
       ERROR_INVALID_PARAMETER},
      {"empty path component", [&] { return RegOpenKeyExA(base, "parent\\\\child", 0, KEY_READ, &out); },
       ERROR_BAD_PATHNAME},
      {"leading separator", [&] { return RegOpenKeyExA(base, "\\parent", 0, KEY_READ, &out); }, ERROR_BAD_PATHNAME},
      {"volatile key",
       [&] { return RegCreateKeyExA(base, "v", 0, nullptr, REG_OPTION_VOLATILE, KEY_READ, nullptr, &out, nullptr); },
       ERROR_NOT_SUPPORTED},
      {"small name buffer",
       [&] {
         // parent needs 7 bytes with its terminator, so a room of 3 is too small.
         DWORD c = 3;
         return RegEnumKeyExA(base, 0, name, &c, nullptr, nullptr, nullptr, nullptr);
       },
       ERROR_MORE_DATA},
      {"enumerate past the end",
       [&] {
         DWORD c = sizeof name;
         // Index 1 is past the end, because doomed was deleted and parent is the only subkey.
         return RegEnumKeyExA(base, 1, name, &c, nullptr, nullptr, nullptr, nullptr);
       },
       ERROR_NO_MORE_ITEMS},
      {"a handle to a deleted key", [&] { return RegQueryValueExA(doomed, "", nullptr, nullptr, nullptr, &n); },
       ERROR_KEY_DELETED},
  };
  // The cases run in table order against the same keys and handles.
  for (const auto& c : cases) EXPECT_EQ(c.call(), static_cast<LONG>(c.expected)) << c.what;
  EXPECT_EQ(out, nullptr) << "no failed call hands out a key";
  // Closing a handle to a deleted key still succeeds, which TearDown's leak check needs.
  EXPECT_EQ(RegCloseKey(doomed), 0L);
  RegCloseKey(reader);
  RegCloseKey(base);
  // The first close ended the handle, so a second close of the same value is reported as invalid.
  EXPECT_EQ(RegCloseKey(base), static_cast<LONG>(ERROR_INVALID_HANDLE)) << "closed twice";
}

// A path of `levels` names "k".
std::string deep_path(size_t levels) {
  // One name for each of `levels` levels, so deep_path(512) is the deepest path the limits allow.
  std::string path = "k";
  for (size_t i = 1; i < levels; ++i) path += "\\k";
  return path;
}

TEST_F(RegistryStore, WindowsLimitsThroughTheFunctions) {
  // The deepest key allowed. Any create or delete below it must fail.
  HKEY deepest = create(HKEY_CURRENT_USER, deep_path(512).c_str());
  ASSERT_NE(deepest, nullptr);
  HKEY half = nullptr;
  // The 256th level. 256 more levels below it reach exactly 512, and 257 do not fit.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, deep_path(256).c_str(), 0, KEY_ALL_ACCESS, &half), 0L);
  HKEY base = create(HKEY_CURRENT_USER, "Limits");
  HKEY out = nullptr;
  const std::string name255(255, 'n'), name256(256, 'n');
  std::u16string astral;  // 128 characters above U+FFFF: 256 units
  for (int i = 0; i < 128; ++i) astral += u"\U0001D11E";
  const std::string value16383(16383, 'v'), value16384(16384, 'v');
  DWORD d = 1;
  // Sets a DWORD named `name` on base and returns only the result.
  auto set = [&](const std::string& name) {
    return RegSetValueExA(base, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&d), 4);
  };
  // Closes any key it made, so no case leaks a handle, and returns only the result code.
  auto make = [&](HKEY at, const std::string& path) {
    HKEY k = nullptr;
    LONG r = RegCreateKeyExA(at, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    if (k) RegCloseKey(k);
    return r;
  };

  struct Case {
    const char* what;
    std::function<LONG()> call;
    DWORD expected;
  } cases[] = {
      {"create 513 levels", [&] { return make(HKEY_CURRENT_USER, deep_path(513)); }, ERROR_INVALID_PARAMETER},
      {"create 40000 levels", [&] { return make(HKEY_CURRENT_USER, deep_path(40000)); }, ERROR_INVALID_PARAMETER},
      {"create below the 512th level", [&] { return make(deepest, "x"); }, ERROR_INVALID_PARAMETER},
      {"create 257 levels below the 256th", [&] { return make(half, deep_path(257)); }, ERROR_INVALID_PARAMETER},
      {"create 256 levels below the 256th", [&] { return make(half, deep_path(256)); }, ERROR_SUCCESS},
      {"open 513 levels", [&] { return RegOpenKeyExA(HKEY_CURRENT_USER, deep_path(513).c_str(), 0, KEY_READ, &out); },
       ERROR_INVALID_PARAMETER},
      {"delete below the 512th level", [&] { return RegDeleteKeyA(deepest, "x"); }, ERROR_INVALID_PARAMETER},
      {"a key name of 255 units", [&] { return make(base, name255); }, ERROR_SUCCESS},
      {"a key name of 256 units", [&] { return make(base, name256); }, ERROR_INVALID_PARAMETER},
      {"a key name of 256 units in pairs",
       [&] {
         HKEY k = nullptr;
         return RegCreateKeyExW(base, astral.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &k, nullptr);
       },
       ERROR_INVALID_PARAMETER},
      {"a value name of 16383 units", [&] { return set(value16383); }, ERROR_SUCCESS},
      {"a value name of 16384 units", [&] { return set(value16384); }, ERROR_INVALID_PARAMETER},
  };
  // Every case runs, even after one fails, and each failure is labeled with its `what`.
  for (const auto& c : cases) EXPECT_EQ(c.call(), static_cast<LONG>(c.expected)) << c.what;
  EXPECT_EQ(out, nullptr);
  RegCloseKey(base);
  RegCloseKey(half);
  RegCloseKey(deepest);

  // What the functions made, a file loads again; its size grows with the depth, not its square.
  EXPECT_LT(fs::file_size(dir / "hkey_current_user.reg"), 40000u);
  reopen();
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, deep_path(512).c_str(), 0, KEY_READ, &deepest), 0L);
  RegCloseKey(deepest);
  // The reloaded file reports no damage.
  EXPECT_EQ(compat_registry_damage(HKEY_CURRENT_USER), "");
}

TEST_F(RegistryStore, ThousandsOfSiblingsAreFoundAndKeepTheirOrder) {
  // 3000 subkeys, listed out of order as a hand-edited file may have them.
  const int count = 3000;
  auto name_of = [](int i) {
    char buf[16];
    snprintf(buf, sizeof buf, "Ext%04d", i);
    return std::string(buf);
  };
  std::string text = "morvik-registry 2\nk 0 \nk 1 Versions\n";
  // 1777 shares no factor with 3000, so n*1777 % 3000 visits every index from 0 to 2999 exactly
  // once in scattered order: n=1 gives Ext1777, n=2 gives Ext0554.
  for (int n = 0; n < count; ++n) text += "k 2 " + name_of(n * 1777 % count) + "\n";
  write_text(dir / "hkey_current_user.reg", text + "end\n");
  reopen();

  HKEY versions = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "VERSIONS", 0, KEY_ALL_ACCESS, &versions), 0L);
  for (int i = 0; i < count; ++i) {
    std::string upper = name_of(i);
    // Every name is looked up in upper case, though the file holds it in mixed case.
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(versions, upper.c_str(), 0, KEY_READ, &k), 0L) << upper;
    RegCloseKey(k);
  }
  // One more in the middle, one fewer at the start: one write each.
  RegCloseKey(create(versions, "ext1500a"));
  ASSERT_EQ(RegDeleteKeyA(versions, "EXT0000"), 0L);
  // versions stays open across the reopen and keeps working against the reloaded store.
  reopen();
  DWORD subkeys = 0;
  ASSERT_EQ(RegQueryInfoKeyA(versions, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr),
            0L);
  // One added and one removed bring the count back to 3000.
  EXPECT_EQ(subkeys, static_cast<DWORD>(count));
  struct {
    DWORD index;
    const char* name;
  } order[] = {{0, "Ext0001"}, {1499, "Ext1500"}, {1500, "ext1500a"}, {1501, "Ext1501"}, {2999, "Ext2999"}};
  // With Ext0000 gone, Ext1500 moves down to index 1499 and the new key takes 1500. From Ext1501
  // on, each index equals its number again.
  for (const auto& o : order) {
    char name[16];
    DWORD size = sizeof name;
    ASSERT_EQ(RegEnumKeyExA(versions, o.index, name, &size, nullptr, nullptr, nullptr, nullptr), 0L);
    EXPECT_STREQ(name, o.name) << o.index;
  }
  RegCloseKey(versions);
}

TEST_F(RegistryStore, DeletesValuesAndKeys) {
  HKEY k = create(HKEY_CURRENT_USER, "Del\\leaf");
  DWORD d = 1;
  ASSERT_EQ(RegSetValueExA(k, "x", 0, REG_DWORD, reinterpret_cast<BYTE*>(&d), 4), 0L);
  // The delete finds the value under a name that differs only in case.
  ASSERT_EQ(RegDeleteValueA(k, "X"), 0L);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(k, "x", nullptr, nullptr, nullptr, &size), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  RegCloseKey(k);
  // The W form deletes the leaf through a two-level path spelled in other case.
  ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"DEL\\Leaf"), 0L);
  // The parent can be deleted now that its only subkey is gone. A key with subkeys is refused, as
  // WindowsErrorCodes shows.
  ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "del"), 0L);
  reopen();
  // Both deletions reached the files.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Del", 0, KEY_READ, &k), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
}

// --- HKEY_LOCAL_MACHINE and the network cards ---

TEST_F(RegistryStore, MachineRootIsReadOnly) {
  HKEY k;
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Ombrix", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                            nullptr),
            static_cast<LONG>(ERROR_ACCESS_DENIED));
  // Asking for write rights on a machine key is refused at the open, before any write.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, CARDS_KEY, 0, KEY_SET_VALUE, &k), static_cast<LONG>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, CARDS_KEY, 0, KEY_WRITE, &k), static_cast<LONG>(ERROR_ACCESS_DENIED));
  DWORD disposition = 0;
  // A create with read rights on an existing machine key only opens it.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, CARDS_KEY, 0, nullptr, 0, KEY_READ, nullptr, &k, &disposition), 0L);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  DWORD d = 1;
  EXPECT_EQ(RegSetValueExA(k, "x", 0, REG_DWORD, reinterpret_cast<BYTE*>(&d), 4),
            static_cast<LONG>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(RegDeleteKeyA(k, "1"), static_cast<LONG>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(RegDeleteValueA(k, "x"), static_cast<LONG>(ERROR_ACCESS_DENIED));
  RegCloseKey(k);
  // MAXIMUM_ALLOWED opens the key, but the handle still carries no right to write.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, CARDS_KEY, 0, 0x02000000 /* MAXIMUM_ALLOWED */, &k), 0L);
  EXPECT_EQ(RegSetValueExA(k, "x", 0, REG_DWORD, reinterpret_cast<BYTE*>(&d), 4),
            static_cast<LONG>(ERROR_ACCESS_DENIED));
  RegCloseKey(k);
  // Only keys the machine root provides exist; this one does not.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Ombrix", 0, KEY_READ, &k),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  // No call on the machine root leaves a file in the store folder.
  EXPECT_TRUE(fs::is_empty(dir)) << "the machine root writes nothing";
}

struct CardsSeamGuard {
  // The destructor clears the seam, so a failed ASSERT that ends the test early still restores the
  // real interface list for later tests.
  ~CardsSeamGuard() { compat_set_network_interfaces_seam(nullptr); }
};

// The cards as the tool reads them: the key's subkeys "1".."n" and their ServiceName.
std::vector<std::string> cards_in_registry() {
  std::vector<std::string> cards;
  HKEY key;
  // Asks only for query and enumerate rights, which the read-only machine root grants.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, CARDS_KEY, 0, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, &key) != 0) {
    ADD_FAILURE() << "network-cards key missing";
    return cards;
  }
  DWORD count = 0;
  EXPECT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            0L);
  // The subkeys are named "1" to count, so the i-th card is opened by its number, not by
  // enumeration.
  for (DWORD i = 1; i <= count; ++i) {
    HKEY card;
    EXPECT_EQ(RegOpenKeyExA(key, std::to_string(i).c_str(), 0, KEY_QUERY_VALUE, &card), 0L);
    char service[1024];
    DWORD size = sizeof service, type = 0;
    EXPECT_EQ(RegQueryValueExA(card, "ServiceName", nullptr, &type, reinterpret_cast<BYTE*>(service), &size), 0L);
    EXPECT_EQ(type, REG_SZ);
    cards.push_back(service);
    // The reported size counts the terminator, so it is one more than the string length.
    EXPECT_EQ(size, cards.back().size() + 1);
    RegCloseKey(card);
  }
  RegCloseKey(key);
  return cards;
}

TEST(NetworkCards, ThisMachineAgainstSysClassNet) {
  // The cards are the interfaces sysfs shows with a device link (the order is the link view's,
  // tested on written-out machines), and the key lists them in that order.
  std::vector<std::string> found;
  // A card is an interface with a device entry in sysfs. Virtual ones, such as the loopback, have
  // none.
  for (const auto& entry : fs::directory_iterator("/sys/class/net")) {
    // The error_code form keeps an unreadable sysfs entry from throwing.
    std::error_code ec;
    if (fs::exists(entry.path() / "device", ec)) found.push_back(entry.path().filename().string());
  }
  if (found.empty()) GTEST_SKIP() << "no network interface with a device link on this machine";
  std::vector<std::string> cards = compat_network_cards();
  std::vector<std::string> sorted_cards = cards;
  // Both lists are sorted here, so this test checks only which cards are found; their order is
  // checked through the seam.
  std::sort(found.begin(), found.end());
  std::sort(sorted_cards.begin(), sorted_cards.end());
  EXPECT_EQ(sorted_cards, found);
  // The registry key must list the cards in exactly the order compat_network_cards returns.
  EXPECT_EQ(cards_in_registry(), cards);
}

TEST(NetworkCards, OrderThroughTheSeam) {
  CardsSeamGuard guard;
  // lo and br0, the entries with empty second and third fields, are missing from the expected
  // list. The rest come out in an order different from the input.
  std::vector<compat_net_interface> fake = {
      {"wlx001122", "1-2:1.0", "usb"},
      {"lo", "", ""},
      {"enp2s0", "0000:02:00.0", "pci"},
      {"usb0", "2-1:1.0", "usb"},
      {"eth0", "virtio2", "virtio"},
      {"ib0", "0000:01:00.0", "pci", false, 32},
      {"end0", "fe300000.ethernet", "platform"},
      {"enp7s0", "0000:07:00.0", "pci", true},
      {"br0", "", ""},
  };
  const std::vector<std::string> expected = {"enp2s0", "end0", "eth0", "ib0", "enp7s0", "wlx001122", "usb0"};
  compat_set_network_interfaces_seam(&fake);
  EXPECT_EQ(compat_network_cards(), expected);
  EXPECT_EQ(cards_in_registry(), expected);

  // Plugging in a USB adapter does not move the first card.
  fake.insert(fake.begin(), {"enx9", "3-1:1.0", "usb"});
  // An adapter is inserted at the front of the input, yet enp2s0 stays the first card.
  compat_set_network_interfaces_seam(&fake);
  EXPECT_EQ(compat_network_cards().front(), "enp2s0");

  // With only the loopback, there are no cards. The key still exists, since cards_in_registry
  // would report a failure if it were missing, and it has zero subkeys, so its loop never runs.
  std::vector<compat_net_interface> none = {{"lo", "", ""}};
  compat_set_network_interfaces_seam(&none);
  EXPECT_TRUE(cards_in_registry().empty());
}

}  // namespace
