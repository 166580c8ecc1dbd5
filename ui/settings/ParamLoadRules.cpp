/*
 * Turns stored parameter texts and numbers into list positions, box bits and display texts, judges
 * the loop total before a save, and gives a parameter file a temporary name beside its target. The
 * conversions hold no state and touch no control; an empty optional means there is no value to
 * apply. With FreshParamFile the caller writes to Path(), then calls ReplaceTarget(), and the
 * destructor removes what is left.
 */
#include "ui/settings/ParamLoadRules.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/FileReplace.h"
#include "platform/Folders.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "ui/settings/CreateIniChecks.h"

namespace settings::paramload {

std::optional<int> FwVersionEntry(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c == '.')
        return 36;
    return std::nullopt;
}

int DeviceTypeEntry(std::string_view ssdSize)
{
    struct Pattern {
        std::string_view text;
        int entry;
    };
    // The first match wins, so "2.5 Lite" must stand before "2.5", which is a prefix of it and
    // would give 0 instead of 10.
    static constexpr Pattern kPatterns[] = {{"2.5 Lite", 10}, {"2.5", 0},   {"1.8", 1},           {"M.2", 6},
                                            {"CFast", 3},     {"mSATA", 4}, {"BGA_NAND_uSSD", 5}};
    for (const Pattern& p : kPatterns) {
        if (ssdSize.size() >= p.text.size() && qp::EqualsNoCase(ssdSize.substr(0, p.text.size()), p.text))
            return p.entry;
    }
    return 2;
}

std::optional<std::string> CapacityText(uint32_t sizeMb)
{
    if (sizeMb == 0)
        return std::nullopt;
    // Both divisions drop the remainder: 1572864 MB gives "1TB", 488448 MB gives "477GB".
    if (sizeMb / 1048576 >= 1)
        return qp::Format("%dTB", static_cast<int>(sizeMb / 1048576));
    return qp::Format("%dGB", static_cast<int>(sizeMb / 1024));
}

int RatioEntry(std::string_view text, uint32_t limit)
{
    const std::string trimmed = qp::Trim(text);
    if (trimmed.empty())
        return 0;
    // The cast turns a negative value into a huge one, so "-1" with limit 99 ends at 99, not at 0.
    const uint32_t value = static_cast<uint32_t>(createini::DecimalValue(trimmed));
    return static_cast<int>(std::min(value, limit));
}

int RdtPlaneRatioEntry(std::string_view ratio, int autoFlag)
{
    const std::string trimmed = qp::Trim(ratio);
    if (!trimmed.empty() && trimmed != "0") {
        int32_t r = createini::DecimalValue(trimmed);
        // Only a positive ratio moves up by one, past the "Auto" entry: "5" gives 6, "100" gives
        // 101 and is cut to 100.
        if (r > 0)
            ++r;
        return static_cast<int>(std::min(static_cast<uint32_t>(r), 100u));
    }
    return autoFlag == 1 ? 1 : 0;
}

int TemperatureEntry(std::string_view text)
{
    const std::string trimmed = qp::Trim(text);
    if (trimmed.empty() || qp::EqualsNoCase(trimmed, "255"))
        return 0;
    return createini::DecimalValue(trimmed);
}

std::optional<uint16_t> CeMapBits(std::string_view text)
{
    const std::string trimmed = qp::Trim(text);
    if (trimmed.empty() || trimmed == "0")
        return std::nullopt;
    // As strtoul with base 16: an optional "0x", then the hexadecimal digits.
    std::size_t i = 0;
    if (trimmed.size() > 2 && trimmed[0] == '0' && (trimmed[1] == 'x' || trimmed[1] == 'X'))
        i = 2;
    uint32_t value = 0;
    for (; i < trimmed.size() && std::isxdigit(static_cast<unsigned char>(trimmed[i])); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(trimmed[i])));
        value = (value << 4) | static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    // Higher digits are dropped: "12345" gives 0x2345. Text without a leading hex digit gives 0,
    // which still counts as a map, with no box set.
    return static_cast<uint16_t>(value & 0xFFFF);
}

bool LoopTotalRefused(bool cycleChecked, std::string_view cycleText, bool slcChecked, std::string_view slcText)
{
    // 64 bits hold the sum of two 32-bit counts without overflow; the sign is judged on the sum.
    int64_t total = 0;
    if (cycleChecked)
        total += createini::DecimalValue(qp::Trim(cycleText));
    if (slcChecked)
        total += createini::DecimalValue(qp::Trim(slcText));
    return static_cast<uint32_t>(total) > 30;
}

bool SameParamFile(std::string_view a, std::string_view b)
{
    return qp::RealFilePath(qp::MapPath(a)) == qp::RealFilePath(qp::MapPath(b));
}

namespace {

std::atomic<unsigned> g_FreshCounter{0};

void RemoveProgramFile(const std::string& programPath)
{
    // With an error code, a missing file or a failed removal does not throw, which the destructor
    // relies on.
    std::error_code ec;
    std::filesystem::remove(qp::MapPath(programPath), ec);
}

}  // namespace

FreshParamFile::FreshParamFile(std::string targetProgramPath) : m_Target(std::move(targetProgramPath))
{
    // Process id and counter keep names apart between processes and objects; the loop skips a file
    // left under the same name.
    do {
        m_Path = m_Target + qp::Format(".~new%d-%u", static_cast<int>(::getpid()), g_FreshCounter.fetch_add(1));
    } while (qp::FileExists(m_Path));
}

FreshParamFile::~FreshParamFile()
{
    RemoveProgramFile(m_Path);
    // The settings writes' lock file beside it; nobody else knows the name.
    RemoveProgramFile(m_Path + ".lock");
}

bool FreshParamFile::ReplaceTarget()
{
    // On failure the fresh file stays for the destructor to remove.
    if (!qp::CopyFileReplace(m_Path, m_Target))
        return false;
    RemoveProgramFile(m_Path);
    return true;
}

}  // namespace settings::paramload
