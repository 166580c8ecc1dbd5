/*
 * Setters only pack their arguments into a Call; Record does the rest, updating the current text
 * or position and appending the call under one lock. Readers take the same mutex and return
 * copies, so a test can look while other threads still write. Colours, font size and progress
 * range have no current value and are found in the call list alone.
 */
#include "tests/support/RecordingSlotView.h"

namespace qtest {

void RecordingSlotView::Record(Call call) {
    std::lock_guard lock(mutex_);
    switch (call.kind) {
        case Call::Kind::StatusText: status_ = call.text; break;
        case Call::Kind::ElapsedText: elapsed_ = call.text; break;
        case Call::Kind::ProgressPosition: position_ = static_cast<int32_t>(call.first); break;
        default: break;
    }
    // Has to follow the switch: the move leaves call.text unspecified, so copying it into status_
    // or elapsed_ afterwards could store an empty text.
    calls_.push_back(std::move(call));
}

void RecordingSlotView::SetStatusText(std::string_view text) {
    Record({Call::Kind::StatusText, std::string(text)});
}
void RecordingSlotView::SetStatusColors(uint32_t textColor, uint32_t backgroundColor) {
    // The 64-bit fields hold both kinds of argument unchanged: colour 0xFFFFFFFF stays 4294967295,
    // and a position of -1 stays -1.
    Record({Call::Kind::Colors, {}, textColor, backgroundColor});
}
void RecordingSlotView::SetStatusFontSize(int32_t height, int32_t width) {
    Record({Call::Kind::FontSize, {}, height, width});
}
void RecordingSlotView::SetElapsedText(std::string_view text) {
    Record({Call::Kind::ElapsedText, std::string(text)});
}
void RecordingSlotView::SetProgressRange(int32_t low, int32_t high) {
    Record({Call::Kind::ProgressRange, {}, low, high});
}
void RecordingSlotView::SetProgressPosition(int32_t position) {
    Record({Call::Kind::ProgressPosition, {}, position});
}

std::vector<RecordingSlotView::Call> RecordingSlotView::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> RecordingSlotView::StatusTexts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& call : calls_) {
        if (call.kind == Call::Kind::StatusText) texts.push_back(call.text);
    }
    return texts;
}

std::string RecordingSlotView::StatusText() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::string RecordingSlotView::ElapsedText() const {
    std::lock_guard lock(mutex_);
    return elapsed_;
}

int32_t RecordingSlotView::ProgressPosition() const {
    std::lock_guard lock(mutex_);
    return position_;
}

}  // namespace qtest
