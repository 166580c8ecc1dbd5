#pragma once
// What a device step shows in its slot of the production page: the status
// text with its colours and font size, the elapsed time and the progress bar.
//
// Device steps run on worker threads, so every call may come from any thread
// at any time; an implementation must be thread-safe. The operator window
// implements it by posting each change to the GUI thread (a worker never
// touches a widget). Tests use a recording implementation.
//
// A device without a view (the interface constructor, a probe) writes
// nowhere: the device checks for a null view, never the implementation.
#include <cstdint>
#include <string>
#include <string_view>

class SlotView {
public:
    virtual ~SlotView() = default;

    // The slot's status edit.
    virtual void SetStatusText(std::string_view text) = 0;
    // Text and background colours, as 0x00BBGGRR values.
    virtual void SetStatusColors(uint32_t textColor, uint32_t backgroundColor) = 0;
    // Painted text size of the status edit. The window honours it only while
    // [General Info] "ColorEditTextH" is 0 and "ColorEditTextW" is not 0.
    virtual void SetStatusFontSize(int32_t height, int32_t width) = 0;

    // The slot's elapsed-time control.
    virtual void SetElapsedText(std::string_view text) = 0;

    // The slot's progress bar.
    virtual void SetProgressRange(int32_t low, int32_t high) = 0;
    virtual void SetProgressPosition(int32_t position) = 0;
};
