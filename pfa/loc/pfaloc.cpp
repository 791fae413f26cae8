// The location-type registry: names, the method tables, registration with its signature
// checks, inheritance and lookup. The state is one struct: the table (created zero-filled at
// the first registration, never freed), the bits of the registered rows, the type being
// registered and the registry mutex with the lock held between a registration's opening and
// closing steps.
#include <cstring>

#include "baselib/memory/memmgr.h"
#include "baselib/threadlibsrc/threadlib.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/loc_seams.h"
#include "pfa/loc/pfaloc.h"
#include "platform/diag/diag.h"

const char* const pfa_loc_type_names[PFA_LOC_TYPE_COUNT + 1] = {
    "NoLocation", "PfaStdFilesystem", "AltFilesystem", "PfaWorkspace", "PfaUNC",
    "PfaInSession", "PfaTorvask", "PfaList", "PfaStdio", "PfaVelmora",
    "PfaFavorites", "PfaZip", "PfaExchange", "PfaSandbox", nullptr};

const char* const plm_call_signature_names[PLM_CALL_COUNT] = {
#define PFA_LOC_SIG_NAME(letters) "PLM_CALL_" #letters,
    PFA_LOC_SIGNATURES(PFA_LOC_SIG_NAME)
#undef PFA_LOC_SIG_NAME
};

namespace {

struct pfa_loc_method_table {
  pfa_loc_fn methods[PFA_LOC_METHOD_COUNT];
};

struct RegistryState {
  pfa_loc_method_table* table;  // PFA_LOC_TYPE_COUNT rows, or null before the first registration
  int registering;              // the type being registered, 0 when none
  thrMutex* mutex;
  thrMutex* held;               // the mutex while a registration holds it
  unsigned registered;          // bit t set once row t is registered
};
RegistryState registry;

bool type_in_range(int type) { return type >= 0 && type < PFA_LOC_TYPE_COUNT; }
bool method_in_range(int method) { return method >= 0 && method < PFA_LOC_METHOD_COUNT; }

const char* signature_name(int signature) {
  return signature >= 0 && signature < PLM_CALL_COUNT ? plm_call_signature_names[signature] : "?";
}

// Row 0 counts as registered even before the table exists: it has no methods to register.
bool row_registered(int type) {
  if (!type_in_range(type)) return false;
  return type == NoLocation || ((registry.registered >> type) & 1u) != 0;
}

// The checks that inheritance shares: the heir is being registered and the donor stands.
bool inheritance_allowed(int heir, int donor) {
  static const char* const who = "pfa_loc_type_inherit_methods";
  if (registry.registering == 0 || heir != registry.registering) {
    dbg_err_crash(who, "not currently registering %s", pfa_loc_type_name(heir));
    return false;
  }
  if (!row_registered(donor)) {
    dbg_err_crash(who, "can't inherit methods from as-yet-unregistered %s", pfa_loc_type_name(donor));
    return false;
  }
  return true;
}

// The reports of a lookup that cannot be made, out of line: every typed call looks its method up,
// and a correct caller never gets here.
[[gnu::cold, gnu::noinline]] int refuse_lookup(int method, int signature, int type) {
  static const char* const who = "pfaloc_get_func_low";
  if (!method_in_range(method))
    dbg_err_crash(who, "no such method %d", method);
  else if (signature != pfa_loc_method_descs[method].signature)
    dbg_err_crash(who, "tried to call %s with attrs %d", pfa_loc_method_descs[method].name, signature);
  else
    dbg_err_crash(who, "unknown location type %d (out of range)", type);
  return 0;
}

[[gnu::cold, gnu::noinline]] int report_missing_method(int method, int type) {
  if (dbg_debug_id_on(9998))
    dbg_order_debug("pfaloc_get_func_low", "calling undefined %s method for %s", pfa_loc_method_descs[method].name,
                    pfa_loc_type_name(type));
  return 0;
}

// The lookup behind pfaloc_get_func_low (see pfaloc.h), small enough to inline into the calls.
inline int find_method(int method, int signature, int type, pfa_loc_fn* out) {
  if (!method_in_range(method) || signature != pfa_loc_method_descs[method].signature || !type_in_range(type))
    return refuse_lookup(method, signature, type);
  pfa_loc_fn slot = registry.table != nullptr ? registry.table[type].methods[method] : nullptr;
  if (slot == nullptr && type != NoLocation) return report_missing_method(method, type);
  if (out != nullptr) *out = slot;
  return slot != nullptr ? 1 : 0;
}

}  // namespace

const char* pfa_loc_type_name(int type) { return type_in_range(type) ? pfa_loc_type_names[type] : "?"; }

void pfa_loc_register_setup(int type, int open) {
  static const char* const who = "pfa_loc_register_setup";
  if (!open) {
    if (registry.registering == 0) {
      dbg_err_crash(who, "closing unopened registry");
      return;
    }
    registry.registering = 0;
    if (registry.held != nullptr) thr_unlock(registry.held);
    registry.held = nullptr;
    return;
  }
  if (thr_is_multithreaded()) {
    thr_statics_lock();
    if (registry.mutex == nullptr) registry.mutex = thr_new_mutex();
    thr_statics_unlock();
  }
  thrMutex* lock = thr_is_multithreaded() ? registry.mutex : nullptr;
  if (lock != nullptr) thr_lock(lock);
  if (registry.table == nullptr) {
    registry.table = static_cast<pfa_loc_method_table*>(
        memmgr_getmem(sizeof(pfa_loc_method_table) * PFA_LOC_TYPE_COUNT));
    if (registry.table == nullptr) {
      if (lock != nullptr) thr_unlock(lock);
      return;
    }
    std::memset(registry.table, 0, sizeof(pfa_loc_method_table) * PFA_LOC_TYPE_COUNT);
  }
  if (!type_in_range(type)) {
    dbg_err_crash(who, "unknown location type %d (out of range)", type);
    if (lock != nullptr) thr_unlock(lock);
    return;
  }
  if (row_registered(type)) {
    dbg_err_crash(who, "type %s (%d) already registered", pfa_loc_type_name(type), type);
    if (lock != nullptr) thr_unlock(lock);
    return;
  }
  registry.registered |= 1u << type;
  registry.registering = type;
  registry.held = lock;
}

void pfa_loc_method_register(int type, int method, int signature, pfa_loc_fn function) {
  static const char* const who = "pfa_loc_method_register";
  if (registry.registering == 0 || type != registry.registering) {
    dbg_err_crash(who, "registry open for type %s, not type %s", pfa_loc_type_name(registry.registering),
                  pfa_loc_type_name(type));
    return;
  }
  if (!method_in_range(method)) {
    dbg_err_crash(who, "no such method %d", method);
    return;
  }
  const pfa_loc_method_desc& desc = pfa_loc_method_descs[method];
  if (signature != desc.signature) {
    dbg_err_crash(who, "%s should be %s, not %s", desc.name, signature_name(desc.signature),
                  signature_name(signature));
    return;
  }
  registry.table[type].methods[method] = function;
}

int pfa_loc_type_inherit_methods(int heir, int donor) {
  if (!inheritance_allowed(heir, donor)) return 0;
  std::memcpy(registry.table[heir].methods, registry.table[donor].methods, sizeof registry.table[heir].methods);
  return 1;
}

int pfa_loc_type_inherit_method(int heir, int donor, int method) {
  if (!inheritance_allowed(heir, donor) || !method_in_range(method)) return 0;
  pfa_loc_fn slot = registry.table[donor].methods[method];
  registry.table[heir].methods[method] = slot;
  return slot != nullptr ? 1 : 0;
}

int pfaloc_get_func_low(int method, int signature, int type, pfa_loc_fn* out) {
  return find_method(method, signature, type, out);
}

int pfaloc_get_func(int method, pfa** p, int signature, pfa_loc_fn* out) {
  static const char* const who = "pfaloc_get_func";
  if (p == nullptr || !pfa_is_valid(*p)) return 0;
  int hops = 0;
  while (((*p)->flags & PFA_F_BORROWED) != 0) {
    if (!method_in_range(method)) {
      dbg_err_crash(who, "no such method %d", method);
      return 0;
    }
    if (pfa_loc_method_descs[method].attrs == 0) break;
    if ((*p)->stream == nullptr) {
      dbg_err_crash(who, "pfa_stream missing");
      return PFA_STREAM_MISSING;
    }
    // A chain that lends in a circle (or absurdly far) would never end: give up with a report.
    if (hops == PFA_LOC_BORROW_HOPS) {
      dbg_err_crash(who, "borrowed stream chain longer than %d", PFA_LOC_BORROW_HOPS);
      return 0;
    }
    pfa* donor = pfa_stream_donor((*p)->stream);
    if (!pfa_is_valid(donor)) return 0;
    *p = donor;
    ++hops;
  }
  return find_method(method, signature, (*p)->loc_type, out);
}

int pfa_claim_location(int type, pfa* p, const char* name, short* consumed) {
  if (!pfa_is_valid(p)) return PFA_INVALID;
  const int kept = p->loc_type;
  const int high = type == -1 ? PFA_LOC_TYPE_COUNT - 1 : type;
  const int low = type == -1 ? 1 : type;
  const char* colon = name != nullptr ? std::strchr(name, ':') : nullptr;
  int answer = PFA_NOTHING;
  for (int t = high; t >= low; --t) {
    if (!row_registered(t)) continue;
    p->loc_type = t;
    pfa_loc_fn fn = nullptr;
    if (find_method(PfaClaimLocation, PLM_CALL_FPPP, t, &fn) != 1) {
      answer = PFA_NO_METHOD;
      continue;
    }
    answer = reinterpret_cast<plm_function_t<PLM_CALL_FPPP>>(fn)(p, const_cast<char*>(name),
                                                                  const_cast<char*>(colon), consumed);
    if (answer == 0) return 0;
  }
  p->loc_type = kept;
  return answer;
}

void pfaloc_reset_registry() {
  if (registry.table != nullptr) std::memset(registry.table, 0, sizeof(pfa_loc_method_table) * PFA_LOC_TYPE_COUNT);
  registry.registered = 0;
  registry.registering = 0;
  if (registry.held != nullptr) thr_unlock(registry.held);
  registry.held = nullptr;
}
