#pragma once
// The debugger-output sink. Lines go to stderr when QUILLON_TRACE is set, and to
// a sink that tests install.
#include <functional>
#include <string_view>

namespace qp {

void DebugOutput(std::string_view text);
void SetDebugOutputSink(std::function<void(std::string_view)> sink);  // empty: default

}  // namespace qp
