// The report writers over arbitrary drive-supplied 512-byte records (the
// InfoBlock and the SMART attribute block). Checks: no crash, no read past the
// 512 bytes, and the output is text: one CR LF-ended line per field, no other
// line breaks and no control bytes inside a line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "device/ReportFormat.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "property failed: %s\n%s\n", what, text.c_str());
    std::abort();
}

// Lines of a report text; fails on a line without CR LF or with control bytes.
std::size_t CheckLines(const std::string& text, const char* what) {
    std::size_t lines = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) Fail(what, text.substr(start));
        for (std::size_t i = start; i < end; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if ((c < 0x20 && c != '\t') || c == 0x7F) Fail(what, text.substr(start, end - start));
        }
        ++lines;
        start = end + 2;
    }
    return lines;
}

void CheckPlain(const std::string& text, const char* what) {
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) Fail(what, text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Exactly 512 bytes on the heap, so any read past the record is seen.
    std::unique_ptr<uint8_t[]> block(new uint8_t[512]);
    std::memset(block.get(), 0, 512);
    std::memcpy(block.get(), data, std::min<std::size_t>(size, 512));

    static const std::size_t kFieldLines = [] {
        const uint8_t zeros[512] = {};
        return CheckLines(report::InfoBlock(zeros), "InfoBlock of zeros");
    }();
    const std::string info = report::InfoBlock(block.get());
    if (CheckLines(info, "InfoBlock line") != kFieldLines) Fail("InfoBlock line count", info);

    const report::SmartReport smart = report::Smart(block.get());
    CheckLines(smart.lines, "SMART line");
    CheckPlain(smart.summary, "SMART summary");

    CheckPlain(report::ApVersionText(block.get()), "AP version");
    CheckLines(report::CurrentDateLine(block.get()), "date line");
    CheckPlain(report::GoodMarkText(block[511]), "good mark");
    return 0;
}
