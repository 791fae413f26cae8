// Reference-counted strings of the library and the multibyte string operations behind them.
//
// A string buffer is a header followed by the characters; a handle (btkRefString) points at the
// characters, or is null. Copies of a handle share the buffer and count a reference; Truncate,
// Assign and Reallocate first make the handle's buffer private (copy on write); the last
// reference frees the buffer through the release function in its header. One shared empty
// string exists for each of the narrow and the wide form: handles take it without counting a
// reference, and every operation that produces an empty narrow string uses the shared one. A
// handle holds the shared empty string when it points at it (its address), never because its
// text is empty, and nothing ever releases, shrinks or writes into it.
//
// Counts change under btk_refstring_mutex only while the process is multithreaded (never in
// this program); a sole owner's release takes no lock.
//
// btkMBStrFunc::mbsMode is the table of multibyte string operations (btkMBSFunc), made by the
// first btkMBStrFunc; btk_mbs_mode_init sets the runtime's character-type locale and the
// Japanese multibyte mode from LANG or ZEM_LANG at start-up.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

class thrMutex;

// The buffer header. It widens the 16 bytes of a 32-bit layout to make room for the 64-bit
// release-function pointer; the fields keep their order. The last word remembers the bytes
// the block really has after the header, which stay the buffer's when a sole owner shrinks
// its capacity.
struct btkRefStringHeader {
  int32_t count;
  void (*release)(btkRefStringHeader* header);
  int32_t capacity;   // bytes after the header
  int32_t allocated;  // bytes the block has after the header (capacity or more)
};

// Guards the counts while multithreaded. Built by a global initialiser (btkstatic.h); while it
// is null (before start-up, after shut-down) the first multithreaded use makes it.
extern thrMutex* btk_refstring_mutex;

// Frees a buffer (operator delete): the release function of every buffer but the shared ones.
void btk_refstring_free(btkRefStringHeader* header);

class btkRefString {
 public:
  btkRefString() = default;
  btkRefString(const btkRefString& other);
  btkRefString(btkRefString&& other) noexcept;
  btkRefString& operator=(const btkRefString& other);
  btkRefString& operator=(btkRefString&& other) noexcept;
  // A buffer other than the shared empty ones is released; a shared empty one only forgotten.
  ~btkRefString();

  // Room for n narrow characters (or n 16-bit ones) and a NUL at n; n of 0 or below gives the
  // shared narrow (wide) empty string.
  static btkRefString InitNarrow(int n);
  static btkRefString InitWide(int n);

  // Drops what the handle held, then points it at a new private buffer of `capacity` bytes
  // (count 1, release function btk_refstring_free). The content is undefined.
  void Allocate(int capacity);
  // Makes the handle's buffer private with the given capacity, keeping the content that fits:
  // a sole owner keeps its buffer for an equal or smaller capacity; otherwise a new buffer takes
  // the smaller of the two capacities' worth of bytes and the old reference is dropped. A null
  // handle or the shared empty string gets a new buffer (the shared one is left alone).
  void Reallocate(int capacity);
  // Drops the handle's reference (the last one frees the buffer); the handle becomes null. The
  // shared empty strings are only forgotten; a null handle is left as it is.
  void Release();
  void ReleaseIfSet();
  // Sets the length to n (a NUL at n), making the buffer private; n 0 gives the shared empty
  // string.
  void Truncate(int n);
  // Assigns a C string (null clears the handle); the text may lie inside the handle's own
  // buffer.
  btkRefString& Assign(const char* text);

  const char* Chars() const { return chars_; }
  // Raw access to the characters: a shared buffer is not made private by it (Reallocate with
  // the same capacity does that first).
  char* MutableChars() { return chars_; }
  // The buffer's capacity and count; 0 for a null handle.
  int Capacity() const;
  int Count() const;
  // True for the shared narrow or wide empty string.
  bool IsSharedEmpty() const;

 protected:
  char* chars_ = nullptr;

 private:
  btkRefStringHeader* header() const;
  void AddReference();
};

// The shared empty strings: lazy cells. The first call builds the string and re-points the
// cell at the cached form.
extern const char* (*btk_empty_string)();
const char* btk_empty_string_create();
const char* btk_empty_string_cached();
extern const char16_t* (*btk_empty_wstring)();
const char16_t* btk_empty_wstring_create();
const char16_t* btk_empty_wstring_cached();

// The multibyte string operations, in slot order.
class btkOBSFunc {
 public:
  virtual ~btkOBSFunc() = default;
  virtual int CharLen(const char* p) = 0;
  virtual int CharCmp(const char* a, const char* b) = 0;
  virtual int StrLen(const char* s) = 0;
  virtual int StrColl(const char* a, const char* b) = 0;
  virtual size_t StrNByteCount(const char* s, int n) = 0;
  virtual size_t StrNCharCount(const char* s, int n) = 0;
  virtual char* StrUpr(char* s) = 0;
  virtual char* StrLwr(char* s) = 0;
  virtual char* StrStr(const char* s, const char* t) = 0;
  virtual size_t StrSpn(const char* s, const char* set) = 0;
  virtual size_t StrCSpn(const char* s, const char* set) = 0;
  virtual int IsMultiByte() = 0;
};

// Each operation forwards to the multibyte function of the runtime layer.
class btkMBSFunc : public btkOBSFunc {
 public:
  int CharLen(const char* p) override;                // btk_mbclen, at least 1
  int CharCmp(const char* a, const char* b) override;  // btk_mbs_charcmp
  int StrLen(const char* s) override;                 // UTF-16 units it converts to
  int StrColl(const char* a, const char* b) override;  // btk_strcoll
  size_t StrNByteCount(const char* s, int n) override;
  size_t StrNCharCount(const char* s, int n) override;
  char* StrUpr(char* s) override;
  char* StrLwr(char* s) override;
  char* StrStr(const char* s, const char* t) override;  // both empty: s
  size_t StrSpn(const char* s, const char* set) override;
  size_t StrCSpn(const char* s, const char* set) override;
  int IsMultiByte() override;  // 1
};

class btkMBStrFunc : public btkRefString {
 public:
  // Makes mbsMode when none exists.
  btkMBStrFunc();
  static btkOBSFunc* mbsMode;
};

class btkMBString : public btkMBStrFunc {
 public:
  // Starts out holding the shared narrow empty string.
  btkMBString();
  explicit btkMBString(const char* text) : btkMBString() { Assign(text); }
  // Formats with the library's printf dialect (btkprintf.h). The output is measured first and
  // formatted into a buffer of its own size, so texts of any length are whole; a failed format
  // gives the empty string. The arguments may point into this string.
  void InitFormat(const char* format, ...);
  void VFormat(const char* format, va_list args);
  // The text; "" for a null handle.
  const char* c_str() const { return chars_ ? chars_ : ""; }
  operator const char*() const { return c_str(); }
};

// Compares the characters at a and b: one-byte characters by their byte difference (as
// unsigned values), longer ones over the shorter length: 0, 1 or -1.
int btk_mbs_charcmp(const char* a, const char* b);
// Stores the multibyte mode (1: Japanese) and reads the runtime's LC_CTYPE: 0 when it is "C",
// -1 when there is none, else 1 or -1 as a byte comparison with "C".
int btk_set_mbs_mode(int mode);
// The multibyte mode (0 at load) and whether LC_CTYPE was "C" at the last btk_set_mbs_mode.
int btk_mbs_mode();
bool btk_mbs_c_locale();
// The global initialiser: unless the mode is already 1, sets the runtime's LC_CTYPE from LANG
// (else ZEM_LANG), and the mode to 1 when LANG (else ZEM_LANG) is exactly "japanese".
void btk_mbs_mode_init();
// The module's plain mutex, made on the first call (null when that fails).
thrMutex* btk_mbs_mutex();
