/*
 * Registers a sink for debug output during the object's lifetime and gathers the texts under a
 * mutex, so one thread can write while another reads.
 */
#include "tests/support/DebugCapture.h"

#include "platform/Trace.h"

namespace qtest {

DebugCapture::DebugCapture() {
    qp::SetDebugOutputSink([this](std::string_view text) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(text);
    });
}

DebugCapture::~DebugCapture() { qp::SetDebugOutputSink({}); }

std::vector<std::string> DebugCapture::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::string DebugCapture::Text() const {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const auto& line : lines_) all += line;
    return all;
}

bool DebugCapture::Contains(std::string_view part) const {
    // Searches the joined text, so a part that spans two entries is found too.
    return Text().find(part) != std::string::npos;
}

void DebugCapture::Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace qtest
