// DOS services beside those of dos.h: the change of the current directory.
#pragma once

#include "platform/counted_string.h"
#include "platform/dos/dos.h"

namespace lirvax {

// Makes the folder named by text (DOS rules, as DosResolveName: "C:" makes
// the one drive current, another drive letter is error 15) the current
// directory. "C:" alone changes nothing else. Returns 0, 3 when the folder
// does not exist or is not a folder, 5 when it may not be entered.
[[nodiscard]] DosError DosChangeDirectory(TextView text);

}  // namespace lirvax
