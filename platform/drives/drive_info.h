// Drive information: what one drive letter is -- its Windows drive type, volume and
// file-system names, the server and share behind a network drive, and for a removable drive
// the kind of medium in it and a coarse class of that. The file layer's per-drive table embeds
// one drive_info_rec per drive and fills it through get_drive_info.
//
// Texts in the record are in the internal encoding. A network drive's connection name is
// taken through WNetGetConnectionW, split into server and share in UTF-16 and each part
// converted, so that names outside the ANSI code page survive; a part that does not fit its
// 260-byte field counts as a failed query (both fields empty) rather than being cut.
//
// Stateless; every call asks the system again.
#pragma once

#include <cstddef>

constexpr int DRIVE_INFO_NAME_SIZE = 260;
constexpr int DRIVE_INFO_FILE_SYSTEM_SIZE = 32;

struct drive_info_rec {
  char volume[DRIVE_INFO_NAME_SIZE];       // volume name
  char server[DRIVE_INFO_NAME_SIZE];       // network drive: the connection's server, no leading backslashes
  char share[DRIVE_INFO_NAME_SIZE];        // network drive: the share and any path after the server
  char file_system[DRIVE_INFO_FILE_SYSTEM_SIZE];
  char letter;                             // the letter that was asked for
  int drive_type;                          // 0 unknown, 1 no root directory, 2 removable, 3 fixed,
                                           // 4 remote, 5 CD-ROM, 6 RAM disk
  int media_type;                          // removable drives: Windows MEDIA_TYPE (1 to 22, 11 when it
                                           // cannot be told); 0 for other drives
  int media_class;                         // removable drives: drive_media_class of the media type
};

// Fills `record` for drive `letter`. The volume and file-system names are read when
// `always_query_volume` is non-zero or the drive is neither removable nor remote (the file
// layer passes 1). Returns 0 when the record was filled, 4 when the drive has no root
// directory (the record then holds only the names read, not even the letter).
int get_drive_info(char letter, drive_info_rec* record, int always_query_volume);

// Fills `size` bytes of `record` with zeros (the caller passes the size of the whole record).
void drive_info_clear(drive_info_rec* record, size_t size);

// The media type of drive `letter`: 0 when the drive is not removable, else what its device
// lists (see the walk in drive_info.cpp), 11 when the device cannot be opened or asked.
int drive_media_type(char letter);

// The coarse class of a media type, the diameter of its disk: 5 (5.25-inch formats), 8
// (the 8-inch format 22), 3 (3.5-inch formats), -1 for 11, 12 and every value outside 1 to 22.
int drive_media_class(int media_type);
