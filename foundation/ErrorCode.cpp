/*
 * Keeps the code-to-number map and formats its numbers as text. Build and Clear hold the lock
 * exclusively, so a lookup never meets a half-filled map, while lookups share it. On an empty map
 * a well-formed code gives "0xFFF".
 */
#include "foundation/ErrorCode.h"

#include <mutex>

#include "platform/Format.h"

ErrorCodeTable ErrorCodeMap;

void ErrorCodeTable::Build() {
    std::unique_lock lock(mutex_);
    map_.clear();
    for (const auto& row : kErrorCodeRows) map_.emplace(row.name, row.number);
}

void ErrorCodeTable::Clear() {
    std::unique_lock lock(mutex_);
    map_.clear();
}

std::optional<int32_t> ErrorCodeTable::Find(std::string_view code) const {
    std::shared_lock lock(mutex_);
    const auto it = map_.find(code);
    if (it == map_.end()) return std::nullopt;
    return it->second;
}

std::size_t ErrorCodeTable::Size() const {
    std::shared_lock lock(mutex_);
    return map_.size();
}

void BuildErrorCodeMap() { ErrorCodeMap.Build(); }

void ClearErrorCodeMap() { ErrorCodeMap.Clear(); }

std::string LookupErrorCodeNumber(std::string code) {
    if (code.size() < 2 || code[1] != '_') return code;
    std::optional<int32_t> number = ErrorCodeMap.Find(code);
    // A two-character code has no step character to replace: it is not retried.
    if (!number && code.size() > 2) {
        // The exact code has priority; only a miss tries the generic form, so "I_A24" falls back
        // to "I_x24". The edit touches just this function's own copy.
        code[2] = 'x';
        number = ErrorCodeMap.Find(code);
    }
    return qp::Format("0x%03X", static_cast<unsigned>(number.value_or(0xFFF)));
}
