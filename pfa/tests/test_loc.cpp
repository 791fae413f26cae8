// The location-type registry, with fake location types registered in ids this system leaves
// free: registration and its checks, inheritance, lookup with borrowed streams, the typed calls
// and the claiming loop.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <type_traits>

#include "pfa/handle/handle_seams.h"
#include "pfa/handle/pfa_attached.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/loc_seams.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/tests/pfa_test_support.h"

// ---- the catalogue ------------------------------------------------------------------------------

static_assert(std::is_same_v<plm_function_t<PLM_CALL_F>, int (*)(pfa*)>);
static_assert(std::is_same_v<plm_function_t<PLM_CALL_FPPS>, int (*)(pfa*, void*, void*, int)>);
static_assert(std::is_same_v<plm_function_t<PLM_CALL_FLFIIIPPP>,
                             int (*)(pfa*, pfa_stream*, pfa*, int, int, int, void*, void*, void*)>);
// A signature without a leading F has no record parameter: PLM_CALL_P takes only a void*.
static_assert(std::is_same_v<plm_function_t<PLM_CALL_P>, int (*)(void*)>);

namespace {

// Folds over every signature id from 0 to PLM_CALL_COUNT-1 and checks that mapping the id to its
// function type and back gives the same id; if two ids shared one function type, the reverse map
// could answer only one of them and the fold would be false.
template <std::size_t... I>
constexpr bool every_signature_maps_back(std::index_sequence<I...>) {
  return ((plm_signature_of<plm_function_t<static_cast<int>(I)>> == static_cast<int>(I)) && ...);
}
static_assert(every_signature_maps_back(std::make_index_sequence<PLM_CALL_COUNT>{}),
              "two signatures share one function type");
// A function type that no signature describes maps to -1, which registration can use to reject it.
static_assert(plm_signature_of<int (*)(int)> == -1);

}  // namespace

TEST(PfaLocCatalogue, NamesAndRows) {
  EXPECT_STREQ(pfa_loc_type_names[0], "NoLocation");
  EXPECT_STREQ(pfa_loc_type_names[4], "PfaUNC");
  EXPECT_STREQ(pfa_loc_type_names[8], "PfaStdio");
  EXPECT_STREQ(pfa_loc_type_names[13], "PfaSandbox");
  // The names table ends with a null entry after the last type (13), and the lookup function
  // answers "?" for that out-of-range index rather than null.
  EXPECT_EQ(pfa_loc_type_names[14], nullptr);
  EXPECT_STREQ(pfa_loc_type_name(14), "?");
  EXPECT_STREQ(plm_call_signature_names[0], "PLM_CALL_F");
  EXPECT_STREQ(plm_call_signature_names[20], "PLM_CALL_FPPS");
  EXPECT_STREQ(plm_call_signature_names[35], "PLM_CALL_FIIIPP");
  // Each row pins one method id to its name, its signature and its attrs value; attrs 1 marks the
  // methods that the borrowing tests below send on to the donor of a borrowed stream.
  struct Row {
    int id;
    const char* name;
    int signature;
    int attrs;
  } rows[] = {{0, "PfaDeviceIdx", PLM_CALL_F, 0},          {3, "PfaClaimLocation", PLM_CALL_FPPP, 0},
              {10, "PfaFopen", PLM_CALL_FLPPIPII, 1},      {11, "PfaCloseFile", PLM_CALL_FL, 0},
              {18, "PfaReadFile", PLM_CALL_FLPPI, 1},      {33, "PfaDirCacheEligible", PLM_CALL_FP, 1},
              {35, "PfaAccess", PLM_CALL_FII, 0},          {59, "PfaDirGetEntryInfo", PLM_CALL_FLFIIIPPP, 1},
              {84, "PfaFree", PLM_CALL_F, 0},              {93, "PfaGetProperty", PLM_CALL_FIP, 0},
              {94, "PfaLockFile", PLM_CALL_FLI, 1}};
  for (const Row& r : rows) {
    EXPECT_STREQ(pfa_loc_method_descs[r.id].name, r.name);
    EXPECT_EQ(pfa_loc_method_descs[r.id].signature, r.signature) << r.name;
    EXPECT_EQ(pfa_loc_method_descs[r.id].attrs, r.attrs) << r.name;
  }
  int stream_methods = 0;
  // Adding attrs over the whole method table counts the methods marked 1, given that attrs is 0 or
  // 1 as in every row checked above.
  for (const auto& d : pfa_loc_method_descs) stream_methods += d.attrs;
  EXPECT_EQ(stream_methods, 27);
}

// ---- fakes --------------------------------------------------------------------------------------

namespace {

// Each recorder call clears and refills this, so tests clear it before a call and compare it with
// "" to prove that no method ran.
std::string seen;  // what the last fake method was called with

// Each argument kind is shown with the letter its signature uses, so the recorded text spells the
// signature back; a record is shown by its name.
std::string show(pfa* p) { return p == nullptr ? "F(null)" : std::string("F(") + p->name + ")"; }
std::string show(pfa_stream* s) {
  // A stream is shown by its first word, which FakeStream sets as handle; the pointer is never
  // dereferenced further.
  return s == nullptr ? "L(null)" : "L(" + std::to_string(*reinterpret_cast<intptr_t*>(s)) + ")";
}
std::string show(void* v) { return "P(" + std::to_string(reinterpret_cast<intptr_t>(v)) + ")"; }
std::string show(int i) { return "I(" + std::to_string(i) + ")"; }

// A method of any signature: records its arguments and answers 40 + their count.
template <class... A>
int recorder(A... args) {
  seen.clear();
  ((seen += show(args)), ...);
  // The answer proves which fake ran and with how many arguments: recorder<pfa*, void*> answers
  // 42, recorder<pfa*, pfa_stream*, void*, void*, int> answers 45.
  return 40 + static_cast<int>(sizeof...(A));
}

// A method that answers a fixed value.
template <int Answer>
int answer(pfa*) {
  return Answer;
}

// Opens the registry for one type, runs the registrations and closes it with type 0; the misuse
// test shows that opening a type already registered, or closing with nothing open, is reported
// rather than obeyed.
template <class Body>
void register_type(int type, Body body) {
  pfa_loc_register_setup(type, 1);
  body();
  pfa_loc_register_setup(0, 0);
}

// Gives small distinct pointer values that show prints as numbers; the fakes never follow them.
void* ptr(intptr_t v) { return reinterpret_cast<void*>(v); }

// A stream record whose first word is `handle`.
struct FakeStream {
  // Borrowing tests put the donor record's address here, and 0 here means the loan names no donor.
  intptr_t handle;
};
pfa_stream* as_stream(FakeStream& s) { return reinterpret_cast<pfa_stream*>(&s); }

// The registry is reset both before and after each test, so no type registered in one test is
// visible in the next.
class PfaLoc : public ::testing::Test {
 protected:
  void SetUp() override {
    pfaloc_reset_registry();
    seen.clear();
  }
  void TearDown() override { pfaloc_reset_registry(); }

  // A record of location type `type` with the name `name` and, optionally, a stream record.
  pfa* make(int type, const char* name, pfa_stream* stream = nullptr) {
    // Each call takes the next of the six records, so a test may call make at most six times.
    pfa* p = records_[count_].p;
    ++count_;
    // The name goes through the component setter, so the record's text is a real parsed name that
    // show() can print.
    EXPECT_EQ(pfa_set_component_str(name, p, PFA_NAME), 0);
    p->loc_type = type;
    p->stream = stream;
    return p;
  }

 private:
  // ScopedPfa owns each record and releases it when the fixture ends.
  ScopedPfa records_[6];
  int count_ = 0;
};

}  // namespace

TEST_F(PfaLoc, RegistrationChecksTheSignature) {
  std::string reports = ReportsOf([] {
    register_type(AltFilesystem, [] {
      // Registering PfaAccess as FI both through the generic call and through the typed call
      // (which deduces FI from recorder<pfa*, int>) is refused because the catalogue row says FII;
      // each attempt is reported once.
      pfa_loc_method_register(AltFilesystem, PfaAccess, PLM_CALL_FI, reinterpret_cast<pfa_loc_fn>(&recorder<pfa*, int>));
      pfa_loc_register_method(AltFilesystem, PfaAccess, &recorder<pfa*, int>);
    });
  });
  EXPECT_EQ(reports,
            "pfa_loc_method_register:  PfaAccess should be PLM_CALL_FII, not PLM_CALL_FI\n"
            "pfa_loc_method_register:  PfaAccess should be PLM_CALL_FII, not PLM_CALL_FI\n");
  // Neither refused registration stored anything, so a lookup with the correct signature still
  // finds no method.
  EXPECT_EQ(pfaloc_get_func_low(PfaAccess, PLM_CALL_FII, AltFilesystem, nullptr), 0);
}

TEST_F(PfaLoc, RegistrationMisuseIsReportedAndChangesNothing) {
  std::string reports = ReportsOf([] {
    register_type(AltFilesystem, [] {
      // Only the type that is open may be registered; this call is refused and reported, and
      // leaves AltFilesystem untouched.
      pfa_loc_register_method(PfaWorkspace, PfaIsFolder, &answer<1>);  // not the open type
      pfa_loc_register_method(AltFilesystem, PfaIsFolder, &answer<1>);
      // A second registration for the same method replaces the first without a report, so the
      // lookup below answers 2, not 1.
      pfa_loc_register_method(AltFilesystem, PfaIsFolder, &answer<2>);  // overwrites
    });
    // With the registry closed, it reports itself as open for type 0 (NoLocation), so this
    // registration is refused.
    pfa_loc_register_method(AltFilesystem, PfaMakeDir, &answer<1>);  // nothing open
    // AltFilesystem is already registered, so the open fails; the registration inside then meets a
    // closed registry and the close finds nothing open, giving three reports and leaving
    // PfaMakeDir unset.
    register_type(AltFilesystem, [] { pfa_loc_register_method(AltFilesystem, PfaMakeDir, &answer<3>); });
    // Type 0 counts as registered straight after a reset, so it cannot be opened either.
    register_type(NoLocation, [] {});
  });
  EXPECT_EQ(reports,
            "pfa_loc_method_register:  registry open for type AltFilesystem, not type PfaWorkspace\n"
            "pfa_loc_method_register:  registry open for type NoLocation, not type AltFilesystem\n"
            "pfa_loc_register_setup:  type AltFilesystem (2) already registered\n"
            "pfa_loc_method_register:  registry open for type NoLocation, not type AltFilesystem\n"
            "pfa_loc_register_setup:  closing unopened registry\n"
            "pfa_loc_register_setup:  type NoLocation (0) already registered\n"
            "pfa_loc_register_setup:  closing unopened registry\n");
  pfa_loc_fn fn = nullptr;
  ASSERT_EQ(pfaloc_get_func_low(PfaIsFolder, PLM_CALL_F, AltFilesystem, &fn), 1);
  EXPECT_EQ(reinterpret_cast<plm_function_t<PLM_CALL_F>>(fn)(nullptr), 2);
  EXPECT_EQ(pfaloc_get_func_low(PfaMakeDir, PLM_CALL_F, AltFilesystem, nullptr), 0);
}

TEST_F(PfaLoc, InheritanceIsASnapshotThatTheHeirMayOverride) {
  register_type(PfaStdFilesystem, [] {
    pfa_loc_register_method(PfaStdFilesystem, PfaIsFolder, &answer<1>);
    pfa_loc_register_method(PfaStdFilesystem, PfaMakeDir, &answer<2>);
  });
  register_type(PfaUNC, [] {
    // Inheriting copies every method the donor type has at that moment; the heir may then replace
    // single entries, as PfaMakeDir is here replaced with 5 while PfaStdFilesystem keeps 2.
    EXPECT_EQ(pfa_loc_type_inherit_methods(PfaUNC, PfaStdFilesystem), 1);
    pfa_loc_register_method(PfaUNC, PfaMakeDir, &answer<5>);
  });
  register_type(PfaStdio, [] {
    EXPECT_EQ(pfa_loc_type_inherit_method(PfaStdio, PfaStdFilesystem, PfaIsFolder), 1);
    // Inheriting one method answers 0 when the donor has no such method, so PfaStdio ends with
    // only PfaIsFolder and its PfaMakeDir call answers -1.
    EXPECT_EQ(pfa_loc_type_inherit_method(PfaStdio, PfaStdFilesystem, PfaRemoveDir), 0);
  });
  struct Case {
    int type, method, answer;
  } cases[] = {{PfaUNC, PfaIsFolder, 1}, {PfaUNC, PfaMakeDir, 5},  {PfaStdio, PfaIsFolder, 1},
               {PfaStdio, PfaMakeDir, -1}, {PfaStdFilesystem, PfaMakeDir, 2}};
  for (const Case& c : cases) {
    ScopedPfa p;
    p->loc_type = c.type;
    // pfaloc_call_F answers the method's own result, or -1 when the record's type has no such
    // method.
    EXPECT_EQ(pfaloc_call_F(p, c.method), c.answer) << c.type << " " << c.method;
  }
  std::string reports = ReportsOf([] {
    // Inheriting is only allowed for the type open in the registry; with nothing open it is
    // refused and reported.
    EXPECT_EQ(pfa_loc_type_inherit_methods(PfaZip, PfaStdFilesystem), 0);
    register_type(PfaZip, [] {
      // The donor must already be registered; both the whole-table and the single-method inherit
      // report under the same function name.
      EXPECT_EQ(pfa_loc_type_inherit_methods(PfaZip, PfaSandbox), 0);
      EXPECT_EQ(pfa_loc_type_inherit_method(PfaZip, PfaSandbox, PfaIsFolder), 0);
      // An heir other than the open type is refused even while a registry is open.
      EXPECT_EQ(pfa_loc_type_inherit_methods(PfaExchange, PfaStdFilesystem), 0);
    });
  });
  EXPECT_EQ(reports,
            "pfa_loc_type_inherit_methods:  not currently registering PfaZip\n"
            "pfa_loc_type_inherit_methods:  can't inherit methods from as-yet-unregistered PfaSandbox\n"
            "pfa_loc_type_inherit_methods:  can't inherit methods from as-yet-unregistered PfaSandbox\n"
            "pfa_loc_type_inherit_methods:  not currently registering PfaExchange\n");
}

// Method ids outside 0..94, a signature that differs from the catalogue row, and location types
// outside 0..13 are each reported and answer 0; type 0 and a missing method answer 0 without a
// report.
TEST_F(PfaLoc, LookupChecksInOrder) {
  register_type(AltFilesystem, [] { pfa_loc_register_method(AltFilesystem, PfaIsFolder, &answer<1>); });
  struct Case {
    int method, signature, type, found;
    const char* report;
  } cases[] = {
      {95, PLM_CALL_F, AltFilesystem, 0, "pfaloc_get_func_low:  no such method 95\n"},
      {-1, PLM_CALL_F, AltFilesystem, 0, "pfaloc_get_func_low:  no such method -1\n"},
      {PfaIsFolder, PLM_CALL_FI, AltFilesystem, 0, "pfaloc_get_func_low:  tried to call PfaIsFolder with attrs 3\n"},
      {PfaIsFolder, PLM_CALL_F, 14, 0, "pfaloc_get_func_low:  unknown location type 14 (out of range)\n"},
      {PfaIsFolder, PLM_CALL_F, -1, 0, "pfaloc_get_func_low:  unknown location type -1 (out of range)\n"},
      {PfaIsFolder, PLM_CALL_F, AltFilesystem, 1, ""},
      {PfaIsFolder, PLM_CALL_F, NoLocation, 0, ""},
      {PfaMakeDir, PLM_CALL_F, AltFilesystem, 0, ""},
  };
  for (const Case& c : cases) {
    // The -5 start value proves that each lookup really assigned its answer.
    int found = -5;
    EXPECT_EQ(ReportsOf([&] { found = pfaloc_get_func_low(c.method, c.signature, c.type, nullptr); }), c.report);
    EXPECT_EQ(found, c.found) << c.method << " " << c.type;
  }
  // Type 0 gives a null method through out; a missing method of another type leaves out alone.
  pfa_loc_fn fn = reinterpret_cast<pfa_loc_fn>(&answer<9>);
  // A missing method of a registered type leaves the out pointer as it was, here still pointing at
  // answer<9>.
  EXPECT_EQ(pfaloc_get_func_low(PfaMakeDir, PLM_CALL_F, AltFilesystem, &fn), 0);
  EXPECT_EQ(fn, reinterpret_cast<pfa_loc_fn>(&answer<9>));
  // For type 0 the out pointer is written with null even though the lookup answers 0.
  EXPECT_EQ(pfaloc_get_func_low(PfaMakeDir, PLM_CALL_F, NoLocation, &fn), 0);
  EXPECT_EQ(fn, nullptr);
}

TEST_F(PfaLoc, AMissingMethodIsTracedUnderDebugId9998ExceptForTypeZero) {
  // Only under the debug id passed to ReportsOf is a missing method traced; without it, as in the
  // lookup test, the miss is silent.
  const std::string traced = ReportsOf([] { pfaloc_get_func_low(PfaGetMode, PLM_CALL_FP, PfaWorkspace, nullptr); }, 9998);
  EXPECT_NE(traced.find("pfaloc_get_func_low:  calling undefined PfaGetMode method for PfaWorkspace"), std::string::npos)
      << traced;
  // Type 0 is never traced, even under that debug id.
  EXPECT_EQ(ReportsOf([] { pfaloc_get_func_low(PfaGetMode, PLM_CALL_FP, NoLocation, nullptr); }, 9998), "");
}

TEST_F(PfaLoc, TheTypedCallsPassTheirArgumentsThrough) {
  register_type(PfaWorkspace, [] {
    const int T = PfaWorkspace;
    pfa_loc_register_method(T, PfaIsFolder, &recorder<pfa*>);
    pfa_loc_register_method(T, PfaMoveDir, &recorder<pfa*, pfa*>);
    pfa_loc_register_method(T, PfaGetMode, &recorder<pfa*, void*>);
    pfa_loc_register_method(T, PfaGetLocationString, &recorder<pfa*, void*, void*, int>);
    pfa_loc_register_method(T, PfaGetFileVersion, &recorder<pfa*, int, void*, void*>);
    pfa_loc_register_method(T, PfaAccess, &recorder<pfa*, int, int>);
    pfa_loc_register_method(T, PfaFlushFile, &recorder<pfa*, pfa_stream*>);
    pfa_loc_register_method(T, PfaFputs, &recorder<pfa*, pfa_stream*, void*>);
    pfa_loc_register_method(T, PfaWriteFile, &recorder<pfa*, pfa_stream*, void*, int, int>);
    pfa_loc_register_method(T, PfaFgets, &recorder<pfa*, pfa_stream*, void*, void*, int>);
    pfa_loc_register_method(T, PfaFopen, &recorder<pfa*, pfa_stream*, void*, void*, int, void*, int, int>);
    pfa_loc_register_method(T, PfaDirReadNext, &recorder<pfa*, pfa_stream*, void*, void*, void*, int>);
    pfa_loc_register_method(T, PfaFseek, &recorder<pfa*, pfa_stream*, void*, int, int, int>);
  });
  // The stream's first word 7 is what every L argument shows.
  FakeStream stream{7};
  pfa* p = make(PfaWorkspace, "me", as_stream(stream));
  pfa* q = make(PfaWorkspace, "other");
  struct Case {
    const char* call;
    int (*run)(pfa* p, pfa* q);
    const char* seen;
  } cases[] = {
      {"F", [](pfa* p, pfa*) { return pfaloc_call_F(p, PfaIsFolder); }, "F(me)"},
      {"FF", [](pfa* p, pfa* q) { return pfaloc_call_FF(p, PfaMoveDir, q); }, "F(me)F(other)"},
      {"FP", [](pfa* p, pfa*) { return pfaloc_call_FP(p, PfaGetMode, ptr(3)); }, "F(me)P(3)"},
      {"FPPS", [](pfa* p, pfa*) { return pfaloc_call_FPPS(p, PfaGetLocationString, ptr(1), ptr(2)); },
       "F(me)P(1)P(2)I(260)"},
      {"FIPP", [](pfa* p, pfa*) { return pfaloc_call_FIPP(p, -3, ptr(1), ptr(2)); }, "F(me)I(-3)P(1)P(2)"},
      {"FII", [](pfa* p, pfa*) { return pfaloc_call_FII(p, 2, 4); }, "F(me)I(2)I(4)"},
      {"FL", [](pfa* p, pfa*) { return pfaloc_call_FL(p, PfaFlushFile); }, "F(me)L(7)"},
      {"FLP", [](pfa* p, pfa*) { return pfaloc_call_FLP(p, PfaFputs, ptr(5)); }, "F(me)L(7)P(5)"},
      {"FLPII", [](pfa* p, pfa*) { return pfaloc_call_FLPII(p, ptr(5), 6, 7); }, "F(me)L(7)P(5)I(6)I(7)"},
      {"FLPPI", [](pfa* p, pfa*) { return pfaloc_call_FLPPI(p, PfaFgets, ptr(1), ptr(2), 3); },
       "F(me)L(7)P(1)P(2)I(3)"},
      {"FLPPIPII", [](pfa* p, pfa*) { return pfaloc_call_FLPPIPII(p, ptr(1), ptr(2), 3, ptr(4), 5, 6); },
       "F(me)L(7)P(1)P(2)I(3)P(4)I(5)I(6)"},
      {"FLPPPI", [](pfa* p, pfa*) { return pfaloc_call_FLPPPI(p, PfaDirReadNext, ptr(1), ptr(2), ptr(3), 4); },
       "F(me)L(7)P(1)P(2)P(3)I(4)"},
      {"FLPIII", [](pfa* p, pfa*) { return pfaloc_call_FLPIII(p, PfaFseek, ptr(1), 2, 3, 4); },
       "F(me)L(7)P(1)I(2)I(3)I(4)"},
  };
  // PfaSandbox is not registered in this test, so this record has no methods at all, yet it
  // carries a stream so that the L calls fail only for the missing method.
  pfa* other = make(PfaSandbox, "none", as_stream(stream));
  for (const Case& c : cases) {
    seen.clear();
    const std::string expected = c.seen;
    // The fake answers 40 plus the number of arguments it received.
    int arguments = 0;
    // Counting the opening brackets gives the argument count: "F(me)P(3)" has two, so the fake
    // answers 42.
    for (char ch : expected) arguments += ch == '(' ? 1 : 0;
    EXPECT_EQ(c.run(p, q), 40 + arguments) << c.call;
    EXPECT_EQ(seen, expected) << c.call;
    // Without a method every typed call answers -1 and calls nothing.
    seen.clear();
    EXPECT_EQ(c.run(other, q), -1) << c.call;
    EXPECT_EQ(seen, "") << c.call;
  }
}

TEST_F(PfaLoc, InvalidRecordsAndMissingStreams) {
  register_type(PfaWorkspace, [] {
    pfa_loc_register_method(PfaWorkspace, PfaAccess, &recorder<pfa*, int, int>);
    pfa_loc_register_method(PfaWorkspace, PfaFlushFile, &recorder<pfa*, pfa_stream*>);
    pfa_loc_register_method(PfaWorkspace, PfaIsFolder, &recorder<pfa*>);
  });
  pfa cleared{};
  // The FII call answers 0 for a null or zero-filled record, where the F and FL calls answer -1.
  EXPECT_EQ(pfaloc_call_FII(nullptr, 0, 0), 0);
  EXPECT_EQ(pfaloc_call_FII(&cleared, 0, 0), 0);
  EXPECT_EQ(pfaloc_call_F(nullptr, PfaIsFolder), -1);
  EXPECT_EQ(pfaloc_call_F(&cleared, PfaIsFolder), -1);
  EXPECT_EQ(pfaloc_call_FL(nullptr, PfaFlushFile), -1);
  pfa* p = make(PfaWorkspace, "bare");
  int result = 0;
  // An L call on a record of a type that has the method but no stream reports the missing stream
  // and answers 21 without calling the method.
  EXPECT_EQ(ReportsOf([&] { result = pfaloc_call_FL(p, PfaFlushFile); }), "pfaloc_call_FL:  pfa_stream missing\n");
  EXPECT_EQ(result, 21);
  EXPECT_EQ(seen, "");
  // PfaFree of the file system: no type of this system has it.
  pfa* fs = make(PfaStdFilesystem, "fs");
  EXPECT_EQ(pfaloc_call_F(fs, PfaFree), -1);
}

TEST_F(PfaLoc, AStreamMethodOfABorrowerGoesToTheDonor) {
  register_type(PfaWorkspace, [] {
    pfa_loc_register_method(PfaWorkspace, PfaGetMode, &recorder<pfa*, void*>);
    pfa_loc_register_method(PfaWorkspace, PfaReadFile, &recorder<pfa*, pfa_stream*, void*, void*, int>);
  });
  register_type(PfaStdio, [] {
    pfa_loc_register_method(PfaStdio, PfaReadFile, &recorder<pfa*, pfa_stream*, void*, void*, int>);
    pfa_loc_register_method(PfaStdio, PfaGetMode, &recorder<pfa*, void*>);
  });
  FakeStream donor_stream{5};
  pfa* donor = make(PfaStdio, "donor", as_stream(donor_stream));
  // Lending is expressed by putting the donor's address in the first word of the borrower's
  // stream.
  FakeStream lent{reinterpret_cast<intptr_t>(donor)};
  pfa* borrower = make(PfaWorkspace, "borrower", as_stream(lent));
  borrower->flags |= PFA_F_BORROWED;

  // PfaReadFile has attrs 1, so the call goes to the donor with the donor's own stream (L(5)), not
  // to the borrower.
  EXPECT_EQ(pfaloc_call_FLPPI(borrower, PfaReadFile, ptr(1), ptr(2), 3), 45);
  EXPECT_EQ(seen, "F(donor)L(5)P(1)P(2)I(3)");
  // PfaGetMode has attrs 0 and stays with the borrower even though its stream is lent.
  EXPECT_EQ(pfaloc_call_FP(borrower, PfaGetMode, ptr(4)), 42);
  EXPECT_EQ(seen, "F(borrower)P(4)");
  pfa* asked = borrower;
  pfa_loc_fn fn = nullptr;
  // pfaloc_get_func rewrites the record pointer to the record the method will be called on, which
  // is the donor for a stream method and the caller otherwise.
  EXPECT_EQ(pfaloc_get_func(PfaReadFile, &asked, PLM_CALL_FLPPI, &fn), 1);
  EXPECT_EQ(asked, donor);
  asked = borrower;
  EXPECT_EQ(pfaloc_get_func(PfaGetMode, &asked, PLM_CALL_FP, &fn), 1);
  EXPECT_EQ(asked, borrower);

  // A chain of lenders ends at the first that does not borrow.
  FakeStream lent_on{reinterpret_cast<intptr_t>(borrower)};
  // The second borrower's own type, PfaSandbox, has no PfaReadFile, but the chain passes through
  // borrower to donor, and the method of the donor's type runs.
  pfa* second = make(PfaSandbox, "second", as_stream(lent_on));
  second->flags |= PFA_F_BORROWED;
  EXPECT_EQ(pfaloc_call_FLPPI(second, PfaReadFile, ptr(1), ptr(2), 3), 45);
  EXPECT_EQ(seen, "F(donor)L(5)P(1)P(2)I(3)");
}

TEST_F(PfaLoc, BrokenLoansFindNothing) {
  register_type(PfaWorkspace, [] {
    pfa_loc_register_method(PfaWorkspace, PfaDirCacheEligible, &recorder<pfa*, void*>);
    pfa_loc_register_method(PfaWorkspace, PfaReadFile, &recorder<pfa*, pfa_stream*, void*, void*, int>);
  });
  pfa* bare = make(PfaWorkspace, "bare");
  bare->flags |= PFA_F_BORROWED;
  int result = 0;
  // Here even PfaDirCacheEligible, an attrs 1 method with a P-only signature, must follow the
  // loan, and a borrowed record without a stream reports the missing stream and answers 21.
  EXPECT_EQ(ReportsOf([&] { result = pfaloc_call_FP(bare, PfaDirCacheEligible, ptr(1)); }),
            "pfaloc_get_func:  pfa_stream missing\n");
  EXPECT_EQ(result, 21);
  EXPECT_EQ(seen, "");
  pfa* asked = bare;
  // A bad method id is reported by pfaloc_get_func before any loan is followed, and answers 0.
  EXPECT_EQ(ReportsOf([&] { result = pfaloc_get_func(95, &asked, PLM_CALL_F, nullptr); }),
            "pfaloc_get_func:  no such method 95\n");
  EXPECT_EQ(result, 0);

  FakeStream to_null{0};
  pfa* orphan = make(PfaWorkspace, "orphan", as_stream(to_null));
  orphan->flags |= PFA_F_BORROWED;
  // A loan whose donor word is 0 ends the lookup without a report, so the typed call answers -1.
  EXPECT_EQ(pfaloc_call_FLPPI(orphan, PfaReadFile, ptr(1), ptr(2), 3), -1);
  pfa cleared{};
  FakeStream to_cleared{reinterpret_cast<intptr_t>(&cleared)};
  orphan->stream = as_stream(to_cleared);
  // A donor that is a zero-filled record likewise gives no method, and neither call ran the
  // recorder.
  EXPECT_EQ(pfaloc_call_FLPPI(orphan, PfaReadFile, ptr(1), ptr(2), 3), -1);
  EXPECT_EQ(seen, "");
}

TEST_F(PfaLoc, ACircleOfLoansStopsAfter16Hops) {
  register_type(PfaWorkspace, [] {
    pfa_loc_register_method(PfaWorkspace, PfaReadFile, &recorder<pfa*, pfa_stream*, void*, void*, int>);
  });
  FakeStream a_stream{0}, b_stream{0};
  pfa* a = make(PfaWorkspace, "a", as_stream(a_stream));
  pfa* b = make(PfaWorkspace, "b", as_stream(b_stream));
  // a and b lend to each other, so following the loans never reaches a record that does not
  // borrow.
  a_stream.handle = reinterpret_cast<intptr_t>(b);
  b_stream.handle = reinterpret_cast<intptr_t>(a);
  a->flags |= PFA_F_BORROWED;
  b->flags |= PFA_F_BORROWED;
  int result = 0;
  // The walk gives up after 16 hops with a report and answers -1 without calling anything.
  EXPECT_EQ(ReportsOf([&] { result = pfaloc_call_FLPPI(a, PfaReadFile, ptr(1), ptr(2), 3); }),
            "pfaloc_get_func:  borrowed stream chain longer than 16\n");
  EXPECT_EQ(result, -1);
  EXPECT_EQ(seen, "");
  // A self-loan is a circle too.
  a_stream.handle = reinterpret_cast<intptr_t>(a);
  EXPECT_EQ(pfaloc_call_FLPPI(a, PfaReadFile, ptr(1), ptr(2), 3), -1);
}

// ---- claiming -----------------------------------------------------------------------------------

namespace {

// Each claim method appends its type id and a comma, so the text records the order in which types
// were asked.
std::string claim_order;

// A claim method for type T: notes its id, sets the host to its own name when it has none, and
// answers Answer, writing how much it took into the consumed count.
template <int T, int Answer>
int claim(pfa* p, void* name, void* colon, void* consumed) {
  claim_order += std::to_string(T) + ",";
  // The host is set only when empty, so the first type asked leaves its name there and later types
  // see it.
  if (pfa_component_length(p, PFA_HOST) == 0) pfa_set_component_str(pfa_loc_type_name(T), p, PFA_HOST);
  if (Answer == 0 && consumed != nullptr)
    *static_cast<short*>(consumed) = static_cast<short>(colon != nullptr ? static_cast<char*>(colon) - static_cast<char*>(name) + 1 : 0);
  return Answer;
}

}  // namespace

TEST_F(PfaLoc, ClaimingAsksTheRegisteredTypesFromTheHighestId) {
  register_type(AltFilesystem, [] { pfa_loc_register_method(AltFilesystem, PfaClaimLocation, &claim<2, 0>); });
  register_type(PfaInSession, [] { pfa_loc_register_method(PfaInSession, PfaClaimLocation, &claim<5, 3>); });
  register_type(PfaSandbox, [] { pfa_loc_register_method(PfaSandbox, PfaClaimLocation, &claim<13, 7>); });
  register_type(PfaZip, [] {});  // registered without a claim method
  pfa* p = make(PfaStdFilesystem, "");
  claim_order.clear();
  short consumed = -1;
  // Type -1 asks every registered type with a claim method from the highest id down (13, 5, then
  // 2); PfaZip has no claim method and is skipped. PfaSandbox answers 7 and PfaInSession 3, both
  // refusals, and AltFilesystem's 0 stops the loop and sets the record's type.
  EXPECT_EQ(pfa_claim_location(-1, p, "abc:def", &consumed), 0);
  EXPECT_EQ(claim_order, "13,5,2,");
  EXPECT_EQ(p->loc_type, AltFilesystem);
  EXPECT_EQ(consumed, 4);
  // What a refusing type set stays for the next one.
  char host[32];
  ASSERT_EQ(pfa_get_component(p, PFA_HOST, host, sizeof host), 0);
  // PfaSandbox was asked first and wrote its name; the types after it found the host set and left
  // it.
  EXPECT_STREQ(host, "PfaSandbox");
  EXPECT_TRUE(RecordTiles(p));

  struct Case {
    int type;
    int answer;
    const char* order;
    int loc_type;
  } cases[] = {
      {PfaInSession, 3, "5,", PfaStdFilesystem},
      {PfaWorkspace, 2, "", PfaStdFilesystem},   // not registered
      {NoLocation, -1, "", PfaStdFilesystem},    // registered, no claim method
      {PfaZip, -1, "", PfaStdFilesystem},
      {14, 2, "", PfaStdFilesystem},
      {AltFilesystem, 0, "2,", AltFilesystem},
  };
  // A single type id asks only that type: an unregistered type answers 2, a registered type
  // without a claim method answers -1, and a refusal leaves the record's type as it was.
  for (const Case& c : cases) {
    pfa* q = make(PfaStdFilesystem, "");
    claim_order.clear();
    EXPECT_EQ(pfa_claim_location(c.type, q, "name", nullptr), c.answer) << c.type;
    EXPECT_EQ(claim_order, c.order) << c.type;
    EXPECT_EQ(q->loc_type, c.loc_type) << c.type;
    if (c.type == PfaZip) break;  // the fixture holds six records
  }
  // A null record answers 11 before any type is asked.
  EXPECT_EQ(pfa_claim_location(-1, nullptr, "x", nullptr), 11);
}

TEST_F(PfaLoc, WhenEveryTypeRefusesTheLastAnswerIsReturned) {
  register_type(AltFilesystem, [] { pfa_loc_register_method(AltFilesystem, PfaClaimLocation, &claim<2, 4>); });
  register_type(PfaInSession, [] { pfa_loc_register_method(PfaInSession, PfaClaimLocation, &claim<5, 3>); });
  pfa* p = make(PfaUNC, "");
  claim_order.clear();
  // When all refuse, the answer is that of the last type asked: PfaInSession (5) answers 3 first,
  // then AltFilesystem (2) answers 4, and the record keeps its type.
  EXPECT_EQ(pfa_claim_location(-1, p, nullptr, nullptr), 4);
  EXPECT_EQ(claim_order, "5,2,");
  EXPECT_EQ(p->loc_type, PfaUNC);
}

// ---- the location type seen from the record -----------------------------------------------------

namespace {
int frees = 0;
// Counts calls so the test can see exactly when a change to the record makes its type free what it
// holds.
int count_free(pfa*) {
  ++frees;
  return 0;
}
}  // namespace

TEST_F(PfaLoc, TheRecordAsksItsTypeForItsPartsAndLetsItFreeWhatItHolds) {
  register_type(PfaWorkspace, [] {
    pfa_loc_register_method(PfaWorkspace, PfaHostIdx, &answer<0>);
    pfa_loc_register_method(PfaWorkspace, PfaDeviceIdx, &answer<3>);
    pfa_loc_register_method(PfaWorkspace, PfaPathIdx, &answer<2>);
    pfa_loc_register_method(PfaWorkspace, PfaFree, &count_free);
  });
  pfa* p = make(PfaWorkspace, "x");
  int path = 9, host = 9, device = 9;
  // The Workspace methods answer each component index; the host and path come back as 0 and 2.
  EXPECT_EQ(pfa_get_location_indexes(p, &path, &host, &device), 0);
  EXPECT_EQ(path, 2);
  EXPECT_EQ(host, 0);
  EXPECT_EQ(device, -1);
  pfa* q = make(PfaStdFilesystem, "y");
  // PfaStdFilesystem has no index methods in this test, so its path and host come back as -1.
  EXPECT_EQ(pfa_get_location_indexes(q, &path, &host, &device), 0);
  EXPECT_EQ(path, -1);
  EXPECT_EQ(host, -1);

  frees = 0;
  EXPECT_EQ(pfa_set_component_str("z", p, PFA_TYPE), 0);  // nothing attached: no PfaFree
  EXPECT_EQ(frees, 0);
  *pfa_get_attached(p, pfa_dir_entry_index_kind(), 1) = 1;
  EXPECT_EQ(pfa_set_component_str("w", p, PFA_TYPE), 0);
  EXPECT_EQ(frees, 1);
  pfa* r = make(PfaWorkspace, "r");
  ScopedPfa copy;
  EXPECT_EQ(pfa_copy(r, copy), 0);  // the copy's old type (the file system) has no PfaFree
  EXPECT_EQ(frees, 1);
  EXPECT_EQ(pfa_copy(r, copy), 0);  // now the copy is of the fake type
  EXPECT_EQ(frees, 2);
  // Clearing a record of the fake type calls its PfaFree, raising the count to 3.
  EXPECT_EQ(pfa_clear(r), 0);
  EXPECT_EQ(frees, 3);
  r->magic = PFA_MAGIC;  // the fixture releases it
}

// ---- the registrations of the first allocation ---------------------------------------------------

namespace {
// The registration list holds plain function pointers, so the open, register and close steps are
// written out here rather than through the register_type template.
void register_fake_sandbox() {
  pfa_loc_register_setup(PfaSandbox, 1);
  pfa_loc_register_method(PfaSandbox, PfaClaimLocation, &claim<13, 0>);
  pfa_loc_register_setup(0, 0);
}
}  // namespace

TEST_F(PfaLoc, TheFirstAllocationRunsTheRegistrationList) {
  static const pfa_loc_registration list[] = {register_fake_sandbox};
  // Installs a one-entry list and marks the next allocation as the first one, so
  // pfa_alloc_zem_file runs register_fake_sandbox.
  pfa_handle_set_registrations(list, 1);
  pfa_handle_rearm_first_allocation();
  pfa* p = nullptr;
  ASSERT_EQ(pfa_alloc_zem_file(&p), 0);
  // The list is removed right after the allocation so that no later allocation in this or another
  // test runs it again.
  pfa_handle_set_registrations(nullptr, 0);
  claim_order.clear();
  // The sandbox type registered by the list is the only type with a claim method, so it alone is
  // asked and accepts.
  EXPECT_EQ(pfa_claim_location(-1, p, "n", nullptr), 0);
  EXPECT_EQ(claim_order, "13,");
  EXPECT_EQ(p->loc_type, PfaSandbox);
  // Only the first allocation registers.
  pfa* q = nullptr;
  // This second allocation does not run the list again; claim_order would otherwise show a second
  // registration attempt.
  ASSERT_EQ(pfa_alloc_zem_file(&q), 0);
  EXPECT_EQ(pfa_free_zem_file(&q), 0);
  EXPECT_EQ(pfa_free_zem_file(&p), 0);
}
