// Path mapping and the text helpers over arbitrary text. SafeFileComponent's
// result must be usable as one file-name component: never empty, ".", a path
// separator, "..", ':' or a control character.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "platform/Path.h"
#include "platform/Text.h"

// The text need not end in a NUL and may hold NUL bytes, so its length travels in the view. Each
// check states a rule that holds for every input, whatever the bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::string safe = qp::SafeFileComponent(text);
    qfuzz::Check(!safe.empty() && safe != ".", "SafeFileComponent gave no name:", safe);
    qfuzz::Check(safe.find("..") == std::string::npos, "SafeFileComponent kept \"..\":", safe);
    for (const char c : safe) {
        const auto u = static_cast<unsigned char>(c);
        // The unsigned copy matters where char is signed: byte 0xC3 would be negative there and
        // fail the 0x20 test, though bytes above 0x7F are allowed.
        qfuzz::Check(c != '/' && c != '\\' && c != ':' && u >= 0x20 && u != 0x7f,
                     "SafeFileComponent kept a separator or control character:", safe);
    }
    // A name made earlier can be passed in again and still point to the same file.
    qfuzz::Check(qp::SafeFileComponent(safe) == safe, "SafeFileComponent is not stable:", safe);

    const std::string mapped = qp::MapPath(text);
    if (qp::IsDevicePath(text)) {
        qfuzz::Check(mapped == text, "a device text was mapped:", mapped);
    } else {
        // Any other text, the empty one included, must come out as an absolute path.
        qfuzz::Check(mapped.find('\\') == std::string::npos, "a mapped path kept a backslash:", mapped);
        qfuzz::Check(!mapped.empty() && mapped.front() == '/', "a mapped path is not absolute:", mapped);
    }

    const std::string trimmed = qp::Trim(text);
    qfuzz::Check(qp::Trim(trimmed) == trimmed, "Trim is not stable");
    qfuzz::Check(qp::EqualsNoCase(qp::ToUpper(text), text), "ToUpper changed more than case");
    return 0;
}
