// The world of the access tests: a temporary folder mapped as drive T: (a fixed NTFS disk, the
// current drive), records named in it, the production location types and services as in a
// fresh process, no host lookup leaving the process, and the commands of the machine that serve
// as references (stat, date, getent, python3).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "compat/tests/support.h"
#include "compat/win32/volumes.h"
#include "compat/win32/win32_seams.h"
#include "compat/winsock/winsock_seams.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/pfa_names.h"
#include "pfa/services/services_seams.h"
#include "pfa/stdfs/access/access_seams.h"
#include "pfa/stdfs/access/pfafs_access.h"
#include "pfa/stdfs/drives/nt_drive_seams.h"
#include "pfa/stdfs/w32/w32_paths.h"
#include "pfa/tests/pfa_test_support.h"
#include "pfa/tests/services_world.h"

namespace access_test {

// A shell command's standard output without its last newline ("" when it cannot run).
inline std::string output_of(const std::string& command) {
  std::string out = compat_test::command_output(command + " 2>/dev/null");
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class World : public compat_test::temp_drive_test {
 protected:
  World() : compat_test::temp_drive_test("pfa-access", 'T') {}

  void SetUp() override {
    compat_test::temp_drive_test::SetUp();
    if (HasFatalFailure()) return;
    compat_set_drive_seam('T', "NTFS", DRIVE_FIXED);
    nt_drive_reset();  // the drive rows keep the facts of their first look-up
    compat_winsock_set_resolver(services_test::no_hosts);
    zem_notification_test_reset();
    pfa_services_test_reset();
    services_test::production_types();
    pfafs_write_probe_forget();
  }
  void TearDown() override {
    pfa_services_test_reset();
    services_test::production_types();
    zem_notification_test_reset();
    compat_winsock_set_resolver(nullptr);
    compat_reset_drive_seams();
    nt_drive_reset();
    compat_set_identity_seam(nullptr);
    compat_test::temp_drive_test::TearDown();
  }

  // Maps `letter` over a new folder below the world's root, with the given file-system name
  // and drive type; its Linux path.
  std::string add_drive(char letter, const char* file_system, UINT type) {
    std::string dir = at(std::string("drive-") + letter);
    mkdir(dir.c_str(), 0777);
    chmod(dir.c_str(), 0777);
    DWORD error = 0;
    EXPECT_TRUE(compat_path_map_drive(letter, dir.c_str(), error)) << error;
    compat_set_drive_seam(letter, file_system, type);
    return dir;
  }

  // Makes the current directory the root of `letter`.
  void change_drive(char letter) {
    DWORD error = 0;
    const char root[] = {letter, ':', '\\', '\0'};
    ASSERT_TRUE(compat_path_set_current(root, error)) << error;
    pfa_init_cur_dir(nullptr);
  }

  void write(const std::string& rel, const std::string& bytes = "x", mode_t mode = 0666) {
    compat_test::write_file(at(rel), bytes);
    chmod(at(rel).c_str(), mode);
  }
  void folder(const std::string& rel, mode_t mode = 0777) {
    mkdir(at(rel).c_str(), mode);
    chmod(at(rel).c_str(), mode);
  }
};

// A record named by `text` for one test.
struct Named : ScopedPfa {
  explicit Named(const std::string& text) { EXPECT_EQ(pfa_set_name_string(p, text.c_str()), 0) << text; }
};

}  // namespace access_test
