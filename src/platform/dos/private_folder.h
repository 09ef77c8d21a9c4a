// A folder of the process's own for scratch files (the stream a restart
// sends): made fresh under TMPDIR (else /tmp) with a name no one else can
// have taken and a mode only its owner may enter, so that no other user
// can put a file or a link in its place.
#pragma once

#include <string>

namespace lirvax {

// Makes the folder (prefix followed by six unique characters); false with
// the host's reason when it cannot.
[[nodiscard]] bool PrivateFolderMake(const std::string& prefix, std::string& path,
                                     std::string& reason);
// Removes the files directly in the folder, then the folder (best effort:
// what cannot be removed stays).
void PrivateFolderRemove(const std::string& path);

}  // namespace lirvax
