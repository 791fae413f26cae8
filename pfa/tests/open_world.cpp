// The fake location types of the stream tests and their world (open_world.h).
#include "pfa/tests/open_world.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "compat/registry/registry_seams.h"
#include "pfa/dircache/dircache.h"
#include "pfa/loc/loc_seams.h"
#include "pfa/names/pfa_names.h"
#include "pfa/stdfs/pfafs.h"
#include "pfa/streams/pfa_stream.h"
#include "pfa/versions/pfa_versions.h"
#include "platform/notify/notify_seams.h"
#include "platform/regval/regval_seams.h"

namespace fs = std::filesystem;

namespace open_test {

// The one shared record of what the fake methods answer and saw. SetUp replaces it with a fresh
// FakeTypes before each test, so a value a test sets lasts only for that test.
FakeTypes fake;

namespace {

// A listing that disk_dir_open builds and keeps as the stream's handle. names and directories are
// parallel vectors sorted by name, and position is the next index that disk_dir_read_next looks
// at.
struct Listing {
  std::vector<std::string> names;
  std::vector<int> directories;
  size_t position = 0;
};

// Copies component i of the record's text, from its start offset up to its end offset. An empty
// component gives an empty string.
std::string component(const pfa* p, int i) {
  return std::string(p->name + p->components[i].start, p->components[i].end - p->components[i].start);
}

// The Linux path of a location string "C:\dir\": drive C is the root.
std::string linux_path(const char* location) {
  std::string path = location;
  // Drops "X:" only when the second character is a colon, so "C:\tmp\d\" becomes "/tmp/d/". A
  // string without a drive keeps all its text and only has its separators turned.
  if (path.size() >= 2 && path[1] == ':') path.erase(0, 2);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Builds the name on disk. It takes the name component, adds ".type" only when the type component
// is not empty, and adds ".version" only for a non-zero version. Name "a" with type "txt" gives
// "a.txt.3" at version 3 and "a.txt" at version 0.
std::string leaf_of(const pfa* p, int version) {
  std::string leaf = component(p, PFA_NAME);
  if (p->components[PFA_TYPE].end > p->components[PFA_TYPE].start) leaf += "." + component(p, PFA_TYPE);
  if (version != 0) leaf += "." + std::to_string(version);
  return leaf;
}

// PfaFopen opens the real file at the path component plus the leaf. It copies that path into the
// caller's buffer and logs "fopen <leaf> <mode>" before trying, so both happen even when the open
// fails. The FILE* becomes the handle that disk_read and disk_close use.
int disk_fopen(pfa* p, pfa_stream* s, void* path_buffer, void* mode, int version, void*, int, int) {
  const std::string leaf = leaf_of(p, version);
  const std::string path = component(p, PFA_PATH) + leaf;
  std::strcpy(static_cast<char*>(path_buffer), path.c_str());
  fake.calls.push_back("fopen " + leaf + " " + static_cast<const char*>(mode));
  FILE* f = std::fopen(path.c_str(), static_cast<const char*>(mode));
  if (f == nullptr) return PFA_FAILURE;
  s->handle = f;
  return 0;
}

int disk_close(pfa*, pfa_stream* s) {
  fake.calls.push_back("close");
  // Answers 1 only when there was a handle and fclose refused it; with no handle it answers 0. The
  // handle is cleared either way, so a second close never passes the same FILE again.
  const int status = s->handle != nullptr && std::fclose(static_cast<FILE*>(s->handle)) != 0 ? 1 : 0;
  s->handle = nullptr;
  return status;
}

int disk_read(pfa*, pfa_stream* s, void* buffer, void* count, int size) {
  const size_t n = std::fread(buffer, 1, static_cast<size_t>(size), static_cast<FILE*>(s->handle));
  *static_cast<int*>(count) = static_cast<int>(n);
  fake.calls.push_back("read " + std::to_string(n));
  // A read that got zero bytes answers PFA_END_OF_LIST, which covers the end of the file and a
  // size of 0. A short read that still got bytes answers 0, with the count written.
  return n == 0 ? PFA_END_OF_LIST : 0;
}

// The order of the checks matters. A forced failure answers first, even over an existing listing.
// Then an existing listing is only rewound to position 0, with no rebuild and dir_builds
// unchanged. Then the flag may leave the stream without a handle. Only after all these is the real
// folder read.
int disk_dir_open(pfa*, pfa_stream* s, void* location, void* pattern, void* first, int second) {
  fake.calls.push_back(std::string("dir_open ") + (pattern != nullptr ? static_cast<const char*>(pattern) : "-") + " " +
                       std::to_string(reinterpret_cast<intptr_t>(first)) + " " + std::to_string(second));
  if (fake.dir_open_failure != 0) return fake.dir_open_failure;
  if (s->handle != nullptr) {
    static_cast<Listing*>(s->handle)->position = 0;
    return 0;
  }
  if (fake.dir_open_leaves_no_handle) return 0;
  std::error_code error;
  // The error_code form makes a missing folder answer PFA_CANNOT_OPEN instead of throwing.
  fs::directory_iterator it(linux_path(static_cast<const char*>(location)), error);
  if (error) return PFA_CANNOT_OPEN;
  auto* listing = new Listing;
  std::vector<std::pair<std::string, int>> entries;
  const std::string prefix = pattern != nullptr ? static_cast<const char*>(pattern) : "";
  for (const auto& entry : it) {
    std::string name = entry.path().filename().string();
    // Keeps only the names that begin with the pattern. A null pattern gives an empty prefix,
    // which keeps every entry. A name shorter than the prefix compares unequal and is dropped.
    if (name.compare(0, prefix.size(), prefix) == 0) entries.emplace_back(name, entry.is_directory() ? 1 : 0);
  }
  // Sorting the (name, directory) pairs by name gives every listing a fixed order, whatever order
  // the file system returns.
  std::sort(entries.begin(), entries.end());
  for (auto& [name, directory] : entries) {
    listing->names.push_back(name);
    listing->directories.push_back(directory);
  }
  s->handle = listing;
  ++fake.dir_builds;
  // dir_open_status is answered only after a real build; the rewind path above always answers 0.
  return fake.dir_open_status;
}

// PfaDirReadNext advances position past each entry it examines. It answers 0 at the first entry
// the filter accepts: a null filter accepts all, and a filter accepts by answering 0. Rejected
// entries are used up too. Past the end it answers PFA_END_OF_LIST, and goes on doing so until a
// reopen rewinds.
int disk_dir_read_next(pfa* p, pfa_stream* s, void*, void* filter, void* data, int) {
  auto* listing = static_cast<Listing*>(s->handle);
  if (listing == nullptr) return PFA_BAD_ARGUMENT;
  const auto accept = reinterpret_cast<pfa_dir_entry_filter>(filter);
  while (listing->position < listing->names.size()) {
    const size_t i = listing->position++;
    if (accept == nullptr || accept(p, listing->names[i].c_str(), listing->directories[i], data, 0) == 0) return 0;
  }
  return PFA_END_OF_LIST;
}

// Deletes the listing (a null handle deletes nothing) and clears the handle, so the next
// PfaDirOpen builds a new listing. dir_closes counts every call.
int disk_dir_close(pfa*, pfa_stream* s) {
  ++fake.dir_closes;
  fake.calls.push_back("dir_close");
  delete static_cast<Listing*>(s->handle);
  s->handle = nullptr;
  return 0;
}

// Every folder may be cached. Staleness, case sensitivity, versioning, versions and access come
// from fake, so each test chooses them.
int cache_eligible(pfa*, void*) { return 1; }
int cache_invalid(pfa*, pfa_stream*, void*) { return fake.listing_stale; }
int case_sensitive(pfa*) { return fake.case_sensitive; }
int loc_versioning(pfa*) { return fake.versioning; }
int lists_subsets(pfa*) { return 0; }
// Writes fake.file_version and a flag of 0 through the caller's pointers, whatever status it
// answers.
int file_version(pfa*, int, void* version, void* flag) {
  *static_cast<int*>(version) = fake.file_version;
  *static_cast<int*>(flag) = 0;
  return fake.file_version_status;
}
int access_method(pfa*, int mode, int fold_case) {
  // Records the request as "mode/fold", for example "2/1", so a test can check what the stream
  // layer asked.
  fake.access_seen = std::to_string(mode) + "/" + std::to_string(fold_case);
  return fake.access_answer;
}

// Within one setup of the type, it first inherits every method of the standard file system. It
// then overrides the stream, directory, cache and access methods with the fakes above. Only
// SUBSET_DISK gets PfaDirCanOpenSubset, which answers 0.
void register_type(int type) {
  pfa_loc_register_setup(type, 1);
  pfa_loc_type_inherit_methods(type, PfaStdFilesystem);
  pfa_loc_register_method(type, PfaFopen, &disk_fopen);
  pfa_loc_register_method(type, PfaCloseFile, &disk_close);
  pfa_loc_register_method(type, PfaReadFile, &disk_read);
  pfa_loc_register_method(type, PfaDirOpen, &disk_dir_open);
  pfa_loc_register_method(type, PfaDirReadNext, &disk_dir_read_next);
  pfa_loc_register_method(type, PfaDirClose, &disk_dir_close);
  pfa_loc_register_method(type, PfaDirCacheEligible, &cache_eligible);
  pfa_loc_register_method(type, PfaDirCacheInvalid, &cache_invalid);
  pfa_loc_register_method(type, PfaCaseSensitiveLoc, &case_sensitive);
  pfa_loc_register_method(type, PfaLocGetVersioning, &loc_versioning);
  pfa_loc_register_method(type, PfaGetFileVersion, &file_version);
  pfa_loc_register_method(type, PfaAccess, &access_method);
  if (type == SUBSET_DISK) pfa_loc_register_method(type, PfaDirCanOpenSubset, &lists_subsets);
  pfa_loc_register_setup(0, 0);
}

// The handler shape of the open events, logging and answering as its record says.
int handle_event(int key, void* data, pfa* file, void* argument, pfa** alternative) {
  // data is the Handler that add_handler stored with the callback.
  auto* handler = static_cast<Handler*>(data);
  if (handler->log != nullptr) {
    // Events up to PFA_EVENT_FILE_OPENED carry a string, which is shown as text; later events show
    // the argument as an integer. Each entry ends in "+ " when the caller offered a place for an
    // alternative, else in " ".
    const std::string shown = handler->event <= PFA_EVENT_FILE_OPENED
                                  ? static_cast<const char*>(argument)
                                  : std::to_string(reinterpret_cast<intptr_t>(argument));
    *handler->log += std::to_string(handler->event) + ":" + std::to_string(key) + ":" + shown +
                     (alternative != nullptr ? "+ " : " ");
  }
  // Lent to every other pfa: the lent pfa's own open runs the same handlers.
  if (alternative != nullptr && handler->alternative != nullptr && handler->alternative != file)
    *alternative = handler->alternative;
  return handler->answer;
}

}  // namespace

// Starts from an empty registry so no earlier test's types remain. The standard file system is
// registered first because register_type inherits its methods.
void register_fake_types() {
  pfaloc_reset_registry();
  pfafs_register();
  register_type(DISK);
  register_type(SUBSET_DISK);
}

// event is set before adding because handle_event reads it to choose how to show the argument.
void add_handler(int event, int key, Handler* handler) {
  handler->event = event;
  const pfa_open_handler own = &handle_event;
  // Passes the open handler through a plain function pointer to reach the notifications' callback
  // type. The table calls it back with handler as data.
  const auto stored = reinterpret_cast<Zem_notify_callback>(reinterpret_cast<void (*)()>(own));
  // ASSERT_EQ returns only from add_handler; the calling test goes on after the failure is
  // recorded.
  ASSERT_EQ(zem_notification_test_add_handler(pfa_ctpfa_register(), event, key, stored, handler), 0);
}

// The folder and its private registry store come first. Then registered versions are forgotten,
// the fake types registered, the notification table emptied and pfa_ctpfa_row reset. fake is
// replaced last, so every counter starts at zero.
void World::SetUp() {
  char tmpl[] = "/tmp/morvik-open-XXXXXX";
  // mkdtemp fills in the X's of tmpl in place, and folder keeps the result without a closing '/'.
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  folder = tmpl;
  fs::create_directory(folder + "/registry");
  compat_registry_set_store_dir((folder + "/registry").c_str());
  regval_forget_registered_versions();
  register_fake_types();
  zem_notification_test_reset();
  pfa_ctpfa_row = -1;
  fake = FakeTypes{};
}

void World::TearDown() {
  // The loop goes by reference because pfa_free_zem_file takes the pointer's address. Open records
  // are closed before being freed.
  for (pfa*& p : records_) {
    if (!pfa_is_valid(p)) continue;
    if ((p->flags & PFA_F_OPEN) != 0) {
      EXPECT_EQ(pfa_close(p), 0) << p->name;
    }
    EXPECT_EQ(pfa_free_zem_file(&p), 0);
  }
  records_.clear();
  // Drops any cached listing of the folder before the folder itself is removed.
  pfa_dir_cache_nuke(dos_folder().c_str());
  zem_notification_test_reset();
  pfa_ctpfa_row = -1;
  compat_registry_set_store_dir(nullptr);
  regval_forget_registered_versions();
  fs::remove_all(folder);
  // Other suites find the production registry, not the fake types in ids they may use too.
  pfaloc_reset_registry();
  pfafs_register();
}

std::string World::dos_folder() const {
  // A folder "/tmp/d" gives "C:\tmp\d\"; linux_path turns that back into "/tmp/d/".
  std::string text = "C:" + folder + "/";
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// Parses the folder plus leaf as a full name, then overrides the location type that parsing chose,
// so the fake methods answer. records_ lets TearDown close and free the record.
pfa* World::file(const std::string& leaf, int type) {
  pfa* p = nullptr;
  EXPECT_EQ(pfa_alloc_zem_file(&p), 0);
  EXPECT_EQ(pfa_set_from_string(p, nullptr, (dos_folder() + leaf).c_str(), 0), 0) << leaf;
  p->loc_type = type;
  records_.push_back(p);
  return p;
}

pfa* World::directory(int type) {
  // An empty leaf names the folder itself, which ends in a separator, so parsing gives a directory
  // record.
  pfa* p = file("", type);
  EXPECT_EQ(p->obj_type, PFA_OBJ_DIRECTORY) << p->name;
  return p;
}

void World::touch(const std::string& leaf, const std::string& bytes) {
  // The temporary stream writes and closes at the end of the statement, so the file is complete on
  // return; an existing file is truncated.
  std::ofstream(folder + "/" + leaf, std::ios::binary) << bytes;
}

bool World::exists(const std::string& leaf) const { return fs::exists(folder + "/" + leaf); }

// Looks through every cache row for one that is not free and whose path equals the folder's DOS
// form exactly, closing backslash included.
int World::cache_row() const {
  const std::string path = dos_folder();
  for (int i = 0; i < pfa_dir_cache_row_count(); ++i) {
    const dir_cache_entry* row = pfa_dir_cache_row(i);
    if (row->state != DIR_CACHE_FREE && path == row->path) return i;
  }
  return -1;
}

}  // namespace open_test
