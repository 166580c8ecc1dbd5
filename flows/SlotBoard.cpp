/*
 * Keeps a locked copy of what one slot shows and hands changes on to a display. A setter takes the
 * mutex, stores the value in state_ and, if a display is attached, calls it before the lock is
 * released. Readers take the same mutex and get copies. The mutex is not recursive, so a display
 * must not call back into the same board from within these calls.
 */
#include "flows/SlotBoard.h"

#include <array>

#include "foundation/Globals.h"

// The display is called under the board's lock, so the page sees the changes
// of one slot in the order they were made.

void SlotBoard::SetDisplay(SlotView* display) {
    std::lock_guard lock(mutex_);
    // The state already held is not replayed: a new display gets only the changes made after this.
    display_ = display;
}

void SlotBoard::SetStatusText(std::string_view text) {
    std::lock_guard lock(mutex_);
    state_.shownText.assign(text);
    if (display_ != nullptr) display_->SetStatusText(text);
}

void SlotBoard::SetStatusColors(uint32_t textColor, uint32_t backgroundColor) {
    std::lock_guard lock(mutex_);
    state_.textColor = textColor;
    state_.backgroundColor = backgroundColor;
    if (display_ != nullptr) display_->SetStatusColors(textColor, backgroundColor);
}

void SlotBoard::SetStatusFontSize(int32_t height, int32_t width) {
    std::lock_guard lock(mutex_);
    state_.fontHeight = height;
    state_.fontWidth = width;
    if (display_ != nullptr) display_->SetStatusFontSize(height, width);
}

void SlotBoard::SetElapsedText(std::string_view text) {
    std::lock_guard lock(mutex_);
    state_.elapsedText.assign(text);
    if (display_ != nullptr) display_->SetElapsedText(text);
}

void SlotBoard::SetProgressRange(int32_t low, int32_t high) {
    std::lock_guard lock(mutex_);
    state_.progressLow = low;
    state_.progressHigh = high;
    if (display_ != nullptr) display_->SetProgressRange(low, high);
}

void SlotBoard::SetProgressPosition(int32_t position) {
    std::lock_guard lock(mutex_);
    state_.progressPosition = position;
    if (display_ != nullptr) display_->SetProgressPosition(position);
}

void SlotBoard::SetStatusTexts(std::string_view errorCode, std::string_view errorMessage,
                               std::string_view stateText) {
    std::lock_guard lock(mutex_);
    // These three texts are stored without a display call; readers get them through Snapshot.
    state_.errorCode.assign(errorCode);
    state_.errorMessage.assign(errorMessage);
    state_.stateText.assign(stateText);
}

void SlotBoard::AppendFailLabel(std::string_view label, uint32_t textColor, uint32_t backgroundColor,
                                int32_t fontHeight, int32_t fontWidth) {
    std::lock_guard lock(mutex_);
    // With "ERR  " shown and label "X", the text becomes "ERR*X"; a second label "Y" gives
    // "ERR*X*Y", while failLabel holds only "Y".
    std::string text = state_.shownText;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    text += '*';
    text += label;
    state_.shownText = text;
    state_.failLabel.assign(label);
    state_.fontHeight = fontHeight;
    state_.fontWidth = fontWidth;
    state_.textColor = textColor;
    state_.backgroundColor = backgroundColor;
    if (display_ != nullptr) {
        display_->SetStatusFontSize(fontHeight, fontWidth);
        display_->SetStatusColors(textColor, backgroundColor);
        display_->SetStatusText(text);
    }
}

SlotBoardState SlotBoard::Snapshot() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::string SlotBoard::ShownText() const {
    std::lock_guard lock(mutex_);
    return state_.shownText;
}

SlotBoard* GetSlotBoard(int slot) {
    // Built on the first call and kept until the program ends, so the returned pointers stay
    // valid; slot 1 is element 0.
    static std::array<SlotBoard, kSlotCount> boards;
    if (slot < 1 || slot > static_cast<int>(kSlotCount)) return nullptr;
    return &boards[static_cast<std::size_t>(slot - 1)];
}
