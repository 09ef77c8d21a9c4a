// What a journal of transfers needs from Linux: whole records appended to a
// file that several processes share, the wall clock as a record gives it,
// the absolute path of a file, and a file read in pieces for its digest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace lirvax {

// Appends record to the file at path, created (0644) when missing: one
// open with O_APPEND, one write(2) and one close per record, so that the
// records of several processes sharing the file never interleave and a
// journal that was renamed away (rotated) is followed by the next record
// at its path. Returns "" when the whole record was written, else the
// reason ("Permission denied", "No space left on device", "short write:
// 12 of 900 bytes"); a short write is a failure, never retried, so no
// record is ever split between two writes.
std::string AppendRecord(const std::string& path, std::string_view record);

// The local date and time now, ISO 8601 with milliseconds and the zone's
// offset: "2026-12-25T21:01:02.808+01:00" (UTC gives "+00:00").
std::string WallClockIso8601();

// The absolute form of a Linux path: as it stands when it already starts
// with '/', else behind the current folder; "." components and repeated
// separators are folded without following links, so the path of a file
// that is gone can still be given. A path with ".." in it has its folder
// resolved first (links followed, its last part not), as the file system
// reads it; it is folded as written only when that folder is gone. "" when
// the current folder cannot be taken.
std::string AbsolutePathOf(const std::string& path);

// Reads the file at path to its end in pieces of at most 64 KiB, handing
// each to piece. A folder is refused ("Is a directory"); with regularOnly,
// so is anything but a regular file (a fifo or a device could block or
// never end); without it, a fifo is read from its writer, the open waiting
// for one. Returns "" when the file was read to its end, else the reason
// (the open's or a read's error text).
std::string ReadFileInPieces(const std::string& path, bool regularOnly,
                             const std::function<void(const uint8_t*, size_t)>& piece);

}  // namespace lirvax
