// The one careful replace of the file layer: new content for a file is written where no one sees
// it half-made, and takes the file's place only when it is whole and on the disk. A save (the
// runtime's replacing streams, and so the write-back of a borrowed stream) and compat's moves
// across file systems both go through it; every call reaches the kernel through the system-call
// table (syscalls_internal.h). Not for use outside compat.
//
// A save of `target` (COMPAT_FS_REPLACE_SAVE):
// - A symbolic link is followed to the file it names, which is the file replaced; the link stays.
// - A new file is made in that file's folder: unnamed (O_TMPFILE) where the file system allows,
//   else under ".<leaf>~<pid>-<n>", created so that only its owner may open it. Before its first
//   byte it takes the target's owner, group, extended attributes (ACLs included) and mode; a
//   missing target gives it the mode a new file gets (0666 less the umask).
// - The commit syncs it, gives it its name, closes it, renames it over the target and syncs the
//   folder. A kill before that leaves no name behind for an unnamed file; between its naming and
//   the rename, at most a whole copy under the new file's name.
// - Where a new file cannot take the target's place (the target has other hard links; its owner,
//   group or attributes cannot be given to a new file; the folder takes no new file) the target
//   is written in place: its old content is first kept in a synced copy (".<leaf>~<pid>-<n>"
//   beside it, else in the temporary folder), put back if the writing or its commit fails, and
//   removed at the end. A kill leaves the copy, so nothing is lost.
// - A target that is not a regular file (a device, a pipe) is written straight through.
// A move's copy (no SAVE): always a new file that takes the target's name, without the target's
// attributes (the caller gives it the source's); with COMPAT_FS_REPLACE_NEW the name is taken only
// while no file has it (EEXIST otherwise), so a file under the target's name is always whole.
#pragma once

#include <cstddef>
#include <string>

constexpr unsigned COMPAT_FS_REPLACE_SAVE = 1;  // keep what the target is: links, owner, attributes
constexpr unsigned COMPAT_FS_REPLACE_NEW = 2;   // take the name only where no file has it

struct compat_fs_replace;

// Where a save in place keeps the old content when the target's folder takes no new file: sets
// the Linux path of a folder and answers true, or false when there is none.
using compat_fs_spare_folder = bool (*)(std::string& linux_folder);

// Begins to replace `target` (a Linux path): 0 with *out set, or the Linux errno (nothing made,
// nothing touched). `spare` (may be null) is asked only when a save in place needs it.
int compat_fs_replace_begin(const std::string& target, unsigned how, compat_fs_replace** out,
                            compat_fs_spare_folder spare = nullptr);
// The descriptor the new content is written to (write-only, at position 0); the replacement owns
// it.
int compat_fs_replace_fd(const compat_fs_replace* r);
// Puts the written content in the target's place and ends the replacement (r is freed, its
// descriptor closed): 0, or the Linux errno, after which the target holds what it held before
// (for a save in place: unless even its restoring failed, when the kept copy stays) - but for a
// failed sync of the folder after the rename, which is reported with the new content in place.
int compat_fs_replace_commit(compat_fs_replace* r);
// Gives the replacement up, the target left as it was (r freed, its descriptor closed): 0, or the
// Linux errno when an old content written over could not be put back (its copy then stays).
int compat_fs_replace_abandon(compat_fs_replace* r);

// Copies what is left of `in` to `out`, from their positions: 0 or the Linux errno.
int compat_fs_copy_content(int in, int out);
// Writes all of data, going on after a short write: false with errno set (EIO for a write that
// took nothing).
bool compat_fs_write_all(int fd, const char* data, size_t size);
