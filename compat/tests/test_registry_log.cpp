// The registry store's change log, through the functions and in its text: the documented form,
// an append killed at every byte of its record, a log replayed over its own result, the log
// folded into the file when it outgrows it, a log left by a process stopped between writing the
// file and removing the log, damaged records refused with their line and never overwritten, a
// log of the older form, every single-bit flip of a small store's file and log, and another
// process's appends.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "compat/fs/fs_seams.h"
#include "compat/registry/registry.h"
#include "compat/registry/registry_internal.h"
#include "compat/registry/registry_seams.h"
#include "compat/tests/registry_forms.h"
#include "compat/tests/support.h"

namespace {

namespace fs = std::filesystem;
using compat_test::read_file;
using compat_test::write_file;

using registry_forms::old_log_header;
using registry_forms::old_record;
using registry_forms::record;

// The store file's generation.
uint64_t generation_of(const std::string& text) {
  compat_reg_key tree;
  compat_reg_store_info info;
  EXPECT_TRUE(compat_reg_store_parse(text, tree, nullptr, &info));
  return info.generation;
}

// A store file's tree in the text its writer gives, whatever the file's generation.
std::string same_generation(const std::string& text) {
  compat_reg_key tree;
  EXPECT_TRUE(compat_reg_store_parse(text, tree));
  return compat_reg_store_serialize(tree);
}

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
  // The tree as the store holds it, in the file's text (of generation 1).
  std::string tree_text() {
    compat_reg_key tree;
    compat_reg_store_info info;
    EXPECT_TRUE(compat_reg_store_parse(read_file(file), tree, nullptr, &info));
    std::string text = read_file(log);
    uint64_t base = 0;
    size_t end = 0;
    if (!text.empty() && compat_reg_log_base(text, base, end) == 2 && base == info.generation) {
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
  EXPECT_EQ(generation_of(base), 1u);
  EXPECT_EQ(read_file(log), registry_forms::log_header(1) + record("w Software\\OMBRIX\nv 4 07000000 n\n") +
                                record("w Software\\OMBRIX\nv 4 08000000 m 100%25\n") +
                                record("c software\\ombrix\\Sub\n") + record("d Software\\OMBRIX\\SUB\n") +
                                record("w \nv 3 01 top\n") + record("x Software\\OMBRIX\nn n\n"));
  EXPECT_EQ(read_file(file), base) << "the file is written only when the log is folded in";
  EXPECT_EQ(get("Software\\OMBRIX", "m 100%"), 8);
  reopen();
  EXPECT_EQ(get("Software\\OMBRIX", "m 100%"), 8);
  EXPECT_EQ(get("Software\\OMBRIX", "n"), -1);
  EXPECT_EQ(get("Software\\OMBRIX\\Sub", ""), -1);
}

// The store reaches the disk through the file layer's system-call table: a full disk or a
// refused write answers its Windows error, and neither the caller's view nor the files change.
TEST_F(RegistryLog, AFailedWriteIsReportedAndChangesNothing) {
  ASSERT_EQ(set("Software\\OMBRIX", "n", 7), 0L);
  const std::string file_before = read_file(file), log_before = read_file(log);
  struct Case {
    int linux_errno;
    LONG expected;
  } cases[] = {{ENOSPC, ERROR_DISK_FULL}, {EACCES, ERROR_ACCESS_DENIED}, {EIO, ERROR_REGISTRY_IO_FAILED}};
  for (const Case& c : cases) {
    compat_fs_syscalls faulty = compat_fs_kernel_syscalls();
    static int failing;
    failing = c.linux_errno;
    faulty.write = [](int, const void*, size_t) -> ssize_t {
      errno = failing;
      return -1;
    };
    {
      compat_seam_scope scope(compat_fs_syscalls_seam(), &faulty);
      EXPECT_EQ(set("Software\\OMBRIX", "n", 8), c.expected) << c.linux_errno;
    }
    EXPECT_EQ(get("Software\\OMBRIX", "n"), 7) << c.linux_errno;
    EXPECT_EQ(read_file(file), file_before);
    EXPECT_EQ(read_file(log), log_before);
  }
  reopen();
  EXPECT_EQ(get("Software\\OMBRIX", "n"), 7);
  ASSERT_EQ(set("Software\\OMBRIX", "n", 9), 0L);
  EXPECT_EQ(get("Software\\OMBRIX", "n"), 9);
}

// The lock that keeps other processes' changes apart is taken through the same table: a change
// that cannot have it is refused and changes nothing.
TEST_F(RegistryLog, AChangeThatCannotTakeTheLockIsRefused) {
  ASSERT_EQ(set("Software\\OMBRIX", "n", 7), 0L);
  const std::string file_before = read_file(file), log_before = read_file(log);
  {
    compat_fs_fault fault({compat_fs_entry::flock}, 1, ENOLCK, true);
    EXPECT_NE(set("Software\\OMBRIX", "n", 8), 0L);
    EXPECT_TRUE(fault.fired());
  }
  EXPECT_EQ(get("Software\\OMBRIX", "n"), 7);
  EXPECT_EQ(read_file(file), file_before);
  EXPECT_EQ(read_file(log), log_before);
  ASSERT_EQ(set("Software\\OMBRIX", "n", 9), 0L);
  EXPECT_EQ(get("Software\\OMBRIX", "n"), 9);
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
  // A last record that is whole but whose bytes are not those written is damage, not an
  // unfinished append: the change was acknowledged.
  std::string garbled = whole;
  ASSERT_TRUE(whole.ends_with(" 03000000 c\n"));
  garbled[whole.size() - 5] ^= 0x20;
  write_file(log, garbled);
  reopen();
  testing::internal::CaptureStderr();
  EXPECT_EQ(get("Software\\OMBRIX", "b"), -2);
  EXPECT_EQ(set("Software\\OMBRIX", "e", 5), static_cast<LONG>(ERROR_REGISTRY_CORRUPT));
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(compat_registry_damage(HKEY_CURRENT_USER).starts_with(log.string() + ":"));
  EXPECT_EQ(read_file(log), garbled);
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
  ASSERT_EQ(compat_reg_log_base(text, hash, end), 2);
  EXPECT_EQ(hash, generation_of(base));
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
  EXPECT_EQ(same_generation(folded), once);
  write_file(log, compat_reg_log_header(generation_of(folded)) + text.substr(end));
  reopen();
  EXPECT_EQ(get("K", "M"), 3);
  EXPECT_EQ(get("K\\A\\C", "c"), 7);
  EXPECT_EQ(compat_registry_damage(HKEY_CURRENT_USER), "");
  ASSERT_EQ(RegFlushKey(HKEY_CURRENT_USER), 0L);
  EXPECT_EQ(same_generation(read_file(file)), once);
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
  EXPECT_TRUE(read_file(log).starts_with(compat_reg_log_header(generation_of(read_file(file)))));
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
  EXPECT_EQ(same_generation(read_file(file)), tree);
}

// Folds made when the log outgrows the file are not flushed one by one, until RegFlushKey has
// made the file durable: from then on each new file is flushed before it replaces the last.
TEST_F(RegistryLog, AfterAFlushEveryFoldIsFlushedBeforeItsRename) {
  auto fold_by_writing = [&](int& i) {
    struct stat before;
    EXPECT_EQ(stat(file.c_str(), &before), 0);
    for (struct stat now = before; now.st_ino == before.st_ino; ++i) {
      EXPECT_EQ(set(("Software\\Key" + std::to_string(i)).c_str(), "n", static_cast<DWORD>(i)), 0L);
      EXPECT_EQ(stat(file.c_str(), &now), 0);
    }
  };
  int i = 0;
  ASSERT_EQ(set("Software", "start", 0), 0L);
  const size_t at_start = compat_registry_files_flushed();
  fold_by_writing(i);
  EXPECT_EQ(compat_registry_files_flushed(), at_start) << "no flush asked for yet";
  ASSERT_EQ(set("Software", "more", 1), 0L);
  ASSERT_EQ(RegFlushKey(HKEY_CURRENT_USER), 0L);
  EXPECT_EQ(compat_registry_files_flushed(), at_start + 1);
  fold_by_writing(i);
  EXPECT_EQ(compat_registry_files_flushed(), at_start + 2);
  reopen();
  EXPECT_EQ(get(("Software\\Key" + std::to_string(i - 1)).c_str(), "n"), i - 1);
}

// A record that breaks the form or the limits or whose checksum fails, wherever it stands, and
// a log whose first line does not name this file or an earlier one, keep the store from
// loading, name the log's line, and neither the file nor the log is written. The older log
// form (beside a file of the older form) is held to the same.
TEST_F(RegistryLog, ABadRecordRefusesTheLoadAndNothingIsOverwritten) {
  ASSERT_EQ(set("K", "a", 1), 0L);
  ASSERT_EQ(RegFlushKey(HKEY_CURRENT_USER), 0L);
  const std::string base = read_file(file);
  const uint64_t generation = generation_of(base);
  const std::string header = compat_reg_log_header(generation);
  const std::string good = record("w K\nv 4 02000000 a\n");
  std::string flipped = record("w K\nv 4 03000000 a\n");
  flipped[flipped.size() - 5] = '9';
  std::string bad_head = good;
  bad_head[2] = '1' + (bad_head[2] == '1');  // another length, as the head's checksum sees
  const std::string older_base = "morvik-registry 2\nk 0 \nk 1 K\nv 4 01000000 a\nend\n";
  const std::string older_header = old_log_header(older_base);
  const std::string older_good = old_record("s K\nv 4 02000000 a\n");
  std::string older_flipped = old_record("s K\nv 4 03000000 a\n");
  older_flipped[12] = '9';
  const std::string deep = [] {
    std::string s = "c k";
    for (int i = 0; i < 512; ++i) s += "\\k";
    return s + "\n";
  }();
  struct Case {
    const char* what;
    std::string base, text;
    size_t line;
    std::string reason;
  } cases[] = {
      {"a garbled record before a whole one", base, header + flipped + good, 2,
       "record checksum does not match its lines"},
      {"a garbled last record", base, header + good + flipped, 5, "record checksum does not match its lines"},
      {"a damaged record head", base, header + good + bad_head + good, 5, "record head is damaged"},
      {"a damaged last record head", base, header + good + bad_head, 5, "record head is damaged"},
      {"a key name of 256 units", base, header + good + record("c K\\" + std::string(256, 'n') + "\n"), 6,
       "key name longer than 255 UTF-16 units"},
      {"513 levels", base, header + record(deep), 3, "key deeper than 512 levels"},
      {"an escaped '\\'", base, header + record("c a%5Cb\n") + good, 3, "key name holds '\\'"},
      {"a value line in a key record", base, header + record("c K\nv 4 01000000 x\n") + good, 4,
       "a value line outside a value record"},
      {"two values in a value change", base, header + record("w K\nv 4 01000000 x\nv 4 01000000 y\n"), 4,
       "a value change names one value"},
      {"a value change without its value", base, header + record("w K\n"), 3, "a value change without its value"},
      {"a value deletion without its name line", base, header + record("x K\nv 4 01000000 x\n"), 4,
       "a value deletion names one value"},
      {"odd hex", base, header + record("w K\nv 4 010 x\n") + good, 4, "value data is not hex bytes"},
      {"a made root", base, header + record("c \n"), 3, "the root is never made or deleted"},
      {"a deleted root", base, header + record("d \n") + good, 3, "the root is never made or deleted"},
      {"an unknown line", base, header + record("y K\n") + good, 3,
       "neither a key change, a value change nor a record's end"},
      {"a record without a change", base, header + good + record(""), 5, "record without a change"},
      {"a log of a later file", base, compat_reg_log_header(generation + 1) + good, 1,
       "the log continues store generation " + std::to_string(generation + 1) + ", the file is of " +
           std::to_string(generation)},
      {"a log of the current form beside an older file", older_base, header + good, 1,
       "the log continues store generation " + std::to_string(generation) + ", the file is of 0"},
      {"no log's first line", base, "morvik-registry 2\n" + good, 1, "not a registry change log"},
      {"a first line with a short generation", base, "morvik-registry-log 2 00ff\n" + good, 1,
       "not a registry change log"},
      {"a first line whose checksum fails", base, header.substr(0, 30) + "1" + header.substr(31) + good, 1,
       "not a registry change log"},
      {"an older log: a garbled record before a whole one", older_base, older_header + older_flipped + older_good,
       4, "record checksum does not match its lines"},
      {"an older log: a garbled last record", older_base, older_header + older_good + older_flipped, 7,
       "record checksum does not match its lines"},
      {"an older log: a value line in a key record", older_base,
       older_header + old_record("c K\nv 4 01000000 x\n") + older_good, 3, "a value line outside a value record"},
      {"an older log: a record without a change", older_base, older_header + older_good + old_record(""), 5,
       "record without a change"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(file, c.base);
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
    EXPECT_EQ(read_file(file), c.base);
    EXPECT_EQ(read_file(log), c.text);
  }
  // Repaired by the user, the root works again.
  write_file(file, base);
  fs::remove(log);
  EXPECT_EQ(get("K", "a"), 1);
  EXPECT_EQ(compat_registry_damage(HKEY_CURRENT_USER), "");
}

// A file of the older form and its log of the older form load, and the next change writes the
// file again whole in the current form; an older log beside a current file is one that file
// already holds.
TEST_F(RegistryLog, OlderFormsLoadAndTheNextChangeWritesTheCurrentForm) {
  const std::string older = "morvik-registry 2\nk 0 \nk 1 K\nv 4 01000000 a\nend\n";
  write_file(file, older);
  write_file(log, old_log_header(older) + old_record("s K\nv 4 01000000 a\nv 4 02000000 b\n") +
                      old_record("c K\\Sub\n"));
  reopen();
  EXPECT_EQ(get("K", "a"), 1);
  EXPECT_EQ(get("K", "b"), 2);
  EXPECT_EQ(compat_registry_damage(HKEY_CURRENT_USER), "");
  const std::string older_log = read_file(log);
  ASSERT_EQ(set("K\\Sub", "c", 3), 0L);
  EXPECT_EQ(read_file(file),
            registry_forms::store("k 0 \nk 1 K\nv 4 01000000 a\nv 4 02000000 b\nk 2 Sub\nv 4 03000000 c\n", 1));
  EXPECT_FALSE(fs::exists(log));
  // A process stopped before removing the older log leaves it beside the new file.
  write_file(log, older_log);
  reopen();
  EXPECT_EQ(get("K\\Sub", "c"), 3);
  EXPECT_EQ(compat_registry_damage(HKEY_CURRENT_USER), "");
  ASSERT_EQ(set("K", "d", 4), 0L);
  EXPECT_EQ(read_file(log), registry_forms::log_header(1) + record("w K\nv 4 04000000 d\n"));
}

// Every single-bit flip of every byte of a small store's file and of its log: the store either
// loads with every acknowledged value as it was written, or refuses the load, naming the file
// that changed and a line of it, and writes neither file. Never a value silently lost.
TEST_F(RegistryLog, EveryBitFlipOfFileAndLogLoadsWholeOrIsRefused) {
  ASSERT_EQ(set("K", "a", 1), 0L);
  ASSERT_EQ(set("K", "b", 2), 0L);
  ASSERT_EQ(RegFlushKey(HKEY_CURRENT_USER), 0L);
  ASSERT_EQ(set("K", "c", 3), 0L);
  ASSERT_EQ(set("K\\S", "d", 4), 0L);
  ASSERT_EQ(set("K", "a", 5), 0L);
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "K", 0, KEY_ALL_ACCESS, &k), 0L);
  ASSERT_EQ(RegDeleteValueA(k, "b"), 0L);
  RegCloseKey(k);
  const struct {
    const char* path;
    const char* name;
    long long value;
  } acknowledged[] = {{"K", "a", 5}, {"K", "b", -1}, {"K", "c", 3}, {"K\\S", "d", 4}};
  const std::string file_text = read_file(file), log_text = read_file(log);
  size_t loaded = 0, refused = 0;
  for (const fs::path* flipped : {&file, &log}) {
    const std::string& original = flipped == &file ? file_text : log_text;
    for (size_t at = 0; at < original.size(); ++at) {
      for (int bit = 0; bit < 8; ++bit) {
        SCOPED_TRACE(flipped->string() + " byte " + std::to_string(at) + " bit " + std::to_string(bit));
        std::string text = original;
        text[at] = static_cast<char>(text[at] ^ (1 << bit));
        write_file(file, flipped == &file ? text : file_text);
        write_file(log, flipped == &log ? text : log_text);
        reopen();
        testing::internal::CaptureStderr();
        const std::string damage = compat_registry_damage(HKEY_CURRENT_USER);
        if (damage.empty()) {
          ++loaded;
          for (const auto& v : acknowledged) EXPECT_EQ(get(v.path, v.name), v.value) << v.name;
        } else {
          ++refused;
          const std::string prefix = flipped->string() + ":";
          EXPECT_TRUE(damage.starts_with(prefix) && damage.size() > prefix.size() &&
                      std::isdigit(static_cast<unsigned char>(damage[prefix.size()])))
              << damage;
          EXPECT_EQ(set("K", "e", 6), static_cast<LONG>(ERROR_REGISTRY_CORRUPT));
          EXPECT_EQ(RegFlushKey(HKEY_CURRENT_USER), 0L);
          EXPECT_EQ(read_file(file), flipped == &file ? text : file_text);
          EXPECT_EQ(read_file(log), flipped == &log ? text : log_text);
        }
        testing::internal::GetCapturedStderr();
      }
    }
  }
  EXPECT_EQ(loaded + refused, 8 * (file_text.size() + log_text.size()));
  std::printf("bit flips: %zu loaded whole, %zu refused\n", loaded, refused);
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
