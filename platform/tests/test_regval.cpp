// Registry values and versioned-file classes, in a private store in a temporary folder, with
// Unicode on (the wrappers go through the W functions) and off (the A functions): the value
// functions' results and what they leave in the buffer, the data as the store file holds it,
// registration runs from nothing, from a remembered number, past 999 and over existing keys, a
// second process that reads the registration back and goes on from it, and registrations from
// several threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "baselib/tests/child.h"
#include "baselib/threadlibsrc/threadlib.h"
#include "baselib/unicode/uni_tables.h"
#include "compat/registry/registry.h"
#include "compat/registry/registry_seams.h"
#include "compat/tests/support.h"
#include "platform/regval/regval.h"
#include "platform/regval/regval_seams.h"

namespace {

namespace fs = std::filesystem;
using compat_test::read_file;

const char* const SETTINGS = "Software\\OMBRIX";
const char* const COMMAND = "\"C:\\Program Files\\Tarvelo\\tarvo.exe\" \"%1\"";
const char* const ICON = "%ProgramFiles%\\Tarvelo\\tarvo.ico,1";
const char* const MISSING = "<missing>";

// The store file of a root, with RegFlushKey's log folded in.
fs::path flushed_file(HKEY root) {
  EXPECT_EQ(RegFlushKey(root), 0L);
  return fs::path(compat_registry_store_dir()) /
         (root == HKEY_CURRENT_USER ? "hkey_current_user.reg" : "hkey_classes_root.reg");
}

// What a store holds on disk: its file and its change log.
std::string files_of(const fs::path& file) { return read_file(file) + "\n--\n" + read_file(file.string() + ".log"); }

// The values of every key of a root's store file in its current form (registry.h), by key path
// from the root joined with '\': value name -> "TYPE HEX".
std::map<std::string, std::map<std::string, std::string>> stored_values(HKEY root) {
  std::map<std::string, std::map<std::string, std::string>> keys;
  std::vector<std::string> path;
  std::istringstream lines(read_file(flushed_file(root)));
  std::string current;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("k ", 0) == 0) {
      size_t space = line.find(' ', 2);
      size_t level = std::stoul(line.substr(2, space - 2));
      path.resize(level);
      if (level > 0) path.push_back(line.substr(space + 1));
      current.clear();
      for (size_t i = 1; i < path.size(); ++i) current += (i > 1 ? "\\" : "") + path[i];
      keys[current];
    } else if (line.rfind("v ", 0) == 0) {
      size_t type_end = line.find(' ', 2);
      size_t hex_end = line.find(' ', type_end + 1);
      keys[current][line.substr(hex_end + 1)] = line.substr(2, hex_end - 2);
    }
  }
  return keys;
}

// "1 <hex of the UTF-16LE text and its terminator>": a REG_SZ as it should be stored.
std::string stored_sz(const std::string& ascii) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "1 ";
  for (char c : ascii + '\0') {
    out += hex[(c >> 4) & 15];
    out += hex[c & 15];
    out += "00";
  }
  return out;
}

// The default text of `path` under `root` as the registry gives it; MISSING without the key,
// "<type N>" for a value that is no REG_SZ.
std::string default_text(HKEY root, const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return MISSING;
  char text[600] = {};
  DWORD type = 0, size = sizeof text;
  LONG e = RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  if (e != ERROR_SUCCESS) return "<error " + std::to_string(e) + ">";
  if (type != REG_SZ) return "<type " + std::to_string(type) + ">";
  return text;
}

std::string description_of(int k) { return "Tarvelo Versioned File" + std::string(k - 1, ' '); }
std::string class_of(int k) { return "tarvoFile" + std::to_string(k); }

// A private store in a fresh temporary folder: the files lie in <base>/morvik, which is where a
// process whose XDG_CONFIG_HOME is <base> finds them. The parameter turns Unicode off.
class Regval : public ::testing::TestWithParam<bool> {
 protected:
  fs::path base, store;
  unsigned char unicode_disabled_before = 0;

  void SetUp() override {
    char tmpl[] = "/tmp/morvik-regval-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base = tmpl;
    store = base / "morvik";
    fs::create_directory(store);
    compat_registry_set_store_dir(store.c_str());
    regval_forget_registered_versions();
    unicode_disabled_before = uni_unicode_disabled;
    uni_unicode_disabled = GetParam() ? 1 : 0;
  }
  void TearDown() override {
    uni_unicode_disabled = unicode_disabled_before;
    regval_forget_registered_versions();
    compat_registry_set_store_dir(nullptr);
    fs::remove_all(base);
  }

  void settings(const char* command = COMMAND, const char* icon = ICON) {
    ASSERT_EQ(reg_write_string(HKEY_CURRENT_USER, SETTINGS, "tarvomsg", static_cast<int>(strlen(command) + 1), command),
              1);
    ASSERT_EQ(reg_write_string(HKEY_CURRENT_USER, SETTINGS, "ombrixicon", static_cast<int>(strlen(icon) + 1), icon), 1);
  }
  int registered() {
    int n = -1;
    return reg_read_dword(HKEY_CURRENT_USER, SETTINGS, "tarvoFileVers", &n) ? n : -1;
  }
  // Sets a value through the compat functions themselves, bytes as given.
  void raw_value(const char* name, DWORD type, const std::string& data) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Raw", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr), 0L);
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size())),
              0L);
    RegCloseKey(key);
  }
  // The class keys of class k hold what they should, each string stored with its terminator.
  void expect_class(int k, const std::string& command = COMMAND, const std::string& icon = ICON) {
    const std::string key = class_of(k);
    EXPECT_EQ(default_text(HKEY_CLASSES_ROOT, key), description_of(k));
    EXPECT_EQ(default_text(HKEY_CLASSES_ROOT, key + "\\DefaultIcon"), icon);
    EXPECT_EQ(default_text(HKEY_CLASSES_ROOT, key + "\\shell"), "Open");
    EXPECT_EQ(default_text(HKEY_CLASSES_ROOT, key + "\\shell\\Open"), "Open with Tarvelo");
    EXPECT_EQ(default_text(HKEY_CLASSES_ROOT, key + "\\shell\\Open\\command"), command);
    auto values = stored_values(HKEY_CLASSES_ROOT);
    EXPECT_EQ(values[key][""], stored_sz(description_of(k)));
    EXPECT_EQ(values[key + "\\DefaultIcon"][""], stored_sz(icon));
    EXPECT_EQ(values[key + "\\shell"][""], stored_sz("Open"));
    EXPECT_EQ(values[key + "\\shell\\Open"][""], stored_sz("Open with Tarvelo"));
    EXPECT_EQ(values[key + "\\shell\\Open\\command"][""], stored_sz(command));
  }
  // Extensions first..last map to the classes `class_for` names (0: no extension key).
  template <typename F>
  void expect_extensions(int first, int last, F class_for) {
    auto values = stored_values(HKEY_CLASSES_ROOT);
    for (int n = first; n <= last; ++n) {
      const std::string ext = "." + std::to_string(n);
      int k = class_for(n);
      if (k == 0) {
        EXPECT_EQ(default_text(HKEY_CLASSES_ROOT, ext), MISSING) << ext;
        continue;
      }
      EXPECT_EQ(default_text(HKEY_CLASSES_ROOT, ext), class_of(k)) << ext;
      EXPECT_EQ(values[ext][""], stored_sz(class_of(k))) << ext;
    }
  }
};

INSTANTIATE_TEST_SUITE_P(Unicode, Regval, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "UnicodeOff" : "UnicodeOn"; });

// A run from 1: class (n - 1) / 30 + 1, except the class of 30, 60, ... (see below).
int class_from_one(int n) { return n == 123 || n == 323 || n == 386 ? 0 : (n - 1) / 30 + 1; }

// ---- the value functions ------------------------------------------------------------------------

TEST_P(Regval, DwordValues) {
  EXPECT_EQ(reg_write_dword(HKEY_CURRENT_USER, "A\\B", "n", 65), 1);
  EXPECT_EQ(reg_write_dword(HKEY_CURRENT_USER, "A\\B", "minus", -2), 1);
  raw_value("short", REG_DWORD, std::string("\x01\x02", 2));
  raw_value("long", REG_DWORD, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
  raw_value("text", REG_SZ, "7");
  struct Case {
    const char* subkey;
    const char* name;
    int result;
    int value;  // 99: left untouched
  } cases[] = {
      {"A\\B", "n", 1, 65},      {"a\\b", "N", 1, 65},   {"A\\B", "minus", 1, -2}, {"A\\B", "none", 0, 99},
      {"A\\C", "n", 0, 99},      {"Raw", "short", 0, 99}, {"Raw", "long", 0, 99},   {"Raw", "text", 0, 99},
  };
  for (const auto& c : cases) {
    int value = 99;
    EXPECT_EQ(reg_read_dword(HKEY_CURRENT_USER, c.subkey, c.name, &value), c.result) << c.subkey << " " << c.name;
    EXPECT_EQ(value, c.value) << c.subkey << " " << c.name;
  }
  EXPECT_EQ(reg_read_dword(HKEY_CURRENT_USER, "A\\B", "n", nullptr), 1);
  EXPECT_EQ(stored_values(HKEY_CURRENT_USER)["A\\B"]["n"], "4 41000000");
  // The machine root takes no writes.
  EXPECT_EQ(reg_write_dword(HKEY_LOCAL_MACHINE, "SOFTWARE", "n", 1), 0);
}

TEST_P(Regval, StringValuesLeaveTheBufferEmptyUnlessWhole) {
  raw_value("sz", REG_SZ, std::string("notepad.exe %1", 15));
  raw_value("expand", REG_EXPAND_SZ, std::string("%SystemRoot%\\x.ico", 19));
  raw_value("unterminated", REG_SZ, "abc");
  raw_value("empty", REG_SZ, std::string(1, '\0'));
  raw_value("utf8", REG_SZ, std::string("\xC3\x84rger \xE2\x82\xAC", 11));
  raw_value("seven", REG_SZ, std::string("1234567", 8));
  raw_value("eight", REG_SZ, std::string("12345678", 9));
  raw_value("dword", REG_DWORD, std::string("\x41\x00\x00\x00", 4));
  raw_value("binary", REG_BINARY, std::string("abc\0", 4));
  raw_value("multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5));
  struct Case {
    const char* name;
    int size;
    int result;
    const char* text;
  } cases[] = {
      {"sz", 260, 1, "notepad.exe %1"},
      {"expand", 260, 1, "%SystemRoot%\\x.ico"},  // not expanded
      {"unterminated", 260, 1, "abc"},
      {"utf8", 260, 1, "\xC3\x84rger \xE2\x82\xAC"},
      {"seven", 8, 1, "1234567"},  // fits with its terminator
      {"eight", 8, 0, ""},         // its terminator does not fit
      {"sz", 8, 0, ""},
      {"empty", 260, 0, ""},
      {"dword", 260, 0, ""},
      {"binary", 260, 0, ""},
      {"multi", 260, 0, ""},
      {"none", 260, 0, ""},
  };
  for (const auto& c : cases) {
    char buffer[260];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(reg_read_string(HKEY_CURRENT_USER, "Raw", c.name, c.size, buffer), c.result) << c.name;
    EXPECT_STREQ(buffer, c.text) << c.name << " " << c.size;
  }
  char buffer[4] = "xyz";
  EXPECT_EQ(reg_read_string(HKEY_CURRENT_USER, "Missing", "sz", sizeof buffer, buffer), 0);
  EXPECT_STREQ(buffer, "");
  std::strcpy(buffer, "xyz");
  EXPECT_EQ(reg_read_string(HKEY_CURRENT_USER, "Raw", "sz", 0, buffer), 0);
  EXPECT_STREQ(buffer, "xyz");
  EXPECT_EQ(reg_read_string(HKEY_CURRENT_USER, "Raw", "sz", 260, nullptr), 0);
}

TEST_P(Regval, StringsAreStoredWithTheSizeGiven) {
  EXPECT_EQ(reg_write_string(HKEY_CURRENT_USER, "S", "whole", 4, "abc"), 1);
  EXPECT_EQ(reg_write_string(HKEY_CURRENT_USER, "S", "", 5, "Open"), 1);
  EXPECT_EQ(reg_write_string(HKEY_CURRENT_USER, "S", "bad", -1, "abc"), 0);
  EXPECT_EQ(reg_write_string(HKEY_CURRENT_USER, "S", "null", 1, nullptr), 0);
  auto values = stored_values(HKEY_CURRENT_USER);
  EXPECT_EQ(values["S"]["whole"], stored_sz("abc"));
  EXPECT_EQ(values["S"].count("bad"), 0u);
  EXPECT_EQ(values["S"].count("null"), 0u);
  char buffer[16];
  EXPECT_EQ(reg_read_string(HKEY_CURRENT_USER, "S", nullptr, sizeof buffer, buffer), 1);
  EXPECT_STREQ(buffer, "Open");
}

// ---- classes and extensions one at a time -----------------------------------------------------

TEST_P(Regval, OneClassAndItsExtensions) {
  char name[REGVAL_CLASS_NAME_SIZE];
  int length = -1;
  ASSERT_EQ(register_version_class(3, COMMAND, ICON, name, &length), 1);
  EXPECT_STREQ(name, "tarvoFile3");
  EXPECT_EQ(length, 10);
  expect_class(3);

  // The class name's length is the caller's: what lies beyond it is not written.
  EXPECT_EQ(register_version_extension(7, "tarvoFile3-and-more", 10), 1);
  EXPECT_EQ(default_text(HKEY_CLASSES_ROOT, ".7"), "tarvoFile3");
  // An existing extension is left as it is and counts as done.
  EXPECT_EQ(register_version_extension(7, "tarvoFile9", 10), 1);
  EXPECT_EQ(default_text(HKEY_CLASSES_ROOT, ".7"), "tarvoFile3");

  struct {
    int n;
    int result;
  } extensions[] = {{0, 0}, {-5, 0}, {1000, 0}, {999, 1}, {1, 1}};
  for (const auto& e : extensions) EXPECT_EQ(register_version_extension(e.n, "tarvoFile3", 10), e.result) << e.n;
  EXPECT_EQ(default_text(HKEY_CLASSES_ROOT, ".0"), MISSING);
  EXPECT_EQ(default_text(HKEY_CLASSES_ROOT, ".1000"), MISSING);
  for (int k : {0, -1, 1000}) EXPECT_EQ(register_version_class(k, COMMAND, ICON, name, &length), 0) << k;
  EXPECT_EQ(default_text(HKEY_CLASSES_ROOT, "tarvoFile0"), MISSING);
}

// ---- registration runs ------------------------------------------------------------------------

TEST_P(Regval, FirstRunOf65MakesThreeClasses) {
  settings();
  EXPECT_EQ(register_version_extensions(65), 65);
  for (int k = 1; k <= 3; ++k) expect_class(k);
  EXPECT_EQ(default_text(HKEY_CLASSES_ROOT, class_of(4)), MISSING);
  expect_extensions(1, 66, [](int n) { return n == 66 ? 0 : class_from_one(n); });
  EXPECT_EQ(registered(), 65);

  // Nothing more to do: the files stay as they are.
  const std::string user = files_of(store / "hkey_current_user.reg");
  const std::string classes = files_of(store / "hkey_classes_root.reg");
  for (int count : {65, 64, 1, 0, -7}) EXPECT_EQ(register_version_extensions(count), 0) << count;
  regval_forget_registered_versions();  // as a new process would: the number comes from the store
  EXPECT_EQ(register_version_extensions(65), 0);
  EXPECT_EQ(files_of(store / "hkey_current_user.reg"), user);
  EXPECT_EQ(files_of(store / "hkey_classes_root.reg"), classes);
}

TEST_P(Regval, RunFrom29StartsTheClassOf30) {
  settings();
  ASSERT_EQ(reg_write_dword(HKEY_CURRENT_USER, SETTINGS, "tarvoFileVers", 29), 1);
  EXPECT_EQ(register_version_extensions(31), 31);
  expect_class(2);
  EXPECT_EQ(default_text(HKEY_CLASSES_ROOT, class_of(1)), MISSING);
  expect_extensions(28, 32, [](int n) { return n >= 30 && n <= 31 ? 2 : 0; });
  EXPECT_EQ(registered(), 31);
}

TEST_P(Regval, RunFromOneGivesThirtyToTheFirstClass) {
  settings();
  EXPECT_EQ(register_version_extensions(31), 31);
  expect_extensions(29, 31, [](int n) { return n == 31 ? 2 : 1; });
}

TEST_P(Regval, RunTo1200StopsAt999AndSkipsThree) {
  settings();
  EXPECT_EQ(register_version_extensions(1200), 999);
  EXPECT_EQ(registered(), 999);
  expect_extensions(1, 1000, [](int n) { return n == 1000 ? 0 : class_from_one(n); });
  for (int k = 1; k <= 34; ++k) EXPECT_EQ(default_text(HKEY_CLASSES_ROOT, class_of(k)), description_of(k)) << k;
  expect_class(34);
  EXPECT_EQ(default_text(HKEY_CLASSES_ROOT, class_of(35)), MISSING);
  // Beyond 999 a run starts at 1000: it writes that version's class (34) again, then stops
  // at the refused extension and remembers 999 as before.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, class_of(34).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr),
            0L);
  ASSERT_EQ(RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>("changed"), 8), 0L);
  RegCloseKey(key);
  const std::string user = files_of(store / "hkey_current_user.reg");
  EXPECT_EQ(register_version_extensions(1000), 999);
  expect_class(34);
  EXPECT_EQ(default_text(HKEY_CLASSES_ROOT, ".1000"), MISSING);
  EXPECT_EQ(default_text(HKEY_CLASSES_ROOT, class_of(35)), MISSING);
  EXPECT_EQ(registered(), 999);
  EXPECT_EQ(files_of(store / "hkey_current_user.reg"), user);
}

TEST_P(Regval, RunsThatEndOnASkippedVersion) {
  settings();
  EXPECT_EQ(register_version_extensions(123), 123);
  EXPECT_EQ(registered(), 123);
  EXPECT_EQ(register_version_extensions(125), 125);
  expect_extensions(120, 126, [](int n) { return n == 126 ? 0 : class_from_one(n); });
}

TEST_P(Regval, ExistingExtensionIsLeftAndCountsAsDone) {
  settings();
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, ".5", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr), 0L);
  ASSERT_EQ(RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>("txtfile"), 8), 0L);
  RegCloseKey(key);
  EXPECT_EQ(register_version_extensions(10), 10);
  EXPECT_EQ(default_text(HKEY_CLASSES_ROOT, ".5"), "txtfile");
  expect_extensions(1, 4, [](int) { return 1; });
  expect_extensions(6, 11, [](int n) { return n == 11 ? 0 : 1; });
}

TEST_P(Regval, MissingOrEmptySettingsRegisterNothing) {
  struct Case {
    const char* what;
    const char* command;  // null: not set
    const char* icon;
  } cases[] = {{"neither", nullptr, nullptr},
               {"no icon", COMMAND, nullptr},
               {"no command", nullptr, ICON},
               {"empty command", "", ICON},
               {"empty icon", COMMAND, ""}};
  for (const auto& c : cases) {
    regval_forget_registered_versions();
    fs::remove_all(store);
    fs::create_directory(store);
    compat_registry_set_store_dir(store.c_str());
    if (c.command)
      reg_write_string(HKEY_CURRENT_USER, SETTINGS, "tarvomsg", static_cast<int>(strlen(c.command) + 1), c.command);
    if (c.icon) reg_write_string(HKEY_CURRENT_USER, SETTINGS, "ombrixicon", static_cast<int>(strlen(c.icon) + 1), c.icon);
    EXPECT_EQ(register_version_extensions(10), 0) << c.what;
    EXPECT_FALSE(fs::exists(store / "hkey_classes_root.reg")) << c.what;
    EXPECT_EQ(registered(), -1) << c.what;
  }
}

TEST_P(Regval, SettingsOfEitherStringTypeAreTakenUnchanged) {
  settings();
  const std::string command = "%TARVO%\\tarvo.exe \"%1\"";
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, SETTINGS, 0, KEY_SET_VALUE, &key), 0L);
  ASSERT_EQ(RegSetValueExA(key, "tarvomsg", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                           static_cast<DWORD>(command.size() + 1)),
            0L);
  RegCloseKey(key);
  EXPECT_EQ(register_version_extensions(2), 2);
  expect_class(1, command);
}

TEST_P(Regval, AFailedWriteEndsTheRunAndTheNextStartsThere) {
  settings();
  EXPECT_EQ(register_version_extensions(29), 29);
  // Folders where the store's log and temporary file go: every write to HKEY_CLASSES_ROOT
  // fails (once the log is folded into the file).
  ASSERT_EQ(RegFlushKey(HKEY_CLASSES_ROOT), 0L);
  fs::create_directory(store / "hkey_classes_root.reg.log");
  fs::create_directory(store / "hkey_classes_root.reg.tmp");
  EXPECT_EQ(register_version_extensions(40), 29);
  EXPECT_EQ(registered(), 29);
  EXPECT_EQ(default_text(HKEY_CLASSES_ROOT, class_of(2)), MISSING);
  fs::remove(store / "hkey_classes_root.reg.log");
  fs::remove(store / "hkey_classes_root.reg.tmp");
  regval_forget_registered_versions();
  EXPECT_EQ(register_version_extensions(40), 40);
  expect_class(2);
  expect_extensions(28, 41, [](int n) { return n == 41 ? 0 : n >= 30 ? 2 : 1; });
  EXPECT_EQ(registered(), 40);
}

// ---- a second process ---------------------------------------------------------------------------

std::map<std::string, std::string> parse_report(const std::string& out) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("regval ", 0) != 0) continue;
    size_t eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(7, eq - 7)] = line.substr(eq + 1);
  }
  return fields;
}

// Run by the test below in a fresh process whose XDG_CONFIG_HOME holds the store: reads the
// registration back, then asks for the same count and for five more.
TEST(RegvalProbe, ReadBack) {
  if (getenv("MORVIK_REGVAL_PROBE") == nullptr) GTEST_SKIP() << "run by Regval.SecondProcessReadsAndGoesOn";
  int n = -1;
  printf("regval registered=%d\n", reg_read_dword(HKEY_CURRENT_USER, SETTINGS, "tarvoFileVers", &n) ? n : -1);
  char text[260];
  for (const char* name : {"tarvomsg", "ombrixicon"}) {
    reg_read_string(HKEY_CURRENT_USER, SETTINGS, name, sizeof text, text);
    printf("regval %s=%s\n", name, text);
  }
  for (const char* ext : {".1", ".30", ".31", ".65", ".66"}) {
    reg_read_string(HKEY_CLASSES_ROOT, ext, "", sizeof text, text);
    printf("regval %s=%s\n", ext, text);
  }
  reg_read_string(HKEY_CLASSES_ROOT, "tarvoFile3\\shell\\Open\\command", "", sizeof text, text);
  printf("regval command3=%s\n", text);
  printf("regval again=%d\n", register_version_extensions(65));
  printf("regval more=%d\n", register_version_extensions(70));
}

TEST_P(Regval, SecondProcessReadsAndGoesOn) {
  settings();
  ASSERT_EQ(register_version_extensions(65), 65);
  ChildResult r = run_fresh("RegvalProbe.ReadBack", {{"MORVIK_REGVAL_PROBE", "1"},
                                                     {"XDG_CONFIG_HOME", base.c_str()},
                                                     {"BTK_UNICODE_DISABLED", GetParam() ? "1" : nullptr}});
  ASSERT_TRUE(r.exited_with(0)) << r.describe();
  auto f = parse_report(r.out);
  EXPECT_EQ(f["registered"], "65") << r.describe();
  EXPECT_EQ(f["tarvomsg"], COMMAND);
  EXPECT_EQ(f["ombrixicon"], ICON);
  EXPECT_EQ(f[".1"], "tarvoFile1");
  EXPECT_EQ(f[".30"], "tarvoFile1");
  EXPECT_EQ(f[".31"], "tarvoFile2");
  EXPECT_EQ(f[".65"], "tarvoFile3");
  EXPECT_EQ(f[".66"], "");
  EXPECT_EQ(f["command3"], COMMAND);
  EXPECT_EQ(f["again"], "0");
  EXPECT_EQ(f["more"], "70");
  // What the other process added, this one sees.
  expect_extensions(64, 71, [](int n) { return n <= 70 ? 3 : 0; });
  EXPECT_EQ(registered(), 70);
}

// ---- threads ------------------------------------------------------------------------------------

// Run by the test below in a fresh process (threads are not started in a forked copy of this
// one): four threads register at once with the lazy mutex in use.
TEST(RegvalProbe, Threads) {
  if (getenv("MORVIK_REGVAL_PROBE") == nullptr) GTEST_SKIP() << "run by Regval.ThreadsRegisterOnceBetweenThem";
  thr_set_locking(true, GetCurrentThreadId());
  thr_set_multithreaded(true);
  std::vector<int> results(4, -1);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&results, i] { results[i] = register_version_extensions(90); });
  for (auto& t : threads) t.join();
  std::sort(results.begin(), results.end());
  printf("regval results=");
  for (int v : results) printf("%d ", v);
  printf("\n");
}

TEST_P(Regval, ThreadsRegisterOnceBetweenThem) {
  settings();
  ChildResult r = run_fresh("RegvalProbe.Threads", {{"MORVIK_REGVAL_PROBE", "1"},
                                                    {"XDG_CONFIG_HOME", base.c_str()},
                                                    {"BTK_UNICODE_DISABLED", GetParam() ? "1" : nullptr}});
  ASSERT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(parse_report(r.out)["results"], "0 0 0 90 ") << r.describe();
  expect_extensions(1, 91, [](int n) { return n == 91 ? 0 : class_from_one(n); });
  EXPECT_EQ(registered(), 90);
}

}  // namespace
