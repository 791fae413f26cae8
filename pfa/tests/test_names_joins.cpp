// Every join and every setter changes a record whole or not at all: a result that does not fit
// (as stored, or once composed) is refused and leaves every record as it was, and an accepted
// result is the name the join composes, which the record gives back.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/pfa_names.h"
#include "pfa/stdfs/pfafs.h"
#include "pfa/tests/names_check.h"

using names_test::Record;

// The file system and the share type, as the first allocation registers them.
class PfaJoins : public names_test::Fixture {
 protected:
  void SetUp() override {
    names_test::Fixture::SetUp();
    pfafs_unc_register();
  }
};

namespace {

std::string full_name(pfa* p) {
  char out[PFA_NAME_SIZE];
  const int r = pfa_get_full_name(p, out);
  return r == 0 ? std::string(out) : "<" + std::to_string(r) + ">";
}

// Everything a caller reads back from a record: the name text and its ranges, the object type,
// version, flags, encoding, location type and the full name.
std::string snapshot(pfa* p) {
  std::string s(p->name, static_cast<size_t>(p->components[PFA_PRIVATE].end));
  char fields[160];
  for (const pfa_range& r : p->components) {
    std::snprintf(fields, sizeof fields, " [%d,%d)", r.start, r.end);
    s += fields;
  }
  std::snprintf(fields, sizeof fields, " obj %d version %d flags %#x encoding %d loc %d", p->obj_type, p->version,
                p->flags, p->encoding, p->loc_type);
  return s + fields + " full " + full_name(p);
}

void parse(pfa* p, const std::string& text) {
  ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, text.c_str(), 0)), 0) << text;
}

std::string run(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// The record a join writes into: the relative record, another record, or the base itself; a
// setter's own record is the other record.
enum class Out { Relative, Other, Base };
const char* out_name(Out out) { return out == Out::Relative ? "relative" : out == Out::Other ? "other" : "base"; }

struct World {
  Record relative, other, base;
  pfa* pick(Out out) { return out == Out::Relative ? relative.p : out == Out::Other ? other.p : base.p; }
};

// How the relative part is written: a name, a name under a folder, a name after a ".." step
// (onto a base one element deeper). n grows the part that decides the fit.
enum class Shape { Plain, Nested, Up };

// The ".." step is written as the joins read it, with a slash.
std::string file_text(Shape s, int n) {
  return s == Shape::Plain ? run('n', n) + ".txt" : (s == Shape::Nested ? "s\\" : "../") + run('n', n) + "\\x.txt";
}
std::string file_rest(Shape s, int n) { return s == Shape::Up ? run('n', n) + "\\x.txt" : file_text(s, n); }
std::string folder_text(Shape s, int n) {
  return s == Shape::Plain ? run('n', n) : (s == Shape::Nested ? "s\\" : "../") + run('n', n);
}
std::string folder_rest(Shape s, int n) { return (s == Shape::Up ? run('n', n) : folder_text(s, n)) + "\\"; }

// A base folder: how it is written (one element deeper for the ".." step), and its full name
// once a ".." has climbed out of that element.
struct Base {
  const char* label;
  std::string text, up_text, full;
};

const Base bases[] = {
    {"drive", "C:\\" + run('d', 150) + "\\", "C:\\" + run('d', 150) + "\\" + run('e', 40) + "\\", "C:\\" + run('d', 150) + "\\"},
    {"host", "h::C:\\" + run('d', 150) + "\\", "h::C:\\" + run('d', 150) + "\\" + run('e', 40) + "\\",
     "\\\\h\\C$\\" + run('d', 150) + "\\"},
    {"share", "//srv/share/" + run('d', 150) + "/", "//srv/share/" + run('d', 150) + "/" + run('e', 40) + "/",
     "\\\\srv\\share\\" + run('d', 150) + "\\"},
    {"drive only", "T:", "", "T:"},
};

const char* const other_name = "U:\\keep\\me.txt.3";

struct Row {
  std::string label;
  int refused;  // the answer when the result does not fit
  Out out;
  // For a text size n: the base folder's name (a setter's own record, in the other record),
  // the relative record's name (empty: none), the call, and the name the result composes.
  std::function<std::string(int n)> start, relative;
  std::function<int(World& w, pfa* out, int n)> call;
  std::function<std::string(int n)> expected;
  bool setter = false;
};

std::vector<Row> join_rows() {
  std::vector<Row> rows;
  for (const Base& base : bases) {
    for (Shape shape : {Shape::Plain, Shape::Nested, Shape::Up}) {
      if (shape == Shape::Up && base.up_text.empty()) continue;
      const std::string base_text = shape == Shape::Up ? base.up_text : base.text, full = base.full;
      const std::string label =
          std::string(base.label) + (shape == Shape::Plain ? "" : shape == Shape::Nested ? ", nested" : ", after ..");
      auto at_base = [base_text](int) { return base_text; };
      auto file = [shape](int n) { return file_text(shape, n); };
      auto folder = [shape](int n) { return folder_text(shape, n); };
      auto plain_file = [](int) { return std::string("x.txt"); };
      auto joined_file = [shape, full](int n) { return full + file_rest(shape, n); };
      auto joined_folder = [shape, full](int n) { return full + folder_rest(shape, n); };
      for (Out out : {Out::Relative, Out::Other, Out::Base}) {
        const std::string where = label + " into the " + out_name(out);
        // What a location join leaves of the output's own name.
        const std::string leaf = out == Out::Relative ? "x.txt" : out == Out::Other ? "me.txt.3" : "";
        rows.push_back({"pfa_set_from_string " + where, 4, out, at_base, file,
                        [file](World& w, pfa* o, int n) { return pfa_set_from_string(o, w.base, file(n).c_str(), 0); },
                        joined_file});
        rows.push_back({"pfa_resolve_relative " + where, 4, out, at_base, file,
                        [](World& w, pfa* o, int) { return pfa_resolve_relative(w.relative, w.base, o); }, joined_file});
        rows.push_back({"pfa_copy_join " + where, 4, out, at_base, plain_file,
                        [folder](World& w, pfa* o, int n) { return pfa_copy_join(folder(n).c_str(), w.base, o); },
                        joined_folder});
        rows.push_back({"pfa_join_relative " + where, 4, out, at_base, plain_file,
                        [folder](World& w, pfa* o, int n) { return pfa_join_relative(folder(n).c_str(), w.base, o); },
                        [joined_folder, leaf](int n) { return joined_folder(n) + leaf; }});
      }
      rows.push_back({"pfa_join_name " + label, 4, Out::Relative, at_base, file,
                      [](World& w, pfa* o, int) { return pfa_join_name(o, w.base); }, joined_file});
    }
  }
  return rows;
}

std::vector<Row> setter_rows() {
  const std::string folder = "C:\\" + run('d', 150) + "\\";
  auto fixed = [folder](int) { return folder + "x.txt"; };
  auto moved = [](int) { return std::string("C:\\x\\me.txt.3"); };
  std::vector<Row> rows = {
      {"pfa_set_name", 9, Out::Other, fixed, nullptr,
       [](World&, pfa* o, int n) { return pfa_set_name(o, run('n', n).c_str()); },
       [folder](int n) { return folder + run('n', n) + ".txt"; }},
      {"pfa_set_type", 9, Out::Other, fixed, nullptr,
       [](World&, pfa* o, int n) { return pfa_set_type(o, run('t', n).c_str()); },
       [folder](int n) { return folder + "x." + run('t', n); }},
      {"pfa_set_path_string", 9, Out::Other, moved, nullptr,
       [](World&, pfa* o, int n) { return pfa_set_path_string(("\\" + run('d', n) + "\\").c_str(), o); },
       [](int n) { return "C:\\" + run('d', n) + "\\me.txt.3"; }},
      {"pfa_reset_location", 4, Out::Other, moved, nullptr,
       [](World&, pfa* o, int n) { return pfa_reset_location(o, ("///C/" + run('d', n) + "/").c_str(), PfaStdFilesystem); },
       [](int n) { return "C:\\" + run('d', n) + "\\me.txt.3"; }},
      // The file's name joins its path; the directory's extension ("DIR") is the last to fit.
      {"pfa_set_obj_type to a directory", 9, Out::Other, [folder](int n) { return folder + run('n', n) + ".txt"; },
       nullptr, [](World&, pfa* o, int) { return pfa_set_obj_type(o, -5); },
       [folder](int n) { return folder + run('n', n) + ".txt\\"; }},
  };
  for (Row& r : rows) r.setter = true;
  return rows;
}

// Builds the world of a row: the base folder (or the setter's record), the relative record,
// and another record that differs from them in every field.
void build(World& w, const Row& row, int n) {
  if (row.setter) {
    parse(w.other, row.start(n));
  } else {
    parse(w.base, row.start(n));
    ASSERT_EQ(w.base->obj_type, -5);
    parse(w.other, other_name);
  }
  if (row.relative) parse(w.relative, row.relative(n));
  w.other->encoding = 2;
  w.other->flags |= PFA_F_HIDDEN;
}

// A full name as the standard file system reads it back: a name on a host, not a share.
std::string own_form(const std::string& name) {
  return name.rfind("\\\\h\\C$\\", 0) == 0 ? "h::C:\\" + name.substr(7) : name;
}

// How many bytes a record stores beyond the name it composes (the separators are not stored, a
// directory stores its "DIR" type), measured on a parse of the same form.
int stored_more(const std::string& name) {
  Record p;
  parse(p, own_form(name));
  return p->components[PFA_PRIVATE].end - static_cast<int>(name.size());
}

// The text size n whose result takes exactly `room` bytes, composed or stored, whichever is
// the longer.
int size_for(const Row& row, int room) {
  const int more = stored_more(row.expected(1));
  const int fixed = static_cast<int>(row.expected(0).size());
  return room - fixed - (more > 0 ? more : 0);
}

}  // namespace

TEST_F(PfaJoins, ARefusedChangeLeavesEveryRecordAndAnAcceptedOneComposes) {
  std::vector<Row> rows = join_rows();
  for (Row& r : setter_rows()) rows.push_back(r);
  for (const Row& row : rows) {
    for (int room : {PFA_NAME_SIZE - 1, PFA_NAME_SIZE}) {
      const int n = size_for(row, room);
      SCOPED_TRACE(row.label + (room < PFA_NAME_SIZE ? ", fits" : ", one byte too long") + " (n " + std::to_string(n) + ")");
      ASSERT_GT(n, 0);
      World w;
      build(w, row, n);
      if (HasFatalFailure()) return;
      const std::string relative = snapshot(w.relative), other = snapshot(w.other), base = snapshot(w.base);
      pfa* out = w.pick(row.out);
      const int r = CHECKED(out, row.call(w, out, n));
      const std::string expected = row.expected(n);
      if (room < PFA_NAME_SIZE) {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(full_name(out), expected);
        // The name given back is the name: parsed again, it composes the same.
        Record again;
        parse(again, own_form(expected));
        EXPECT_EQ(full_name(again), expected);
      } else {
        EXPECT_EQ(r, row.refused);
      }
      // A record that was not written, or a refusal: every record as it was.
      if (r != 0 || out != w.relative.p) {
        EXPECT_EQ(snapshot(w.relative), relative);
      }
      if (r != 0 || out != w.other.p) {
        EXPECT_EQ(snapshot(w.other), other);
      }
      if (r != 0 || out != w.base.p) {
        EXPECT_EQ(snapshot(w.base), base);
      }
    }
  }
}

// A join after a ".." step counts the name that is left: a text too long before the step is
// removed still fits, and one that does not fit after it is refused.
TEST_F(PfaJoins, TheDotDotStepIsRemovedBeforeTheLengthCounts) {
  Record base, out, fresh;
  parse(base, "C:\\" + run('d', 150) + "\\" + run('e', 100) + "\\");
  const std::string text = "../" + run('n', 100);
  ASSERT_GT(full_name(base).size() + text.size(), 259u);
  EXPECT_EQ(CHECKED(out, pfa_copy_join(text.c_str(), base, out)), 0);
  EXPECT_EQ(full_name(out), "C:\\" + run('d', 150) + "\\" + run('n', 100) + "\\");
  const std::string before = snapshot(fresh);
  EXPECT_EQ(CHECKED(fresh, pfa_copy_join((text + run('n', 10)).c_str(), base, fresh)), 4);
  EXPECT_EQ(snapshot(fresh), before);
}

// The faults as they were met: each join wrote into its output before it joined.
TEST_F(PfaJoins, ReportedJoinsThatChangedTheirOutput) {
  // A relative name parsed into the record before its join with the base did not fit.
  const struct {
    std::string base, text;
  } parses[] = {
      {"C:\\" + run('d', 197) + "\\", run('n', 60) + ".txt"},
      {"h::C:\\" + run('d', 248) + "\\", "s\\x.txt"},
      {"C:\\" + run('d', 200) + "\\", "sub/" + run('n', 50) + ".txt"},
  };
  for (const auto& c : parses) {
    SCOPED_TRACE(c.base + " + " + c.text);
    Record base, p;
    parse(base, c.base);
    parse(p, "C:\\keep\\me.txt");
    const std::string before = snapshot(p);
    EXPECT_EQ(CHECKED(p, pfa_set_from_string(p, base, c.text.c_str(), 0)), 4);
    EXPECT_EQ(snapshot(p), before);
  }
  // An output other than the relative record took the relative name, or the base folder.
  {
    Record base, relative, out;
    parse(base, "T:\\" + run('d', 200) + "\\");
    parse(relative, run('n', 60) + "\\x.txt");
    parse(out, "T:\\keep\\me.txt");
    const std::string before = snapshot(out);
    EXPECT_EQ(CHECKED(out, pfa_resolve_relative(relative, base, out)), 4);
    EXPECT_EQ(snapshot(out), before);
    EXPECT_EQ(CHECKED(out, pfa_copy_join((run('n', 60) + "\\x.txt").c_str(), base, out)), 4);
    EXPECT_EQ(snapshot(out), before);
  }
  // A drive-only folder: the host and the drive were copied one at a time, then the path
  // failed its length (with 9); a record of another type read them by its own rules.
  for (const std::string& output : {"U:\\keep\\" + run('o', 200) + ".txt", "//srv/share/keep/" + run('o', 200) + ".txt"}) {
    SCOPED_TRACE(output);
    Record drive, out;
    parse(drive, "T:");
    parse(out, output);
    const std::string before = snapshot(out);
    EXPECT_EQ(CHECKED(out, pfa_join_relative((run('n', 60) + "\\").c_str(), drive, out)), 4);
    EXPECT_EQ(snapshot(out), before);
    Record small;
    parse(small, "//srv/share/keep/x.txt");
    EXPECT_EQ(CHECKED(small, pfa_join_relative("n\\", drive, small)), 0);
    EXPECT_EQ(full_name(small), "T:n\\x.txt");
  }
  // One byte too long once composed: accepted before, and the record could not give its name.
  Record base, p;
  parse(base, "C:\\" + run('d', 150) + "\\");
  parse(p, "C:\\keep\\me.txt");
  const std::string before = snapshot(p);
  EXPECT_EQ(CHECKED(p, pfa_set_from_string(p, base, (run('n', 102) + ".txt").c_str(), 0)), 4);
  EXPECT_EQ(snapshot(p), before);
  EXPECT_EQ(CHECKED(p, pfa_set_from_string(p, base, (run('n', 101) + ".txt").c_str(), 0)), 0);
  EXPECT_EQ(full_name(p), "C:\\" + run('d', 150) + "\\" + run('n', 101) + ".txt");
  EXPECT_EQ(pfa_set_from_string(p, nullptr, ("C:\\" + run('d', 150) + "\\" + run('n', 102) + ".txt").c_str(), 0), 9);
}

// A host or device word that no location string can write back is refused by the claim (9),
// never read as another place.
TEST_F(PfaJoins, AWordTheLocationCannotGiveBackIsRefused) {
  const struct {
    const char* text;
    const char* full;  // "" when refused
  } cases[] = {
      {"/a:b/x.txt", ""},          // the device "/a"
      {"a\\b:x.txt", ""},          // the device "a\b"
      {"h|i:/x.txt", ""},          // the host "h|i"
      {"/////h:i///C/x.txt", ""},  // the host "h:i"
      {"///a:b/x.txt", ""},        // the device "a:b"
      {"C:\\x.txt", "C:\\x.txt"},
      {"host:/dir/x.txt", "host:/dir\\x.txt"},
      {"/////h///C/x.txt", "\\\\h\\C$\\x.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // As a folder too: the folder hint joins the name onto its path, through the word.
    for (int hint : {0, 1}) {
      if (c.full[0] != '\0' && hint == 1) continue;
      Record p;
      parse(p, "C:\\keep\\me.txt");
      const std::string before = snapshot(p);
      const int r = CHECKED(p, pfa_set_from_string(p, nullptr, c.text, hint));
      if (c.full[0] == '\0') {
        EXPECT_NE(r, 0);
        EXPECT_EQ(snapshot(p), before);
      } else {
        ASSERT_EQ(r, 0);
        EXPECT_EQ(full_name(p), c.full);
      }
    }
    Record claimed;
    short consumed = 0;
    const int r = pfafs_claim_location(claimed, c.text, nullptr, &consumed);
    EXPECT_EQ(r, c.full[0] == '\0' ? 9 : 0);
  }
  // The host "h/i" of an administrative share (the share type reads the name as its own).
  Record claimed;
  short consumed = 0;
  EXPECT_EQ(pfafs_claim_location(claimed, "\\\\h/i\\c$\\x.txt", nullptr, &consumed), 9);
}
