// The folder, parent and remote answers of the two file-system location types on a temporary
// drive T: and a temporary network (the UNC root), and their registration: the claims order
// with the real types, PfaUNC's copy of PfaStdFilesystem's methods, and a second registration
// refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "compat/paths/path_model.h"
#include "compat/tests/support.h"
#include "compat/win32/volumes.h"
#include "compat/win32/win32_seams.h"
#include "pfa/handle/handle_seams.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/loc_seams.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/pfa_names.h"
#include "pfa/stdfs/drives/nt_drive_seams.h"
#include "pfa/stdfs/pfafs.h"
#include "pfa/stdfs/streams/pfafs_streams.h"
#include "pfa/streams/pfa_stream.h"
#include "pfa/tests/pfa_test_support.h"
#include "pfa/tests/stdfs_world.h"
#include "platform/messages/msgout.h"

namespace {

namespace fs = std::filesystem;

using stdfs_test::component;
using stdfs_test::location_string;
using stdfs_test::production_registry;

// T: over a temporary folder, and the UNC root over its "net" folder.
class StdfsAnswers : public compat_test::temp_drive_test {
 protected:
  StdfsAnswers() : temp_drive_test("morvik-stdfs") {}
  void SetUp() override {
    temp_drive_test::SetUp();
    if (HasFatalFailure()) return;
    production_registry();
    nt_drive_reset();
    fs::create_directories(at("net/srv/share/dir"));
    fs::create_directories(at("net/h\xC3\xB4te/share"));  // "hôte"
    DWORD error = 0;
    ASSERT_TRUE(compat_path_set_unc_root(at("net").c_str(), error));
  }
  void TearDown() override {
    nt_drive_reset();
    compat_reset_drive_seams();
    temp_drive_test::TearDown();
  }
  void parse(pfa* p, const std::string& name, int hint = 0) {
    ASSERT_EQ(pfa_set_from_string(p, nullptr, name.c_str(), hint), 0) << name;
  }
};

}  // namespace

// ---- folders ------------------------------------------------------------------------------------

TEST_F(StdfsAnswers, FolderTest) {
  fs::create_directories(at("dir/sub.prt"));
  compat_test::write_file(at("file.txt"), "x");
  const struct {
    const char* name;
    int answer;
  } cases[] = {
      {"T:\\dir\\x", 0},       // the file x does not exist
      {"T:\\file.txt", 0},     // a file
      {"T:\\dir\\sub.prt", 12},
      {"T:\\dir\\Sub.PRT", 12},  // composed with the lower-case rule of its file type
      {"T:\\dir\\SUB.prt", 12},
      {"T:\\nothing", 0},
      {"T:dir", 12},           // relative to T:'s working directory, its root
      {"pfafs:drives", 0},     // no folder of the system
      {"//srv/share/dir", 12},
      {"\\\\srv\\share\\missing", 0},
      {"//srv/share", 12},
      {"//srv", 12},           // a server the network lists
      {"//nobody", 0},
      {"//h\xC3\xB4te", 12},   // a host outside ASCII is asked for as named
      {"//h\xC3\xB4te/share", 12},
      {"//", 12},              // the network root
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedPfa p;
    parse(p, c.name);
    EXPECT_EQ(pfaloc_call_F(p, PfaIsFolder), c.answer);
  }
  // Parsed asking the location type, a folder becomes a directory.
  ScopedPfa p;
  parse(p, "T:\\dir\\Sub.PRT", -1);
  EXPECT_EQ(p->obj_type, PFA_OBJ_DIRECTORY);
  EXPECT_EQ(pfafs_is_folder(nullptr), 0);
  EXPECT_EQ(pfafs_unc_is_folder(nullptr), 0);
}

// A file type that keeps its case is looked for as written.
TEST_F(StdfsAnswers, FolderTestOfAPlainFileKeepsCase) {
  fs::create_directories(at("Mixed.Zq"));
  ScopedPfa p;
  parse(p, "T:\\Mixed.Zq");
  EXPECT_EQ(pfafs_is_folder(p), 12);
  parse(p, "T:\\mixed.zq");
  EXPECT_EQ(pfafs_is_folder(p), 0);
}

// ---- parents ------------------------------------------------------------------------------------

TEST_F(StdfsAnswers, ParentOfADrivesRootIsTheDriveList) {
  ScopedPfa root, parent;
  parse(root, "T:\\");
  ASSERT_EQ(root->obj_type, PFA_OBJ_DIRECTORY);
  parse(parent, "T:\\elsewhere\\x.txt");
  ASSERT_EQ(pfaloc_call_FF(root, PfaMakeParent, parent), 0);
  EXPECT_TRUE(RecordTiles(parent));
  EXPECT_EQ(component(parent, PFA_DEVICE), "/");
  EXPECT_EQ(component(parent, PFA_PATH), "");
  EXPECT_EQ(component(parent, PFA_NAME), "");
  EXPECT_EQ(parent->obj_type, PFA_OBJ_DIRECTORY);
  EXPECT_EQ(parent->loc_type, PfaStdFilesystem);
  EXPECT_EQ(location_string(parent), "pfafs:drives");
  // The drive list has none.
  ScopedPfa above;
  EXPECT_EQ(pfaloc_call_FF(parent, PfaMakeParent, above), 14);
  // Nor has a host's root; a longer path goes to the generic rule.
  const struct {
    const char* name;
    int answer;
  } cases[] = {{"/////srv/", 14}, {"host:/", 14},     {"T:\\dir\\", 1}, {"dir\\", 1},
               {"\\", 0},         {"pfafs:drives", 14},
               {"T:", 1},           {"///T|", 1}};  // a drive's working directory, never the drive list
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedPfa p, q;
    parse(p, c.name);
    EXPECT_EQ(pfafs_make_parent(p, q), c.answer);
  }
  EXPECT_EQ(pfafs_make_parent(nullptr, parent), 11);
}

TEST_F(StdfsAnswers, UncParents) {
  ScopedPfa share, server, network, none;
  parse(share, "//srv/share");
  ASSERT_EQ(share->obj_type, PFA_OBJ_DIRECTORY);
  ASSERT_EQ(pfaloc_call_FF(share, PfaMakeParent, server), 0);
  EXPECT_EQ(server->loc_type, PfaUNC);
  EXPECT_EQ(component(server, PFA_HOST), "//srv");
  EXPECT_EQ(component(server, PFA_DEVICE), "");
  EXPECT_EQ(component(server, PFA_PATH), "");
  EXPECT_EQ(location_string(server), "\\\\srv");
  ASSERT_EQ(pfaloc_call_FF(server, PfaMakeParent, network), 0);
  EXPECT_EQ(component(network, PFA_HOST), "//");
  EXPECT_EQ(location_string(network), "\\\\");
  EXPECT_EQ(pfaloc_call_FF(network, PfaMakeParent, none), 14);
  // In place, and a longer path for the generic rule.
  ScopedPfa p;
  parse(p, "//srv/share");
  EXPECT_EQ(pfafs_unc_make_parent(p, p), 0);
  EXPECT_EQ(location_string(p), "\\\\srv");
  parse(p, "//srv/share/dir/");
  EXPECT_EQ(pfafs_unc_make_parent(p, none), 1);
  EXPECT_EQ(pfafs_unc_make_parent(p, nullptr), 14);
}

// ---- remote drives ------------------------------------------------------------------------------

TEST_F(StdfsAnswers, RemoteFollowsTheDriveType) {
  const struct {
    UINT type;
    int remote;
  } cases[] = {{DRIVE_FIXED, 0}, {DRIVE_RAMDISK, 0}, {DRIVE_REMOTE, 1}, {DRIVE_REMOVABLE, 1}, {DRIVE_CDROM, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    nt_drive_reset();
    compat_set_drive_seam('T', "NTFS", c.type);
    for (const char* name : {"T:\\dir\\x", "t:x", "T:"}) {
      SCOPED_TRACE(name);
      ScopedPfa p;
      parse(p, name);
      EXPECT_EQ(pfaloc_call_F(p, PfaIsRemoteMounted), c.remote);
    }
  }
}

TEST_F(StdfsAnswers, RemoteOfOtherNames) {
  compat_set_drive_seam('T', "NTFS", DRIVE_FIXED);
  char own[64] = "";
  ASSERT_NE(sys_get_computer_name(own, sizeof own), 0);
  const struct {
    std::string name;
    int remote;
  } cases[] = {
      {"x.txt", 0},                          // no drive of its own
      {"Q:\\x", 0},                          // a drive that cannot be read has no row
      {"/////otherhost///T/x", 1},           // another machine's drive
      {"otherhost:/x", 1},
      {"/////" + std::string(own) + "///T/x", 0},  // this machine's
      {"//srv/share/x", 1},                  // a share is always remote
      {"pfafs:drives", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedPfa p;
    parse(p, c.name);
    EXPECT_EQ(pfaloc_call_F(p, PfaIsRemoteMounted), c.remote);
  }
  EXPECT_EQ(pfafs_is_remote_mounted(nullptr), 0);
}

// ---- registration -----------------------------------------------------------------------------

namespace {

pfa_loc_fn slot(int type, int method) {
  pfa_loc_fn fn = nullptr;
  return pfaloc_get_func_low(method, pfa_loc_method_descs[method].signature, type, &fn) == 1 ? fn : nullptr;
}

}  // namespace

TEST_F(StdfsAnswers, NamesGoToTheTypeThatClaimsThemFirst) {
  const struct {
    const char* name;
    int type;
  } cases[] = {{"//srv/share/x", PfaUNC},   {"\\\\srv\\share", PfaUNC},   {"\\\\me\\C$\\x", PfaUNC},
               {"C:\\x", PfaStdFilesystem}, {"///C/x", PfaStdFilesystem}, {"pfafs:drives", PfaStdFilesystem},
               {"x", PfaStdFilesystem},     {"///srv/x", PfaStdFilesystem}, {"stdio://err", PfaStdio},
               {"stdio://ERR", PfaStdFilesystem}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedPfa p;
    short consumed = 0;
    ASSERT_EQ(pfa_claim_location(-1, p, c.name, &consumed), 0);
    EXPECT_EQ(p->loc_type, c.type);
  }
}

TEST_F(StdfsAnswers, UncStartsFromACopyOfTheStandardFileSystem) {
  // UNC's own variants; a pair of rows that the registrations leave for units still to come is
  // empty in both.
  const int own_in_both[] = {PfaClaimLocation, PfaGetLocationString, PfaGetNeutralLocation, PfaIsFolder,
                             PfaMakeParent,    PfaFopen,             PfaOpen,               PfaDeleteFile,
                             PfaTruncateFile,  PfaAccess,            PfaGetFileTime,        PfaGetMode,
                             PfaGetFileSize,   PfaGetOwners,         PfaChmod,              PfaChown,
                             PfaDirOpen,       PfaMoveDir,           PfaIsRemoteMounted};
  for (int method : {PfaClaimLocation, PfaGetLocationString, PfaGetNeutralLocation, PfaIsFolder, PfaMakeParent,
                     PfaFopen, PfaOpen, PfaDeleteFile, PfaTruncateFile, PfaIsRemoteMounted})
    EXPECT_NE(slot(PfaUNC, method), nullptr) << pfa_loc_method_descs[method].name;
  for (int method = 0; method < PFA_LOC_METHOD_COUNT; ++method) {
    SCOPED_TRACE(pfa_loc_method_descs[method].name);
    const bool overridden = std::find(std::begin(own_in_both), std::end(own_in_both), method) != std::end(own_in_both);
    if (overridden) {
      EXPECT_EQ(slot(PfaUNC, method) == nullptr, slot(PfaStdFilesystem, method) == nullptr);
      if (slot(PfaUNC, method) != nullptr) {
        EXPECT_NE(slot(PfaUNC, method), slot(PfaStdFilesystem, method));
      }
    } else if (method == PfaLocDisallowsQuorvel) {
      EXPECT_NE(slot(PfaUNC, method), nullptr);
      EXPECT_EQ(slot(PfaStdFilesystem, method), nullptr);
    } else {
      EXPECT_EQ(slot(PfaUNC, method), slot(PfaStdFilesystem, method));
    }
  }
  // The constant methods answer alike in both.
  ScopedPfa local, share;
  ASSERT_EQ(pfa_set_from_string(local, nullptr, "C:\\x", 0), 0);
  ASSERT_EQ(pfa_set_from_string(share, nullptr, "//srv/share/x", 0), 0);
  for (pfa* p : {local.p, share.p}) {
    EXPECT_EQ(pfaloc_call_F(p, PfaDeviceIdx), PFA_DEVICE);
    EXPECT_EQ(pfaloc_call_F(p, PfaHostIdx), PFA_HOST);
    EXPECT_EQ(pfaloc_call_F(p, PfaPathIdx), PFA_PATH);
  }
  // The root's Linux file system tells names apart by case.
  EXPECT_EQ(pfaloc_call_F(local, PfaCaseSensitiveLoc), 1);
  EXPECT_EQ(pfaloc_call_F(share, PfaIsRemoteMounted), 1);
}

TEST_F(StdfsAnswers, SecondRegistrationIsRefused) {
  pfa_loc_fn before[2][PFA_LOC_METHOD_COUNT];
  for (int method = 0; method < PFA_LOC_METHOD_COUNT; ++method) {
    before[0][method] = slot(PfaStdFilesystem, method);
    before[1][method] = slot(PfaUNC, method);
  }
  const std::string reports = ReportsOf([] {
    pfafs_register();
    pfafs_unc_register();
  });
  EXPECT_NE(reports.find("pfa_loc_register_setup:  type PfaStdFilesystem (1) already registered\n"), std::string::npos)
      << reports;
  EXPECT_NE(reports.find("pfa_loc_register_setup:  type PfaUNC (4) already registered\n"), std::string::npos) << reports;
  EXPECT_NE(reports.find("pfa_loc_register_setup:  closing unopened registry\n"), std::string::npos) << reports;
  for (int method = 0; method < PFA_LOC_METHOD_COUNT; ++method) {
    SCOPED_TRACE(pfa_loc_method_descs[method].name);
    EXPECT_EQ(slot(PfaStdFilesystem, method), before[0][method]);
    EXPECT_EQ(slot(PfaUNC, method), before[1][method]);
  }
}

// The first allocation of a process registers both types in order.
TEST_F(StdfsAnswers, FirstAllocationRegistersBoth) {
  pfaloc_reset_registry();
  pfa_handle_rearm_first_allocation();
  ScopedPfa p;
  EXPECT_NE(slot(PfaStdFilesystem, PfaClaimLocation), nullptr);
  EXPECT_NE(slot(PfaUNC, PfaClaimLocation), nullptr);
  EXPECT_EQ(slot(PfaUNC, PfaPathIdx), slot(PfaStdFilesystem, PfaPathIdx));
  ASSERT_EQ(pfa_set_from_string(p, nullptr, "//srv/share/x", 0), 0);
  EXPECT_EQ(p->loc_type, PfaUNC);
}

// ---- the debug view of an open file -------------------------------------------------------------

TEST_F(StdfsAnswers, DebugViewOfTheHandle) {
  compat_test::write_file(at("f.txt"), "abc");
  ScopedPfa p;
  parse(p, "T:\\f.txt");
  pfa_stream stream{};
  char path[PFA_NAME_SIZE];
  ASSERT_EQ(pfafs_fopen(p, &stream, path, const_cast<char*>("r"), 0, nullptr, 0, 0), 0);
  const auto* handle = static_cast<const pfafs_handle*>(stream.handle);
  char expected[64];
  std::snprintf(expected, sizeof expected, "       fid:  -1\n    stream:  %x\n",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle->fp)));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(pfaloc_call_FL(p, PfaDbgShowStream), PFA_STREAM_MISSING);  // the pfa holds no stream record
  EXPECT_EQ(pfafs_dbg_show_stream(p, &stream), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected);
  EXPECT_EQ(pfafs_close_file(p, &stream), 0);

  ASSERT_EQ(pfafs_open(p, &stream, path, 0, 0, 0), 0);
  const int fd = static_cast<const pfafs_handle*>(stream.handle)->fd;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(pfafs_dbg_show_stream(p, &stream), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "       fid:  " + std::to_string(fd) + "\n    stream:  0\n");
  EXPECT_EQ(pfafs_close_file(p, &stream), 0);

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(pfafs_dbg_show_stream(p, &stream), 0);  // closed: no handle
  EXPECT_EQ(pfafs_dbg_show_stream(p, nullptr), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}
