/*
 * Maps a settings-file name to the bin-type codes of its flash type. A caller reduces the path to
 * a file name, derives the class and the flash-type row from that name, then asks for a code by
 * class or by plane count. Both code lookups walk one group of the flat table through
 * ForEachVariant, starting from the row index FindFlashTypeRow returns. The order of groups, and
 * of rows inside a group, affects the results.
 */
#include "firmware/FlashTypeCodeTable.h"

namespace {

// The "FT_" prefix is what separates groups; a variant row starts with a bare digit, so the two
// kinds cannot be confused.
bool IsFlashTypeRow(const FlashTypeCodeRow& row) { return std::string_view(row.first).rfind("FT_", 0) == 0; }

// The flash type's name: its first text with every "FT_" removed.
std::string FlashTypeName(const FlashTypeCodeRow& row) {
    std::string name(row.first);
    for (std::size_t at = name.find("FT_"); at != std::string::npos; at = name.find("FT_", at)) name.erase(at, 3);
    return name;
}

// The rows of a group: from the one after the flash-type row up to the next
// flash-type row or the table's end.
template <typename Visit>
void ForEachVariant(std::size_t flashTypeRow, Visit visit) {
    // The visitor returns true to go on and false to stop. The index must be that of a flash-type
    // row; a variant row's index would visit just the rest of its group.
    for (std::size_t i = flashTypeRow + 1; i < FlashTypeCodeTable.size(); ++i) {
        if (IsFlashTypeRow(FlashTypeCodeTable[i])) break;
        if (!visit(FlashTypeCodeTable[i])) break;
    }
}

}  // namespace

// Keep longer names ahead of names they contain: "Hynix_V5Q" and "Hynix_V57E" stand before
// "Hynix_V5", which would otherwise match their files. Inside a group the "0" row comes first, as
// TableBinType needs. kFlashTypeCodeRows must change with the rows: too many fail to compile,
// while too few leave null pointers at the end that IsFlashTypeRow would read as text.
const std::array<FlashTypeCodeRow, kFlashTypeCodeRows> FlashTypeCodeTable = {{
    {"FT_B16A", "0", "0"},
    {"0", "7312", "83.2"},
    {"1", "7312", "8312"},
    {"2", "7312", "8312"},
    {"3", "7311", "8311"},
    {"4", "7315", "8315"},
    {"5", "7316", "8316"},
    {"8", "7312", "8362"},
    {"FT_B17A", "0", "0"},
    {"0", "73.4", "83.4"},
    {"1", "7312", "8312"},
    {"2", "7312", "8312"},
    {"3", "7311", "8311"},
    {"4", "7315", "8315"},
    {"5", "7316", "8316"},
    {"8", "7312", "8362"},
    {"FT_B0KB", "0", "0"},
    {"0", "73.4", "73.4"},
    {"2", "7312", "7312"},
    {"3", "7311", "7311"},
    {"4", "7315", "7315"},
    {"5", "7316", "7316"},
    {"FT_L06B", "0", "0"},
    {"0", "23.4", "23.4"},
    {"2", "2312", "2312"},
    {"3", "2311", "2311"},
    {"4", "2315", "2315"},
    {"5", "2316", "2316"},
    {"FT_B05A", "0", "0"},
    {"0", "7312", "93.2"},
    {"2", "7312", "9312"},
    {"4", "7315", "8315"},
    {"5", "7316", "8316"},
    {"FT_B27A", "0", "0"},
    {"0", "A3.2", "A3.2"},
    {"1", "A3.2", "A312"},
    {"2", "A3.2", "A312"},
    {"3", "A311", "A311"},
    {"4", "A315", "A315"},
    {"5", "A316", "A316"},
    {"FT_B27B", "0", "0"},
    {"0", "B3.4", "B3.4"},
    {"1", "B312", "B312"},
    {"2", "B312", "B312"},
    {"3", "B311", "B311"},
    {"4", "B315", "B315"},
    {"5", "B316", "B316"},
    {"FT_M16A", "0", "0"},
    {"4", "C315", "C315"},
    {"5", "C316", "C316"},
    {"FT_N18A", "0", "0"},
    {"0", "C3.4", "C3.4"},
    {"1", "C312", "C312"},
    {"2", "C312", "C312"},
    {"3", "C311", "C311"},
    {"4", "C315", "C315"},
    {"5", "C316", "C316"},
    {"FT_M26A", "0", "0"},
    {"4", "D315", "D315"},
    {"5", "D316", "D316"},
    {"FT_N28A", "0", "0"},
    {"0", "D3.4", "D3.4"},
    {"1", "D312", "D312"},
    {"2", "D312", "D312"},
    {"3", "D311", "D311"},
    {"FT_BiCS4Q", "0", "0"},
    {"0", "T3.2", "T3.2"},
    {"1", "T3.2", "T312"},
    {"2", "T3.2", "T312"},
    {"FT_BiCS", "0", "0"},
    {"0", "63.2", "63.2"},
    {"1", "63.2", "6312"},
    {"2", "63.2", "6312"},
    {"4", "6315", "6315"},
    {"5", "6316", "6316"},
    {"7", "6322", "63.2"},
    {"8", "6362", "6362"},
    {"FT_7THL", "0", "0"},
    {"0", "13.2", "13.2"},
    {"1", "13.2", "1312"},
    {"2", "13.2", "1312"},
    {"4", "1315", "1315"},
    {"5", "1316", "1316"},
    {"7", "1322", "13.2"},
    {"8", "1362", "1362"},
    {"FT_7D", "0", "0"},
    {"0", "03.4", "03.4"},
    {"1", "0312", "0312"},
    {"2", "0312", "0312"},
    {"3", "0311", "0311"},
    {"4", "0315", "0315"},
    {"5", "0316", "0316"},
    {"7", "0334", "0334"},
    {"8", "0362", "0362"},
    {"9", "0374", "0374"},
    {"FT_6D", "0", "0"},
    {"0", "03.4", "03.4"},
    {"1", "0312", "0312"},
    {"2", "0312", "0312"},
    {"3", "0311", "0311"},
    {"4", "0315", "0315"},
    {"5", "0316", "0316"},
    {"7", "0324", "03.4"},
    {"FT_Hynix_14nm", "0", "0"},
    {"0", "33.2", "33.2"},
    {"FT_Hynix_16nm", "0", "0"},
    {"0", "53.2", "53.2"},
    {"FT_Hynix_V5Q", "0", "0"},
    {"0", "I3.4", "I3.4"},
    {"2", "I312", "I312"},
    {"8", "I312", "I362"},
    {"FT_Hynix_V57E", "0", "0"},
    {"0", "J3.4", "J3.4"},
    {"2", "J312", "J312"},
    {"8", "J312", "J362"},
    {"FT_Hynix_V5", "0", "0"},
    {"0", "H3.4", "H3.4"},
    {"2", "H312", "H312"},
    {"8", "H312", "H362"},
    {"FT_Hynix_V4", "0", "0"},
    {"0", "I3.2", "I3.2"},
    {"FT_Hynix_V6", "0", "0"},
    {"0", "H3.4", "H3.4"},
    {"2", "H312", "H312"},
    {"8", "H312", "H362"},
    {"FT_Samsung_V4", "0", "0"},
    {"0", "S3.2", "S3.2"},
    {"2", "S3.2", "S312"},
    {"FT_Samsung_V5", "0", "0"},
    {"0", "R3.2", "R3.2"},
    {"2", "R3.2", "R312"},
    {"FT_YMTC", "0", "0"},
    {"0", "Y3.2", "Y3.2"},
    {"2", "Y3.2", "Y312"},
}};

std::string SettingsFileNameOf(std::string_view iniFilePath) {
    // Without a backslash the whole text is the name; a path ending in one gives an empty name.
    // Forward slashes do not separate.
    const std::size_t slash = iniFilePath.rfind('\\');
    return std::string(slash == std::string_view::npos ? iniFilePath : iniFilePath.substr(slash + 1));
}

int IniFileClassOf(std::string_view settingsFileName) {
    // The position in this list is the class, so "_S3_C1S_" gives 4 and "_S4_" gives 6. The
    // closing underscore keeps "_S3_C1_" from matching inside "_S3_C1S_". The loop bound must
    // follow the list's length.
    static constexpr const char* kPatterns[] = {"_S0_",     "_S1_",     "_S2_C2_", "_S3_C1_", "_S3_C1S_",
                                                "_S3_C2S_", "_S4_",     "_S5_",    "_S6_",    "_S7_"};
    for (int i = 0; i < 10; ++i) {
        if (settingsFileName.find(kPatterns[i]) != std::string_view::npos) return i;
    }
    // The same value as for "_S0_", so a caller cannot tell an unmarked name from class 0.
    return 0;
}

std::optional<std::size_t> FindFlashTypeRow(std::string_view settingsFileName) {
    for (std::size_t i = 0; i < FlashTypeCodeTable.size(); ++i) {
        if (!IsFlashTypeRow(FlashTypeCodeTable[i])) continue;
        const std::string name = FlashTypeName(FlashTypeCodeTable[i]);
        // An empty name would be found in every text, hence the first test.
        if (!name.empty() && settingsFileName.find(name) != std::string_view::npos) return i;
    }
    return std::nullopt;
}

// Walks the whole group and lets a later match overwrite an earlier one, which makes the class row
// win because it follows the "0" row. For FT_B16A and class 1 the MP code is first "83.2", then
// "8312"; class 9 has no row there and keeps "83.2". FT_M16A has no "0" row, so class 0 gives an
// empty text.
std::string TableBinType(std::size_t flashTypeRow, int iniClass, bool rdt) {
    const std::string classDigit = std::to_string(iniClass);
    std::string code;
    ForEachVariant(flashTypeRow, [&](const FlashTypeCodeRow& row) {
        if (std::string_view(row.first) == "0" || row.first == classDigit) code = rdt ? row.rdtCode : row.mpCode;
        return true;
    });
    return code;
}

// Stops at the first hit, whatever its class digit: for FT_B16A, 2 planes give "83.2" from the "0"
// row and not the later "8312". A plane count that no row carries, such as 3, gives nullopt.
std::optional<std::string> MpBinTypeForPlanes(std::size_t flashTypeRow, int planes) {
    std::optional<std::string> found;
    ForEachVariant(flashTypeRow, [&](const FlashTypeCodeRow& row) {
        if (PlaneDigitOf(row.mpCode) != planes) return true;
        found = row.mpCode;
        return false;
    });
    return found;
}

int PlaneDigitOf(std::string_view code) {
    // The length test must come first, as it guards the access to the fourth character. "T3.2"
    // gives 2.
    if (code.size() < 4 || code[3] < '0' || code[3] > '9') return 0;
    return code[3] - '0';
}
