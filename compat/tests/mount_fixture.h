// A world of mounts for the drive tests: directories under a fresh temporary folder stand for
// mount points, listed in a mount table that the Windows layer reads through its seam (with
// "/" on ext4 first), and mapped to drive letters; block devices are presented through their
// seam. Everything is put back at the end: the seams, the path model and the folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compat/paths/path_model.h"
#include "compat/win32/win32_seams.h"

namespace compat_test {

class mount_world_test : public testing::Test {
 protected:
  void SetUp() override {
    compat_path_reset();
    std::string pattern = "/tmp/morvik-mounts-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = std::filesystem::canonical(pattern).string();
    table_ = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
    compat_set_mount_table_seam(table_.c_str());
    compat_set_block_devices_seam(nullptr, 0);
  }
  void TearDown() override {
    compat_set_mount_table_seam(nullptr);
    compat_set_block_devices_seam(nullptr, 0);
    compat_path_reset();
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }

  // Makes the directory `dir` (below the world's folder), lists it as a mount of `type` from
  // `source` (blanks escaped as the kernel does), with device numbers `device` and the root
  // `mount_root`, and maps `letter` to it (or to `below`, a directory under it). Returns its
  // Linux path.
  std::string mount(char letter, const std::string& dir, const std::string& type, const std::string& source,
                    const std::string& device = "0:40", const std::string& mount_root = "/",
                    const std::string& below = "") {
    const std::string path = root_ + "/" + dir;
    std::filesystem::create_directories(path + (below.empty() ? "" : "/" + below));
    table_ += "2 1 " + device + " " + escape(mount_root) + " " + escape(path) + " rw,relatime - " + type + " " +
              escape(source) + " rw\n";
    compat_set_mount_table_seam(table_.c_str());
    DWORD error = 0;
    const std::string mapped = below.empty() ? path : path + "/" + below;
    EXPECT_TRUE(compat_path_map_drive(letter, mapped.c_str(), error)) << letter << ": " << error;
    return path;
  }

  // The block devices, kept alive for the seam.
  void devices(std::vector<compat_block_device_seam> list) {
    devices_ = std::move(list);
    compat_set_block_devices_seam(devices_.data(), devices_.size());
  }

  static std::string escape(const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c == ' ')
        out += "\\040";
      else if (c == '\\')
        out += "\\134";
      else
        out += c;
    }
    return out;
  }

  std::string root_;
  std::string table_;
  std::vector<compat_block_device_seam> devices_;
};

}  // namespace compat_test
