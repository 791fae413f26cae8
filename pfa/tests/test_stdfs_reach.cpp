// Which file a name reaches through the file methods of the two file-system location types: a
// name of another machine never reaches the local file of the same path, and a share's name
// with a private part reaches its file through every method alike.
#include "compat/crt/files.h"  // before the system's headers, whose stat macros it would meet

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "compat/paths/path_model.h"
#include "pfa/crypt/pfa_utilities.h"
#include "pfa/services/pfa_services.h"
#include "pfa/stdfs/pfafs.h"
#include "pfa/stdfs/streams/pfafs_streams.h"
#include "pfa/streams/pfa_open.h"
#include "pfa/streams/pfa_stream.h"
#include "pfa/tests/test_access_world.h"

using access_test::Named;

namespace {

class StdfsReach : public access_test::World {
 protected:
  std::string content(const std::string& rel) const { return compat_test::read_file(at(rel)); }
  // The UNC root below the world's folder, with the file \\srv\pub\f.txt holding `bytes`.
  void share_file(const std::string& bytes) {
    DWORD error = 0;
    ASSERT_TRUE(compat_path_set_unc_root(at("net").c_str(), error)) << error;
    folder("net");
    folder("net/srv");
    folder("net/srv/pub");
    write("net/srv/pub/f.txt", bytes, 0666);
  }
  mode_t mode_of(const std::string& rel) const {
    struct stat st {};
    EXPECT_EQ(stat(at(rel).c_str(), &st), 0) << rel;
    return st.st_mode & 07777;
  }
};

std::string own_user() {
  const passwd* pw = getpwuid(geteuid());
  return pw != nullptr ? pw->pw_name : "";
}
std::string own_group() {
  const group* gr = getgrgid(getegid());
  return gr != nullptr ? gr->gr_name : "";
}

TEST_F(StdfsReach, NamesOfAnotherMachineNeverReachTheLocalFile) {
  folder("d");
  write("d/x.txt", "local", 0666);
  const std::string user = own_user(), group = own_group();
  ASSERT_FALSE(user.empty());
  ASSERT_FALSE(group.empty());
  // The same path on this machine is reached, as the reference for what the others refuse.
  Named here("T:\\d\\x.txt");
  ASSERT_EQ(pfafs_access(here, PFA_ACCESS_EXISTS, 0), 1);

  for (const char* text : {"elsewhere:/d/x.txt", "/////elsewhere///T/d/x.txt", "ELSEWHERE:/d/x.txt"}) {
    SCOPED_TRACE(text);
    Named p(text);
    ASSERT_EQ(p->loc_type, PfaStdFilesystem);
    for (int mode : {PFA_ACCESS_EXISTS, PFA_ACCESS_WRITE, PFA_ACCESS_READ}) EXPECT_EQ(pfafs_access(p, mode, 0), 0) << mode;
    EXPECT_EQ(pfa_access(p, PFA_ACCESS_EXISTS), 0);

    pfa_stream stream{};
    char path[PFA_NAME_SIZE] = "";
    EXPECT_EQ(pfafs_open(p, &stream, path, crt::_O_RDONLY, 0, 0), PFA_FAILURE);
    EXPECT_EQ(pfafs_open(p, &stream, path, crt::_O_WRONLY | crt::_O_TRUNC, 0, 0), PFA_FAILURE);
    EXPECT_EQ(pfafs_fopen(p, &stream, path, const_cast<char*>("r"), 0, nullptr, 0, 0), PFA_FAILURE);
    EXPECT_EQ(pfafs_fopen(p, &stream, path, const_cast<char*>("w"), 0, nullptr, 0, 0), PFA_FAILURE);
    EXPECT_EQ(stream.handle, nullptr);

    // A stream open on the local file is not truncated through the other machine's name.
    pfa_stream local{};
    ASSERT_EQ(pfafs_fopen(here, &local, nullptr, const_cast<char*>("rb+"), 0, nullptr, 0, 0), PFA_OK);
    int length = 0;
    EXPECT_EQ(pfafs_truncate_file(p, &local, &length), PFA_CANNOT_OPEN);
    EXPECT_NE(static_cast<pfafs_handle*>(local.handle)->fp, nullptr);
    EXPECT_EQ(pfafs_close_file(here, &local), PFA_OK);

    EXPECT_EQ(pfafs_delete_file(p), PFA_FAILURE);
    int bits = -1, size = -1;
    EXPECT_EQ(pfafs_get_mode(p, &bits), PFA_BUSY);
    EXPECT_EQ(pfafs_get_file_size(p, &size), PFA_BUSY);
    EXPECT_EQ(bits, -1);
    EXPECT_EQ(size, -1);
    pfa_date access{}, modification{}, creation{};
    EXPECT_EQ(pfafs_get_file_time(p, &access, &modification, &creation), PFA_FAILURE);
    char owner[PFA_ACCOUNT_NAME_SIZE] = "", owner_group[PFA_ACCOUNT_NAME_SIZE] = "";
    EXPECT_EQ(pfafs_get_owners(p, owner, owner_group, nullptr), PFA_FAILURE);
    EXPECT_STREQ(owner, "");
    EXPECT_EQ(pfafs_chmod(p, 0), PFA_FAILURE);
    EXPECT_EQ(pfafs_chown(p, const_cast<char*>(user.c_str()), const_cast<char*>(group.c_str())), PFA_FAILURE);

    EXPECT_EQ(content("d/x.txt"), "local");
    EXPECT_EQ(mode_of("d/x.txt"), 0666u);
  }
  Named folder_elsewhere("elsewhere:/d/");
  EXPECT_EQ(pfafs_is_folder(folder_elsewhere), 0);
  Named folder_here("T:\\d\\");
  EXPECT_EQ(pfafs_is_folder(folder_here), PFA_FOLDER);
}

// A share's name with a private part: the private part names no file, so every method reaches
// the share's file without it, as the access test always did, and so does a write-back.
TEST_F(StdfsReach, ShareNamesWithAPrivatePartReachTheirFileThroughEveryMethod) {
  share_file("0123456789");
  if (HasFatalFailure()) return;
  Named p("//srv/pub/f.txt|priv");
  ASSERT_EQ(p->loc_type, PfaUNC);

  EXPECT_EQ(pfafs_unc_access(p, PFA_ACCESS_EXISTS, 0), 1);
  EXPECT_EQ(pfafs_unc_is_folder(p), 0);
  int bits = 0, size = 0;
  EXPECT_EQ(pfafs_unc_get_mode(p, &bits), PFA_OK);
  EXPECT_EQ(pfafs_unc_get_file_size(p, &size), PFA_OK);
  EXPECT_EQ(size, 10);
  pfa_date access{}, modification{}, creation{};
  EXPECT_EQ(pfafs_unc_get_file_time(p, &access, &modification, &creation), PFA_OK);

  pfa_stream stream{};
  char path[PFA_NAME_SIZE] = "";
  ASSERT_EQ(pfafs_unc_open(p, &stream, path, crt::_O_RDONLY, 0, 0), PFA_OK);
  EXPECT_STREQ(path, "\\\\srv\\pub\\f.txt");
  EXPECT_EQ(pfafs_close_file(p, &stream), PFA_OK);
  ASSERT_EQ(pfafs_unc_fopen(p, &stream, path, const_cast<char*>("rb+"), 0, nullptr, 0, 0), PFA_OK);
  EXPECT_STREQ(path, "\\\\srv\\pub\\f.txt");
  int length = 4;
  EXPECT_EQ(pfafs_unc_truncate_file(p, &stream, &length), PFA_OK);
  EXPECT_EQ(pfafs_close_file(p, &stream), PFA_OK);
  EXPECT_EQ(compat_test::read_file(at("net/srv/pub/f.txt")), "0123");

  EXPECT_EQ(pfafs_unc_chmod(p, 0), PFA_OK);
  EXPECT_EQ(mode_of("net/srv/pub/f.txt") & 0222, 0u);
  EXPECT_EQ(pfafs_unc_chmod(p, 0666), PFA_OK);

  // A write-back into the share's file goes into a new file beside it and renames that over it.
  write("donor.txt", "new", 0666);
  pfa* donor = pfa_new_from_name("T:\\donor.txt", "rb", nullptr);
  ASSERT_NE(donor, nullptr);
  ASSERT_EQ(pfa_fopen(donor, PFA_VERSION_NAMED, "rb"), PFA_OK);
  pfa_alt_stream_info record{nullptr, p, PFA_ALT_WRITE_BACK, {0}};
  EXPECT_EQ(pfa_write_back_alt_stream(&record, donor), PFA_OK);
  pfa_dispose(&donor);
  EXPECT_EQ(compat_test::read_file(at("net/srv/pub/f.txt")), "new");

  EXPECT_EQ(pfafs_unc_delete_file(p), PFA_OK);
  EXPECT_NE(::access(at("net/srv/pub/f.txt").c_str(), F_OK), 0);
}

// A host matches without case, when its shares are listed and when its files are opened.
TEST_F(StdfsReach, AShareHostMatchesWithoutCaseWhenListingAndWhenOpening) {
  share_file("share");
  if (HasFatalFailure()) return;
  Named host("//SRV");
  EXPECT_EQ(pfafs_unc_is_folder(host), PFA_FOLDER);
  Named p("//SRV/pub/f.txt");
  EXPECT_EQ(pfafs_unc_access(p, PFA_ACCESS_EXISTS, 0), 1);
  pfa_stream stream{};
  char path[PFA_NAME_SIZE] = "";
  ASSERT_EQ(pfafs_unc_fopen(p, &stream, path, const_cast<char*>("r"), 0, nullptr, 0, 0), PFA_OK);
  char bytes[16] = {};
  int count = 0;
  EXPECT_EQ(pfafs_read_file(p, &stream, bytes, &count, sizeof bytes), PFA_OK);
  EXPECT_EQ(std::string(bytes, static_cast<size_t>(count)), "share");
  EXPECT_EQ(pfafs_close_file(p, &stream), PFA_OK);
  Named folder_p("//Srv/pub/");
  EXPECT_EQ(pfafs_unc_is_folder(folder_p), PFA_FOLDER);
}

}  // namespace
