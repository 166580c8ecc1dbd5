/*
 * Decides which parameter files suit a flash chip. The maker code of the flash ID picks a folder,
 * ListIniFiles reads the names in it, and the ID at the end of each name is compared with the
 * drive's ID after one mask has been laid over both. Class tags narrow the files further, and
 * SizeListItems builds the size choices once a file is applied. No state is kept between calls
 * except constant tables.
 */
#include "ui/production/ParamFileSelector.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/Text.h"

namespace production {

std::string VendorFolderOf(std::string_view code)
{
    // std::less<> lets find take the string_view directly, without building a string for the
    // lookup.
    static const std::map<std::string, std::string, std::less<>> folders = {
        {"AD", "ini_Hynix(AD)"},    {"ad", "ini_Hynix(AD)"},    {"89", "ini_Intel(89)"},
        {"2C", "ini_Micron(2C)"},   {"2c", "ini_Micron(2C)"},   {"45", "ini_SanDisk(45)"},
        {"B5", "ini_SpecTech(B5)"}, {"b5", "ini_SpecTech(B5)"}, {"98", "ini_Toshiba(98)"},
        {"EC", "ini_Samsung(EC)"},  {"9B", "ini_YMTC(9B)"},
    };
    const auto it = folders.find(code);
    return "INI_files\\" + (it == folders.end() ? std::string("ini_Micron(2C)") : it->second) + "\\";
}

const std::vector<std::string>& VendorFolderNames()
{
    static const std::vector<std::string> names = {"ini_Hynix(AD)",    "ini_Intel(89)",   "ini_Micron(2C)",
                                                   "ini_SanDisk(45)",  "ini_SpecTech(B5)", "ini_Toshiba(98)",
                                                   "ini_Samsung(EC)",  "ini_YMTC(9B)"};
    return names;
}

namespace {

unsigned long HexNumber(const std::string& digits)
{
    // strtoul stops at the first character that is no hexadecimal digit; a missing part counts as
    // 0.
    return digits.empty() ? 0 : std::strtoul(digits.c_str(), nullptr, 16);
}

std::string WithoutBlanks(std::string_view text)
{
    std::string out;
    for (char c : text)
        if (c != ' ')
            out.push_back(c);
    return out;
}

std::string Part(const std::string& digits, std::size_t from, std::size_t count)
{
    // substr throws when the start lies beyond the end, so a short ID gives an empty part instead.
    return from < digits.size() ? digits.substr(from, count) : std::string();
}

}  // namespace

// With the mask FF036F000F3200 the ID "2C A4 64 32 AA 04 00" gives 2CA46432 & FF036F00 = 2c006400
// and AA0400 & 0F3200 = 0a0000. IDs that differ only in masked-out bits therefore compare equal.
MaskedFlashId MaskFlashId(std::string_view idText, std::string_view mask)
{
    if (mask.empty())
        return {};
    const std::string id = WithoutBlanks(idText);
    const std::string m(mask);
    const unsigned long high = HexNumber(Part(id, 0, 8)) & HexNumber(Part(m, 0, 8));
    const unsigned long low = HexNumber(Part(id, 8, 6)) & HexNumber(Part(m, 8, 6));
    return {qp::Format("%.8lx", high), qp::Format("%.6lx", low)};
}

bool MaskedIdsMatch(const MaskedFlashId& a, const MaskedFlashId& b)
{
    return qp::EqualsNoCase(a.high, b.high) && qp::EqualsNoCase(a.low, b.low);
}

std::string MaskProblem(std::string_view mask)
{
    if (mask.empty())
        return {};
    // Fourteen digits are the 8 and 6 that MaskFlashId cuts the mask into.
    if (mask.size() != 14)
        return "Input Flash ID Mask are not 14 bits!";
    for (char c : mask)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return "Flash ID Mask number is not Hex!";
    return {};
}

bool IsIntelFlashId(std::string_view idText)
{
    const std::string_view head = idText.substr(0, std::min<std::size_t>(5, idText.size()));
    for (const char* id : {"89 A4", "89 C4", "89 B4", "89 CC", "89 DC"})
        if (head == id)
            return true;
    return false;
}

std::string FileFlashId(std::string_view fileName)
{
    const std::size_t cut = fileName.rfind('_');
    const std::string_view tail = cut == std::string_view::npos ? fileName : fileName.substr(cut + 1);
    // Twenty characters hold seven two-digit bytes with the six blanks between them, which leaves
    // a following ".ini" out.
    return std::string(tail.substr(0, std::min<std::size_t>(20, tail.size())));
}

std::string ClassTag(std::string_view classText)
{
    // The underscores on both sides keep S1 from matching inside a longer part such as "_S10_".
    return "_" + std::string(classText) + "_";
}

std::vector<std::string> ListIniFiles(std::string_view folder)
{
    std::vector<std::string> names;
    const std::string path = qp::MapPath(folder);
    // The error_code forms make a missing or unreadable folder an empty list instead of an
    // exception.
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_directory(path, ec))
        return names;
    for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
        if (!entry.is_regular_file(ec))
            continue;
        const std::string name = entry.path().filename().string();
        if (name.size() < 4 || !qp::EqualsNoCase(std::string_view(name).substr(name.size() - 4), ".ini"))
            continue;
        const std::string upper = qp::ToUpper(name);
        if (upper == "PARAM.INI" || upper == "PARAMFDB.INI")
            continue;
        names.push_back(name);
    }
    // Names equal but for case are ordered by their exact text, which keeps the order fixed. The
    // choice of the last matching file depends on it.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string ua = qp::ToUpper(a), ub = qp::ToUpper(b);
        return ua != ub ? ua < ub : a < b;
    });
    return names;
}

std::vector<std::string> SizeListItems(const std::vector<int>& sizes, std::vector<int> percentages,
                                       long long capacityGb)
{
    // Reduced to a byte before sorting, so 256 becomes 0 and leaves its size out.
    for (int& p : percentages)
        p = static_cast<uint8_t>(p);
    std::sort(percentages.begin(), percentages.end());
    std::vector<std::string> items = {"default", "MaxSize"};
    const bool withPercent = !percentages.empty();
    const std::size_t n = withPercent ? std::min(sizes.size(), percentages.size()) : sizes.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Sizes 512, 256, 128 with percentages 10, 5, 0 and a capacity of 256: sorted to 0, 5, 10,
        // they drop 512 and keep 256 and 128. Capacity 0 means unknown and lets every paired size
        // through, even at percentage 0.
        const bool fits = capacityGb >= sizes[i] && (!withPercent || percentages[i] != 0);
        if (capacityGb == 0 || fits)
            items.push_back(qp::Format("%d", sizes[i]));
    }
    return items;
}

}  // namespace production
