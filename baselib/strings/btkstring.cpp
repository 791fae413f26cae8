// Reference-counted strings and the multibyte string operations (see btkstring.h).
#include "baselib/strings/btkstring.h"

#include <cstring>
#include <new>
#include <utility>

#include "baselib/base/btkenv.h"
#include "baselib/intinc/btkprintf.h"
#include "baselib/srcrtl/btkrtl.h"
#include "baselib/threadlibsrc/threadlib.h"
#include "baselib/unicode/mbstring.h"
#include "compat/crt/locale.h"

namespace {

// The header sits directly before the characters, in one block, so header() finds it by stepping
// HEADER bytes back from chars_.
constexpr size_t HEADER = sizeof(btkRefStringHeader);

// A shared empty string: its header and room for a 16-bit NUL. Static, so it is never freed
// and never fails to exist; its release function is never called.
struct SharedEmpty {
  btkRefStringHeader header;
  char16_t chars[1];
};
// The fields are count, release, capacity, allocated. Capacity covers the NUL: 1 byte narrow, 2
// wide. Allocated 0 means Assign's in-buffer test never matches these, and the null release is
// never reached, because every drop path checks is_shared_empty first.
SharedEmpty narrow_empty = {{1, nullptr, 1, 0}, {0}};
SharedEmpty wide_empty = {{1, nullptr, 2, 0}, {0}};

// Only these two addresses count as shared; a counted buffer that merely holds an empty text does
// not.
bool is_shared_empty(const char* chars) {
  return chars == reinterpret_cast<const char*>(narrow_empty.chars) ||
         chars == reinterpret_cast<const char*>(wide_empty.chars);
}

// The call goes through the btk_empty_string pointer, which yields narrow_empty.chars both before
// and after its first call rebinds it.
char* narrow_empty_chars() { return const_cast<char*>(btk_empty_string()); }

// Drops one reference of a counted buffer: the last one calls its release function.
void drop(btkRefStringHeader* h) {
  if (h->count == 1) {
    h->release(h);
    return;
  }
  thrLazyMutexGuard guard(&btk_refstring_mutex);
  if (h->count == 1)
    h->release(h);
  else
    --h->count;
}

// One block: header, then capacity bytes. A capacity below 1 becomes 1. Count starts at 1, and
// capacity and allocated both start at the request, so 6 takes HEADER + 6 bytes. A failed
// ::operator new throws std::bad_alloc instead of returning null.
char* new_buffer(int capacity) {
  if (capacity < 1) capacity = 1;
  void* block = ::operator new(HEADER + static_cast<size_t>(capacity));
  auto* h = static_cast<btkRefStringHeader*>(block);
  *h = {1, btk_refstring_free, capacity, capacity};
  return static_cast<char*>(block) + HEADER;
}

int multibyte_mode = 0;
bool c_locale = true;
thrMutex* mbs_mutex = nullptr;

}  // namespace

thrMutex* btk_refstring_mutex = nullptr;

// Frees the whole block from its header, matching the ::operator new in new_buffer.
void btk_refstring_free(btkRefStringHeader* header) { ::operator delete(header); }

// --- Handles ------------------------------------------------------------------------------------

btkRefStringHeader* btkRefString::header() const {
  return reinterpret_cast<btkRefStringHeader*>(chars_ - HEADER);
}

bool btkRefString::IsSharedEmpty() const { return is_shared_empty(chars_); }
int btkRefString::Capacity() const { return chars_ ? header()->capacity : 0; }
int btkRefString::Count() const { return chars_ ? header()->count : 0; }

// Null and shared-empty handles take no count, so the static empty strings keep their count of 1.
void btkRefString::AddReference() {
  if (chars_ == nullptr || IsSharedEmpty()) return;
  thrLazyMutexGuard guard(&btk_refstring_mutex);
  ++header()->count;
}

btkRefString::btkRefString(const btkRefString& other) : chars_(other.chars_) { AddReference(); }

btkRefString::btkRefString(btkRefString&& other) noexcept : chars_(std::exchange(other.chars_, nullptr)) {}

// Copy-and-swap: the copy takes a reference to other's buffer, and its destructor drops this
// handle's old one. A handle already sharing other's buffer changes nothing.
btkRefString& btkRefString::operator=(const btkRefString& other) {
  if (chars_ != other.chars_) {
    btkRefString copy(other);
    std::swap(chars_, copy.chars_);
  }
  return *this;
}

btkRefString& btkRefString::operator=(btkRefString&& other) noexcept {
  if (this != &other) {
    Release();
    chars_ = std::exchange(other.chars_, nullptr);
  }
  return *this;
}

btkRefString::~btkRefString() { Release(); }

// n <= 0 gives the shared empty string. Otherwise the buffer holds n + 1 bytes with only the
// terminator set: n = 5 allocates 6 and writes chars_[5].
btkRefString btkRefString::InitNarrow(int n) {
  btkRefString s;
  if (n <= 0) {
    s.chars_ = narrow_empty_chars();
    return s;
  }
  s.Allocate(n + 1);
  s.chars_[n] = '\0';
  return s;
}

// Room for n 16-bit units plus a 16-bit terminator: n = 3 allocates 8 bytes and zeroes unit 3.
btkRefString btkRefString::InitWide(int n) {
  btkRefString s;
  if (n <= 0) {
    s.chars_ = reinterpret_cast<char*>(const_cast<char16_t*>(btk_empty_wstring()));
    return s;
  }
  s.Allocate(2 * n + 2);
  reinterpret_cast<char16_t*>(s.chars_)[n] = 0;
  return s;
}

// The old contents are not kept; a shared buffer keeps its other holders.
void btkRefString::Allocate(int capacity) {
  Release();
  chars_ = new_buffer(capacity);
}

// A sole owner that does not grow only lowers capacity; allocated stays the block's real size.
// Otherwise min(old, new) bytes are copied into a fresh buffer: from "hello" with count 2,
// Reallocate(3) copies "hel" and leaves the old count at 1.
void btkRefString::Reallocate(int capacity) {
  if (capacity < 1) capacity = 1;
  if (chars_ && !IsSharedEmpty() && header()->count == 1 && capacity <= header()->capacity) {
    header()->capacity = capacity;
    return;
  }
  char* fresh = new_buffer(capacity);
  if (chars_) {
    int old = header()->capacity;
    std::memcpy(fresh, chars_, static_cast<size_t>(old < capacity ? old : capacity));
    if (!IsSharedEmpty()) drop(header());
  }
  chars_ = fresh;
}

// Leaves the handle null, not pointing at the shared empty string.
void btkRefString::Release() {
  if (chars_ && !IsSharedEmpty()) drop(header());
  chars_ = nullptr;
}

void btkRefString::ReleaseIfSet() {
  if (chars_) Release();
}

// Keeps the first n bytes and terminates at n: "hello" becomes "hel" with Truncate(3). For n = 0,
// a counted buffer is released for the shared empty string. A null or shared-empty handle with n >
// 0 gets a fresh buffer whose first n bytes are unset.
void btkRefString::Truncate(int n) {
  if (n < 0) n = 0;
  if (chars_ && !IsSharedEmpty()) {
    if (n == 0) {
      Release();
      chars_ = narrow_empty_chars();
      return;
    }
    Reallocate(n + 1);
  } else {
    if (n == 0) {
      if (chars_ == nullptr) chars_ = narrow_empty_chars();
      return;  // the shared empty string is never written
    }
    Allocate(n + 1);
  }
  chars_[n] = '\0';
}

// A null text leaves the handle null. The length is capped at INT32_MAX - 1 so that len + 1 still
// fits an int.
btkRefString& btkRefString::Assign(const char* text) {
  if (text == nullptr) {
    Release();
    return *this;
  }
  const size_t length = std::strlen(text);
  const int len = length > INT32_MAX - 1 ? INT32_MAX - 1 : static_cast<int>(length);
  if (chars_ && text >= chars_ && text < chars_ + header()->allocated) {
    // The text lies in this buffer: a reference held meanwhile keeps it readable while the
    // handle moves to a private buffer of the new length.
    btkRefString keep(*this);
    Truncate(len);
    // With keep holding a second count, Truncate cannot resize in place, so chars_ is a new buffer
    // here and text still points into the old one.
    if (len > 0) std::memmove(chars_, text, static_cast<size_t>(len));
    return *this;
  }
  Truncate(len);
  if (len > 0) std::memcpy(chars_, text, static_cast<size_t>(len));
  return *this;
}

// --- The shared empty strings ------------------------------------------------------------------

const char* (*btk_empty_string)() = btk_empty_string_create;
const char16_t* (*btk_empty_wstring)() = btk_empty_wstring_create;

// The first call rebinds btk_empty_string so that later calls go straight to the cached function;
// both return narrow_empty.chars.
const char* btk_empty_string_create() {
  btk_empty_string = btk_empty_string_cached;
  return btk_empty_string_cached();
}
const char* btk_empty_string_cached() { return reinterpret_cast<const char*>(narrow_empty.chars); }

const char16_t* btk_empty_wstring_create() {
  btk_empty_wstring = btk_empty_wstring_cached;
  return btk_empty_wstring_cached();
}
const char16_t* btk_empty_wstring_cached() { return wide_empty.chars; }

// --- String classes ------------------------------------------------------------------------------

btkOBSFunc* btkMBStrFunc::mbsMode = nullptr;

// If the nothrow allocation fails, mbsMode stays null and the next construction tries again.
btkMBStrFunc::btkMBStrFunc() {
  if (mbsMode == nullptr) mbsMode = new (std::nothrow) btkMBSFunc;
}

// Starts as the shared empty string, not null.
btkMBString::btkMBString() { chars_ = narrow_empty_chars(); }

void btkMBString::InitFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VFormat(format, args);
  va_end(args);
}

// The text is measured with a copy of args, since reading a va_list consumes it. A length of 0 or
// less leaves the empty string. "%d" with 42 measures 2 and allocates 3 bytes.
void btkMBString::VFormat(const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  int n = btk_vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (n <= 0) {
    Truncate(0);
    return;
  }
  // A buffer of its own, so that arguments pointing into this string stay valid while read.
  btkRefString text;
  text.Allocate(n + 1);
  btk_vsnprintf(text.MutableChars(), n + 1, format, args);
  static_cast<btkRefString&>(*this) = std::move(text);
}

// --- Multibyte operations ------------------------------------------------------------------------

int btkMBSFunc::CharLen(const char* p) {
  int n = btk_mbclen(p);
  return n < 1 ? 1 : n;
}
int btkMBSFunc::CharCmp(const char* a, const char* b) { return btk_mbs_charcmp(a, b); }
int btkMBSFunc::StrLen(const char* s) { return btk_rtl_mbstowcs(nullptr, s, 0x1000000); }
int btkMBSFunc::StrColl(const char* a, const char* b) { return btk_strcoll(a, b); }
size_t btkMBSFunc::StrNByteCount(const char* s, int n) { return btk_mbsnbcnt(s, n); }
size_t btkMBSFunc::StrNCharCount(const char* s, int n) { return btk_mbsnccnt(s, n); }
char* btkMBSFunc::StrUpr(char* s) { return btk_mbsupr(s); }
char* btkMBSFunc::StrLwr(char* s) { return btk_mbslwr(s); }
// Two empty strings match at s itself without calling btk_mbsstr.
char* btkMBSFunc::StrStr(const char* s, const char* t) {
  if (*s == '\0' && *t == '\0') return const_cast<char*>(s);
  return btk_mbsstr(s, t);
}
size_t btkMBSFunc::StrSpn(const char* s, const char* set) { return btk_mbsspn(s, set); }
size_t btkMBSFunc::StrCSpn(const char* s, const char* set) { return btk_mbscspn(s, set); }
int btkMBSFunc::IsMultiByte() { return 1; }

// Compares over the shorter of the two character lengths. Single bytes return the raw unsigned
// difference (0xE0 against 'a' is positive); multibyte results are reduced to -1, 0 or 1.
int btk_mbs_charcmp(const char* a, const char* b) {
  int la = btk_mbclen(a), lb = btk_mbclen(b);
  int n = la < lb ? la : lb;
  if (n <= 1) return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
  int r = std::memcmp(a, b, static_cast<size_t>(n));
  return r == 0 ? 0 : r < 0 ? -1 : 1;
}

// The result is the sign of the current LC_CTYPE name against "C", or -1 when there is no name;
// c_locale holds only for 0.
int btk_set_mbs_mode(int mode) {
  multibyte_mode = mode;
  const char* locale = crt::setlocale(crt::CRT_LC_CTYPE, nullptr);
  int result = locale == nullptr ? -1 : std::strcmp(locale, "C");
  if (result > 0) result = 1;
  if (result < 0) result = -1;
  c_locale = result == 0;
  return result;
}

int btk_mbs_mode() { return multibyte_mode; }
bool btk_mbs_c_locale() { return c_locale; }

// LANG sets the locale when present, else ZEM_LANG. Mode 1 follows whenever either equals
// "japanese", even when LANG set some other locale. A mode already at 1 skips everything.
void btk_mbs_mode_init() {
  if (multibyte_mode == 1) return;
  const char* lang = nullptr;
  const char* zem_lang = nullptr;
  bool has_lang = btk_getenv_flag("LANG", &lang);
  bool has_zem_lang = btk_getenv_flag("ZEM_LANG", &zem_lang);
  if (has_lang)
    crt::setlocale(crt::CRT_LC_CTYPE, lang);
  else if (has_zem_lang)
    crt::setlocale(crt::CRT_LC_CTYPE, zem_lang);
  if (has_lang && std::strcmp(lang, "japanese") == 0)
    btk_set_mbs_mode(1);
  else if (has_zem_lang && std::strcmp(zem_lang, "japanese") == 0)
    btk_set_mbs_mode(1);
}

// Created on the first call; a null from thr_new_mutex leaves the next call to try again.
thrMutex* btk_mbs_mutex() {
  if (mbs_mutex == nullptr) mbs_mutex = thr_new_mutex();
  return mbs_mutex;
}
