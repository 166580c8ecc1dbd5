/*
 * Hands each text to an installed callback, then optionally to stderr; the mutex guards the
 * callback pointer, not the call.
 */
#include "platform/Trace.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace qp {

namespace {
std::mutex g_sinkMutex;
std::shared_ptr<const std::function<void(std::string_view)>> g_sink;

bool TraceToStderr() {
    // Read once; later changes go unnoticed, and an empty value means off.
    static const bool enabled = [] {
        const char* value = std::getenv("QUILLON_TRACE");
        return value != nullptr && *value != '\0';
    }();
    return enabled;
}
}  // namespace

void DebugOutput(std::string_view text) {
    // This copy keeps the callback alive once unlocked, so it may itself call SetDebugOutputSink
    // without deadlock.
    std::shared_ptr<const std::function<void(std::string_view)>> sink;
    {
        std::lock_guard lock(g_sinkMutex);
        sink = g_sink;
    }
    if (sink) (*sink)(text);
    if (TraceToStderr()) {
        // One write per line so lines of different threads do not interleave.
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
}

void SetDebugOutputSink(std::function<void(std::string_view)> sink) {
    // An empty function becomes null, which DebugOutput skips.
    auto next = sink ? std::make_shared<const std::function<void(std::string_view)>>(std::move(sink))
                     : nullptr;
    std::lock_guard lock(g_sinkMutex);
    g_sink = std::move(next);
}

}  // namespace qp
