/*
 * Answers questions about the process and its host from /proc, the environment and the host name.
 * The program folder and the language each have an override that is looked at before the
 * environment. The folder override is a string and needs a mutex; the language override is a
 * single atomic number.
 */
#include "platform/SystemInfo.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <utility>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "platform/Text.h"

namespace qp {

namespace {
// Zero stands for no override.
std::atomic<uint16_t> g_langIdOverride{0};
std::mutex g_programFolderLock;
std::string g_programFolderOverride;

uint16_t LangIdFromLocale(std::string_view locale) {
    // "zh_TW.UTF-8", "zh_HK", "zh_MO" are traditional script; other Chinese locales simplified.
    if (locale.starts_with("zh_TW") || locale.starts_with("zh_HK") || locale.starts_with("zh_MO") ||
        locale.starts_with("zh-TW") || locale.starts_with("zh-HK") || locale.starts_with("zh_Hant")) {
        return 1028;
    }
    // Must come after the traditional prefixes, since "zh" matches those too.
    if (locale.starts_with("zh")) return 2052;
    return 1033;
}
}  // namespace

std::string ModuleFileName() {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0) return {};
    // readlink adds no terminating zero, so the length has to be passed on.
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::string ProgramFolder() {
    {
        std::lock_guard lock(g_programFolderLock);
        if (!g_programFolderOverride.empty()) return g_programFolderOverride;
    }
    if (const char* value = std::getenv("QUILLON_PROGRAM_FOLDER"); value != nullptr && *value != '\0') {
        return value;
    }
    const std::string module = ModuleFileName();
    const std::size_t last = module.find_last_of('/');
    return last == std::string::npos ? std::string() : module.substr(0, last);
}

void SetProgramFolderForTesting(std::string folder) {
    std::lock_guard lock(g_programFolderLock);
    g_programFolderOverride = std::move(folder);
}

uint16_t SystemDefaultLangId() {
    if (const uint16_t forced = g_langIdOverride.load(); forced != 0) return forced;
    // The first variable that is set and not empty decides, even if it is not Chinese: LC_ALL=C
    // with LANG=zh_TW.UTF-8 gives 1033.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return LangIdFromLocale(value);
    }
    return 1033;
}

void SetSystemDefaultLangIdForTesting(uint16_t langId) { g_langIdOverride.store(langId); }

std::string ComputerName() {
    char buffer[256] = {};
    // The last byte of the zeroed buffer is held back, so the name stays terminated even when cut.
    if (::gethostname(buffer, sizeof buffer - 1) != 0) return {};
    std::string_view name(buffer);
    // The platform gives the short name in capitals, at most 15 characters.
    name = name.substr(0, name.find('.'));
    // "station-0123456789.lab" loses its domain, then becomes "STATION-0123456".
    return ToUpper(name.substr(0, 15));
}

}  // namespace qp
