// The registry store's change log, through the functions and in its text: the documented form,
// an append killed at every byte of its record, a log replayed over its own result, the log
// folded into the file when it outgrows it, a log left by a process stopped between writing the
// file and removing the log, damaged records refused with their line and never overwritten, and
// another process's appends.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "compat/registry/registry.h"
#include "compat/registry/registry_internal.h"
#include "compat/registry/registry_seams.h"
#include "compat/tests/support.h"

namespace {

namespace fs = std::filesystem;
using compat_test::read_file;
using compat_test::write_file;

// FNV-1a, 32 bits, over the record's lines: the checksum its terminator holds.
std::string checksum_hex(const std::string& lines) {
  uint32_t h = 2166136261u;
  for (unsigned char c : lines) h = (h ^ c) * 16777619u;
  char text[16];
  snprintf(text, sizeof text, "%08x", h);
  return text;
}
// A record of the given lines, with its terminator.
std::string record(const std::string& lines) { return lines + "e " + checksum_hex(lines) + "\n"; }

class RegistryLog : public ::testing::Test {
 protected:
  fs::path dir, file, log;

  void SetUp() override {
    char tmpl[] = "/tmp/morvik-registry-log-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    file = dir / "hkey_current_user.reg";
    log = dir / "hkey_current_user.reg.log";
    compat_registry_set_store_dir(dir.c_str());
  }
  void TearDown() override {
    compat_registry_set_store_dir(nullptr);
    fs::remove_all(dir);
  }
  // A new process's view: the store is read again from the files.
  void reopen() { compat_registry_set_store_dir(dir.c_str()); }

  static LONG set(const char* path, const char* name, DWORD v) {
    HKEY k = nullptr;
    LONG e = RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    if (e) return e;
    e = RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
    RegCloseKey(k);
    return e;
  }
  // The value, -1 when it or its key is missing, -2 for any other failure.
  static long long get(const char* path, const char* name) {
    HKEY k = nullptr;
    LONG e = RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &k);
    if (e == ERROR_FILE_NOT_FOUND) return -1;
    if (e) return -2;
    DWORD v = 0, size = sizeof v;
    e = RegQueryValueExA(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(k);
    return e == ERROR_FILE_NOT_FOUND ? -1 : e ? -2 : static_cast<long long>(v);
  }
  // The tree as the store holds it, in the file's text.
  std::string tree_text() {
    compat_reg_key tree;
    EXPECT_TRUE(compat_reg_store_parse(read_file(file), tree));
    std::string text = read_file(log);
    uint64_t base = 0;
    size_t end = 0;
    if (!text.empty() && compat_reg_log_base(text, base, end) == 1 && base == compat_reg_text_hash(read_file(file))) {
      compat_reg_log_position at{end, 1, 0};
      EXPECT_TRUE(compat_reg_log_replay(std::string_view(text).substr(end), tree, at));
    }
    return compat_reg_store_serialize(tree);
  }
};

TEST_F(RegistryLog, ChangesAreRecordsInTheDocumentedForm) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\OMBRIX", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                            nullptr),
            0L);  // a new file is written whole
  RegCloseKey(k);
  EXPECT_FALSE(fs::exists(log));
  const std::string base = read_file(file);
  ASSERT_EQ(set("Software\\OMBRIX", "n", 7), 0L);
  ASSERT_EQ(set("Software\\OMBRIX", "m 100%", 8), 0L);
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "software\\ombrix\\Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                            nullptr),
            0L);
  RegCloseKey(k);
  ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\OMBRIX\\SUB"), 0L);
  ASSERT_EQ(RegDeleteValueA(HKEY_CURRENT_USER, "x"), static_cast<LONG>(ERROR_FILE_NOT_FOUND));  // nothing logged
  ASSERT_EQ(RegSetValueExA(HKEY_CURRENT_USER, "top", 0, REG_BINARY, reinterpret_cast<const BYTE*>("\x01"), 1), 0L);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\OMBRIX", 0, KEY_ALL_ACCESS, &k), 0L);
  ASSERT_EQ(RegDeleteValueA(k, "N"), 0L);
  RegCloseKey(k);
  char hash[24];
  snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(compat_reg_text_hash(base)));
  EXPECT_EQ(read_file(log), "morvik-registry-log 1 " + std::string(hash) + "\n" +
                                record("s Software\\OMBRIX\nv 4 07000000 n\n") +
                                record("s Software\\OMBRIX\nv 4 07000000 n\nv 4 08000000 m 100%25\n") +
                                record("c software\\ombrix\\Sub\n") + record("d Software\\OMBRIX\\SUB\n") +
                                record("s \nv 3 01 top\n") + record("s Software\\OMBRIX\nv 4 08000000 m 100%25\n"));
  EXPECT_EQ(read_file(file), base) << "the file is written only when the log is folded in";
  EXPECT_EQ(get("Software\\OMBRIX", "m 100%"), 8);
  reopen();
  EXPECT_EQ(get("Software\\OMBRIX", "m 100%"), 8);
  EXPECT_EQ(get("Software\\OMBRIX", "n"), -1);
  EXPECT_EQ(get("Software\\OMBRIX\\Sub", ""), -1);
}

// A process killed while appending leaves a prefix of its record: every prefix loads as if the
// record were absent, and the next change replaces it.
TEST_F(RegistryLog, AnAppendCutAtEveryByteIsIgnoredAndReplaced) {
  ASSERT_EQ(set("Software\\OMBRIX", "a", 1), 0L);
  ASSERT_EQ(set("Software\\OMBRIX", "b", 2), 0L);
  const std::string before = read_file(log);
  ASSERT_EQ(set("Software\\OMBRIX\\\u00e9t\u00e9", "c", 3), 0L);
  const std::string whole = read_file(log);
  ASSERT_GT(whole.size(), before.size());
  for (size_t cut = before.size(); cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    write_file(log, whole.substr(0, cut));
    reopen();
    EXPECT_EQ(get("Software\\OMBRIX", "b"), 2);
    EXPECT_EQ(get("Software\\OMBRIX\\\u00e9t\u00e9", "c"), -1);
    EXPECT_EQ(compat_registry_damage(HKEY_CURRENT_USER), "");
    EXPECT_EQ(read_file(log), whole.substr(0, cut)) << "reading leaves the log alone";
    ASSERT_EQ(set("Software\\OMBRIX", "d", 4), 0L);
    reopen();
    EXPECT_EQ(get("Software\\OMBRIX", "d"), 4);
    EXPECT_EQ(get("Software\\OMBRIX\\\u00e9t\u00e9", "c"), -1);
    EXPECT_EQ(compat_registry_damage(HKEY_CURRENT_USER), "");
    EXPECT_TRUE(read_file(log).starts_with(before));
  }
  // Garbage where the last record's bytes should be (a machine that stopped before writing
  // them back) is an unfinished record too; the record before it, which made the key, stands.
  std::string garbled = whole;
  ASSERT_TRUE(whole.ends_with(" 03000000 c\ne " + whole.substr(whole.size() - 9)));
  garbled[whole.size() - 15] ^= 0x20;
  write_file(log, garbled);
  reopen();
  EXPECT_EQ(get("Software\\OMBRIX\\\u00e9t\u00e9", "c"), -1);
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\OMBRIX\\\u00e9t\u00e9", 0, KEY_READ, &k), 0L);
  RegCloseKey(k);
  EXPECT_EQ(get("Software\\OMBRIX", "b"), 2);
  EXPECT_EQ(compat_registry_damage(HKEY_CURRENT_USER), "");
}

// A run of changes where the order of a key's values and the case of its names depend on what
// came before: applied again to its own result it gives that result, in the text and through
// the store when a log is replayed over a file that already holds it.
TEST_F(RegistryLog, ReplayedOverItsOwnResultTheLogChangesNothing) {
  ASSERT_EQ(set("K", "first", 1), 0L);
  const std::string base = read_file(file);
  for (const char* name : {"m", "n", "M"}) ASSERT_EQ(set("K", name, 2), 0L);
  ASSERT_EQ(RegDeleteValueA(HKEY_CURRENT_USER, "x"), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "K", 0, KEY_ALL_ACCESS, &k), 0L);
  ASSERT_EQ(RegDeleteValueA(k, "m"), 0L);
  RegCloseKey(k);
  ASSERT_EQ(set("K", "M", 3), 0L);  // comes back after n
  ASSERT_EQ(set("K\\A\\B", "b", 4), 0L);
  ASSERT_EQ(set("K\\A", "a", 5), 0L);
  ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "K\\A\\B"), 0L);
  ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "K\\A"), 0L);
  ASSERT_EQ(set("k\\a", "again", 6), 0L);  // made again in another case
  ASSERT_EQ(set("K\\a\\C", "c", 7), 0L);
  const std::string text = read_file(log);
  const std::string once = tree_text();

  // In the text: the records again over their result.
  compat_reg_key tree;
  ASSERT_TRUE(compat_reg_store_parse(once, tree));
  uint64_t hash = 0;
  size_t end = 0;
  ASSERT_EQ(compat_reg_log_base(text, hash, end), 1);
  EXPECT_EQ(hash, compat_reg_text_hash(base));
  compat_reg_log_position at{end, 1, 0};
  ASSERT_TRUE(compat_reg_log_replay(std::string_view(text).substr(end), tree, at));
  EXPECT_EQ(at.end, text.size());
  EXPECT_EQ(at.records, 14u);
  EXPECT_EQ(compat_reg_store_serialize(tree), once);
  EXPECT_NE(once.find("v 4 02000000 n\nv 4 03000000 M\n"), std::string::npos) << once;
  EXPECT_NE(once.find("k 2 a\n"), std::string::npos) << once;

  // Through the store: folded into the file, then the same log named as continuing that file.
  ASSERT_EQ(RegFlushKey(HKEY_CURRENT_USER), 0L);
  EXPECT_FALSE(fs::exists(log));
  const std::string folded = read_file(file);
  EXPECT_EQ(folded, once);
  write_file(log, compat_reg_log_header(compat_reg_text_hash(folded)) + text.substr(end));
  reopen();
  EXPECT_EQ(get("K", "M"), 3);
  EXPECT_EQ(get("K\\A\\C", "c"), 7);
  EXPECT_EQ(compat_registry_damage(HKEY_CURRENT_USER), "");
  ASSERT_EQ(RegFlushKey(HKEY_CURRENT_USER), 0L);
  EXPECT_EQ(read_file(file), once);
}

// A process stopped after renaming the new file and before removing the log leaves a log that
// names the file before: the new file already holds its records, and it is not read.
TEST_F(RegistryLog, ALogNamingAnotherFileIsIgnoredAndReplaced) {
  ASSERT_EQ(set("K", "a", 1), 0L);
  ASSERT_EQ(set("K", "b", 2), 0L);
  const std::string stale = read_file(log);
  ASSERT_EQ(RegFlushKey(HKEY_CURRENT_USER), 0L);
  ASSERT_EQ(set("K", "a", 3), 0L);
  ASSERT_EQ(RegFlushKey(HKEY_CURRENT_USER), 0L);  // the file holds a = 3
  write_file(log, stale);                         // whose log says a = 1
  reopen();
  EXPECT_EQ(get("K", "a"), 3);
  EXPECT_EQ(get("K", "b"), 2);
  EXPECT_EQ(compat_registry_damage(HKEY_CURRENT_USER), "");
  ASSERT_EQ(set("K", "c", 4), 0L);
  EXPECT_TRUE(read_file(log).starts_with(compat_reg_log_header(compat_reg_text_hash(read_file(file)))));
  reopen();
  EXPECT_EQ(get("K", "a"), 3);
  EXPECT_EQ(get("K", "c"), 4);
}

// Past the file's size and a margin the log is folded into the file and starts again.
TEST_F(RegistryLog, TheLogIsFoldedInWhenItOutgrowsTheFile) {
  ASSERT_EQ(set("Software", "start", 0), 0L);
  size_t folds = 0, longest = 0;
  ino_t inode = 0;
  const int count = 3000;
  for (int i = 0; i < count; ++i) {
    const std::string path = "Software\\Key" + std::to_string(i);
    ASSERT_EQ(set(path.c_str(), "n", static_cast<DWORD>(i)), 0L) << i;
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    folds += st.st_ino != inode;
    inode = st.st_ino;
    const size_t log_size = fs::exists(log) ? fs::file_size(log) : 0;
    EXPECT_LE(log_size, static_cast<size_t>(st.st_size) + 64 * 1024 + 200) << i;
    longest = std::max(longest, log_size);
  }
  EXPECT_GE(folds, 3u);  // the first write, then the folds
  EXPECT_GT(longest, 64u * 1024);
  const std::string tree = tree_text();
  reopen();
  for (int i = 0; i < count; i += 7) EXPECT_EQ(get(("Software\\Key" + std::to_string(i)).c_str(), "n"), i);
  ASSERT_EQ(RegFlushKey(HKEY_CURRENT_USER), 0L);
  EXPECT_EQ(read_file(file), tree);
}

// A record that breaks the form or the limits, anywhere but as an unfinished last record, keeps
// the store from loading, names the log's line, and neither the file nor the log is written.
TEST_F(RegistryLog, ABadRecordRefusesTheLoadAndNothingIsOverwritten) {
  ASSERT_EQ(set("K", "a", 1), 0L);
  ASSERT_EQ(RegFlushKey(HKEY_CURRENT_USER), 0L);
  const std::string base = read_file(file);
  const std::string header = compat_reg_log_header(compat_reg_text_hash(base));
  const std::string good = record("s K\nv 4 02000000 a\n");
  std::string flipped = record("s K\nv 4 03000000 a\n");
  flipped[12] = '9';
  struct Case {
    const char* what;
    std::string text;
    size_t line;
    const char* reason;
  } cases[] = {
      {"a garbled record before a whole one", header + flipped + good, 4,
       "record checksum does not match its lines"},
      {"a key name of 256 units", header + good + record("c K\\" + std::string(256, 'n') + "\n"), 5,
       "key name longer than 255 UTF-16 units"},
      {"513 levels", header + record("c k" + [] {
                                       std::string s;
                                       for (int i = 0; i < 512; ++i) s += "\\k";
                                       return s;
                                     }() + "\n"),
       2, "key deeper than 512 levels"},
      {"an escaped '\\'", header + record("c a%5Cb\n") + good, 2, "key name holds '\\'"},
      {"a value line in a key record", header + record("c K\nv 4 01000000 x\n") + good, 3,
       "a value line outside a value record"},
      {"odd hex", header + record("s K\nv 4 010 x\n") + good, 3, "value data is not hex bytes"},
      {"a made root", header + record("c \n"), 2, "the root is never made or deleted"},
      {"a deleted root", header + record("d \n") + good, 2, "the root is never made or deleted"},
      {"an unknown line", header + record("x K\n") + good, 2,
       "neither a key change, a value change nor a record's end"},
      {"a record without a change", header + good + record(""), 5, "record without a change"},
      {"no log's first line", "morvik-registry 2\n" + good, 1, "not a registry change log"},
      {"a first line with a short hash", "morvik-registry-log 1 00ff\n" + good, 1, "not a registry change log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(file, base);
    write_file(log, c.text);
    reopen();
    const std::string damage = log.string() + ":" + std::to_string(c.line) + ": " + c.reason;
    testing::internal::CaptureStderr();
    EXPECT_EQ(get("K", "a"), -2);
    EXPECT_EQ(set("K", "b", 2), static_cast<LONG>(ERROR_REGISTRY_CORRUPT));
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "K"), static_cast<LONG>(ERROR_REGISTRY_CORRUPT));
    EXPECT_EQ(RegFlushKey(HKEY_CURRENT_USER), 0L);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(compat_registry_damage(HKEY_CURRENT_USER), damage);
    EXPECT_EQ(said, "registry: " + damage + " (the file is kept as it is; changes to it are refused)\n");
    EXPECT_EQ(read_file(file), base);
    EXPECT_EQ(read_file(log), c.text);
  }
  // Repaired by the user, the root works again.
  fs::remove(log);
  EXPECT_EQ(get("K", "a"), 1);
  EXPECT_EQ(compat_registry_damage(HKEY_CURRENT_USER), "");
}

// Another process's appends reach a process that has the store cached, and the other way.
TEST_F(RegistryLog, AnotherProcessSeesAppendedChanges) {
  ASSERT_EQ(set("K", "parent", 1), 0L);
  ASSERT_EQ(set("K", "before", 2), 0L);
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "K", 0, KEY_READ, &k), 0L);
  ASSERT_TRUE(fs::exists(log));
  pid_t pid = fork();
  if (pid == 0) {
    reopen();  // reads the files as a new process does
    int bad = get("K", "before") != 2;
    bad |= set("K", "child", 3) != 0;
    bad |= set("K\\Sub", "deep", 4) != 0;
    _exit(bad);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  DWORD v = 0, size = sizeof v;
  ASSERT_EQ(RegQueryValueExA(k, "child", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), 0L);
  EXPECT_EQ(v, 3u);
  RegCloseKey(k);
  EXPECT_EQ(get("K\\Sub", "deep"), 4);
  EXPECT_EQ(get("K", "parent"), 1);
}

}  // namespace
