#pragma once
// The creation time of a file, where the file system keeps one.
#include <optional>
#include <string>

#include "platform/Clock.h"

namespace qp {

// The local calendar time at which the file at `realPath` (Linux form) was
// created; none when it cannot be read or the file system keeps no birth time.
std::optional<CalendarTime> FileCreationTime(const std::string& realPath);

}  // namespace qp
