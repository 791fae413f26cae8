// Helpers of the naming tests: the standard file system registered as the first allocation
// registers it, the text of a component, and the invariant check that every mutating call in
// these tests is followed by.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/loc_seams.h"
#include "pfa/stdfs/pfafs.h"
#include "pfa/tests/pfa_test_support.h"

namespace names_test {

using Record = ScopedPfa;

// Every naming test starts from the production registry, whatever other tests left in it.
class Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first allocation of the process registers the production types: done before the
    // reset, so that it cannot add them to this test's registry later.
    pfa* first = nullptr;
    pfa_alloc_zem_file(&first);
    pfa_free_zem_file(&first);
    pfaloc_reset_registry();
    pfafs_register();
  }
};

inline std::string component(const pfa* p, int i) {
  return std::string(p->name + p->components[i].start, p->components[i].end - p->components[i].start);
}

// The record's invariants: the ranges tile the text, and a directory has no version.
inline ::testing::AssertionResult tiles(const pfa* p) {
  if (p == nullptr || p->magic != PFA_MAGIC) return ::testing::AssertionFailure() << "invalid record";
  ::testing::AssertionResult tiled = RecordTiles(p);
  if (!tiled) return tiled << " in \"" << p->name << "\"";
  if (p->obj_type == PFA_OBJ_DIRECTORY && p->version != 0) return ::testing::AssertionFailure() << "versioned directory";
  return ::testing::AssertionSuccess();
}

}  // namespace names_test

// Runs a mutating call, then checks the record's invariants; yields the call's result.
#define CHECKED(record, call)                  \
  ([&] {                                       \
    auto result_ = (call);                     \
    EXPECT_TRUE(names_test::tiles(record));    \
    return result_;                            \
  }())
