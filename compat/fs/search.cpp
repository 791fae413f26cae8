// Open searches: the cursor over a listing and the table of them (fs_internal.h).
#include "compat/fs/fs_internal.h"

#include <cerrno>

bool compat_fs_search::next_existing(std::string& name, compat_fs_facts& facts, int& error) {
  error = 0;
  while (next < listing.names.size()) {
    const std::string& candidate = listing.names[next++];
    // A dangling link is described as itself; a name gone meanwhile is passed over; any other
    // failure (a folder that may be read but not searched) ends the search with its error,
    // since the names it holds would otherwise go unreported as though it held none.
    if (!compat_fs_facts_in(listing, candidate, true, facts) && !compat_fs_facts_in(listing, candidate, false, facts)) {
      if (errno == ENOENT) continue;
      error = errno != 0 ? errno : EIO;
      return false;
    }
    if (compat_fs_is_hidden_name(candidate)) facts.attributes |= COMPAT_FS_HIDDEN;
    name = candidate;
    return true;
  }
  listing.close_dir();
  return false;
}

intptr_t compat_fs_search_table::insert(std::unique_ptr<compat_fs_search> search) {
  std::lock_guard<std::mutex> guard(lock_);
  last_ += step_;
  searches_.emplace(last_, std::move(search));
  return last_;
}

bool compat_fs_search_table::erase(intptr_t handle) {
  std::lock_guard<std::mutex> guard(lock_);
  return searches_.erase(handle) != 0;
}
