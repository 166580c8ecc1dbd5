#pragma once
// The error-code table: the code text a failing step leaves ("I_x24", "T_A04")
// to its number, shown as "0x%03X". Built once before runs start, read by every
// slot's worker, emptied when the production page goes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

struct ErrorCodeRow {
    const char* name;
    int32_t number;
};

inline constexpr std::size_t kErrorCodeRowCount = 350;
extern const std::array<ErrorCodeRow, kErrorCodeRowCount> kErrorCodeRows;

// The program-wide map from code text to number; names compare byte by byte,
// case-sensitively. Lookups may run on any number of threads at once.
class ErrorCodeTable {
public:
    void Build();  // empties, then inserts every row (a repeated name keeps the first)
    void Clear();
    std::optional<int32_t> Find(std::string_view code) const;
    std::size_t Size() const;

private:
    mutable std::shared_mutex mutex_;
    std::map<std::string, int32_t, std::less<>> map_;
};

extern ErrorCodeTable ErrorCodeMap;

void BuildErrorCodeMap();
void ClearErrorCodeMap();

// The number text of a code, as the device object's GetErrorCodeNumber gives
// it: a text whose second character is not '_' comes back unchanged; else the
// code, or the code with its step character replaced by 'x', is looked up;
// "0x%03X" of the number found, or "0xFFF".
std::string LookupErrorCodeNumber(std::string code);
