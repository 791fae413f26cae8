// The pfa record: its fresh state, the component primitives and their invariants, and the life
// cycle (allocation from the pool, recycling, clearing, release, disposal, copy, the ledger).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "baselib/memory/clumps.h"
#include "baselib/memory/memmgr.h"
#include "baselib/xar/xar.h"
#include "pfa/streams/pfa_stream.h"
#include "pfa/tests/services_world.h"
#include "pfa/handle/handle_seams.h"
#include "pfa/handle/pfa_attached.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/tests/pfa_test_support.h"

namespace {

// Each component is held as a start and end offset into the one name buffer, so its text is the
// bytes between them, with the end offset exclusive.
std::string component(const pfa* p, int i) {
  return std::string(p->name + p->components[i].start, p->name + p->components[i].end);
}

// Sets the six components in order and checks the invariant after each change.
void fill(pfa* p, const char* const (&parts)[PFA_COMPONENT_COUNT]) {
  for (int i = 0; i < PFA_COMPONENT_COUNT; ++i) {
    ASSERT_EQ(pfa_set_component_str(parts[i], p, i), 0) << i;
    // Checking after every single change ties a broken layout to the component index reported by
    // the assertion just above.
    ASSERT_TRUE(RecordTiles(p));
  }
}

// Compares the whole component array byte for byte, so a test can prove that a refused or undone
// change left every offset exactly as it was.
bool same_ranges(const pfa* a, const pfa_range (&ranges)[PFA_COMPONENT_COUNT]) {
  return std::memcmp(a->components, ranges, sizeof ranges) == 0;
}

}  // namespace

// These are the values a newly made record must have: magic set, empty name, six empty components,
// loc_type 1, and no stream or attached data.
TEST(PfaRecord, AFreshRecordHasTheDocumentedValues) {
  ScopedPfa p;
  EXPECT_EQ(p->magic, PFA_MAGIC);
  EXPECT_STREQ(p->name, "");
  for (int i = 0; i < PFA_COMPONENT_COUNT; ++i) EXPECT_EQ(pfa_component_length(p, i), 0);
  EXPECT_EQ(p->obj_type, -4);
  EXPECT_EQ(p->version, 0);
  EXPECT_EQ(p->flags, 0u);
  EXPECT_EQ(p->encoding, -4);
  EXPECT_EQ(p->loc_type, 1);
  EXPECT_EQ(p->stream, nullptr);
  EXPECT_EQ(p->attached, nullptr);
  EXPECT_TRUE(RecordTiles(p));
}

// The components sit end to end in the name, so inserting three bytes into the name moves only the
// type's range that follows it, by exactly 3, while host and path stay put.
TEST(PfaRecord, SettingTheNameMovesOnlyTheLaterRanges) {
  ScopedPfa p;
  fill(p, {"h", "", "/d/", "", "txt", ""});
  pfa_range before[PFA_COMPONENT_COUNT];
  std::memcpy(before, p->components, sizeof before);
  ASSERT_EQ(pfa_set_component_str("abc", p, PFA_NAME), 0);
  ASSERT_TRUE(RecordTiles(p));
  EXPECT_STREQ(p->name, "h/d/abctxt");
  EXPECT_EQ(component(p, PFA_HOST), "h");
  EXPECT_EQ(component(p, PFA_PATH), "/d/");
  EXPECT_EQ(component(p, PFA_TYPE), "txt");
  EXPECT_EQ(p->components[PFA_TYPE].start, before[PFA_TYPE].start + 3);
  EXPECT_EQ(p->components[PFA_TYPE].end, before[PFA_TYPE].end + 3);
  // Emptying the name again must give back the very same offsets as before, not just equal texts.
  ASSERT_EQ(pfa_set_component_str("", p, PFA_NAME), 0);
  ASSERT_TRUE(RecordTiles(p));
  EXPECT_TRUE(same_ranges(p, before));
}

TEST(PfaRecord, TheNameHoldsAtMost259Bytes) {
  ScopedPfa p;
  fill(p, {"h", "", "/d/", "", "txt", ""});
  // 7 is the length of "h/d/txt" (1 + 3 + 3), so a name of 252 bytes brings the whole text to the
  // 259-byte limit and one more byte goes past it.
  const int room = 259 - 7;
  pfa_range before[PFA_COMPONENT_COUNT];
  std::memcpy(before, p->components, sizeof before);
  const std::string too_long(room + 1, 'n');
  // A name that would overflow returns 9 and changes nothing: both the ranges and the text stay as
  // before.
  EXPECT_EQ(pfa_set_component_str(too_long.c_str(), p, PFA_NAME), 9);
  EXPECT_TRUE(same_ranges(p, before));
  EXPECT_STREQ(p->name, "h/d/txt");
  const std::string fits(room, 'n');
  EXPECT_EQ(pfa_set_component_str(fits.c_str(), p, PFA_NAME), 0);
  EXPECT_TRUE(RecordTiles(p));
  // 7 bytes of host, path and type plus 252 of name give exactly 259.
  EXPECT_EQ(std::strlen(p->name), 259u);
  // A longer replacement of a component fits when the old one leaves room.
  EXPECT_EQ(pfa_set_component_str("/dd/", p, PFA_PATH), 9);
  // "/" is two bytes shorter than "/d/", so the total drops to 257 and the change is accepted.
  EXPECT_EQ(pfa_set_component_str("/", p, PFA_PATH), 0);
  EXPECT_TRUE(RecordTiles(p));
}

TEST(PfaRecord, EmptyOverEmptyChangesNothingElseAChangeDropsAttachedData) {
  ScopedPfa p;
  // The kind is looked up at run time; a last argument of 1 to pfa_get_attached makes the entry,
  // and 0 only looks it up.
  const int kind = pfa_dir_entry_index_kind();
  *pfa_get_attached(p, kind, 1) = 42;
  p->flags |= PFA_F_CASE_FINAL;
  EXPECT_EQ(pfa_set_component_str("", p, PFA_NAME), 0);
  EXPECT_EQ(p->flags & PFA_F_CASE_FINAL, PFA_F_CASE_FINAL);
  // An empty name set over an empty name counts as no change, so both the case flag and the
  // attached entry survive.
  ASSERT_NE(pfa_get_attached(p, kind, 0), nullptr);
  // Without the drop flag the data stays, and the case flag goes with any change.
  EXPECT_EQ(pfa_set_component(PFA_NAME, p, "x", 1, 0), 0);
  EXPECT_TRUE(RecordTiles(p));
  EXPECT_EQ(p->flags & PFA_F_CASE_FINAL, 0u);
  ASSERT_NE(pfa_get_attached(p, kind, 0), nullptr);
  // pfa_set_component_str behaves like a set with the drop flag: a real change empties the whole
  // attached array.
  EXPECT_EQ(pfa_set_component_str("y", p, PFA_NAME), 0);
  EXPECT_TRUE(RecordTiles(p));
  EXPECT_EQ(p->attached, nullptr);
}

// Each bad argument returns 9: a null record, null text, or an index outside 0 to 5.
TEST(PfaRecord, SetComponentRefusesBadArguments) {
  ScopedPfa p;
  EXPECT_EQ(pfa_set_component(PFA_NAME, nullptr, "x", 1, 1), 9);
  EXPECT_EQ(pfa_set_component(PFA_NAME, p, nullptr, 1, 1), 9);
  EXPECT_EQ(pfa_set_component(6, p, "x", 1, 1), 9);
  EXPECT_EQ(pfa_set_component(-1, p, "x", 1, 1), 9);
  // A length shorter than the text takes that many bytes.
  EXPECT_EQ(pfa_set_component(PFA_TYPE, p, "txtxx", 3, 1), 0);
  EXPECT_TRUE(RecordTiles(p));
  // Only the first 3 bytes are taken, so the name is just the type "txt".
  EXPECT_STREQ(p->name, "txt");
}

// Each case removes count characters at position and puts in the source range from source_start up
// to but not including source_end; -1 takes the default. For example, start 1 and end 2 of "XYZ"
// insert only "Y". A refused splice returns 0 and leaves the text untouched.
TEST(PfaRecord, SpliceText) {
  struct Case {
    const char* dst;
    int position, count;
    const char* source;
    int source_length, source_start, source_end, capacity;
    int done;
    const char* result;
  } cases[] = {
      {"abcdef", 2, 2, "XYZ", -1, -1, -1, 260, 1, "abXYZef"},
      {"abcdef", 0, 0, "XYZ", -1, 1, 2, 260, 1, "Yabcdef"},
      {"abcdef", 6, 0, "XYZ", 3, 0, -1, 260, 1, "abcdefXYZ"},
      {"abcdef", 1, 5, "", -1, -1, -1, 260, 1, "a"},
      {"abcdef", 0, 6, nullptr, 0, 0, 0, 260, 1, ""},
      {"abc", 0, 0, "XYZ", -1, -1, -1, 7, 1, "XYZabc"},
      {"abc", 0, 0, "XYZ", -1, -1, -1, 6, 0, "abc"},   // needs 6 characters: capacity - 1 is 5
      {"abc", 4, 0, "X", -1, -1, -1, 260, 0, "abc"},   // position beyond the text
      {"abc", 2, 2, "X", -1, -1, -1, 260, 0, "abc"},   // count beyond the text
      {"abc", 1, -1, "X", -1, -1, -1, 260, 0, "abc"},  // negative count
      {"abc", 0, 0, "XYZ", -1, 4, -1, 260, 0, "abc"},  // source start beyond the source
      {"abc", 0, 0, "XYZ", -1, 0, 4, 260, 0, "abc"},   // source end beyond the source
      {"abc", 0, 0, "XYZ", -1, 2, 1, 260, 0, "abc"},   // source start after its end
  };
  for (const Case& c : cases) {
    // The buffer is larger than any capacity in the table, so only the capacity argument limits
    // the result.
    char buffer[300];
    std::strcpy(buffer, c.dst);
    // -1 marks the length as unset; it is only checked after a successful splice, which must set
    // it to the length of the result.
    short length = -1;
    EXPECT_EQ(pfa_splice_text(buffer, &length, c.position, c.count, c.source, c.source_length, c.source_start,
                              c.source_end, c.capacity),
              c.done)
        << c.dst << " " << c.position << " " << c.count;
    EXPECT_STREQ(buffer, c.result);
    if (c.done) {
      EXPECT_EQ(length, static_cast<short>(std::strlen(c.result)));
    }
  }
}

// The limit is 259 bytes: "abcde" plus 255 more would make 260 and is refused with 1 and nothing
// changed, while 254 more fits exactly.
TEST(PfaRecord, AppendTextAndGetComponentLeaveTheOutputOnOverflow) {
  char buffer[PFA_NAME_SIZE] = "abc";
  short length = 3;
  EXPECT_EQ(pfa_append_text(&length, "de", buffer), 0);
  EXPECT_STREQ(buffer, "abcde");
  EXPECT_EQ(length, 5);
  const std::string big(255, 'x');
  EXPECT_EQ(pfa_append_text(&length, big.c_str(), buffer), 1);
  EXPECT_STREQ(buffer, "abcde");
  EXPECT_EQ(length, 5);
  EXPECT_EQ(pfa_append_text(&length, big.substr(1).c_str(), buffer), 0);
  EXPECT_EQ(length, 259);

  ScopedPfa p;
  fill(p, {"", "", "", "name", "", ""});
  char out[5] = "keep";
  // A size of 4 cannot hold "name" and its terminator, so 1 is returned and the output keeps
  // "keep".
  EXPECT_EQ(pfa_get_component(p, PFA_NAME, out, 4), 1);
  EXPECT_STREQ(out, "keep");
  EXPECT_EQ(pfa_get_component(p, PFA_NAME, out, 5), 0);
  EXPECT_STREQ(out, "name");
  // An index past the last component is not an error here: it returns 0 and an empty string.
  EXPECT_EQ(pfa_get_component(p, 7, out, 5), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(pfa_get_component(nullptr, PFA_NAME, out, 5), 11);
}

// Indexes 6 and -1 have length 0, and the first and last character readers return 2 for them
// without writing their output.
TEST(PfaRecord, ComponentReaders) {
  ScopedPfa p;
  fill(p, {"host", "c:", "/dir/", "File", "TXT", "priv"});
  struct Case {
    int i;
    int length;
    int first_status;
    char first, last;
  } cases[] = {{0, 4, 0, 'h', 't'}, {1, 2, 0, 'c', ':'}, {2, 5, 0, '/', '/'}, {3, 4, 0, 'F', 'e'},
               {4, 3, 0, 'T', 'T'}, {5, 4, 0, 'p', 'v'}, {6, 0, 2, 0, 0},     {-1, 0, 2, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(pfa_component_length(p, c.i), c.length) << c.i;
    EXPECT_EQ(pfa_component_nonempty(p, c.i), c.length > 0 ? 1 : 0) << c.i;
    char first = 0, last = 0;
    EXPECT_EQ(pfa_component_first_char(c.i, p, &first), c.first_status) << c.i;
    EXPECT_EQ(pfa_component_last_char(c.i, p, &last), c.first_status) << c.i;
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
  }
  char c = 0;
  EXPECT_EQ(pfa_component_first_char(0, nullptr, &c), 11);
  EXPECT_EQ(pfa_component_length(nullptr, 0), 0);

  char buffer[PFA_NAME_SIZE] = "x:";
  short length = 2;
  // A last argument of 1 appends the component in lower case ("File" gives "file"), and 0 keeps it
  // as stored ("TXT").
  EXPECT_EQ(pfa_append_component_case(buffer, PFA_NAME, &length, p, 1), 0);
  EXPECT_EQ(pfa_append_component_case(buffer, PFA_TYPE, &length, p, 0), 0);
  EXPECT_STREQ(buffer, "x:fileTXT");
  EXPECT_EQ(length, 9);
  char small[6] = "ab";
  length = 2;
  // "ab" plus "/dir/" needs 7 characters but size 6 allows 5, so 1 is returned and the buffer
  // stays "ab"; the device "c:" then fits in 4.
  EXPECT_EQ(pfa_append_component(p, PFA_PATH, 6, small, &length), 1);
  EXPECT_STREQ(small, "ab");
  EXPECT_EQ(pfa_append_component(p, PFA_DEVICE, 6, small, &length), 0);
  EXPECT_STREQ(small, "abc:");
  EXPECT_EQ(pfa_append_component(p, PFA_DEVICE, 6, nullptr, &length), 11);
}

TEST(PfaRecord, CopyingComponentsAndTheLocation) {
  ScopedPfa src, dst;
  fill(src, {"host", "c:", "/dir/", "file", "txt", ""});
  src->loc_type = 4;
  fill(dst, {"", "", "", "other", "doc", ""});
  int type = -9;
  EXPECT_EQ(pfa_has_location(&type, dst), 0);
  // Without a location, pfa_has_location returns 0 but still reports the record's loc_type, 1 for
  // a fresh record.
  EXPECT_EQ(type, 1);
  // The location is host, device and path, plus loc_type; the destination keeps its own name and
  // type.
  EXPECT_EQ(pfa_copy_location(dst, src), 0);
  EXPECT_TRUE(RecordTiles(dst));
  EXPECT_STREQ(dst->name, "hostc:/dir/otherdoc");
  EXPECT_EQ(dst->loc_type, 4);
  EXPECT_EQ(pfa_has_location(&type, dst), 1);
  EXPECT_EQ(type, 4);
  // With a null record the reported type is 0.
  EXPECT_EQ(pfa_has_location(&type, nullptr), 0);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(pfa_copy_component(dst, PFA_TYPE, src), 0);
  EXPECT_TRUE(RecordTiles(dst));
  EXPECT_STREQ(dst->name, "hostc:/dir/othertxt");
  EXPECT_EQ(pfa_copy_component(dst, PFA_TYPE, nullptr), 11);
  dst->flags |= PFA_F_OPEN;
  // An open destination is refused with 1; the flag is cleared afterwards because release refuses
  // open records.
  EXPECT_EQ(pfa_copy_location(dst, src), 1);
  dst->flags &= ~PFA_F_OPEN;
}

// A location that does not fit beside the name is refused whole: a path dropped on the way
// would leave the drive-relative "C:" and name a file in another folder.
TEST(PfaRecord, ALocationThatDoesNotFitIsRefusedAndNothingChanges) {
  // The path takes 242 bytes and "C" one more, so the location needs 243 and leaves exactly 16
  // bytes for the name, type and extension.
  const std::string path = "/" + std::string(240, 'p') + "/";
  const std::string n13(13, 'n'), n14(14, 'n'), x13(13, 'x');
  const struct {
    const char* const parts[PFA_COMPONENT_COUNT];  // of the destination
    int result;
  } cases[] = {
      {{"", "", "", n13.c_str(), "txt", ""}, 0},  // 259 bytes
      {{"", "", "", n14.c_str(), "txt", ""}, 4},
      {{"", "", "", "n", "txt", x13.c_str()}, 4},
      // A location of its own that the copy replaces counts for nothing.
      {{"h", "D", "/old/", n13.c_str(), "txt", ""}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parts[3]);
    ScopedPfa src, dst;
    fill(src, {"", "C", path.c_str(), "", "", ""});
    fill(dst, c.parts);
    const std::string before = dst->name;
    pfa_range ranges[PFA_COMPONENT_COUNT];
    std::memcpy(ranges, dst->components, sizeof ranges);
    // Setting 4 lets a refused copy show that loc_type stays, and a successful one show that the
    // source's 1 replaced it.
    dst->loc_type = 4;
    EXPECT_EQ(pfa_copy_location(dst, src), c.result);
    EXPECT_TRUE(RecordTiles(dst));
    if (c.result != 0) {
      EXPECT_EQ(dst->name, before);
      EXPECT_TRUE(same_ranges(dst, ranges));
      EXPECT_EQ(dst->loc_type, 4);
    } else {
      EXPECT_EQ(component(dst, PFA_DEVICE), "C");
      EXPECT_EQ(component(dst, PFA_PATH), path);
      EXPECT_EQ(component(dst, PFA_NAME), c.parts[3]);
      EXPECT_EQ(dst->loc_type, 1);
    }
  }
}

// The last element is found between start and end, ignoring one trailing slash: "/a/b/c/" still
// gives 5 to 6. Text with no slash is one whole element; "/" and "//" find none but still write
// their offsets, while "" writes nothing.
TEST(PfaRecord, SplitLastSlash) {
  struct Case {
    const char* text;
    int start, end;
    int found;
    int element_start, element_end;
  } cases[] = {
      {"/a/b/c", 0, 6, 1, 5, 6}, {"/a/b/c/", 0, 7, 1, 5, 6}, {"abc", 0, 3, 1, 0, 3},
      {"/", 0, 1, 0, 0, 0},      {"x/a/b", 2, 5, 1, 4, 5},   {"", 0, 0, 0, -1, -1},
      {"//", 0, 2, 0, 1, 1},
  };
  for (const Case& c : cases) {
    short s = -1, e = -1;
    EXPECT_EQ(pfa_split_last_slash(c.end, c.start, &s, &e, c.text), c.found) << c.text;
    // The offsets are compared only when the call is expected to write them, since the empty case
    // leaves the -1 markers.
    if (c.found || c.element_start >= 0) {
      EXPECT_EQ(s, c.element_start) << c.text;
      EXPECT_EQ(e, c.element_end) << c.text;
    }
  }
}

TEST(PfaLifeCycle, ReleaseRefusesOpenAndCurrentDirectoryRecords) {
  ScopedPfa p;
  p->flags |= PFA_F_OPEN;
  pfa* q = p;
  // An open record returns 8 and the caller's pointer is not cleared, so the record is still owned
  // and valid.
  EXPECT_EQ(pfa_free_zem_file(&q), 8);
  EXPECT_EQ(q, p.p);
  EXPECT_TRUE(pfa_is_valid(p));
  p->flags &= ~PFA_F_OPEN;
  // The record held as the current directory is refused with 9 as well; the global is reset at
  // once so later tests do not see it.
  pfa_cur_dir_record = p;
  EXPECT_EQ(pfa_free_zem_file(&q), 9);
  EXPECT_TRUE(pfa_is_valid(p));
  pfa_cur_dir_record = nullptr;

  pfa* none = nullptr;
  EXPECT_EQ(pfa_free_zem_file(nullptr), 11);
  EXPECT_EQ(pfa_free_zem_file(&none), 11);
  pfa cleared{};
  pfa* bad = &cleared;
  // A zeroed record lacks the magic value and returns 11 without touching the pointer.
  EXPECT_EQ(pfa_free_zem_file(&bad), 11);
  EXPECT_EQ(bad, &cleared);
}

TEST(PfaLifeCycle, ReleaseReportsMisuse) {
  const std::string reports = ReportsOf([] {
    pfa* p = nullptr;
    ASSERT_EQ(pfa_alloc_zem_file(&p), 0);
    p->flags |= PFA_F_OPEN;
    EXPECT_EQ(pfa_free_zem_file(&p), 8);
    // Replacing the open flag with the borrowed flag lets the release go ahead, with a report, and
    // the pointer is set to null.
    p->flags = PFA_F_BORROWED;
    EXPECT_EQ(pfa_free_zem_file(&p), 0);
    EXPECT_EQ(p, nullptr);
  });
  EXPECT_EQ(reports,
            "pfa_free_zem_file:  Attempting to free open file\n"
            "pfa_free_zem_file:  Has substitute stream\n");
}

TEST(PfaLifeCycle, DebugId9998ReportsAllocationAndRelease) {
  const std::string reports = ReportsOf(
      [] {
        pfa* p = nullptr;
        ASSERT_EQ(pfa_alloc_zem_file(&p), 0);
        EXPECT_EQ(pfa_recycle_zem_file(&p), 0);
        EXPECT_EQ(pfa_free_zem_file(&p), 0);
        // The first release nulled the pointer, so the second returns 11 and reports the null pfa.
        EXPECT_EQ(pfa_free_zem_file(&p), 11);
      },
      9998);
  EXPECT_NE(reports.find("pfa_alloc_zem_file:  Created new pfa at: "), std::string::npos) << reports;
  EXPECT_NE(reports.find("pfa_recycle_zem_file:  initializing pfa at "), std::string::npos) << reports;
  EXPECT_NE(reports.find("pfa_free_zem_file:  Freeing pfa at: "), std::string::npos) << reports;
  EXPECT_NE(reports.find("pfa_free_zem_file:  Not freeing NULL pfa"), std::string::npos) << reports;
}

TEST(PfaLifeCycle, DisposeClosesFirstAndKeepsTheRecordWhenTheCloseFails) {
  services_test::production_types();  // the close and the open go through the file system's methods
  pfa* p = nullptr;
  ASSERT_EQ(pfa_alloc_zem_file(&p), 0);
  p->flags |= PFA_F_OPEN;  // open, but its stream record is missing: the close fails
  // Dispose closes first; when the close fails, its status is returned and the record is kept and
  // stays valid.
  EXPECT_EQ(pfa_dispose(&p), PFA_STREAM_MISSING);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(pfa_is_valid(p));
  p->flags &= ~PFA_F_OPEN;
  EXPECT_EQ(pfa_dispose(&p), 0);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(pfa_dispose(&p), 0);
  // Unlike release, dispose returns 0 for a null pointer and for a pointer that is already null.
  EXPECT_EQ(pfa_dispose(nullptr), 0);
  pfa cleared{};
  pfa* bad = &cleared;
  EXPECT_EQ(pfa_dispose(&bad), 11);

  char name[] = "/tmp/pfa-dispose-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  // Only the name of the temporary file is needed, so its descriptor is closed before the pfa
  // opens it.
  close(fd);
  pfa* open = pfa_open_name(name, "w", 0);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->flags & PFA_F_OPEN, PFA_F_OPEN);
  // For a really open record dispose closes the stream, releases the record and nulls the pointer.
  EXPECT_EQ(pfa_dispose(&open), 0);
  EXPECT_EQ(open, nullptr);
  std::remove(name);
}

TEST(PfaLifeCycle, RecycleAllocatesRefreshesAndRefusesAnOpenRecord) {
  pfa* p = nullptr;
  EXPECT_EQ(pfa_recycle_zem_file(nullptr), 11);
  // A null pointer makes recycle allocate a new record.
  ASSERT_EQ(pfa_recycle_zem_file(&p), 0);
  ASSERT_NE(p, nullptr);
  fill(p, {"h", "", "/d/", "n", "t", ""});
  p->obj_type = -6;
  p->version = 3;
  p->loc_type = 4;
  *pfa_get_attached(p, pfa_dir_entry_index_kind(), 1) = 7;
  p->flags |= PFA_F_OPEN;
  // An open record is refused with 8 and keeps its name.
  EXPECT_EQ(pfa_recycle_zem_file(&p), 8);
  EXPECT_STREQ(p->name, "h/d/nt");
  p->flags &= ~PFA_F_OPEN;
  EXPECT_EQ(pfa_recycle_zem_file(&p), 0);
  EXPECT_STREQ(p->name, "");
  EXPECT_EQ(p->obj_type, -4);
  EXPECT_EQ(p->version, 0);
  EXPECT_EQ(p->loc_type, 1);
  EXPECT_EQ(p->attached, nullptr);
  EXPECT_TRUE(RecordTiles(p));
  // A cleared record is made fresh as well.
  EXPECT_EQ(pfa_clear(p), 0);
  // A cleared record has lost its magic, yet recycle makes it fresh and valid again.
  EXPECT_EQ(pfa_recycle_zem_file(&p), 0);
  EXPECT_TRUE(pfa_is_valid(p));
  EXPECT_EQ(pfa_free_zem_file(&p), 0);
}

TEST(PfaLifeCycle, ClearKeepsTheNameButInvalidatesTheRecord) {
  pfa* p = nullptr;
  ASSERT_EQ(pfa_alloc_zem_file(&p), 0);
  fill(p, {"", "", "", "kept", "", ""});
  p->flags = PFA_F_HIDDEN;
  *pfa_get_attached(p, pfa_dir_entry_index_kind(), 1) = 1;
  EXPECT_EQ(pfa_clear(p), 0);
  // Clearing zeroes the magic, which makes the record invalid, so a second clear returns 11.
  EXPECT_EQ(p->magic, 0);
  EXPECT_EQ(p->flags, 0u);
  EXPECT_EQ(p->attached, nullptr);
  EXPECT_STREQ(p->name, "kept");
  EXPECT_EQ(pfa_clear(p), 11);
  EXPECT_EQ(pfa_clear(nullptr), 11);
  // The cleared record is no longer valid for pfa_free_zem_file, so its memory goes straight back
  // to the memory manager.
  memmgr_freemem(p);
}

TEST(PfaLifeCycle, CopyIsNeverOpenAndCarriesCopyableAttachedData) {
  ScopedPfa src, dst;
  fill(src, {"h", "c:", "/d/", "n", "t", "p"});
  src->obj_type = -6;
  src->version = -2;
  src->encoding = 5;
  src->loc_type = 4;
  src->flags = PFA_F_OPEN | PFA_F_LISTING_CACHED | PFA_F_LISTING_LENT | PFA_F_BORROWED | PFA_F_HIDDEN;
  pfa_stream stream{};
  src->stream = reinterpret_cast<pfa_stream*>(&stream);
  *pfa_get_attached(src, pfa_dir_entry_index_kind(), 1) = 17;
  auto* alt = static_cast<pfa_alt_stream_info*>(memmgr_getmem(sizeof(pfa_alt_stream_info) + 4));
  *pfa_get_attached(src, pfa_alt_stream_kind(), 1) = reinterpret_cast<extdata_value>(alt);
  fill(dst, {"", "", "", "old", "", ""});
  *pfa_get_attached(dst, pfa_dir_entry_index_kind(), 1) = 99;

  // The copy takes the name, type and location fields, keeps only the hidden flag and no stream,
  // replaces the destination's attached 99 with 17, and leaves out the alt-stream entry, so one
  // entry is left.
  EXPECT_EQ(pfa_copy(src, dst), 0);
  EXPECT_TRUE(RecordTiles(dst));
  EXPECT_STREQ(dst->name, "hc:/d/ntp");
  EXPECT_EQ(dst->obj_type, -6);
  EXPECT_EQ(dst->version, -2);
  EXPECT_EQ(dst->encoding, 5);
  EXPECT_EQ(dst->loc_type, 4);
  EXPECT_EQ(dst->flags, PFA_F_HIDDEN);
  EXPECT_EQ(dst->stream, nullptr);
  ASSERT_NE(pfa_get_attached(dst, pfa_dir_entry_index_kind(), 0), nullptr);
  EXPECT_EQ(*pfa_get_attached(dst, pfa_dir_entry_index_kind(), 0), 17);
  EXPECT_EQ(pfa_get_attached(dst, pfa_alt_stream_kind(), 0), nullptr);
  EXPECT_EQ(xar_count(&dst->attached), 1);

  EXPECT_EQ(pfa_copy(nullptr, dst), 11);
  EXPECT_EQ(pfa_copy(src, nullptr), 11);
}

TEST(PfaLifeCycle, CopyOntoItselfChangesNothing) {
  ScopedPfa p;
  fill(p, {"h", "", "/d/", "n", "t", ""});
  *pfa_get_attached(p, pfa_dir_entry_index_kind(), 1) = 5;
  p->flags = PFA_F_HIDDEN;
  // Copying a record onto itself must keep its name, flags and attached data.
  EXPECT_EQ(pfa_copy(p, p), 0);
  EXPECT_TRUE(RecordTiles(p));
  EXPECT_STREQ(p->name, "h/d/nt");
  EXPECT_EQ(p->flags, PFA_F_HIDDEN);
  ASSERT_NE(pfa_get_attached(p, pfa_dir_entry_index_kind(), 0), nullptr);
  EXPECT_EQ(*pfa_get_attached(p, pfa_dir_entry_index_kind(), 0), 5);
}

TEST(PfaLifeCycle, CopyOntoAnOpenRecordIsRefused) {
  ScopedPfa src, dst;
  fill(src, {"", "", "", "new", "", ""});
  fill(dst, {"", "", "", "open", "", ""});
  dst->flags |= PFA_F_OPEN;
  // An open destination is refused with 8, and its name and open flag stay.
  EXPECT_EQ(pfa_copy(src, dst), 8);
  EXPECT_STREQ(dst->name, "open");
  EXPECT_EQ(dst->flags & PFA_F_OPEN, PFA_F_OPEN);
}

TEST(PfaLifeCycle, RecordsComeFromAClumpUnlessClumpsAreBypassed) {
  pfa* p = nullptr;
  ASSERT_EQ(pfa_alloc_zem_file(&p), 0);
  // A record from a clump is preceded by a slot header carrying the slot mark, and the clump's
  // element size must hold a whole pfa.
  const auto* slot = reinterpret_cast<const MemSlotHeader*>(p) - 1;
  EXPECT_EQ(slot->mark, MEM_SLOT_MARK);
  EXPECT_GE(memmgr_slot_clump(p)->element_size, static_cast<int>(sizeof(pfa)));
  EXPECT_EQ(pfa_free_zem_file(&p), 0);

  // With clumps bypassed the record is a plain memory-manager block; the switch is turned back off
  // so later tests use clumps again.
  memmgr_state.clumps_bypassed = true;
  ASSERT_EQ(pfa_alloc_zem_file(&p), 0);
  EXPECT_GE(memmgr_block_size(p), sizeof(pfa));
  EXPECT_TRUE(RecordTiles(p));
  EXPECT_EQ(pfa_free_zem_file(&p), 0);
  memmgr_state.clumps_bypassed = false;
  EXPECT_EQ(pfa_alloc_zem_file(nullptr), 11);
}

TEST(PfaLedger, OffByDefault) { EXPECT_EQ(pfa_mem_debug(nullptr, 0), 0); }

// The ledger counts allocations up and releases down: two allocations of a and three releases give
// -1. The release of a record that was never allocated is reported and not counted.
TEST(PfaLedger, CountsLiveRecordsAndReportsMisuse) {
  pfa_handle_set_ledger(1);
  const std::string reports = ReportsOf([] {
    pfa* a = nullptr;
    ASSERT_EQ(pfa_alloc_zem_file(&a), 0);
    fill(a, {"", "", "", "first", "", ""});
    pfa_mem_debug(a, 1);
    EXPECT_EQ(pfa_handle_ledger_live(), 1);
    pfa_mem_debug(a, 1);  // double allocation
    EXPECT_EQ(pfa_handle_ledger_live(), 2);
    pfa_mem_debug(a, 0);
    pfa_mem_debug(a, 0);
    pfa_mem_debug(a, 0);  // released twice
    pfa dummy{};
    pfa_mem_debug(&dummy, 0);  // never allocated
    pfa_mem_debug(nullptr, 0);
    EXPECT_EQ(pfa_free_zem_file(&a), 0);
  });
  // The ledger is switched off again so that other tests are not counted or reported.
  pfa_handle_set_ledger(0);
  EXPECT_NE(reports.find("pfa_mem_debug:  double allocation at "), std::string::npos) << reports;
  EXPECT_NE(reports.find("pfa_mem_debug:  freeing first, now first, at "), std::string::npos) << reports;
  EXPECT_NE(reports.find("pfa_mem_debug:  freeing unknown pfa at "), std::string::npos) << reports;
  EXPECT_NE(reports.find("pfa_mem_debug:  total of -1 pfas, 1 entries"), std::string::npos) << reports;
}
