// Whether two paths name one file, however they are spelled: through a
// symbolic link, with ./ or .. in them, or as two hard links of it.
#pragma once

#include <string>

namespace lirvax {

// True when both paths name an existing file and it is the same one (the
// same device and inode, links followed); false when either does not exist
// or cannot be looked at.
[[nodiscard]] bool PathsNameOneFile(const std::string& a, const std::string& b);

}  // namespace lirvax
