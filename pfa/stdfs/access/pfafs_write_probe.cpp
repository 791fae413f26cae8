// The write probe: whether a file can be created in a directory, found by creating one. Used
// where the drive's own answers cannot be trusted (Samba servers, and drives whose trial open
// of the directory fails).
//
// The probe file is "write_<process id>_<serial>.acc" in the directory, a name that no other
// process probing the same directory uses (one shared name made two probes at once take each
// other's file for someone else's). It is created exclusively, so a file that was there already
// is never truncated, and it is deleted only when this probe created it; a name left behind by
// an earlier process of the same id passes to the next serial. The directory's access and
// last-write times are put back afterwards, whole (100-ns ticks), through a handle of the
// directory: the runtime's utime cannot set a directory's times, and times cut to seconds would
// make the directory look changed to anyone comparing them.
//
// State: the answers live in a small table of their own, one row per directory text, guarded
// by a lazy mutex. A row holds the directory's last-write time after the probe (the time before
// it, put back; or, for a caller who may not set the directory's times, the time the probe left):
// when the directory changes, its row no longer matches and the next test probes again. Rows
// are replaced in turn when the table is full. The serial of the probe names is process-wide.
// Each thread composes its probe names in a pfa of its own, made on its first probe and kept in
// a thread-local object.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "baselib/threadlibsrc/threadlib.h"
#include "compat/crt/streams.h"
#include "compat/win32/filenames.h"
#include "compat/win32/handles.h"
#include "compat/win32/sync.h"
#include "compat/win32/times.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/pfa_names.h"
#include "pfa/stdfs/access/access_internal.h"
#include "pfa/stdfs/access/access_seams.h"
#include "pfa/stdfs/access/pfafs_access.h"
#include "pfa/stdfs/w32/w32_paths.h"
#include "platform/diag/diag.h"

namespace {

constexpr int PROBE_ROWS = 32;
constexpr int PROBE_NAME_TRIES = 8;  // names left behind by earlier processes of this id

struct probe_row {
  bool used;
  uint64_t write_time;  // the directory's last-write time when it was probed
  int answer;          // 1 writable, 0 not
  char directory[PFA_NAME_SIZE];
};

struct probe_table {
  thrMutex* mutex;
  int next;  // the row the next new directory takes when none is free
  probe_row rows[PROBE_ROWS];
};
probe_table table;
std::atomic<int> probe_files_made{0};
std::atomic<unsigned> probe_serial{0};

// -1 when the table holds no answer for the directory at this modification time.
int table_find(const char* directory, uint64_t write_time) {
  thrLazyMutexGuard hold(&table.mutex);
  for (const probe_row& row : table.rows)
    if (row.used && row.write_time == write_time && std::strcmp(row.directory, directory) == 0) return row.answer;
  return -1;
}

void table_store(const char* directory, uint64_t write_time, int answer) {
  thrLazyMutexGuard hold(&table.mutex);
  probe_row* target = nullptr;
  for (probe_row& row : table.rows)
    if (row.used && std::strcmp(row.directory, directory) == 0) target = &row;
  for (int i = 0; target == nullptr && i < PROBE_ROWS; ++i)
    if (!table.rows[i].used) target = &table.rows[i];
  if (target == nullptr) {
    target = &table.rows[table.next];
    table.next = (table.next + 1) % PROBE_ROWS;
  }
  target->used = true;
  target->write_time = write_time;
  target->answer = answer;
  std::snprintf(target->directory, sizeof target->directory, "%s", directory);
}

void release_probe_pfa(void* record) {
  pfa* p = static_cast<pfa*>(record);
  pfa_free_zem_file(&p);
}

// The calling thread's probe pfa, made on its first probe; null when it cannot be made.
pfa* probe_pfa() {
  static thrLocalObject* const slot = thr_local_new();
  if (slot == nullptr) return nullptr;
  pfa* p = static_cast<pfa*>(thr_local_get(slot));
  if (p == nullptr) {
    if (pfa_alloc_zem_file(&p) != PFA_OK) return nullptr;
    thr_local_set(slot, p);
    thr_at_thread_exit(release_probe_pfa, p);
  }
  return p;
}

int probe_path(pfa* probe, char* out) {
  return pfafs_access_os_path(probe->loc_type == PfaUNC ? PFAFS_FULL_NAME : PFAFS_MIXED_CASE, probe, out);
}

// The path of this process's next probe file in `directory` into `path`; false when it does
// not fit.
bool next_probe_path(pfa* probe, const char* directory, char* path) {
  char text[PFA_NAME_SIZE];
  size_t n = std::strlen(directory);
  const char* separator = n == 0 || std::strchr("\\/:", directory[n - 1]) != nullptr ? "" : "\\";
  const unsigned serial = probe_serial.fetch_add(1, std::memory_order_relaxed);
  const int length = std::snprintf(text, sizeof text, "%s%swrite_%lu_%u.acc", directory, separator,
                                   static_cast<unsigned long>(GetCurrentProcessId()), serial);
  if (length < 0 || length >= static_cast<int>(sizeof text)) return false;
  return pfa_recycle_zem_file(&probe) == PFA_OK && pfa_set_from_string(probe, nullptr, text, 0) == PFA_OK &&
         probe_path(probe, path) == PFA_OK;
}

// Creates and removes the probe file in `directory`: 1 done, 0 refused, -1 when the probe's
// names are taken (nothing can be learnt without touching a file of someone else's).
int create_probe_file(pfa* probe, const char* directory) {
  char path[PFA_NAME_SIZE];
  FILE* stream = nullptr;
  for (int tries = 1;; ++tries) {
    if (!next_probe_path(probe, directory, path)) return 0;
    stream = w32_wfopen(path, "wx");
    if (stream != nullptr) break;
    if (w32_get_file_attributes(path) == INVALID_FILE_ATTRIBUTES) return 0;
    dbg_info_message("pfafs_write_probe", "probe file %s exists", path);
    if (tries == PROBE_NAME_TRIES) return -1;
  }
  crt::fclose(stream);
  probe_files_made.fetch_add(1, std::memory_order_relaxed);
  if (w32_delete_file(path) != 0) dbg_info_message("pfafs_write_probe", "could not remove %s", path);
  return 1;
}

}  // namespace

int pfafs_write_probe(const char* directory) {
  if (directory == nullptr || std::strlen(directory) >= static_cast<size_t>(PFA_NAME_SIZE)) return 0;
  pfa* probe = probe_pfa();
  if (probe == nullptr) return 0;
  char bare[PFA_NAME_SIZE];
  std::snprintf(bare, sizeof bare, "%s", directory);
  pfafs_cut_backslash(bare);
  // A handle that may put the times back; one that can only read them when that is refused.
  constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE folder = w32_open_existing(bare, FILE_WRITE_ATTRIBUTES, SHARE_ALL);
  if (folder == INVALID_HANDLE_VALUE) folder = w32_open_existing(bare, 0, SHARE_ALL);
  if (folder == INVALID_HANDLE_VALUE) return 0;
  FILETIME accessed, written;
  int answer = 0;
  if (GetFileTime(folder, nullptr, &accessed, &written)) {
    const uint64_t key = uint64_t{written.dwHighDateTime} << 32 | written.dwLowDateTime;
    answer = table_find(directory, key);
    if (answer < 0) {
      answer = create_probe_file(probe, directory);
      uint64_t kept = key;
      // Times that cannot be put back (the folder is someone else's) stay where the probe left
      // them: the answer is kept under those, or the next test would never find it.
      FILETIME after;
      if (answer == 1 && !SetFileTime(folder, nullptr, &accessed, &written) &&
          GetFileTime(folder, nullptr, nullptr, &after))
        kept = uint64_t{after.dwHighDateTime} << 32 | after.dwLowDateTime;
      if (answer >= 0) table_store(directory, kept, answer);
      if (answer < 0) answer = 0;
    }
  }
  CloseHandle(folder);
  return answer;
}

void pfafs_write_probe_forget() {
  thrLazyMutexGuard hold(&table.mutex);
  for (probe_row& row : table.rows) row.used = false;
  table.next = 0;
}

int pfafs_write_probe_count() { return probe_files_made.load(std::memory_order_relaxed); }

unsigned pfafs_write_probe_next_serial() { return probe_serial.load(std::memory_order_relaxed); }
