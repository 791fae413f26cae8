// Location types: families of names that the file layer reaches in one way (drive paths, UNC
// shares, the standard streams), each a table of numbered methods. A pfa carries the id of its
// type; every operation that depends on where a file lives looks its method up here and calls
// it with the method's fixed signature.
//
// The table: 14 rows (one per id) of 95 method slots, created zero-filled at the first
// registration and kept for the process, and a bit for each row that is registered; row 0
// always counts as registered and has no methods. Slots hold one generic function-pointer
// type; registration checks the signature against the catalogue, and each typed call converts
// the slot back to exactly that signature. Registration runs under the registry mutex (lazy,
// locking only while threads are in use); lookups take no lock: after start-up the table is
// only read.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "pfa/handle/pfa_handle.h"
#include "pfa/loc/pfaloc_catalogue.h"

struct pfa_stream;

// ---- ids ----------------------------------------------------------------------------------------

enum pfa_loc_type : int {
  NoLocation = 0,
  PfaStdFilesystem = 1,
  AltFilesystem = 2,
  PfaWorkspace = 3,
  PfaUNC = 4,
  PfaInSession = 5,
  PfaTorvask = 6,
  PfaList = 7,
  PfaStdio = 8,
  PfaVelmora = 9,
  PfaFavorites = 10,
  PfaZip = 11,
  PfaExchange = 12,
  PfaSandbox = 13,
};
inline constexpr int PFA_LOC_TYPE_COUNT = 14;

// The names in id order, then the end marker (null here; -1 in the numbering).
extern const char* const pfa_loc_type_names[PFA_LOC_TYPE_COUNT + 1];
// The name of a type id, or "?" outside 0..13.
const char* pfa_loc_type_name(int type);

enum plm_call_signature : int {
#define PFA_LOC_SIG_ENUM(letters) PLM_CALL_##letters,
  PFA_LOC_SIGNATURES(PFA_LOC_SIG_ENUM)
#undef PFA_LOC_SIG_ENUM
  PLM_CALL_COUNT
};
static_assert(PLM_CALL_COUNT == 36);

enum pfa_loc_method : int {
#define PFA_LOC_METHOD_ENUM(name, letters, attrs) name,
  PFA_LOC_METHODS(PFA_LOC_METHOD_ENUM)
#undef PFA_LOC_METHOD_ENUM
  PFA_LOC_METHOD_COUNT
};
static_assert(PFA_LOC_METHOD_COUNT == 95);

// "PLM_CALL_F" .. in index order, and the bare letters ("F" ..).
extern const char* const plm_call_signature_names[PLM_CALL_COUNT];
inline constexpr const char* plm_signature_letters[PLM_CALL_COUNT] = {
#define PFA_LOC_SIG_LETTERS(letters) #letters,
    PFA_LOC_SIGNATURES(PFA_LOC_SIG_LETTERS)
#undef PFA_LOC_SIG_LETTERS
};

struct pfa_loc_method_desc {
  const char* name;
  int signature;
  int attrs;  // 1: a stream method
};
inline constexpr pfa_loc_method_desc pfa_loc_method_descs[PFA_LOC_METHOD_COUNT] = {
#define PFA_LOC_METHOD_DESC(name, letters, attrs) {#name, PLM_CALL_##letters, attrs},
    PFA_LOC_METHODS(PFA_LOC_METHOD_DESC)
#undef PFA_LOC_METHOD_DESC
};

// The one generic type that method slots hold.
using pfa_loc_fn = void (*)();

// ---- the C++ type of each signature ------------------------------------------------------------

template <char Letter>
struct plm_arg;
template <> struct plm_arg<'F'> { using type = pfa*; };
template <> struct plm_arg<'L'> { using type = pfa_stream*; };
template <> struct plm_arg<'P'> { using type = void*; };
template <> struct plm_arg<'I'> { using type = int; };
template <> struct plm_arg<'S'> { using type = int; };

constexpr std::size_t plm_letter_count(int signature) {
  std::size_t n = 0;
  while (plm_signature_letters[signature][n] != '\0') ++n;
  return n;
}

template <int Sig, class Seq = std::make_index_sequence<plm_letter_count(Sig)>>
struct plm_function;
template <int Sig, std::size_t... I>
struct plm_function<Sig, std::index_sequence<I...>> {
  using type = int (*)(typename plm_arg<plm_signature_letters[Sig][I]>::type...);
};
// The function-pointer type of signature Sig, e.g. int (*)(pfa*, void*, void*, int) for FPPS.
template <int Sig>
using plm_function_t = typename plm_function<Sig>::type;

// The signature index of a function-pointer type, or -1 when no signature has it.
template <class Fn, std::size_t... I>
constexpr int plm_signature_of_impl(std::index_sequence<I...>) {
  int found = -1;
  ((found = std::is_same_v<Fn, plm_function_t<static_cast<int>(I)>> ? static_cast<int>(I) : found), ...);
  return found;
}
template <class Fn>
inline constexpr int plm_signature_of = plm_signature_of_impl<Fn>(std::make_index_sequence<PLM_CALL_COUNT>{});

// ---- registration -------------------------------------------------------------------------------

// Opens (open 1) the registration of `type`, or closes (open 0, type ignored) the one open;
// the registration routines of the location types call the methods in between.
void pfa_loc_register_setup(int type, int open);
// Stores one method in the row of the type being registered; refused with a report when type is
// not that type or signature is not the catalogue's.
void pfa_loc_method_register(int type, int method, int signature, pfa_loc_fn function);
// The same with the signature taken from the function's own type.
template <class Fn>
void pfa_loc_register_method(int type, int method, Fn function) {
  constexpr int signature = plm_signature_of<Fn>;
  static_assert(signature >= 0, "not a location-method signature");
  pfa_loc_method_register(type, method, signature, reinterpret_cast<pfa_loc_fn>(function));
}
// Copies all 95 slots (a snapshot) of the donor's row into the heir's: 1 done, 0 refused.
int pfa_loc_type_inherit_methods(int heir, int donor);
// Copies one slot: 1 when the copied slot is not null, 0 when it is null or refused.
int pfa_loc_type_inherit_method(int heir, int donor, int method);

// ---- lookup -------------------------------------------------------------------------------------

// The slot of `method` for `type`: 1 found, 0 none (out unchanged for a missing method of a
// type other than 0).
int pfaloc_get_func_low(int method, int signature, int type, pfa_loc_fn* out);
// As pfaloc_get_func_low for *p's type; for a stream method of a pfa with a borrowed stream,
// *p becomes the donor first (at most PFA_LOC_BORROW_HOPS hops). 1 found, 0 none, 21 a borrowing
// pfa without a stream record.
int pfaloc_get_func(int method, pfa** p, int signature, pfa_loc_fn* out);
inline constexpr int PFA_LOC_BORROW_HOPS = 16;

// ---- typed calls: -1 no method, 21 no stream record, else the method's answer ------------------

int pfaloc_call_F(pfa* p, int method);
int pfaloc_call_FF(pfa* p, int method, pfa* second);
int pfaloc_call_FP(pfa* p, int method, void* pointer);
int pfaloc_call_FPP(pfa* p, int method, void* first, void* second);   // PfaRenameFile
int pfaloc_call_FPPS(pfa* p, int method, void* first, void* second);  // 260 passed as the size
int pfaloc_call_FIPP(pfa* p, int value, void* first, void* second);   // PfaGetFileVersion
int pfaloc_call_FII(pfa* p, int first, int second);                   // PfaAccess; 0 invalid pfa
int pfaloc_call_FL(pfa* p, int method);
int pfaloc_call_FLI(pfa* p, int method, int value);
int pfaloc_call_FLP(pfa* p, int method, void* pointer);
int pfaloc_call_FLPII(pfa* p, void* pointer, int first, int second);  // PfaWriteFile
int pfaloc_call_FLPPI(pfa* p, int method, void* first, void* second, int value);
int pfaloc_call_FLPPIPII(pfa* p, void* first, void* second, int third, void* fourth, int fifth,
                         int sixth);  // PfaFopen
int pfaloc_call_FLPPPI(pfa* p, int method, void* first, void* second, void* third, int value);
int pfaloc_call_FLPIII(pfa* p, int method, void* pointer, int first, int second, int third);

// ---- claiming -----------------------------------------------------------------------------------

// Offers `name` to the location types (type -1: every registered one, 13 down to 1; else that
// type alone) through PfaClaimLocation. 0 when one claimed it (the pfa keeps that type), else
// the last answer (2 when none was asked) with the location type put back.
int pfa_claim_location(int type, pfa* p, const char* name, short* consumed);
