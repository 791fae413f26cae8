// Helpers shared by the compat tests: glibc's iconv as the reference converter, UTF-16LE bytes
// spelled out independently of the host's byte order, environment reads for fixtures that put
// variables back, the temporary-drive world most file and process tests stand in, and what a
// child needs for mounts and descriptors of its own.
#pragma once

#include <gtest/gtest.h>
#include <iconv.h>

#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "compat/crt/environ.h"
#include "compat/paths/path_model.h"

namespace compat_test {

// Converts with glibc's iconv; nullopt when it refuses the input.
inline std::optional<std::string> iconv_bytes(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv_open " << from << " -> " << to;
    return std::nullopt;
  }
  std::string out(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
  if (rc != static_cast<size_t>(-1)) rc = iconv(cd, nullptr, nullptr, &dst, &dst_left);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) return std::nullopt;
  out.resize(out.size() - dst_left);
  return out;
}

inline std::string le_bytes(const std::u16string& s) {
  std::string b;
  for (char16_t u : s) {
    b.push_back(static_cast<char>(u & 0xFF));
    b.push_back(static_cast<char>(u >> 8));
  }
  return b;
}

inline std::u16string le_units(const std::string& b) {
  std::u16string s;
  for (size_t i = 0; i + 1 < b.size(); i += 2)
    s.push_back(static_cast<char16_t>(static_cast<unsigned char>(b[i]) |
                                      static_cast<unsigned char>(b[i + 1]) << 8));
  return s;
}

// The variable's value, or "" when it is not set.
inline std::string env_or_empty(const char* name) {
  const char* v = crt::getenv(name);
  return v ? v : "";
}

// A whole file's bytes ("" when it cannot be read).
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a shell command prints on its standard output ("" when it cannot run).
inline std::string command_output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A script or program file with the given Linux mode.
inline void write_program(const std::string& path, const std::string& text, mode_t mode = 0755) {
  write_file(path, text);
  chmod(path.c_str(), mode);
}

// Environment variables a test changes, put back as they were when it ends.
class saved_environment {
 public:
  saved_environment() = default;
  saved_environment(const saved_environment&) = delete;
  saved_environment& operator=(const saved_environment&) = delete;
  ~saved_environment() { restore(); }
  // Remembers the variable; with `clear`, also unsets it for the test.
  void keep(const char* name, bool clear = false) {
    entries_.push_back(std::string(name) + "=" + env_or_empty(name));
    if (clear) crt::_putenv((std::string(name) + "=").c_str());
  }
  void restore() {
    for (const std::string& entry : entries_) crt::_putenv(entry.c_str());
    entries_.clear();
  }

 private:
  std::vector<std::string> entries_;
};

// A fresh temporary directory (its canonical Linux path) mapped as drive `letter`, which
// becomes the current drive with its root as the current directory; the path model starts
// afresh first. Empty, with a test failure recorded, when any step fails.
inline std::string make_temp_drive(const char* prefix, char letter) {
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp " << pattern;
    return "";
  }
  std::string root = std::filesystem::canonical(pattern).string();
  compat_path_reset();
  DWORD error = 0;
  const char drive_root[] = {letter, ':', '\\', '\0'};
  if (!compat_path_map_drive(letter, root.c_str(), error) || !compat_path_set_current(drive_root, error)) {
    ADD_FAILURE() << "cannot make " << letter << ": over " << root << " (error " << error << ")";
    return "";
  }
  return root;
}

// In a child: a mount namespace of its own, private, so that what it mounts no one else sees.
// False where none can be made (no privilege, no namespaces).
inline bool enter_private_mount_namespace() {
  return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// The exit code of `child` once it has ended; -1 when it did not end by exiting.
inline int exit_code_of(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// In a child: takes every descriptor the process may still open (its limit lowered to 64 first),
// so that the next open fails with EMFILE; the descriptors taken, for the caller to close.
inline std::vector<int> take_every_descriptor() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = 64;
  setrlimit(RLIMIT_NOFILE, &limit);
  std::vector<int> taken;
  for (int fd; (fd = dup(0)) >= 0;) taken.push_back(fd);
  return taken;
}

// The temporary-drive world: drive `letter` over a fresh temporary directory (root_, its
// canonical Linux path), the current drive with its root as the current directory, the path
// model started afresh. At the end the model is reset and the directory removed (a test that
// takes the root's own write permission away has it back first). A fixture that adds to the world calls SetUp first and stops when it
// failed (HasFatalFailure).
class temp_drive_test : public testing::Test {
 protected:
  explicit temp_drive_test(const char* prefix, char letter = 'T') : prefix_(prefix), letter_(letter) {}

  void SetUp() override {
    root_ = make_temp_drive(prefix_, letter_);
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override {
    compat_path_reset();
    if (root_.empty()) return;
    std::error_code ec;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root_, ec);
  }

  // The Linux path of `rel` (with '/' separators) below the drive's root.
  std::string at(const std::string& rel) const { return root_ + "/" + rel; }

  std::string root_;

 private:
  const char* prefix_;
  char letter_;
};

}  // namespace compat_test
