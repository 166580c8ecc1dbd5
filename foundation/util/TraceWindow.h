#pragma once
// Hands single lines of text to an external trace viewer. The viewer is the
// window of class "TMainFrame" titled "TRACE Window"; in our layer it is a
// local datagram endpoint named after that class and title in the runtime
// folder. Nothing listening means nothing sent, and nothing is reported.
#include <cstdint>
#include <string>

void SendTraceText(int32_t value);              // "0x%x"
void SendTraceText(const char* text);           // "%s"
void SendTraceText(const wchar_t* text);        // "%ls", wide characters above 0xFF become '?'
void SendTraceText(const std::string& text);    // a copy of the string

// Where a trace viewer listens: <runtime folder>/TMainFrame.TRACE_Window.trace,
// the runtime folder being $XDG_RUNTIME_DIR, or /tmp when that is unset.
std::string TraceWindowEndpoint();

// The copy-data record a viewer receives: tag (32-bit LE, always 0), byte
// count (32-bit LE, always 255), then those 255 bytes of the text buffer, the
// text ended by a NUL.
constexpr uint32_t kTraceTextBytes = 255;
constexpr size_t kTraceRecordSize = 8 + kTraceTextBytes;
