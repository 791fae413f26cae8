// The streaming converter between an encoding of uni_encoding_table and UTF-16, the ICU
// callbacks every converter of the system installs, the converter cache's pair operations,
// byte-order marks and the mapping of ICU error codes to base-library statuses.
//
// Beyond ICU's own conversion a btkUConverter of a non-UTF encoding reads the escape form of
// unconvertible characters ("=%%%", three alphabet characters per UTF-16 unit, "%="), maps the
// row's euro byte (and 0xA4 where the encoding reads it as U+00A4) to U+20AC, and passes
// raw-byte runs (mbconv.h) through in both directions. It keeps what it cannot finish (a
// partial character, an undecided run or escape, output that did not fit) for the next call,
// so a text handed over in any pieces converts as when handed over whole.
//
// Encoding ids: -2 (the internal encoding), -1 (the current language's native encoding) and
// 0..55; any other id is a bad argument.
#pragma once

#include <cstdint>

#include <unicode/ucnv.h>

#include "baselib/strings/btkobject.h"

// --- Callback contexts ------------------------------------------------------------------------
// Context of the from-Unicode callbacks: the substitution bytes, a flag set to 1 whenever a
// character was substituted, escaped or stopped at (null: no flag), and the encoding id whose
// row's euro byte stands for U+20AC.
struct uconvFromUContext {
  char sub_bytes[4];
  int32_t sub_count;
  int* error_flag;
  int32_t encoding_id;
};

// Context of the to-Unicode callbacks: the substitution units and the error flag.
struct uconvToUContext {
  char16_t sub_units[4];
  int32_t sub_count;
  int* error_flag;
};

// The ICU callbacks (see uconv.cpp for what each does). The context may be null.
void uconv_from_u_stop(const void* context, UConverterFromUnicodeArgs* args, const UChar* units, int32_t length,
                       UChar32 cp, UConverterCallbackReason reason, UErrorCode* err);
void uconv_from_u_substitute(const void* context, UConverterFromUnicodeArgs* args, const UChar* units, int32_t length,
                             UChar32 cp, UConverterCallbackReason reason, UErrorCode* err);
void uconv_from_u_replace(const void* context, UConverterFromUnicodeArgs* args, const UChar* units, int32_t length,
                          UChar32 cp, UConverterCallbackReason reason, UErrorCode* err);
void uconv_from_u_escape(const void* context, UConverterFromUnicodeArgs* args, const UChar* units, int32_t length,
                         UChar32 cp, UConverterCallbackReason reason, UErrorCode* err);
void uconv_to_u_stop(const void* context, UConverterToUnicodeArgs* args, const char* bytes, int32_t length,
                     UConverterCallbackReason reason, UErrorCode* err);
void uconv_to_u_substitute(const void* context, UConverterToUnicodeArgs* args, const char* bytes, int32_t length,
                           UConverterCallbackReason reason, UErrorCode* err);
void uconv_to_u_widen(const void* context, UConverterToUnicodeArgs* args, const char* bytes, int32_t length,
                      UConverterCallbackReason reason, UErrorCode* err);

// The base-library status of an ICU error code (0 for success and warnings).
int uconv_status_from_icu(UErrorCode err);

// --- Escape form ------------------------------------------------------------------------------
inline constexpr char UCONV_ESCAPE_ALPHABET[] = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
// The longest escape the reader accepts: 24 units. A longer one is not an escape.
inline constexpr int UCONV_ESCAPE_MAX_UNITS = 24;
// Writes the escape of `count` units (at most 2) to `out` (room for 6 + 3 * count bytes) and
// returns its length.
int uconv_write_escape(char* out, const char16_t* units, int count);

// --- Converter cache (uni_cache.cpp; the slot operations are in uni_tables.h) ------------------
// True for -2..55.
bool btk_uconv_valid_id(int id);
// Takes a converter and installs the mode's from-Unicode callback with `ctx`: mode 0 stop,
// -1 escape, any other substitute.
bool btk_uconv_take_from_unicode(UConverter** out, int id, int mode, uconvFromUContext* ctx, UErrorCode* err);
// Takes the converters of both ids in one pass of the lock, opening what is missing; on failure
// the one that was had is given back and both are null. On success the source has the stop
// to-Unicode callback and the target the mode's from-Unicode callback with `ctx`.
bool btk_uconv_cache_take_pair(UConverter** target, int target_id, UConverter** source, int source_id, int mode,
                               uconvFromUContext* ctx, UErrorCode* err);
bool btk_uconv_take_pair(UConverter** target, int target_id, UConverter** source, int source_id, int mode,
                         uconvFromUContext* ctx, UErrorCode* err);
void btk_uconv_return_pair(UConverter* target, int target_id, UConverter* source, int source_id);
// Closes every parked converter; start-up's clean-up calls it before ending ICU. Converters
// given back afterwards are closed directly.
void btk_uconv_cache_close_all();

// --- Streaming converter ----------------------------------------------------------------------
class btkUConverter : public btkObject {
 public:
  // Resolves the id and takes the ICU converter from the cache; when it cannot be had (or a
  // context cannot be allocated, or the id is out of range) the object exists but every
  // conversion answers BTK_E_NOT_INITIALIZED.
  btkUConverter(int id, bool escape);
  ~btkUConverter() override;

  // A new converter for the same id and escape flag; null when its ICU converter could not be had.
  btkObject* Clone() override;

  bool ok() const { return cnv_ != nullptr; }
  int id() const { return id_; }

  // Discards everything held and resets ICU's converter in both directions.
  void Reset();
  // Convert pieces; both cursors advance. 0, 68 when the output filled (the rest is held or
  // left in the input), 33 without an ICU converter, or the status of an ICU failure (ids 1..5
  // only: the other encodings never fail on their text). `offsets` (one per unit written) count
  // from the start of this call's input; -1 for units of bytes an earlier call had taken.
  int ToUnicode(char16_t** out, char16_t* out_end, const char** src, const char* src_end, bool flush);
  int ToUnicodeWithOffsets(char16_t** out, char16_t* out_end, const char** src, const char* src_end,
                           int32_t* offsets, bool flush);
  int FromUnicode(char** out, char* out_end, const char16_t** src, const char16_t* src_end, bool flush);

  // Bytes and units held by the converter itself (ICU's pending counts when none).
  int PendingBytes() const;
  int PendingUnits() const;

 private:
  friend int uconv_convert(btkUConverter*, char**, char*, btkUConverter*, const char**, const char*, char16_t*,
                           char16_t**, char16_t**, char16_t*, bool, bool, bool);
  static int ConvertThrough(btkUConverter* target, char** out, char* out_end, btkUConverter* source, const char** src,
                            const char* src_end, char16_t* pivot_start, char16_t** pivot_read, char16_t** pivot_write,
                            char16_t* pivot_end, bool flush, bool terminate);
  static bool ConvertPlain(btkUConverter* target, char** out, char* out_end, btkUConverter* source, const char** src,
                           const char* src_end, char16_t* pivot_start, char16_t** pivot_read, char16_t** pivot_write,
                           char16_t* pivot_end, bool flush, int* status);
  struct Sink;
  int ScanToUnicode(Sink& sink, const uint8_t** src, const uint8_t* end, int base, bool at_end, bool flush);
  int IcuToUnicode(Sink& sink, const uint8_t** src, const uint8_t* end, int base, bool flush);
  bool DrainUnits(Sink& sink);
  bool QueueUnit(char16_t unit, int32_t offset);
  int IcuFromUnicode(char** out, char* out_end, const char16_t** src, const char16_t* end, bool flush);
  bool DrainBytes(char** out, char* out_end);

  UConverter* cnv_ = nullptr;
  int32_t id_ = 0;
  bool escape_ = false;
  bool plain_icu_to_u_ = false;    // ids 1..5: ICU alone reads
  bool plain_icu_from_u_ = false;  // ids 2..5: ICU alone writes
  uint8_t euro_byte_ = 0;
  uint8_t second_euro_byte_ = 0;
  bool ascii_as_is_ = false;  // ICU writes and reads 0..0x7F as the same bytes and units
  bool ascii_moved_[128] = {};  // ASCII values ICU's table writes or reads as others
  bool special_[256];  // bytes the scan handles itself: SOH, '=', the euro bytes, moved ASCII

  // To-Unicode side: bytes of an undecided run or escape (or to be scanned again), units
  // decided but waiting for output room, and whether ICU's last call was cut by the output.
  uint8_t held_[80];
  int held_count_ = 0;
  char16_t units_[32];
  int32_t unit_offsets_[32];
  int units_read_ = 0;
  int units_write_ = 0;
  bool icu_to_u_cut_ = false;
  int to_u_carry_ = 0;  // bytes after the input position that ICU had been given already

  // From-Unicode side: bytes of a decided run waiting for room, units of an undecided run,
  // and whether ICU's last call was cut by the output.
  char run_bytes_[20];
  int run_read_ = 0;
  int run_write_ = 0;
  char16_t held_units_[20];
  int held_unit_count_ = 0;
  bool icu_from_u_cut_ = false;
  bool from_stretch_open_ = false;  // units since the last non-ASCII one go to ICU
  int from_u_carry_ = 0;            // units after the input position that ICU had been given

  // Units that uconv_convert's own pivot still held when the output filled, written first by
  // the next conversion into this converter.
  char16_t pivot_rest_[512];
  int pivot_rest_read_ = 0;
  int pivot_rest_count_ = 0;

  uconvToUContext* to_ctx_ = nullptr;
  uconvFromUContext* from_ctx_ = nullptr;
};

// Converts from `source`'s encoding to `target`'s through a UTF-16 pivot (512 units of its own
// when `pivot_start` is null; what that one still holds when the output fills stays with the
// target for the next call). `src_end` null: up to the source's terminator. `reset` resets
// both first; otherwise what the caller left in the pivot is written first. With flush and
// terminate and no error a terminating zero byte is written (68 when it has no room).
int uconv_convert(btkUConverter* target, char** out, char* out_end, btkUConverter* source, const char** src,
                  const char* src_end, char16_t* pivot_start, char16_t** pivot_read, char16_t** pivot_write,
                  char16_t* pivot_end, bool reset, bool flush, bool terminate);

// --- C interface ------------------------------------------------------------------------------
extern "C" {
// 35 for a null `out` or an id out of range; 112 when the object cannot be allocated; 371 when
// its ICU converter could not be had (*out null); else 0. One release destroys a new converter.
int btk_uconv_open(btkUConverter** out, int id, int escape);
int btk_uconv_reset(btkUConverter* cnv);
int btk_uconv_to_unicode(btkUConverter* cnv, char16_t** out, char16_t* out_end, const char** src, const char* src_end,
                         int32_t* offsets, int flush);
int btk_uconv_from_unicode(btkUConverter* cnv, char** out, char* out_end, const char16_t** src,
                           const char16_t* src_end, int flush);
int btk_uconv_pending_bytes(btkUConverter* cnv);
int btk_uconv_pending_units(btkUConverter* cnv);
int btk_uconv_convert(btkUConverter* target, char** out, char* out_end, btkUConverter* source, const char** src,
                      const char* src_end, char16_t* pivot_start, char16_t** pivot_read, char16_t** pivot_write,
                      char16_t* pivot_end, int reset, int flush, int terminate);
void btk_uconv_release(btkUConverter** p);

// Byte-order marks; the kind is the encoding id of the form (1 UTF-8, 2/3 UTF-16LE/BE, 4/5
// UTF-32LE/BE). detect: the mark's length, 0 when none (*kind untouched then). write: the mark
// of kind 1..5 when `len` holds it, and its length; else 0.
unsigned btk_detect_bom(int* kind, const unsigned char* p, unsigned len);
unsigned btk_write_bom(unsigned char* buf, unsigned len, unsigned kind);
// The row's name after resolution ("UTF8" for -2 while Unicode is on); null for an id out of
// range or a row without a name.
const char* btk_encoding_name(int id);
}
