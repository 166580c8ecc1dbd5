#pragma once
// The slot board: what one slot shows on the production page (the status box
// with its shown text, its three texts and colours, the fail label, the
// elapsed time and the progress bar). Jobs and device steps write it from
// worker threads; the page, its timers and dialogs read it. Every member is
// thread-safe.
//
// The board is the SlotView that the slot's device object writes to, so the
// board always holds what the slot shows; each change is passed on to the
// display view (the page's poster to the GUI thread) when one is attached.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "device/SlotView.h"

struct SlotBoardState {
    std::string shownText;
    std::string errorCode;     // the status box's three texts
    std::string errorMessage;
    std::string stateText;
    uint32_t textColor = 0x000000;        // 0x00BBGGRR
    uint32_t backgroundColor = 0xFFFFFF;
    int32_t fontHeight = 0;
    int32_t fontWidth = 0;
    std::string elapsedText;
    int32_t progressLow = 0;
    int32_t progressHigh = 100;
    int32_t progressPosition = 0;
    std::string failLabel;     // the label last shown after the text
};

class SlotBoard final : public SlotView {
public:
    explicit SlotBoard(SlotView* display = nullptr) : display_(display) {}
    SlotBoard(const SlotBoard&) = delete;
    SlotBoard& operator=(const SlotBoard&) = delete;

    // Attaches the page's view (null: none). Done by the page before a run.
    void SetDisplay(SlotView* display);

    void SetStatusText(std::string_view text) override;
    void SetStatusColors(uint32_t textColor, uint32_t backgroundColor) override;
    void SetStatusFontSize(int32_t height, int32_t width) override;
    void SetElapsedText(std::string_view text) override;
    void SetProgressRange(int32_t low, int32_t high) override;
    void SetProgressPosition(int32_t position) override;

    // The status box's error code, error message and state text.
    void SetStatusTexts(std::string_view errorCode, std::string_view errorMessage,
                        std::string_view stateText);
    // Shows `label` after the current text (trailing blanks removed) on the
    // given colours and size, as one change.
    void AppendFailLabel(std::string_view label, uint32_t textColor, uint32_t backgroundColor,
                         int32_t fontHeight, int32_t fontWidth);

    SlotBoardState Snapshot() const;
    std::string ShownText() const;

private:
    mutable std::mutex mutex_;
    SlotBoardState state_;
    SlotView* display_;
};

// The program-wide boards of slots 1..48 (null for any other slot).
SlotBoard* GetSlotBoard(int slot);
