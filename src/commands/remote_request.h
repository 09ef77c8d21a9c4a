// A program requested from the machine's own panel: the rules that tell a
// request from a program to keep, read the name it asks for, and find that
// program in the requests folder. Pure functions over the received text
// and a listing of the folder; the reception service does the reading,
// waiting and sending around them.
//
// A request is a short program the operator punches at the machine, such
// as
//     %
//     O9999
//     (PRG=1234)
//     M30
//     %
// whose program number is the request number (9999 unless set otherwise)
// and whose first comment names the program wanted: "PRG=1234", "1234",
// "O1234", or a file name ("PART7.NC", "BRACKET").
//
// The name comes from the machine's line, that is from outside: it may
// name a file directly in the requests folder and nothing else. A name with
// '/', '\', ':' (a drive), a leading '.', a wildcard ('*', '?') or a
// control character, or longer than kRequestNameMax, is refused; and the
// lookup only ever returns a name taken from the folder's own listing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"

namespace lirvax {

inline constexpr int64_t kDefaultRequestNumber = 9999;
inline constexpr size_t kRequestNameMax = 64;

enum class RequestKind : uint8_t {
  NotARequest,  // the program's number is not the request number (or it has none)
  Request,      // a request: name holds the program asked for
  NoName,       // the request number, but no comment that names a program
  UnsafeName,   // the request number and a name that may not be looked up
};

struct RemoteRequest {
  RequestKind kind = RequestKind::NotARequest;
  int64_t number = -1;  // the received program's number, -1 without one
  // The name asked for, after a leading "PRG=": as written for a file
  // name; for a program number, its digits as written ("0012", the 'O' left
  // out).
  std::string name;
  bool programNumber = false;  // the name is a program number (1234 or O1234)
  std::string refusal;         // UnsafeName: why, for the message
};

// Reads a received program's text (its start is enough: the number and the
// first comment come first). The program number is the O or ':' number at
// the start of the first line that holds more than '%' (a '%' before it on
// that line is skipped); the first comment is the first "(...)" (or ';' to
// the end of its line) from that line on.
RemoteRequest ReadRemoteRequest(std::string_view program, int64_t requestNumber);

// The names to try in the requests folder, in order, as DOS patterns:
//   a program number D: D.LIS and OD.LIS (the names the reception gives a
//   program received as %D or %OD), then D and OD with the extension of
//   the send specification (sendSpec, "*.*" by default, so any extension)
//   and with ASC, the extension sending always lists besides it;
//   a file name without '.': NAME.LIS, NAME with the send specification's
//   extension, NAME.ASC; a file name with '.': itself alone.
std::vector<std::string> RequestPatterns(const RemoteRequest& request, std::string_view sendSpec);

// The program to send: the first name of the folder's listing (folderNames,
// the ordinary files directly in it) that matches the first pattern that
// matches any, letters compared without regard to case; the listing is
// searched in name order. Nothing for a request that is not a Request or
// when no file matches.
std::optional<std::string> FindRequestedProgram(const RemoteRequest& request,
                                                const std::vector<std::string>& folderNames,
                                                std::string_view sendSpec);

// The same lookup in the folder dir itself: its ordinary files as the DOS
// services list them (names beginning with '.' and folders never are).
// Returns 0 with found set to dir, '/' and the name (empty when nothing
// matches), or the listing's DOS error (3: no such folder).
[[nodiscard]] DosError FindRequestInFolder(const RemoteRequest& request, const std::string& dir,
                                           std::string_view sendSpec, std::string& found);

}  // namespace lirvax
