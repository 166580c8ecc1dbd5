#pragma once
// The firmware-file checks of the parameter pages' "Load" buttons and of the
// Set Param page's re-check before Create Ini, Save and Save as: the file's
// optional wrapper, its descrambled content and digit checksum, the container
// and each image's header, sizes and code sums, with the messages of each of
// the five users. Counts, offsets and lengths read from the file are checked
// before anything is read: a file that points outside itself, or an image
// shorter than its 512-byte header, gets the user's read message.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/production/ControlPage.h"

namespace settings {

enum class BinCheckVariant {
    SetParamMpLoad,    // Set Param "Load" 1272
    SetParamRdtLoad,   // Set Param "Load" 1275
    CheckMpBinFile,    // Set Param's re-check of the MP BIN (no dialog)
    NewMpLoad,         // Set Param(new) "Load" 1272
    NewRdtLoad,        // Set Param(new) "Load" 1275
};

bool IsRdtVariant(BinCheckVariant variant);

// A page's wrapper marks: the expected first and last bytes and the second
// and second-to-last bytes of the last file looked at.
struct BinWrapperMarks {
    uint8_t head = 0x22;
    uint8_t second = 0;
    uint8_t secondLast = 0;
    uint8_t tail = 0x58;
};

// False when the lengths differ or the first or last byte is not the expected
// one; otherwise records the second and second-to-last bytes and answers
// whether they are equal.
bool IsWrappedBin(const uint8_t* data, std::size_t length, std::size_t expectedLength, BinWrapperMarks& marks);

struct BinCheckOptions {
    bool scrambled = true;            // param.ini [Device Info] STR_Bin_En is 0
    bool ultraMlc = false;            // Set Param MP load: header byte 4 must be 'U'
    bool controllerSelected = true;   // Set Param: the RDT mark and the IC type
};

struct BinCheckResult {
    bool passed = false;
    std::string message;              // the failure's message; "" when passed
    bool sizesRead = false;           // the code sizes of the last image read
    uint32_t pramCodeSize = 0;
    uint32_t normalCodeSize = 0;
};

// The checks on the bytes of a file (`path` only names it in messages).
BinCheckResult CheckBinBytes(BinCheckVariant variant, std::string_view path, std::vector<uint8_t> file,
                             const BinCheckOptions& options, BinWrapperMarks& marks);
// Opens and reads the file whole, then CheckBinBytes.
BinCheckResult CheckBinFile(BinCheckVariant variant, std::string_view path, const BinCheckOptions& options,
                            BinWrapperMarks& marks);

// The name rule of the Load buttons: the file name (without its folder)
// begins with "15002C" (MP) or "15002T" (RDT), case-sensitively.
bool BinFileNameAccepted(BinCheckVariant variant, std::string_view fileName);

// What a page does around a Load: its steps at the start, on acceptance and on
// refusal, and its path member (the edit shows the same text).
struct BinLoadHooks {
    std::function<void()> atStart;
    std::function<std::string()> path;
    std::function<void(const std::string&)> setPath;
    std::function<void(const BinCheckResult&)> accepted;
    std::function<void()> refused;
};

// A Load button: reads [General Info] CheckBinFileName (default 1) and
// param.ini's STR_Bin_En, runs the page's start step, asks `view` for a
// "(*.bin)" file (a cancelled dialog leaves the earlier path, and an empty
// name), checks the name when CheckBinFileName is 1, then reads and checks the
// file. A failure shows its message, empties the path and runs the refusal
// step. The current folder is the same afterwards. True when accepted.
bool LoadBinFile(BinCheckVariant variant, BinCheckOptions options, production::PageView* view,
                 BinWrapperMarks& marks, const BinLoadHooks& hooks);

}  // namespace settings
