// The converter cache slots of the encoding table: at most one opened ICU converter parked per
// encoding id, taken and parked under uni_cache_lock.
//
// TEMPORARY STAND-IN for the converter cache of the streaming converter: the slot functions
// keep their final names and locking, but the callbacks installed are ICU's own stop
// callbacks, without the euro-byte and error-flag handling of the system's callbacks.
#include "baselib/unicode/uni_tables.h"

int btk_uconv_resolve_id(int id) {
  if (id == UNI_ENC_INTERNAL) {
    if (btk_unicode_enabled()) return UNI_ENC_UTF8;
    id = UNI_ENC_NATIVE;
  }
  if (id == UNI_ENC_NATIVE) return uni_current_language_record.encoding_b;
  return id;
}

namespace {

bool valid_id(int id) { return id >= 0 && id < UNI_ENCODING_COUNT; }

// Locks only when the look without the lock promises a converter; checks again inside.
UConverter* take_parked(int id) {
  EncodingEntry& row = uni_encoding_table[id];
  if (row.cached_converter == nullptr || uni_cache_lock == nullptr) return nullptr;
  EnterCriticalSection(uni_cache_lock);
  UConverter* cnv = row.cached_converter;
  row.cached_converter = nullptr;
  LeaveCriticalSection(uni_cache_lock);
  return cnv;
}

}  // namespace

UConverter* btk_uconv_open_icu(int id, UErrorCode* err) {
  id = btk_uconv_resolve_id(id);
  const char* name = valid_id(id) ? uni_encoding_table[id].name : nullptr;
  UConverter* cnv = ucnv_open(name, err);
  if (U_FAILURE(*err)) {
    if (cnv != nullptr) ucnv_close(cnv);
    return nullptr;
  }
  UErrorCode ignored = U_ZERO_ERROR;
  ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &ignored);
  ignored = U_ZERO_ERROR;
  ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &ignored);
  return cnv;
}

bool btk_uconv_cache_take(UConverter** out, int id, UErrorCode* err) {
  id = btk_uconv_resolve_id(id);
  *out = valid_id(id) ? take_parked(id) : nullptr;
  if (*out == nullptr) *out = btk_uconv_open_icu(id, err);
  return *out != nullptr;
}

void btk_uconv_cache_return(UConverter* cnv, int id) {
  if (cnv == nullptr) return;
  id = btk_uconv_resolve_id(id);
  if (valid_id(id) && uni_cache_lock != nullptr && uni_encoding_table[id].cached_converter == nullptr) {
    EnterCriticalSection(uni_cache_lock);
    EncodingEntry& row = uni_encoding_table[id];
    bool parked = row.cached_converter == nullptr;
    if (parked) row.cached_converter = cnv;
    LeaveCriticalSection(uni_cache_lock);
    if (parked) return;
  }
  ucnv_close(cnv);
}
