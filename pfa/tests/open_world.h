// The world of the stream tests: two fake location types over a temporary folder of real files
// (registered in ids this system leaves free, each taking the standard file system's naming
// methods), a private registry store and an empty notification table. The fake types keep a log
// of the method calls they answer.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/streams/pfa_open.h"

namespace open_test {

// Lists whole directories only (no PfaDirCanOpenSubset), as the standard file system does.
inline constexpr int DISK = PfaExchange;
// Lists the entries that begin with a pattern (PfaDirCanOpenSubset answers 0).
inline constexpr int SUBSET_DISK = PfaSandbox;

// What the fake types answer and what they saw.
struct FakeTypes {
  std::vector<std::string> calls;  // "fopen a.txt r", "read 4", "close", "dir_open -", ...
  int dir_builds = 0;              // listings built
  int dir_closes = 0;              // listings closed
  int dir_open_status = 0;         // answer of a PfaDirOpen that built a listing (0 or 19)
  int dir_open_failure = 0;        // non-zero: PfaDirOpen answers this, even over a listing
  bool dir_open_leaves_no_handle = false;
  int listing_stale = 0;           // PfaDirCacheInvalid's answer
  int versioning = -1;             // PfaLocGetVersioning's answer
  int case_sensitive = 0;          // PfaCaseSensitiveLoc's answer
  int file_version_status = -1;    // PfaGetFileVersion's answer, and the version it gives on 0
  int file_version = 0;
  int access_answer = 1;           // PfaAccess's answer, and what it was asked
  std::string access_seen;
};
extern FakeTypes fake;

// Registers DISK and SUBSET_DISK (and the standard file system they take their naming from).
void register_fake_types();

class World : public ::testing::Test {
 protected:
  std::string folder;  // the temporary folder, a Linux path without the closing '/'

  void SetUp() override;
  void TearDown() override;

  // The folder in this system's form: "C:\tmp\morvik-open-XXXXXX\".
  std::string dos_folder() const;
  // A file record of the folder's `leaf` ("a.txt", "a.txt.3") at location type `type`.
  pfa* file(const std::string& leaf, int type = DISK);
  // The folder as a directory record at location type `type`.
  pfa* directory(int type = DISK);
  // Creates the file `leaf` in the folder with `bytes`.
  void touch(const std::string& leaf, const std::string& bytes = "");
  bool exists(const std::string& leaf) const;
  // The directory cache's row for the folder's listing: -1 none.
  int cache_row() const;

 private:
  std::vector<pfa*> records_;
};

// A handler of the open events that answers `answer`, leaves `alternative` (when not null) and
// logs "<event>:<key>:<argument>" into `log`, with "+" when it was given a place for an
// alternative pfa.
struct Handler {
  int answer = 0;
  pfa* alternative = nullptr;
  std::string* log = nullptr;
  int event = 0;
};
// Adds a handler of `event` with `key` to "ctpfa" through the notifications' test seam.
void add_handler(int event, int key, Handler* handler);

}  // namespace open_test
