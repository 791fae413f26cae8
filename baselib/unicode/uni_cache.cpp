// The converter cache (at most one opened ICU converter parked per encoding id, taken and
// parked under uni_cache_lock), the ICU callbacks that every converter of the system installs,
// and the mapping of ICU error codes to base-library statuses.
#include <unicode/uclean.h>
#include <unicode/ucnv_cb.h>

#include "baselib/base/btkstatus.h"
#include "baselib/unicode/uconv.h"
#include "baselib/unicode/uni_tables.h"

// Resolves the two special ids: -2 becomes UTF-8 while Unicode is on, and otherwise falls through
// to -1, which becomes the current language record's encoding_b. Any other id, even one out of
// range, comes back unchanged, so callers check validity first and table bounds after.
int btk_uconv_resolve_id(int id) {
  if (id == UNI_ENC_INTERNAL) {
    if (btk_unicode_enabled()) return UNI_ENC_UTF8;
    id = UNI_ENC_NATIVE;
  }
  if (id == UNI_ENC_NATIVE) return uni_current_language_record.encoding_b;
  return id;
}

// Admits the two special ids as well as every table row, so a valid id must still be resolved
// before it indexes uni_encoding_table.
bool btk_uconv_valid_id(int id) { return id >= UNI_ENC_INTERNAL && id < UNI_ENCODING_COUNT; }

namespace {

// Set once ICU has been ended: the slots are gone with it and the lock is deleted.
bool cache_closed = false;

// Guards each table index taken after resolution, because btk_uconv_valid_id is not applied again
// to the resolved id.
bool in_table(int id) { return id >= 0 && id < UNI_ENCODING_COUNT; }

// The caller must hold uni_cache_lock, or be the only user. Emptying the slot leaves the converter
// with exactly one holder.
UConverter* take_locked(int id) {
  EncodingEntry& row = uni_encoding_table[id];
  UConverter* cnv = row.cached_converter;
  row.cached_converter = nullptr;
  return cnv;
}

// Locks only when the look without the lock promises a converter; checks again inside.
UConverter* take_parked(int id) {
  // The unlocked look is only a hint. If the slot seems empty or there is no lock, the caller
  // opens a fresh converter. If another thread wins the race, take_locked returns null, and that
  // is handled the same way.
  if (!in_table(id) || uni_encoding_table[id].cached_converter == nullptr || uni_cache_lock == nullptr) return nullptr;
  EnterCriticalSection(uni_cache_lock);
  UConverter* cnv = take_locked(id);
  LeaveCriticalSection(uni_cache_lock);
  return cnv;
}

// Null contexts keep a parked converter from pointing into any taker's context. With a null
// context both stop callbacks leave ICU's error standing, so conversion halts at the offending
// character.
void install_stop_callbacks(UConverter* cnv) {
  UErrorCode ignored = U_ZERO_ERROR;
  ucnv_setFromUCallBack(cnv, uconv_from_u_stop, nullptr, nullptr, nullptr, &ignored);
  // The code is cleared again because ICU setters do nothing when handed an error code that
  // already holds a failure.
  ignored = U_ZERO_ERROR;
  ucnv_setToUCallBack(cnv, uconv_to_u_stop, nullptr, nullptr, nullptr, &ignored);
}

void install_from_u_callback(UConverter* cnv, int mode, uconvFromUContext* ctx) {
  // Mode 0 stops, mode -1 escapes, and every other mode substitutes; only the from-Unicode
  // direction gets the context.
  UConverterFromUCallback callback = mode == 0 ? uconv_from_u_stop : mode == -1 ? uconv_from_u_escape : uconv_from_u_substitute;
  UErrorCode ignored = U_ZERO_ERROR;
  ucnv_setFromUCallBack(cnv, callback, ctx, nullptr, nullptr, &ignored);
}

// The euro byte of the context's row, 0 when it has none.
uint8_t euro_byte_of(const uconvFromUContext* ctx) {
  // Resolving here lets a context holding -2 or -1 read the row of the encoding currently in
  // effect.
  if (ctx == nullptr) return 0;
  int id = btk_uconv_resolve_id(ctx->encoding_id);
  return in_table(id) ? uni_encoding_table[id].euro_byte : 0;
}

void set_flag(int* flag) {
  if (flag != nullptr) *flag = 1;
}

// U+20AC written as the row's euro byte; false when the row has none or the character is
// another.
bool write_euro(const uconvFromUContext* ctx, UConverterFromUnicodeArgs* args, UChar32 cp, UErrorCode* err) {
  // Only U+20AC consults the row. If the row's euro byte is, say, 0x80, that single byte is
  // written. The error is cleared first because ICU enters the callback with a failure set, and a
  // write under a failure does nothing.
  uint8_t euro = cp == 0x20AC ? euro_byte_of(ctx) : 0;
  if (euro == 0) return false;
  *err = U_ZERO_ERROR;
  char byte = static_cast<char>(euro);
  ucnv_cbFromUWriteBytes(args, &byte, 1, 0, err);
  return true;
}

// ICU orders its reasons unassigned, illegal, irregular, then reset/close/clone. The wider test
// therefore takes the three character-bearing reasons and skips the lifecycle calls, which carry
// no character.
bool handles(UConverterCallbackReason reason, bool unassigned_only) {
  return unassigned_only ? reason == UCNV_UNASSIGNED : reason <= UCNV_IRREGULAR;
}

// The error is cleared before the context is checked, so with a null context the character is
// silently dropped instead of stopping conversion. A zero sub_count also drops it, but still sets
// the flag.
void substitute(const void* context, UConverterFromUnicodeArgs* args, UChar32 cp, UErrorCode* err) {
  auto* ctx = static_cast<const uconvFromUContext*>(context);
  *err = U_ZERO_ERROR;
  if (ctx == nullptr || write_euro(ctx, args, cp, err)) return;
  set_flag(ctx->error_flag);
  if (ctx->sub_count > 0) ucnv_cbFromUWriteBytes(args, ctx->sub_bytes, ctx->sub_count, 0, err);
}

}  // namespace

// The layout is "=%%%", then three alphabet characters per unit (bits 15..10, 9..5, 4..0), then
// "%=". For example, 0x20AC gives indices 8, 5 and 12, producing "=%%%74B%=" (9 bytes = 6 + 3*1).
// The 64-character alphabet covers the top index, whose maximum is 63.
int uconv_write_escape(char* out, const char16_t* units, int count) {
  int n = 0;
  for (char c : {'=', '%', '%', '%'}) out[n++] = c;
  for (int i = 0; i < count; ++i) {
    unsigned u = units[i];
    out[n++] = UCONV_ESCAPE_ALPHABET[u >> 10];
    out[n++] = UCONV_ESCAPE_ALPHABET[(u >> 5) & 31];
    out[n++] = UCONV_ESCAPE_ALPHABET[u & 31];
  }
  out[n++] = '%';
  out[n++] = '=';
  return n;
}

// Only unassigned characters with a context are acted on. The euro is written and the error
// cleared; otherwise the flag is set and ICU's error stays, so conversion stops there. Illegal
// input stops without setting the flag.
void uconv_from_u_stop(const void* context, UConverterFromUnicodeArgs* args, const UChar*, int32_t, UChar32 cp,
                       UConverterCallbackReason reason, UErrorCode* err) {
  auto* ctx = static_cast<const uconvFromUContext*>(context);
  if (reason != UCNV_UNASSIGNED || ctx == nullptr) return;
  if (!write_euro(ctx, args, cp, err)) set_flag(ctx->error_flag);
}

// Only unassigned characters are substituted, so illegal or irregular input, such as a lone
// surrogate, still stops conversion. uconv_from_u_replace substitutes those as well.
void uconv_from_u_substitute(const void* context, UConverterFromUnicodeArgs* args, const UChar*, int32_t, UChar32 cp,
                             UConverterCallbackReason reason, UErrorCode* err) {
  if (handles(reason, true)) substitute(context, args, cp, err);
}

void uconv_from_u_replace(const void* context, UConverterFromUnicodeArgs* args, const UChar*, int32_t, UChar32 cp,
                          UConverterCallbackReason reason, UErrorCode* err) {
  if (handles(reason, false)) substitute(context, args, cp, err);
}

// A lone surrogate (ICU's reason "illegal") is escaped too: the escape carries any unit.
void uconv_from_u_escape(const void* context, UConverterFromUnicodeArgs* args, const UChar* units, int32_t length,
                         UChar32 cp, UConverterCallbackReason reason, UErrorCode* err) {
  // The 12-byte buffer holds exactly the longest escape: 6 + 3*2 for a surrogate pair, which is
  // why length is clamped to 2. A null context still gets an escape, just no flag.
  if (!handles(reason, false)) return;
  auto* ctx = static_cast<const uconvFromUContext*>(context);
  *err = U_ZERO_ERROR;
  if (write_euro(ctx, args, cp, err)) return;
  if (ctx != nullptr) set_flag(ctx->error_flag);
  char escape[12];
  int n = uconv_write_escape(escape, reinterpret_cast<const char16_t*>(units), length > 2 ? 2 : length);
  ucnv_cbFromUWriteBytes(args, escape, n, 0, err);
}

// Sets the flag but leaves the error, so ICU stops and reports the invalid or unassigned bytes to
// the caller.
void uconv_to_u_stop(const void* context, UConverterToUnicodeArgs*, const char*, int32_t,
                     UConverterCallbackReason reason, UErrorCode*) {
  auto* ctx = static_cast<const uconvToUContext*>(context);
  if (handles(reason, false) && ctx != nullptr) set_flag(ctx->error_flag);
}

// A null context or an empty substitution drops the bytes without a trace, since the error is
// already cleared.
void uconv_to_u_substitute(const void* context, UConverterToUnicodeArgs* args, const char*, int32_t,
                           UConverterCallbackReason reason, UErrorCode* err) {
  if (!handles(reason, false)) return;
  auto* ctx = static_cast<const uconvToUContext*>(context);
  *err = U_ZERO_ERROR;
  if (ctx == nullptr || ctx->sub_count <= 0) return;
  ucnv_cbToUWriteUChars(args, reinterpret_cast<const UChar*>(ctx->sub_units), ctx->sub_count, 0, err);
}

// Reads each offending byte as the unit of the same value, 0x00..0xFF, and always flags the
// result, even though nothing is lost.
void uconv_to_u_widen(const void* context, UConverterToUnicodeArgs* args, const char* bytes, int32_t length,
                      UConverterCallbackReason reason, UErrorCode* err) {
  if (!handles(reason, false)) return;
  auto* ctx = static_cast<const uconvToUContext*>(context);
  *err = U_ZERO_ERROR;
  UChar units[32];
  // Bytes past the 32nd are dropped, keeping the writes within the local array.
  if (length > 32) length = 32;
  for (int32_t i = 0; i < length; ++i) units[i] = static_cast<unsigned char>(bytes[i]);
  // Each unit stands for its own byte, and its offset is that byte's; what the output cannot
  // take goes to ICU's overflow in one piece.
  int32_t i = 0;
  // Units are written one per call while the target has room, so each carries its own byte's
  // offset. The remainder goes in one call, which ICU places in its overflow.
  for (; i < length && args->target < args->targetLimit && U_SUCCESS(*err); ++i)
    ucnv_cbToUWriteUChars(args, units + i, 1, i, err);
  if (i < length && U_SUCCESS(*err)) ucnv_cbToUWriteUChars(args, units + i, length - i, i, err);
  if (ctx != nullptr) set_flag(ctx->error_flag);
}

// Maps ICU's numeric codes, for example 1 illegal argument, 7 allocation failure, 15 buffer
// overflow. ICU warnings are negative, so the default maps them and success to BTK_OK, and any
// unlisted positive code, 5 for instance, to BTK_E_GENERAL.
int uconv_status_from_icu(UErrorCode err) {
  switch (static_cast<int>(err)) {
    case 1: return BTK_E_BAD_ARGUMENT;
    case 2: case 4: case 14: return 260;
    case 3: case 13: return 38;
    case 6: case 9: return 432;
    case 7: return BTK_E_OUT_OF_MEMORY;
    case 8: return 66;
    case 10: case 11: case 12: case 18: case 19: return BTK_E_INVALID_CHARACTER;
    case 15: case 20: return BTK_E_BUFFER_OVERFLOW;
    case 16: return 34;
    case 30: return 193;
    default: return err <= U_ZERO_ERROR ? BTK_OK : BTK_E_GENERAL;
  }
}

UConverter* btk_uconv_open_icu(int id, UErrorCode* err) {
  if (!btk_uconv_valid_id(id)) {
    *err = U_ILLEGAL_ARGUMENT_ERROR;
    return nullptr;
  }
  id = btk_uconv_resolve_id(id);
  const char* name = in_table(id) ? uni_encoding_table[id].name : nullptr;
  // ICU is initialised before the library's first converter rather than at start-up (all it
  // does ahead is load the converter aliases); later calls only look at a flag.
  UErrorCode ignored = U_ZERO_ERROR;
  u_init(&ignored);
  UConverter* cnv = ucnv_open(name, err);
  // Warnings are negative and do not count as failures, so a converter opened with a warning is
  // kept. A failed open closes whatever ICU returned.
  if (U_FAILURE(*err)) {
    if (cnv != nullptr) ucnv_close(cnv);
    return nullptr;
  }
  install_stop_callbacks(cnv);
  return cnv;
}

// *out is cleared first, so every failure leaves it null. The taker owns the converter until it is
// handed to btk_uconv_cache_return.
bool btk_uconv_cache_take(UConverter** out, int id, UErrorCode* err) {
  *out = nullptr;
  if (!btk_uconv_valid_id(id)) {
    *err = U_ILLEGAL_ARGUMENT_ERROR;
    return false;
  }
  id = btk_uconv_resolve_id(id);
  *out = take_parked(id);
  if (*out == nullptr) *out = btk_uconv_open_icu(id, err);
  return *out != nullptr;
}

// The converter goes back without a callback context of its taker's, which may be gone by
// the time another takes it.
void btk_uconv_cache_return(UConverter* cnv, int id) {
  if (cnv == nullptr) return;
  id = btk_uconv_resolve_id(id);
  // Stop callbacks go on before the lock is taken. The slot is tested again under the lock because
  // another thread may have parked one meanwhile, and the converter that loses is closed.
  if (!cache_closed && in_table(id) && uni_cache_lock != nullptr && uni_encoding_table[id].cached_converter == nullptr) {
    install_stop_callbacks(cnv);
    EnterCriticalSection(uni_cache_lock);
    EncodingEntry& row = uni_encoding_table[id];
    bool parked = row.cached_converter == nullptr;
    if (parked) row.cached_converter = cnv;
    LeaveCriticalSection(uni_cache_lock);
    if (parked) return;
  }
  ucnv_close(cnv);
}

// The slots are emptied under one hold of the lock, and the converters closed after it.
void btk_uconv_cache_close_all() {
  // Each row yields at most one converter, so one entry per row is enough.
  UConverter* parked[UNI_ENCODING_COUNT];
  int count = 0;
  if (uni_cache_lock != nullptr) EnterCriticalSection(uni_cache_lock);
  for (int id = 0; id < UNI_ENCODING_COUNT; ++id)
    if (UConverter* cnv = take_locked(id)) parked[count++] = cnv;
  if (uni_cache_lock != nullptr) LeaveCriticalSection(uni_cache_lock);
  for (int i = 0; i < count; ++i) ucnv_close(parked[i]);
  // From here on every return closes directly, and the pair path no longer takes the lock.
  cache_closed = true;
}

bool btk_uconv_take_from_unicode(UConverter** out, int id, int mode, uconvFromUContext* ctx, UErrorCode* err) {
  if (!btk_uconv_cache_take(out, id, err)) return false;
  install_from_u_callback(*out, mode, ctx);
  return true;
}

bool btk_uconv_cache_take_pair(UConverter** target, int target_id, UConverter** source, int source_id, int mode,
                               uconvFromUContext* ctx, UErrorCode* err) {
  *target = *source = nullptr;
  if (!btk_uconv_valid_id(target_id) || !btk_uconv_valid_id(source_id)) {
    *err = U_ILLEGAL_ARGUMENT_ERROR;
    return false;
  }
  int t = btk_uconv_resolve_id(target_id), s = btk_uconv_resolve_id(source_id);
  // The single hold of the lock is used only when the target looks parked; otherwise the source
  // alone is looked for. The target is opened first, and a source is opened only once a target
  // exists.
  if (in_table(t) && uni_encoding_table[t].cached_converter != nullptr && uni_cache_lock != nullptr && !cache_closed) {
    EnterCriticalSection(uni_cache_lock);
    *target = take_locked(t);
    if (in_table(s)) *source = take_locked(s);
    LeaveCriticalSection(uni_cache_lock);
  } else {
    *source = take_parked(s);
  }
  if (*target == nullptr) *target = btk_uconv_open_icu(t, err);
  if (*source == nullptr && *target != nullptr) *source = btk_uconv_open_icu(s, err);
  if (*target == nullptr || *source == nullptr) {
    btk_uconv_return_pair(*target, t, *source, s);
    *target = *source = nullptr;
    // Ensures a failure never reports success, even if ICU left the code clean.
    if (U_SUCCESS(*err)) *err = U_MEMORY_ALLOCATION_ERROR;
    return false;
  }
  UErrorCode ignored = U_ZERO_ERROR;
  // The source always reads with the stop callback and no context, so bad input ends the pass with
  // ICU's error.
  ucnv_setToUCallBack(*source, uconv_to_u_stop, nullptr, nullptr, nullptr, &ignored);
  install_from_u_callback(*target, mode, ctx);
  return true;
}

bool btk_uconv_take_pair(UConverter** target, int target_id, UConverter** source, int source_id, int mode,
                         uconvFromUContext* ctx, UErrorCode* err) {
  return btk_uconv_cache_take_pair(target, target_id, source, source_id, mode, ctx, err);
}

// Each converter goes back to its own row, target first; a null one is skipped inside
// btk_uconv_cache_return.
void btk_uconv_return_pair(UConverter* target, int target_id, UConverter* source, int source_id) {
  btk_uconv_cache_return(target, target_id);
  btk_uconv_cache_return(source, source_id);
}
