// The world of the services tests: a temporary drive D: that is the current drive, the
// production location types (with methods a test adds to them), the services and the
// notifications as in a fresh process, the home variables put back at the end, and no host
// lookup leaving the process.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "compat/tests/support.h"
#include "compat/win32/win32_seams.h"
#include "compat/winsock/winsock_seams.h"
#include "pfa/loc/loc_seams.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/pfa_names.h"
#include "pfa/services/services_seams.h"
#include "pfa/stdfs/pfafs.h"
#include "pfa/tests/names_check.h"
#include "platform/notify/notify_seams.h"

namespace services_test {

using names_test::component;
using names_test::Record;

// A method a test adds to a location type.
struct ExtraMethod {
  int type;
  int method;
  pfa_loc_fn function;
};
template <class Fn>
ExtraMethod extra(int type, int method, Fn function) {
  static_assert(plm_signature_of<Fn> >= 0, "not a location-method signature");
  return {type, method, reinterpret_cast<pfa_loc_fn>(function)};
}

// Registers the location types registered now again, each with the methods it has, plus `extras`
// (which replace a method of the same id).
inline void register_types_with(std::initializer_list<ExtraMethod> extras) {
  std::vector<std::vector<pfa_loc_fn>> slots(PFA_LOC_TYPE_COUNT, std::vector<pfa_loc_fn>(PFA_LOC_METHOD_COUNT));
  std::vector<bool> present(PFA_LOC_TYPE_COUNT);
  for (int type = 1; type < PFA_LOC_TYPE_COUNT; ++type)
    for (int method = 0; method < PFA_LOC_METHOD_COUNT; ++method)
      if (pfaloc_get_func_low(method, pfa_loc_method_descs[method].signature, type, &slots[type][method]) == 1)
        present[type] = true;
  for (const ExtraMethod& e : extras) present[e.type] = true;
  pfaloc_reset_registry();
  for (int type = 1; type < PFA_LOC_TYPE_COUNT; ++type) {
    if (!present[type]) continue;
    pfa_loc_register_setup(type, 1);
    for (int method = 0; method < PFA_LOC_METHOD_COUNT; ++method)
      if (slots[type][method] != nullptr)
        pfa_loc_method_register(type, method, pfa_loc_method_descs[method].signature, slots[type][method]);
    for (const ExtraMethod& e : extras)
      if (e.type == type) pfa_loc_method_register(type, e.method, pfa_loc_method_descs[e.method].signature, e.function);
    pfa_loc_register_setup(0, 0);
  }
}

// The location types as the first allocation of the process registers them, that allocation
// being over, so that it does not register them again in the middle of a test.
inline void production_types() {
  pfa* first = nullptr;
  EXPECT_EQ(pfa_alloc_zem_file(&first), 0);
  EXPECT_EQ(pfa_free_zem_file(&first), 0);
  pfaloc_reset_registry();
  pfafs_register();
  pfafs_unc_register();
}

// Answers "not found" for every host, so that no test waits on the network.
inline int no_hosts(const char*, std::string&, std::vector<std::string>&) { return 11001; }

class World : public compat_test::temp_drive_test {
 protected:
  World() : compat_test::temp_drive_test("pfa-services", 'D') {}

  void SetUp() override {
    compat_test::temp_drive_test::SetUp();
    if (HasFatalFailure()) return;
    for (const char* name : {"HOME", "HOMESHARE", "HOMEDRIVE", "HOMEPATH"}) environment_.keep(name);
    compat_winsock_set_resolver(no_hosts);
    compat_set_host_name_seam("workbench");
    zem_notification_test_reset();
    pfa_services_test_reset();
    production_types();
  }
  void TearDown() override {
    pfa_services_test_reset();
    production_types();
    zem_notification_test_reset();
    compat_set_host_name_seam(nullptr);
    compat_winsock_set_resolver(nullptr);
    environment_.restore();
    compat_test::temp_drive_test::TearDown();
  }

  // Makes the directory `rel` below the drive's root (with its parents).
  void make_dir(const std::string& rel) {
    std::error_code ec;
    std::filesystem::create_directories(at(rel), ec);
    ASSERT_FALSE(ec) << rel;
  }
  // Makes `windows_dir` ("D:\a\b", existing) the current directory and rebuilds the services'
  // current-directory record from it.
  void change_dir(const char* windows_dir) {
    DWORD error = 0;
    ASSERT_TRUE(compat_path_set_current(windows_dir, error)) << windows_dir << " error " << error;
    pfa_init_cur_dir(nullptr);
  }

  compat_test::saved_environment environment_;
};

// The full name of a record, or "<status>" when it cannot be composed.
inline std::string full_name(pfa* p) {
  char out[PFA_NAME_SIZE];
  int r = pfa_get_full_name(p, out);
  return r == 0 ? std::string(out) : "<" + std::to_string(r) + ">";
}

// A record parsed from `text` without the folder test.
inline void parse(pfa* p, const char* text) { ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, text, 0)), 0) << text; }

}  // namespace services_test
