/*
 * Reads a file's birth time with statx and converts it to local calendar time.
 */
#include "platform/FileTime.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

namespace qp {

std::optional<CalendarTime> FileCreationTime(const std::string& realPath) {
    struct statx info {};
    if (statx(AT_FDCWD, realPath.c_str(), 0, STATX_BTIME, &info) != 0) return std::nullopt;
    // The call can succeed without a birth time; only the returned mask tells.
    if ((info.stx_mask & STATX_BTIME) == 0) return std::nullopt;
    const std::time_t seconds = static_cast<std::time_t>(info.stx_btime.tv_sec);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return std::nullopt;
    // Nanoseconds are cut, not rounded: 987654321 gives 987 ms.
    return CalendarTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec, int(info.stx_btime.tv_nsec / 1000000), local.tm_wday};
}

}  // namespace qp
