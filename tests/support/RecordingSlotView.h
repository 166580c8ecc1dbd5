#pragma once
// A slot view for tests: keeps every call in order, from any thread, and the
// state the slot would show now.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "device/SlotView.h"

namespace qtest {

class RecordingSlotView : public SlotView {
public:
    // One call as made; the fields that do not apply stay empty / 0.
    struct Call {
        enum class Kind { StatusText, Colors, FontSize, ElapsedText, ProgressRange, ProgressPosition };
        Kind kind;
        std::string text;
        int64_t first = 0;
        int64_t second = 0;
    };

    void SetStatusText(std::string_view text) override;
    void SetStatusColors(uint32_t textColor, uint32_t backgroundColor) override;
    void SetStatusFontSize(int32_t height, int32_t width) override;
    void SetElapsedText(std::string_view text) override;
    void SetProgressRange(int32_t low, int32_t high) override;
    void SetProgressPosition(int32_t position) override;

    std::vector<Call> Calls() const;
    std::vector<std::string> StatusTexts() const;  // every status text, in order
    std::string StatusText() const;                // the one shown now
    std::string ElapsedText() const;
    int32_t ProgressPosition() const;

private:
    void Record(Call call);

    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::string status_;
    std::string elapsed_;
    int32_t position_ = 0;
};

}  // namespace qtest
