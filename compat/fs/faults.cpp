// The fault scope of fs_seams.h: a copy of the table in force whose chosen entries count their
// calls and fail the one the scope names.
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <type_traits>

#include "compat/fs/fs_seams.h"

namespace {

#define COMPAT_FS_ONE(name) +1
static_assert(sizeof(compat_fs_syscalls) == (0 COMPAT_FS_ENTRIES(COMPAT_FS_ONE)) * sizeof(void*),
              "every entry of the table has its name");
#undef COMPAT_FS_ONE

struct fault_state {
  const compat_fs_syscalls* base = nullptr;
  std::atomic<int> calls{0};
  std::atomic<bool> fired{false};
  int nth = 0;
  int error = 0;
  bool from_then_on = false;
  std::atomic<bool> active{false};
};
fault_state state;

// Whether this call fails; counts it.
bool strikes() {
  const int n = state.calls.fetch_add(1, std::memory_order_relaxed) + 1;
  if (state.nth <= 0 || (n != state.nth && !(state.from_then_on && n > state.nth))) return false;
  state.fired.store(true, std::memory_order_relaxed);
  return true;
}

// An entry that counts its calls; `releases`: a close, which releases its descriptor even when
// it fails.
template <auto entry, bool releases>
struct counted;
template <class R, class... A, R (*compat_fs_syscalls::*entry)(A...), bool releases>
struct counted<entry, releases> {
  static R call(A... args) {
    if (!strikes()) return (state.base->*entry)(args...);
    if constexpr (releases) (state.base->*entry)(args...);
    errno = state.error;
    if constexpr (std::is_pointer_v<R>)
      return nullptr;
    else
      return R(-1);
  }
};

}  // namespace

compat_fs_fault::compat_fs_fault(std::initializer_list<compat_fs_entry> entries, int nth, int error, bool from_then_on)
    : saved_(compat_fs_syscalls_seam().get()) {
  if (state.active.exchange(true)) std::abort();  // one scope at a time
  table_ = *saved_;
  state.base = saved_;
  state.calls.store(0);
  state.fired.store(false);
  state.nth = nth;
  state.error = error;
  state.from_then_on = from_then_on;
  for (compat_fs_entry e : entries) {
    switch (e) {
#define COMPAT_FS_COUNTED(name)                                     \
  case compat_fs_entry::name:                                       \
    table_.name = counted<&compat_fs_syscalls::name, compat_fs_entry::name == compat_fs_entry::close || \
                                                         compat_fs_entry::name == compat_fs_entry::closedir>::call; \
    break;
      COMPAT_FS_ENTRIES(COMPAT_FS_COUNTED)
#undef COMPAT_FS_COUNTED
    }
  }
  compat_fs_syscalls_seam().set(&table_);
}

compat_fs_fault::~compat_fs_fault() {
  compat_fs_syscalls_seam().set(saved_);
  state.active.store(false);
}

int compat_fs_fault::calls() const { return state.calls.load(); }
bool compat_fs_fault::fired() const { return state.fired.load(); }
