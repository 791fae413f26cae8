// posix_spawn's two option records, initialised together and released on every path; shared by
// the runtime's spawn functions and CreateProcess. Private to compat.
#pragma once

#include <spawn.h>

struct compat_spawn_options {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  compat_spawn_options() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~compat_spawn_options() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  compat_spawn_options(const compat_spawn_options&) = delete;
  compat_spawn_options& operator=(const compat_spawn_options&) = delete;
};
