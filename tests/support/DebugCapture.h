#pragma once
// Collects everything written to the debug output for the time of a test.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qtest {

class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    std::vector<std::string> Lines() const;  // one entry per DebugOutput call
    std::string Text() const;                // all of them joined
    bool Contains(std::string_view part) const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace qtest
