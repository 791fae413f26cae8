// Stream records and standard streams: every stdio operation of the library on a runtime FILE
// goes through the 19-cell record of the stream's descriptor (`btkFileOps`), so that a stream
// may be served by a stream object of the library's own (`btkFILEImpl`) instead of the runtime.
//
// State: the records (one per descriptor -2..2047, `btk_file_ops_table`), the two template
// records and the three standard-stream words live in the runtime-library dispatch table
// (btkrtlmbs.h), which builds them once; after that only attach, detach and the standard-stream
// setters change them, and their callers must not race other users of the same descriptor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compat/crt/streams.h"

class btkFILEImpl;

// One descriptor's operations. Each operation takes the runtime function's own arguments and
// then the record it was reached through; it returns what the runtime function returns.
struct btkFileOps {
  size_t (*fread)(void* buffer, size_t size, size_t count, crt::FILE* stream, btkFileOps* record);
  size_t (*fwrite)(const void* buffer, size_t size, size_t count, crt::FILE* stream, btkFileOps* record);
  int (*fflush)(crt::FILE* stream, btkFileOps* record);
  int (*fseek)(crt::FILE* stream, int32_t offset, int origin, btkFileOps* record);
  int32_t (*ftell)(crt::FILE* stream, btkFileOps* record);
  int (*fgetpos)(crt::FILE* stream, crt::fpos_t* position, btkFileOps* record);
  int (*fsetpos)(crt::FILE* stream, const crt::fpos_t* position, btkFileOps* record);
  void (*rewind)(crt::FILE* stream, btkFileOps* record);
  char* (*fgets)(char* buffer, int size, crt::FILE* stream, btkFileOps* record);
  char16_t* (*fgetws)(char16_t* buffer, int size, crt::FILE* stream, btkFileOps* record);
  int (*fputs)(const char* text, crt::FILE* stream, btkFileOps* record);
  int (*fputws)(const char16_t* text, crt::FILE* stream, btkFileOps* record);
  int (*fgetc)(crt::FILE* stream, btkFileOps* record);
  crt::wint_t (*fgetwc)(crt::FILE* stream, btkFileOps* record);
  int (*fputc)(int c, crt::FILE* stream, btkFileOps* record);
  crt::wint_t (*fputwc)(char16_t unit, crt::FILE* stream, btkFileOps* record);
  int (*ungetc)(int c, crt::FILE* stream, btkFileOps* record);
  crt::wint_t (*ungetwc)(crt::wint_t unit, crt::FILE* stream, btkFileOps* record);
  btkFILEImpl* object;  // the stream object serving the stream, or null
};
static_assert(sizeof(btkFileOps) == 19 * sizeof(void*));

// The runtime's own operations, as record cells (the record argument is ignored).
size_t btk_rt_fread(void* buffer, size_t size, size_t count, crt::FILE* stream, btkFileOps*);
size_t btk_rt_fwrite(const void* buffer, size_t size, size_t count, crt::FILE* stream, btkFileOps*);
int btk_rt_fflush(crt::FILE* stream, btkFileOps*);
int btk_rt_fseek(crt::FILE* stream, int32_t offset, int origin, btkFileOps*);
int32_t btk_rt_ftell(crt::FILE* stream, btkFileOps*);
int btk_rt_fgetpos(crt::FILE* stream, crt::fpos_t* position, btkFileOps*);
int btk_rt_fsetpos(crt::FILE* stream, const crt::fpos_t* position, btkFileOps*);
void btk_rt_rewind(crt::FILE* stream, btkFileOps*);
char* btk_rt_fgets(char* buffer, int size, crt::FILE* stream, btkFileOps*);
char16_t* btk_rt_fgetws(char16_t* buffer, int size, crt::FILE* stream, btkFileOps*);
int btk_rt_fputs(const char* text, crt::FILE* stream, btkFileOps*);
int btk_rt_fputws(const char16_t* text, crt::FILE* stream, btkFileOps*);
int btk_rt_fgetc(crt::FILE* stream, btkFileOps*);
crt::wint_t btk_rt_fgetwc(crt::FILE* stream, btkFileOps*);
int btk_rt_fputc(int c, crt::FILE* stream, btkFileOps*);
crt::wint_t btk_rt_fputwc(char16_t unit, crt::FILE* stream, btkFileOps*);
int btk_rt_ungetc(int c, crt::FILE* stream, btkFileOps*);
crt::wint_t btk_rt_ungetwc(crt::wint_t unit, crt::FILE* stream, btkFileOps*);

// The forwarders of `btk_stream_file_ops`: each serves the stream through the record's object.
// Without an object, or when the object reports a non-zero status, errno becomes EFAULT and
// the runtime function's failure value is returned. Positions keep all 64 bits.
int btk_stream_fflush(crt::FILE* stream, btkFileOps* record);
int btk_stream_fseek(crt::FILE* stream, int32_t offset, int origin, btkFileOps* record);
int32_t btk_stream_ftell(crt::FILE* stream, btkFileOps* record);  // EINVAL past 2 GiB - 1
int btk_stream_fgetpos(crt::FILE* stream, crt::fpos_t* position, btkFileOps* record);
int btk_stream_fsetpos(crt::FILE* stream, const crt::fpos_t* position, btkFileOps* record);
void btk_stream_rewind(crt::FILE* stream, btkFileOps* record);
char* btk_stream_fgets(char* buffer, int size, crt::FILE* stream, btkFileOps* record);
char16_t* btk_stream_fgetws(char16_t* buffer, int size, crt::FILE* stream, btkFileOps* record);
int btk_stream_fputs(const char* text, crt::FILE* stream, btkFileOps* record);  // units written
int btk_stream_fputws(const char16_t* text, crt::FILE* stream, btkFileOps* record);
int btk_stream_fgetc(crt::FILE* stream, btkFileOps* record);
crt::wint_t btk_stream_fgetwc(crt::FILE* stream, btkFileOps* record);
int btk_stream_fputc(int c, crt::FILE* stream, btkFileOps* record);
crt::wint_t btk_stream_fputwc(char16_t unit, crt::FILE* stream, btkFileOps* record);

// --- Stream objects ---------------------------------------------------------------------------
// Statuses of every stream-object operation.
constexpr int BTK_STREAM_OK = 0;
constexpr int BTK_STREAM_ERROR = 1;  // the stream is in error
constexpr int BTK_STREAM_END = 226;  // the end of the stream (BTK_E_END_OF_FILE)

// A limit or delimiter that never stops a Put/Get string operation.
constexpr int BTK_STREAM_NO_LIMIT = -1;

// Nothing in the system reads this word; it is kept as the objects' shared state.
class btkIOState {
 public:
  int state = 0;
};

class btkIStreamOps {
 public:
  // Reads n bytes. All read: BTK_STREAM_END when a seekable stream is now at its end, else
  // BTK_STREAM_OK (a pipe or terminal is not waited on to learn whether more will come).
  // Fewer: BTK_STREAM_ERROR when the stream is in error, else BTK_STREAM_END.
  virtual int Read(void* buffer, size_t n, size_t* count) = 0;
  virtual int GetChar(unsigned char* byte) = 0;
  // Reads until n - 1 bytes are stored, the end, or `delimiter` (stored too); terminates.
  // n <= 0 or a null buffer stores nothing, gives count -1 and status 1.
  virtual int GetString(char* buffer, int n, int delimiter, int* count) = 0;
  virtual int GetWChar(char16_t* unit) = 0;
  virtual int GetWString(char16_t* buffer, int n, int delimiter, int* count) = 0;
  virtual int Control(int request) = 0;
  virtual ~btkIStreamOps() = default;
  virtual void SetFile(crt::FILE* stream) = 0;
  virtual crt::FILE* DetachFile() = 0;
};

class btkOStreamOps {
 public:
  virtual int Write(const void* data, size_t n, size_t* count) = 0;
  virtual int PutChar(unsigned char byte) = 0;
  // Writes while fewer than n (BTK_STREAM_NO_LIMIT: no limit) were taken, stopping before a
  // NUL and after the delimiter (BTK_STREAM_NO_LIMIT: none).
  virtual int PutString(const char* text, int n, int delimiter, int* count) = 0;
  virtual int PutWChar(char16_t unit) = 0;
  virtual int PutWString(const char16_t* text, int n, int delimiter, int* count) = 0;
  virtual int Flush() = 0;
  virtual int Control(int request) = 0;

 protected:
  ~btkOStreamOps() = default;  // objects are destroyed through btkIStreamOps
};

class btkStreamSeeker {
 public:
  // `result` (when given) receives the runtime's seek result.
  virtual int Seek(int64_t offset, int origin, int* result) = 0;
  virtual int Tell(int64_t* position) = 0;

 protected:
  ~btkStreamSeeker() = default;
};

// The stream object over one runtime FILE, which it does not own: destroying it never closes
// the stream. Byte operations hold the stream's lock for their whole run.
class btkFILEImpl : public btkIStreamOps, public btkOStreamOps, public btkStreamSeeker, public virtual btkIOState {
 public:
  explicit btkFILEImpl(crt::FILE* stream) : file(stream) {}
  ~btkFILEImpl() override { file = nullptr; }

  int Read(void* buffer, size_t n, size_t* count) override;
  int GetChar(unsigned char* byte) override;
  int GetString(char* buffer, int n, int delimiter, int* count) override;
  int GetWChar(char16_t* unit) override;
  int GetWString(char16_t* buffer, int n, int delimiter, int* count) override;
  int Control(int) override { return BTK_STREAM_OK; }
  void SetFile(crt::FILE* stream) override { file = stream; }
  crt::FILE* DetachFile() override;

  int Write(const void* data, size_t n, size_t* count) override;
  int PutChar(unsigned char byte) override;
  int PutString(const char* text, int n, int delimiter, int* count) override;
  int PutWChar(char16_t unit) override;
  int PutWString(const char16_t* text, int n, int delimiter, int* count) override;
  int Flush() override;

  int Seek(int64_t offset, int origin, int* result) override;
  int Tell(int64_t* position) override;

  crt::FILE* file;
};

// --- Records, attach and detach ---------------------------------------------------------------
// The record of a stream's descriptor. Descriptors outside -2..2047 (and every descriptor when
// the record block could not be allocated) have no record of their own: they are served by the
// shared `btk_default_file_ops`, which attach and detach never change. Fills the dispatch table
// first when nothing has. A record is a copy of the default record as it was when the table was
// installed until attach or detach (or its user) changes it; it is written when first looked
// up here, so every reader reaches records through these two functions. Safe to call from
// several threads for the same descriptor.
btkFileOps* btk_file_ops_of(crt::FILE* stream);
btkFileOps* btk_file_ops_of_descriptor(int descriptor);

// Installs `records`, the block of the records of descriptors -2..2047 as the memory manager
// gave it (zeroed), as the record table. Called by the dispatch table's initialiser, before any
// second thread can exist.
void btk_file_ops_install(btkFileOps* records);

// Gives the stream a fresh stream object (its record reset to the default operations); an
// object the record already held is destroyed. Returns the stream, also when no object could
// be allocated (or the descriptor has no record of its own); null for a null stream.
crt::FILE* btk_attach_file(crt::FILE* stream);
// Destroys the stream's object (leaving the stream open) and resets its record. Returns the
// stream; null for a null stream.
crt::FILE* btk_detach_file(crt::FILE* stream);

// A null stream flushes every runtime stream; otherwise the fflush of the stream's record.
int btk_fflush(crt::FILE* stream);

// --- Standard streams (cells 43 to 48) ----------------------------------------------------------
crt::FILE* btk_stdout();  // cell 45
crt::FILE* btk_stderr();  // cell 47
crt::FILE* btk_stdin_impl();
crt::FILE* btk_stdout_impl();
crt::FILE* btk_stderr_impl();
// A null stream is refused (0, nothing changed); otherwise stored (no object attached), 1.
int btk_set_stdin_impl(crt::FILE* stream);
int btk_set_stdout_impl(crt::FILE* stream);
int btk_set_stderr_impl(crt::FILE* stream);

// --- The Unicode fopen family (cells 49 to 59 in Unicode mode) ---------------------------------
// Narrow names and modes are in the internal encoding (UTF-8) and are converted to UTF-16; one
// that does not convert gives null before any file is touched. A stream that opens gets a
// stream object; the reopen forms destroy the old stream's object first.
crt::FILE* btk_fopen_unicode(const char* name, const char* mode);
crt::FILE* btk_freopen_unicode(const char* name, const char* mode, crt::FILE* stream);
crt::FILE* btk_fdopen_unicode(int descriptor, const char* mode);
crt::FILE* btk_popen_unicode(const char* command, const char* mode);
crt::FILE* btk_wfopen_unicode(const char16_t* name, const char16_t* mode);
crt::FILE* btk_fsopen_unicode(const char* name, const char* mode, int share);
crt::FILE* btk_wfsopen_unicode(const char16_t* name, const char16_t* mode, int share);
crt::FILE* btk_wfreopen_unicode(const char16_t* name, const char16_t* mode, crt::FILE* stream);
crt::FILE* btk_wfdopen_unicode(int descriptor, const char16_t* mode);
crt::FILE* btk_wpopen_unicode(const char16_t* command, const char16_t* mode);
crt::FILE* btk_tmpfile_unicode();
