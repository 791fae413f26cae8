// Stream records, the stream object, attach and detach, the forwarders, the standard streams
// and the Unicode fopen family.
#include "baselib/srcrtl/btkstreams.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "baselib/base/btkstatus.h"
#include "baselib/memory/alloc_hooks.h"
#include "baselib/srcrtl/btkrtlmbs.h"
#include "baselib/srcrtl/btkwidename.h"
#include "baselib/unicode/mbconv.h"

// Ties the stream end status to the shared end-of-file code, so a BTK_STREAM_END from a stream
// method can be compared with BTK_E_END_OF_FILE.
static_assert(BTK_STREAM_END == BTK_E_END_OF_FILE);

// --- The runtime's operations as record cells -----------------------------------------------------

size_t btk_rt_fread(void* b, size_t s, size_t n, crt::FILE* f, btkFileOps*) { return crt::fread(b, s, n, f); }
// Each btk_rt_* cell adapts a runtime stream function to the record signature and ignores the
// extra btkFileOps* argument.
size_t btk_rt_fwrite(const void* b, size_t s, size_t n, crt::FILE* f, btkFileOps*) { return crt::fwrite(b, s, n, f); }
int btk_rt_fflush(crt::FILE* f, btkFileOps*) { return crt::fflush(f); }
int btk_rt_fseek(crt::FILE* f, int32_t offset, int origin, btkFileOps*) { return crt::fseek(f, offset, origin); }
int32_t btk_rt_ftell(crt::FILE* f, btkFileOps*) { return crt::ftell(f); }
int btk_rt_fgetpos(crt::FILE* f, crt::fpos_t* p, btkFileOps*) { return crt::fgetpos(f, p); }
int btk_rt_fsetpos(crt::FILE* f, const crt::fpos_t* p, btkFileOps*) { return crt::fsetpos(f, p); }
void btk_rt_rewind(crt::FILE* f, btkFileOps*) { crt::rewind(f); }
char* btk_rt_fgets(char* b, int size, crt::FILE* f, btkFileOps*) { return crt::fgets(b, size, f); }
char16_t* btk_rt_fgetws(char16_t* b, int size, crt::FILE* f, btkFileOps*) { return crt::fgetws(b, size, f); }
int btk_rt_fputs(const char* t, crt::FILE* f, btkFileOps*) { return crt::fputs(t, f); }
int btk_rt_fputws(const char16_t* t, crt::FILE* f, btkFileOps*) { return crt::fputws(t, f); }
int btk_rt_fgetc(crt::FILE* f, btkFileOps*) { return crt::fgetc(f); }
crt::wint_t btk_rt_fgetwc(crt::FILE* f, btkFileOps*) { return crt::fgetwc(f); }
int btk_rt_fputc(int c, crt::FILE* f, btkFileOps*) { return crt::fputc(c, f); }
crt::wint_t btk_rt_fputwc(char16_t u, crt::FILE* f, btkFileOps*) { return crt::fputwc(u, f); }
int btk_rt_ungetc(int c, crt::FILE* f, btkFileOps*) { return crt::ungetc(c, f); }
crt::wint_t btk_rt_ungetwc(crt::wint_t u, crt::FILE* f, btkFileOps*) { return crt::ungetwc(u, f); }

// --- The stream object ----------------------------------------------------------------------------

namespace {

// Holds the runtime's stream lock for a whole byte operation.
class StreamLock {
 public:
  explicit StreamLock(crt::FILE* f) : f_(f) {
    // A null stream is neither locked nor unlocked.
    if (f_) crt::_lock_file(f_);
  }
  // The unlock runs on every return path of the method holding the lock, including its early
  // failure returns.
  ~StreamLock() {
    if (f_) crt::_unlock_file(f_);
  }
  StreamLock(const StreamLock&) = delete;
  StreamLock& operator=(const StreamLock&) = delete;

 private:
  crt::FILE* f_;
};

// The status of an operation that produced nothing.
int failure(crt::FILE* f) { return f == nullptr || std::ferror(f) ? BTK_STREAM_ERROR : BTK_STREAM_END; }

// Any negative count means no limit, not only one particular value.
bool unlimited(int n) { return n < 0; }

// True for a stream over a file that can seek (a disk file, a device such as /dev/null), whose
// end is known without waiting for a writer. errno is left as it was.
bool seekable(crt::FILE* f) {
  // _telli64 fails on a descriptor that cannot seek and sets errno. errno is saved and restored so
  // this probe leaves it unchanged for the caller.
  int saved = errno;
  bool can = crt::_telli64(crt::_fileno(f)) >= 0;
  errno = saved;
  return can;
}

}  // namespace

int btkFILEImpl::Read(void* buffer, size_t n, size_t* count) {
  StreamLock lock(file);
  // The read uses n elements of one byte each, so got is an exact byte count even when the read is
  // short.
  size_t got = crt::fread(buffer, 1, n, file);
  if (count) *count = got;
  // A short read is reported as an error or as the end, depending on ferror, while count still
  // reports the bytes that did arrive.
  if (got < n) return failure(file);
  // A read that stops exactly at the end has not met it yet: look one byte ahead. Only where
  // that cannot wait: on a pipe, terminal or socket the next byte may come only when the
  // writer closes, so there a full read is simply a success.
  if (!seekable(file)) return BTK_STREAM_OK;
  // For a 10-byte disk file, Read(10) gets all 10 bytes, and then this fgetc sees EOF, so
  // BTK_STREAM_END returns alongside a count of 10. When a byte is found instead, it is pushed
  // back so the next read sees it.
  int c = crt::fgetc(file);
  if (c == EOF) return failure(file);
  crt::ungetc(c, file);
  return BTK_STREAM_OK;
}

int btkFILEImpl::GetChar(unsigned char* byte) {
  StreamLock lock(file);
  int c = crt::fgetc(file);
  if (c == EOF) return failure(file);
  *byte = static_cast<unsigned char>(c);
  return BTK_STREAM_OK;
}

int btkFILEImpl::GetString(char* buffer, int n, int delimiter, int* count) {
  if (buffer == nullptr || n <= 0) {
    if (count) *count = -1;
    return BTK_STREAM_ERROR;
  }
  StreamLock lock(file);
  int stored = 0;
  // n - 1 leaves room for the terminator. With n 1 nothing is read, and the result is an empty
  // string with a status of OK.
  while (stored < n - 1) {
    int c = crt::fgetc(file);
    if (c == EOF) break;
    buffer[stored++] = static_cast<char>(c);
    // The delimiter is compared by its low byte and only when it is non-negative, and it is stored
    // with the text. With '\n' and the input "ab\ncd", the buffer gets "ab\n" and a count of 3.
    if (c == (delimiter & 0xFF) && delimiter >= 0) break;
  }
  buffer[stored] = 0;
  if (count) *count = stored;
  // Only an empty result with room for at least one byte counts as failure. A partial line that
  // ended at EOF returns OK.
  return stored == 0 && n > 1 ? failure(file) : BTK_STREAM_OK;
}

int btkFILEImpl::GetWChar(char16_t* unit) {
  crt::wint_t u = crt::fgetwc(file);
  if (u == crt::CRT_WEOF) return failure(file);
  *unit = u;
  return BTK_STREAM_OK;
}

int btkFILEImpl::GetWString(char16_t* buffer, int n, int delimiter, int* count) {
  if (buffer == nullptr || n <= 0) {
    if (count) *count = -1;
    return BTK_STREAM_ERROR;
  }
  int stored = 0;
  while (stored < n - 1) {
    crt::wint_t u = crt::fgetwc(file);
    if (u == crt::CRT_WEOF) break;
    buffer[stored++] = u;
    // Unlike the byte version, the wide delimiter is compared with its full value, not its low
    // byte.
    if (delimiter >= 0 && u == delimiter) break;
  }
  buffer[stored] = 0;
  if (count) *count = stored;
  return stored == 0 && n > 1 ? failure(file) : BTK_STREAM_OK;
}

// The stream is handed back unclosed. Later methods on this object see a null file.
crt::FILE* btkFILEImpl::DetachFile() {
  crt::FILE* f = file;
  file = nullptr;
  return f;
}

int btkFILEImpl::Write(const void* data, size_t n, size_t* count) {
  StreamLock lock(file);
  size_t put = crt::fwrite(data, 1, n, file);
  if (count) *count = put;
  // A short write is always reported as an error, never as the end.
  return put == n ? BTK_STREAM_OK : BTK_STREAM_ERROR;
}

int btkFILEImpl::PutChar(unsigned char byte) {
  StreamLock lock(file);
  return crt::fputc(byte, file) == EOF ? failure(file) : BTK_STREAM_OK;
}

int btkFILEImpl::PutString(const char* text, int n, int delimiter, int* count) {
  StreamLock lock(file);
  int written = 0, status = BTK_STREAM_OK;
  // Writing stops at the terminator, after n bytes when n is non-negative, or just after the
  // delimiter byte. A null text writes nothing and returns OK with a count of 0.
  for (const char* p = text; p && *p && (unlimited(n) || written < n); ++p) {
    if (crt::fputc(static_cast<unsigned char>(*p), file) == EOF) {
      status = BTK_STREAM_ERROR;
      break;
    }
    ++written;
    if (delimiter >= 0 && static_cast<unsigned char>(*p) == (delimiter & 0xFF)) break;
  }
  if (count) *count = written;
  return status;
}

int btkFILEImpl::PutWChar(char16_t unit) {
  crt::wint_t r = crt::fputwc(unit, file);
  // fputwc returns CRT_WEOF both on failure and after writing a unit equal to CRT_WEOF. A CRT_WEOF
  // result is therefore a failure only when the unit differs from it, the stream is null, or
  // ferror is set.
  if (r == crt::CRT_WEOF && (unit != crt::CRT_WEOF || file == nullptr || std::ferror(file))) return failure(file);
  return BTK_STREAM_OK;
}

int btkFILEImpl::PutWString(const char16_t* text, int n, int delimiter, int* count) {
  int written = 0, status = BTK_STREAM_OK;
  for (const char16_t* p = text; p && *p && (unlimited(n) || written < n); ++p) {
    if (PutWChar(*p) != BTK_STREAM_OK) {
      status = BTK_STREAM_ERROR;
      break;
    }
    ++written;
    if (delimiter >= 0 && *p == delimiter) break;
  }
  if (count) *count = written;
  return status;
}

int btkFILEImpl::Flush() { return crt::fflush(file) == -1 ? BTK_STREAM_ERROR : BTK_STREAM_OK; }

// result receives _fseeki64's own return value, 0 or -1.
int btkFILEImpl::Seek(int64_t offset, int origin, int* result) {
  int r = crt::_fseeki64(file, offset, origin);
  if (result) *result = r;
  return r == -1 ? BTK_STREAM_ERROR : BTK_STREAM_OK;
}

int btkFILEImpl::Tell(int64_t* position) {
  int64_t p = crt::_ftelli64(file);
  if (position) *position = p;
  return p == -1 ? BTK_STREAM_ERROR : BTK_STREAM_OK;
}

// --- Forwarders -----------------------------------------------------------------------------------

namespace {

// The record's object; null (errno EFAULT) when there is none.
btkFILEImpl* object_of(btkFileOps* record) {
  btkFILEImpl* o = record ? record->object : nullptr;
  // EFAULT is set only when the record or its object is missing. A valid object leaves errno
  // alone.
  if (o == nullptr) errno = EFAULT;
  return o;
}

// False (errno EFAULT) for a non-zero status.
bool succeeded(int status) {
  // Any status other than OK, including BTK_STREAM_END, becomes false with errno EFAULT, so errno
  // does not separate the end from an error.
  if (status == BTK_STREAM_OK) return true;
  errno = EFAULT;
  return false;
}

}  // namespace

int btk_stream_fflush(crt::FILE*, btkFileOps* record) {
  btkFILEImpl* o = object_of(record);
  return o && succeeded(o->Flush()) ? 0 : -1;
}

int btk_stream_fseek(crt::FILE*, int32_t offset, int origin, btkFileOps* record) {
  btkFILEImpl* o = object_of(record);
  int result = -1;
  // result starts at -1 and is overwritten by Seek, so a successful seek returns _fseeki64's 0.
  // The 32-bit offset is widened to 64 bits.
  return o && succeeded(o->Seek(offset, origin, &result)) ? result : -1;
}

int32_t btk_stream_ftell(crt::FILE*, btkFileOps* record) {
  btkFILEImpl* o = object_of(record);
  int64_t position;
  if (!o || !succeeded(o->Tell(&position))) return -1;
  // For example, a position of 3,000,000,000 gives -1 with EINVAL instead of a truncated value.
  if (position > INT32_MAX) {  // as the runtime's ftell: its result has 32 bits
    errno = EINVAL;
    return -1;
  }
  return static_cast<int32_t>(position);
}

int btk_stream_fgetpos(crt::FILE*, crt::fpos_t* position, btkFileOps* record) {
  btkFILEImpl* o = object_of(record);
  int64_t p;
  if (!o || !succeeded(o->Tell(&p))) return -1;
  *position = p;
  return 0;
}

int btk_stream_fsetpos(crt::FILE*, const crt::fpos_t* position, btkFileOps* record) {
  btkFILEImpl* o = object_of(record);
  return o && succeeded(o->Seek(*position, SEEK_SET, nullptr)) ? 0 : -1;
}

void btk_stream_rewind(crt::FILE*, btkFileOps* record) {
  // The seek's status is discarded, and errno is then set to 0 even if object_of had set EFAULT.
  if (btkFILEImpl* o = object_of(record)) o->Seek(0, SEEK_SET, nullptr);
  errno = 0;
}

char* btk_stream_fgets(char* buffer, int size, crt::FILE*, btkFileOps* record) {
  btkFILEImpl* o = object_of(record);
  if (!o) return nullptr;
  int count = 0;
  int status = o->GetString(buffer, size, '\n', &count);
  // The comma expression sets EFAULT through succeeded and returns null. A partial line with a
  // non-OK status still returns the buffer.
  if (count == -1 || (status != BTK_STREAM_OK && count == 0)) return succeeded(BTK_STREAM_ERROR), nullptr;
  return buffer;
}

char16_t* btk_stream_fgetws(char16_t* buffer, int size, crt::FILE*, btkFileOps* record) {
  btkFILEImpl* o = object_of(record);
  if (!o) return nullptr;
  int count = 0;
  int status = o->GetWString(buffer, size, u'\n', &count);
  if (count == -1 || (status != BTK_STREAM_OK && count == 0)) return succeeded(BTK_STREAM_ERROR), nullptr;
  return buffer;
}

int btk_stream_fputs(const char* text, crt::FILE*, btkFileOps* record) {
  btkFILEImpl* o = object_of(record);
  if (!o) return -1;
  int count = 0;
  // Both limits are no-limit, so the whole text is written up to its terminator. Success returns
  // the byte count rather than 0.
  int status = o->PutString(text, BTK_STREAM_NO_LIMIT, BTK_STREAM_NO_LIMIT, &count);
  if (count == -1 || (status != BTK_STREAM_OK && count == 0)) return succeeded(BTK_STREAM_ERROR), -1;
  return count;
}

int btk_stream_fputws(const char16_t* text, crt::FILE*, btkFileOps* record) {
  btkFILEImpl* o = object_of(record);
  if (!o) return -1;
  int count = 0;
  int status = o->PutWString(text, BTK_STREAM_NO_LIMIT, BTK_STREAM_NO_LIMIT, &count);
  if (count == -1 || (status != BTK_STREAM_OK && count == 0)) return succeeded(BTK_STREAM_ERROR), -1;
  return count;
}

int btk_stream_fgetc(crt::FILE*, btkFileOps* record) {
  btkFILEImpl* o = object_of(record);
  unsigned char byte;
  // The byte comes back as 0 to 255, so a byte of 0xFF never collides with the -1 failure value.
  return o && succeeded(o->GetChar(&byte)) ? byte : -1;
}

crt::wint_t btk_stream_fgetwc(crt::FILE*, btkFileOps* record) {
  btkFILEImpl* o = object_of(record);
  char16_t unit;
  return o && succeeded(o->GetWChar(&unit)) ? unit : crt::CRT_WEOF;
}

int btk_stream_fputc(int c, crt::FILE*, btkFileOps* record) {
  btkFILEImpl* o = object_of(record);
  return o && succeeded(o->PutChar(static_cast<unsigned char>(c))) ? c : -1;
}

crt::wint_t btk_stream_fputwc(char16_t unit, crt::FILE*, btkFileOps* record) {
  btkFILEImpl* o = object_of(record);
  return o && succeeded(o->PutWChar(unit)) ? unit : crt::CRT_WEOF;
}

// --- Records, attach and detach ---------------------------------------------------------------

namespace {

// Each record of the table is written when first looked up, from the default record as it was
// when the table was installed: the block comes zeroed from the memory manager, and a record
// first touched on demand leaves the pages of descriptors nobody uses untouched. A record's
// state goes from empty to filling (one thread writes it) to filled (published with release;
// other first users wait for it).
enum : uint8_t { RECORD_EMPTY, RECORD_FILLING, RECORD_FILLED };
// The range is inclusive, with one record and one state for each descriptor from
// BTK_FILE_OPS_LOWEST to BTK_FILE_OPS_HIGHEST.
constexpr int RECORD_COUNT = BTK_FILE_OPS_HIGHEST - BTK_FILE_OPS_LOWEST + 1;
constinit std::atomic<uint8_t> record_states[RECORD_COUNT] = {};
// Distinguishes the first install, where every state is already zero, from later installs that
// must reset them.
constinit bool record_states_used = false;
constinit btkFileOps installed_default_record = {};

void fill_on_first_use(btkFileOps* record, std::atomic<uint8_t>& state) {
  uint8_t expected = RECORD_EMPTY;
  // Only the thread that moves a state from EMPTY to FILLING copies the default record. The
  // release store publishes the copy, and notify_all wakes threads waiting on FILLING.
  if (state.compare_exchange_strong(expected, RECORD_FILLING, std::memory_order_acquire)) {
    *record = installed_default_record;
    state.store(RECORD_FILLED, std::memory_order_release);
    state.notify_all();
    return;
  }
  // A failed exchange leaves the observed state in expected. If it was already FILLED the loop is
  // skipped; otherwise the thread waits while the state stays FILLING. The acquire loads pair with
  // the filler's release store, so the whole record is visible before this returns.
  while (expected != RECORD_FILLED) {
    state.wait(RECORD_FILLING, std::memory_order_acquire);
    expected = state.load(std::memory_order_acquire);
  }
}

}  // namespace

void btk_file_ops_install(btkFileOps* records) {
  if (record_states_used) {
    // On a later install every state returns to empty, so each record is refilled from the new
    // default on its next lookup.
    for (std::atomic<uint8_t>& state : record_states) state.store(RECORD_EMPTY, std::memory_order_relaxed);
  } else {
    // The states are all empty already. One is written all the same, so that the page the
    // standard descriptors' states share is first touched by a write: a first read would map
    // the zero page, and the first state written then fault a second time.
    record_states[0].store(RECORD_EMPTY, std::memory_order_relaxed);
  }
  record_states_used = true;
  // The default is copied at install time. A later change to btk_rtl_table.default_file_ops
  // reaches only records filled after the next install.
  installed_default_record = btk_rtl_table.default_file_ops;
  // The base pointer is offset so that indexing by descriptor lands on records[descriptor -
  // BTK_FILE_OPS_LOWEST].
  btk_file_ops_table = records - BTK_FILE_OPS_LOWEST;
}

btkFileOps* btk_file_ops_of_descriptor(int descriptor) {
  btk_rtl_table.init();
  // Out-of-range descriptors, including the INT_MIN used for a null stream, and any lookup made
  // before an install all share the default record.
  if (btk_file_ops_table == nullptr || descriptor < BTK_FILE_OPS_LOWEST || descriptor > BTK_FILE_OPS_HIGHEST)
    return &btk_rtl_table.default_file_ops;
  btkFileOps* record = &btk_file_ops_table[descriptor];
  std::atomic<uint8_t>& state = record_states[descriptor - BTK_FILE_OPS_LOWEST];
  // Once a record is FILLED, the acquire load alone returns it, without touching the fill path.
  if (state.load(std::memory_order_acquire) != RECORD_FILLED) fill_on_first_use(record, state);
  return record;
}

btkFileOps* btk_file_ops_of(crt::FILE* stream) {
  return stream ? btk_file_ops_of_descriptor(crt::_fileno(stream)) : btk_file_ops_of_descriptor(INT_MIN);
}

namespace {

// The stream's own record, or null when it is served by the shared default record.
btkFileOps* own_record(crt::FILE* stream) {
  btkFileOps* record = btk_file_ops_of(stream);
  // Returning null for the shared default means attach and detach never overwrite the default
  // record.
  return record == &btk_rtl_table.default_file_ops ? nullptr : record;
}

void reset(btkFileOps* record) {
  // The object pointer is taken before the record is overwritten with the default, and deleted
  // afterwards. Deleting a null pointer does nothing.
  btkFILEImpl* old = record->object;
  *record = btk_rtl_table.default_file_ops;
  delete old;
}

}  // namespace

crt::FILE* btk_attach_file(crt::FILE* stream) {
  if (stream == nullptr) return nullptr;
  if (btkFileOps* record = own_record(stream)) {
    reset(record);
    // nothrow allocation can yield null. The record then holds the default cells with a null
    // object, and object_of reports EFAULT for any forwarder that reaches it.
    record->object = new (std::nothrow) btkFILEImpl(stream);
  }
  return stream;
}

crt::FILE* btk_detach_file(crt::FILE* stream) {
  if (stream == nullptr) return nullptr;
  // The record is reset and its object deleted, but the stream itself stays open.
  if (btkFileOps* record = own_record(stream)) reset(record);
  return stream;
}

int btk_fflush(crt::FILE* stream) {
  // A null stream goes straight to the runtime, which flushes every stream.
  if (stream == nullptr) return crt::fflush(nullptr);
  btkFileOps* record = btk_file_ops_of(stream);
  // The record is passed along with the stream so that a forwarder cell can find its object.
  return record->fflush(stream, record);
}

// --- Standard streams ---------------------------------------------------------------------------

crt::FILE* btk_stdout() { return btk_rtl_table.get_stdout(); }
crt::FILE* btk_stderr() { return btk_rtl_table.get_stderr(); }

// Indices 0, 1 and 2 of btk_std_streams hold stdin, stdout and stderr; the setters below use the
// same indices.
crt::FILE* btk_stdin_impl() { return btk_std_streams[0]; }
crt::FILE* btk_stdout_impl() { return btk_std_streams[1]; }
crt::FILE* btk_stderr_impl() { return btk_std_streams[2]; }

namespace {

int set_std_stream(int which, crt::FILE* stream) {
  // A null stream is refused with 0 and the previous stream kept. A non-null stream is stored and
  // 1 returned.
  if (stream == nullptr) return 0;
  btk_std_streams[which] = stream;
  return 1;
}

}  // namespace

int btk_set_stdin_impl(crt::FILE* stream) { return set_std_stream(0, stream); }
int btk_set_stdout_impl(crt::FILE* stream) { return set_std_stream(1, stream); }
int btk_set_stderr_impl(crt::FILE* stream) { return set_std_stream(2, stream); }

// --- The Unicode fopen family -------------------------------------------------------------------

namespace {

// Names and modes go to the wide runtime through a buffer of 512 units.
using WideText = btkWideName<512>;

// Only a stream the runtime actually opened is attached; a null passes through unchanged.
crt::FILE* attached(crt::FILE* stream) { return stream ? btk_attach_file(stream) : nullptr; }

}  // namespace

crt::FILE* btk_fopen_unicode(const char* name, const char* mode) {
  WideText wide_name, wide_mode;
  // Both texts are converted before anything is opened. If either fails, null returns with errno
  // unchanged.
  if (!wide_name.convert(name) || !wide_mode.convert(mode)) return nullptr;
  return attached(crt::_wfopen(wide_name.get(), wide_mode.get()));
}

crt::FILE* btk_freopen_unicode(const char* name, const char* mode, crt::FILE* stream) {
  WideText wide_name, wide_mode;
  if (!wide_name.convert(name) || !wide_mode.convert(mode)) return nullptr;
  // The old object is removed before the reopen, and the stream _wfreopen returns gets a fresh
  // object. If the reopen fails, the stream stays detached.
  btk_detach_file(stream);
  return attached(crt::_wfreopen(wide_name.get(), wide_mode.get(), stream));
}

// The descriptor and the narrow mode go to the runtime unchanged; only the resulting stream is
// attached.
crt::FILE* btk_fdopen_unicode(int descriptor, const char* mode) { return attached(crt::_fdopen(descriptor, mode)); }

crt::FILE* btk_popen_unicode(const char* command, const char* mode) {
  WideText wide_command, wide_mode;
  if (!wide_command.convert(command) || !wide_mode.convert(mode)) return nullptr;
  return attached(crt::_wpopen(wide_command.get(), wide_mode.get()));
}

crt::FILE* btk_wfopen_unicode(const char16_t* name, const char16_t* mode) {
  return attached(crt::_wfopen(name, mode));
}

crt::FILE* btk_fsopen_unicode(const char* name, const char* mode, int share) {
  WideText wide_name, wide_mode;
  if (!wide_name.convert(name) || !wide_mode.convert(mode)) return nullptr;
  return attached(crt::_wfsopen(wide_name.get(), wide_mode.get(), share));
}

crt::FILE* btk_wfsopen_unicode(const char16_t* name, const char16_t* mode, int share) {
  return attached(crt::_wfsopen(name, mode, share));
}

crt::FILE* btk_wfreopen_unicode(const char16_t* name, const char16_t* mode, crt::FILE* stream) {
  // As in btk_freopen_unicode, detaching comes first, but here there are no names to convert that
  // could fail beforehand.
  btk_detach_file(stream);
  return attached(crt::_wfreopen(name, mode, stream));
}

crt::FILE* btk_wfdopen_unicode(int descriptor, const char16_t* mode) {
  return attached(crt::_wfdopen(descriptor, mode));
}

crt::FILE* btk_wpopen_unicode(const char16_t* command, const char16_t* mode) {
  return attached(crt::_wpopen(command, mode));
}

// tmpfile takes no name, so the narrow runtime call is used and its stream attached.
crt::FILE* btk_tmpfile_unicode() { return attached(crt::tmpfile()); }
