#pragma once
// The rules of the parameter-file choice by flash ID that need no page: the
// vendor folder of a flash maker, the masked comparison of flash IDs, the
// mask's checks, the class tags of a file name and the candidate files.
#include <string>
#include <string_view>
#include <vector>

namespace production {

// "INI_files\ini_<maker>(<code>)\" of a maker code (the first two characters
// of a flash ID); an unknown code gives the 2C folder.
std::string VendorFolderOf(std::string_view makerCode);
// The vendor folder names in the order the start-up match tries them.
const std::vector<std::string>& VendorFolderNames();

// A flash ID under a mask: the first 8 and the last 6 hexadecimal digits
// (blanks removed) ANDed with the same parts of the mask, as "%.8x" and
// "%.6x". An empty mask gives two empty parts, so everything matches.
struct MaskedFlashId {
    std::string high, low;
};
MaskedFlashId MaskFlashId(std::string_view idText, std::string_view mask);
bool MaskedIdsMatch(const MaskedFlashId& a, const MaskedFlashId& b);

// "" when the mask is usable (empty, or 14 hexadecimal digits), else the
// operator's message.
std::string MaskProblem(std::string_view mask);

// The five Intel IDs that are handled apart ("89 A4" ...), by the first five
// characters of an ID text.
bool IsIntelFlashId(std::string_view idText);
// The up to 20 characters after the last "_" of a file name.
std::string FileFlashId(std::string_view fileName);
// The tag of a class text: "_S1_".
std::string ClassTag(std::string_view classText);

// The "*.ini" files of a folder (a program path text) other than param.ini
// and paramFDB.ini, in name order ignoring case; none when it is missing.
std::vector<std::string> ListIniFiles(std::string_view folder);

// The size list after a parameter file was applied: "default", "MaxSize" and
// the sizes (descending) the flash can hold; with percentages (ascending),
// size i is paired with percentage i and a zero percentage leaves it out.
std::vector<std::string> SizeListItems(const std::vector<int>& sizes, std::vector<int> percentages,
                                       long long capacityGb);

}  // namespace production
