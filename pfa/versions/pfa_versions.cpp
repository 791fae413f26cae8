// Which version an open means, and all versions of a file: the listing of the file's directory
// is walked once with an entry filter that matches each name against the file's name and type.
#include <cstring>

#include "baselib/srcrtl/btkrtl.h"
#include "baselib/xar/xar.h"
#include "pfa/dircache/dircache.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/pfa_names.h"
#include "pfa/services/pfa_services.h"
#include "pfa/streams/pfa_open.h"
#include "pfa/streams/pfa_stream.h"
#include "pfa/versions/pfa_versions.h"
#include "platform/diag/diag.h"
#include "platform/messages/msgout.h"
#include "platform/regval/regval.h"

namespace {

constexpr int LEDGER_DEBUG_ID = 9998;

// The version that the rest of an entry after the base name spells: 0 for nothing, the number
// after a '.' when it is strict and not 0, else -1.
int suffix_version(const char* rest) {
  if (*rest == '\0') return 0;
  if (*rest != '.') return -1;
  const int version = pfa_parse_short(rest + 1);
  return version != 0 ? version : -1;
}

// 1 when the location of `p` compares names with case, so that case-less matches do not count.
bool case_sensitive(pfa* p) { return pfaloc_call_F(p, PfaCaseSensitiveLoc) != 0; }

}  // namespace

int pfa_version_entry_cb(pfa*, const char* name, int, void* context, int) {
  const auto* match = static_cast<const pfa_version_match*>(context);
  int exact = -1;
  int case_less = -1;
  if (std::strncmp(name, match->base, match->length) == 0)
    exact = suffix_version(name + match->length);
  else if (btk_strnicmp(name, match->base, match->length) == 0)
    case_less = suffix_version(name + match->length);
  match->callback(exact, case_less, match->data);
  return 1;
}

void pfa_dir_read_entries(const char* base, pfa* directory, pfa_version_cb callback, void* data) {
  pfa_version_match match{static_cast<int>(std::strlen(base)), base, callback, data};
  const pfa_dir_entry_filter filter = &pfa_version_entry_cb;
  // The reader passes every entry to the filter, which passes each over, so one call walks the
  // whole listing; without the method nothing is walked, without a record the call reports it.
  pfaloc_call_FLPPPI(directory, PfaDirReadNext, nullptr, reinterpret_cast<void*>(filter), &match, 128);
}

void pfa_version_max_cb(int exact, int case_less, void* pair) {
  int* highest = static_cast<int*>(pair);
  if (exact > highest[0]) highest[0] = exact;
  if (case_less > highest[1]) highest[1] = case_less;
}

void pfa_version_collect_cb(int exact, int case_less, void* lists) {
  int** list = static_cast<int**>(lists);
  if (exact != -1) xar_append(&list[0], 1, &exact);
  if (case_less != -1) xar_append(&list[1], 1, &case_less);
}

int pfa_scan_versions(pfa* directory, const char* base, int mode, int* out, int, int ask_method) {
  if (directory == nullptr) return PFA_BUSY;
  int version = -1;
  bool answered = false;
  pfa* scratch = nullptr;
  if (ask_method && pfa_alloc_zem_file(&scratch) == 0 && pfa_set_from_string(scratch, directory, base, 0) == 0) {
    int flag = 0;
    answered = pfaloc_call_FIPP(scratch, mode, &version, &flag) == 0;
  }
  if (!answered) {
    if (pfa_open_dir_subset(directory, base, 0, 0) != 0) {
      if (scratch != nullptr) pfa_free_zem_file(&scratch);
      return PFA_BUSY;
    }
    int highest[2] = {-1, -1};
    pfa_dir_read_entries(base, directory, &pfa_version_max_cb, highest);
    version = highest[0];
    if (version < highest[1] && !case_sensitive(directory)) version = highest[1];
    pfa_close(directory);
  }
  if (scratch != nullptr) pfa_free_zem_file(&scratch);
  if (version < 0) {
    if (mode == PFA_VERSION_HIGHEST) return PFA_NOTHING;
    if (mode == PFA_VERSION_NEXT) version = 1;
  } else if (mode == PFA_VERSION_NEXT) {
    // The record keeps 16 bits: one past the last version would come back as a negative one.
    if (version >= PFA_VERSION_MAX) return PFA_BAD_ARGUMENT;
    version = version == 0 ? 2 : version + 1;
  }
  *out = version;
  if (is_not_nt_platform() == 0) register_version_extensions(version);
  return 0;
}

int pfa_resolve_version(pfa* p, int mode, int* out) {
  if (!pfa_is_valid(p)) return PFA_INVALID;
  if (out == nullptr) return PFA_BAD_ARGUMENT;
  if (mode == PFA_VERSION_NAMED) {
    *out = p->version;
    return 0;
  }
  if (mode < PFA_VERSION_HIGHEST || mode > PFA_VERSION_NEXT) return PFA_BAD_ARGUMENT;
  int version = 0;
  int flag = 0;
  if (pfaloc_call_FIPP(p, mode, &version, &flag) == 0) {
    if (version > PFA_VERSION_MAX) return PFA_BAD_ARGUMENT;
    *out = version;
    return version < 0 ? PFA_NOTHING : 0;
  }
  char base[PFA_NAME_SIZE];
  const int named = pfa_get_file_name(p, PFA_PARTS_NAME_TYPE, base);
  if (named != 0) return named;
  pfa* directory = pfa_dir_of(p);
  const int status = pfa_scan_versions(directory, base, mode, out, p->obj_type, 0);
  if (directory != nullptr) pfa_free_zem_file(&directory);
  return status;
}

int pfa_claim_version(pfa* p, int mode, int* out, int* made) {
  *made = 0;
  int version = 0;
  int status = pfa_resolve_version(p, mode, &version);
  if (status != 0 || mode != PFA_VERSION_NEXT || !pfa_loc_versioning(p)) {
    if (status == 0) *out = version;
    return status;
  }
  // The version is made here, empty, by an open that fails when the name exists; the record's
  // version and stream slot serve the open and are put back after it.
  const int16_t named = p->version;
  pfa_stream* const own = p->stream;
  pfa_stream scratch{};
  p->stream = &scratch;
  for (;;) {
    p->version = static_cast<int16_t>(version);
    char path[PFA_NAME_SIZE] = "";
    if (pfaloc_call_FLPPIPII(p, path, const_cast<char*>("wx"), version, nullptr, 0, 0) == 0) {
      pfaloc_call_FL(p, PfaCloseFile);
      *made = 1;
      break;
    }
    // Taken meanwhile, the folder now lists a higher next version (a cached listing that missed
    // the name is dropped first); when it does not, the open failed for another reason, which
    // the caller's own open meets and reports.
    pfa_dir_cache_invalidate(p);
    int next = 0;
    status = pfa_resolve_version(p, PFA_VERSION_NEXT, &next);
    if (status != 0 || next <= version) break;
    version = next;
  }
  p->stream = own;
  p->version = named;
  if (status == 0) *out = version;
  return status;
}

void pfa_drop_claimed_version(pfa* p) {
  if (!pfa_is_valid(p) || p->stream == nullptr || p->stream->claimed == 0) return;
  p->stream->claimed = 0;
  pfaloc_call_F(p, PfaDeleteFile);
}

int pfa_get_versions(pfa* p, int** list) {
  if (dbg_debug_id_on(LEDGER_DEBUG_ID)) dbg_info_message("pfa_get_versions", "Find all versions of this file.");
  if (!pfa_is_valid(p) || list == nullptr) return -1;
  char base[PFA_NAME_SIZE];
  if (pfa_get_file_name(p, PFA_PARTS_NAME_TYPE, base) != 0) return -1;
  pfa* directory = pfa_dir_of(p);
  if (directory == nullptr) return -1;
  if (pfa_open_dir_subset(directory, nullptr, 0, 0) != 0) {
    pfa_free_zem_file(&directory);
    return -1;
  }
  int* lists[2] = {static_cast<int*>(xar_create(0, sizeof(int), 5)), static_cast<int*>(xar_create(0, sizeof(int), 5))};
  pfa_dir_read_entries(base, directory, &pfa_version_collect_cb, lists);
  // The location is asked only when a name matched without case alone.
  if (const int n = xar_count(&lists[1]); n > 0 && !case_sensitive(directory)) xar_append(&lists[0], n, lists[1]);
  xar_free(&lists[1]);
  pfa_close_and_free(&directory);
  *list = lists[0];
  return xar_count(&lists[0]);
}
