/*
 * Works out the texts, rows and file contents behind the slot dialogs without touching a widget.
 * Program paths go through MapPath just before a file is opened, and a failed read comes back as
 * false or an empty result. A drive is read in ReadFlashIdView, which fills its view step by step
 * and passes one scan buffer first to the CE rows and then to the flash-table lookup. Bar codes
 * are checked, padded and saved per port, and paths are opened through a replaceable function.
 */
#include "ui/production/SlotDialogs.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "badblock/BlockInfoRecord.h"
#include "device/PcIdentity.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "foundation/Station.h"
#include "platform/Bytes.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/SystemInfo.h"
#include "platform/Text.h"
#include "ui/production/RunFiles.h"

// POSIX leaves this declaration to the program; it is handed to posix_spawnp so that the child
// gets the same environment.
extern char** environ;

namespace production {
namespace fs = std::filesystem;

namespace {

// The buffers add one byte for the terminator, so fgets returns a 300-character line as 254
// characters and then 46 plus the line end.
constexpr std::size_t kPieceLength = 254;

// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The cast is needed because isspace is undefined for the negative values that bytes above 127
// have where char is signed.
std::string TrimRight(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

}  // namespace

bool ReadTextPieces(const std::string& path, std::vector<std::string>& pieces) {
    // Cleared before the open, so a failed call leaves an empty list and not the previous content.
    pieces.clear();
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(qp::MapPath(path).c_str(), "rb"));
    if (!file) return false;
    char buffer[kPieceLength + 1];
    while (std::fgets(buffer, sizeof buffer, file.get()) != nullptr) {
        // A zero byte inside a line ends the piece's text, as the C string does.
        pieces.push_back(TrimRight(std::string(buffer, std::strlen(buffer))));
    }
    return true;
}

// ---- report tail

bool ReportTail::Poll(std::vector<std::string>& list, int& selection) {
    std::error_code error;
    const fs::path real(qp::MapPath(m_Path));
    // The error_code forms keep a missing or just deleted file from throwing; the poll then
    // reports no change and leaves list and selection alone.
    if (!fs::is_regular_file(real, error)) return false;
    const auto stamp = fs::last_write_time(real, error);
    if (error) return false;
    const int64_t ticks = stamp.time_since_epoch().count();
    if (m_LastWrite && *m_LastWrite == ticks) return false;

    std::vector<std::string> pieces;
    if (!ReadTextPieces(m_Path, pieces)) return false;
    // Pieces are matched to the list by count, not by text: with 3 entries listed and 5 non-empty
    // pieces in the file, the fourth and fifth are appended.
    const std::size_t known = list.size();
    std::size_t count = 0;
    bool changed = false;
    for (auto& piece : pieces) {
        if (piece.empty()) continue;
        ++count;
        if (count > known) {
            list.push_back(std::move(piece));
            changed = true;
        }
    }
    // Nothing was appended in this case, because count never passed known; 5 entries against 2
    // pieces simply empties the list.
    if (known > count) {
        list.clear();
        changed = true;
    }
    // Done after every successful read, so the selection returns to the last entry even when the
    // result is false.
    if (!list.empty()) selection = int(list.size()) - 1;
    else selection = -1;
    // The stamp was taken before the read and is stored only after it succeeded. A failed open is
    // therefore tried again at the next poll, and a write that lands during the read can still
    // show up as a newer stamp.
    m_LastWrite = ticks;
    return changed;
}

// ---- Test Message dialog texts

std::pair<std::string, std::string> SplitErrorMessage(std::string_view message) {
    // Lengths are in bytes: 40 stay whole with an empty second part, 45 become 40 and 5.
    if (message.size() <= 40) return {std::string(message), std::string()};
    return {std::string(message.substr(0, 40)), std::string(message.substr(40))};
}

std::string TestMessageCaption(int port) { return qp::Format("Result :  Port [ %d ]", port); }

// The captions form a ring: RDT, Scan 1, Scan 2 and back to RDT. A caption outside it, such as the
// "Bad" of InitialViewCaption, lands on the Scan 2 view and joins the ring from there.
BlockViewStep NextBlockView(std::string_view buttonCaption) {
    if (qp::EqualsNoCase(buttonCaption, "RDT")) return {BlockView::Rdt, "RDT", "Scan 1"};
    if (qp::EqualsNoCase(buttonCaption, "Scan 1")) return {BlockView::Scan1, "Scan 1 (Early Bad)", "Scan 2"};
    return {BlockView::Scan2, "Scan 2 (All Bad)", "RDT"};
}

std::string InitialViewCaption(int station) {
    if (station == int(Station::RDTResult)) return "RDT";
    if (station == int(Station::ScanBB)) return "Scan 1";
    return "Bad";
}

BlockTables EmptyBlockTables() {
    BlockTables tables;
    for (int r = 0; r < 8; ++r) {
        tables.ch0[r] = {std::to_string(r), "0", "0", "0", "0", "0"};
        tables.ch1[r] = {std::to_string(r + 8), "0", "0", "0", "0", "0"};
    }
    return tables;
}

namespace {

using Rec = bbt::BlockInfoRecord;

// Compares the tag at the start of a record without a terminator. Up to 4 bytes are read, so the
// caller must pass a whole record.
bool RecordOfView(const uint8_t* record, BlockView view) {
    switch (view) {
    case BlockView::Rdt: return std::memcmp(record, "RDT", 3) == 0;
    case BlockView::Scan1: return std::memcmp(record, "SCA1", 4) == 0;
    case BlockView::Scan2: return std::memcmp(record, "SCA2", 4) == 0;
    }
    return false;
}

// Fills cells 1 to 5 and leaves the CE number in cell 0. First counts 3,0,0,0 with second counts
// 1,0,0,0 and a total of 4 give "4", "3 / 1" and three times "0 / 0".
void SetCounts(BlockRow& row, uint64_t all, const std::array<uint32_t, 4>& first,
               const std::array<uint32_t, 4>& second) {
    row[1] = std::to_string(all);
    for (int p = 0; p < 4; ++p) row[2 + p] = qp::Format("%u / %u", first[p], second[p]);
}

}  // namespace

BlockTables FillBlockTables(const std::vector<uint8_t>& file, BlockView view) {
    BlockTables tables = EmptyBlockTables();
    // The bound keeps the fixed record offsets inside the file's bytes. Each matching record
    // overwrites the cells of the one before, which is how the last one wins.
    for (std::size_t at = 0; at + Rec::kSize <= file.size(); at += Rec::kSize) {
        const uint8_t* record = file.data() + at;
        if (!RecordOfView(record, view)) continue;
        for (int ce = 0; ce < 16; ++ce) {
            if (view == BlockView::Rdt) {
                for (int die = 0; die < 2; ++die) {
                    std::array<uint32_t, 4> first{}, second{};
                    uint64_t all = 0;
                    for (int p = 0; p < 4; ++p) {
                        first[p] = qp::GetLe32(record + Rec::EarlyOffset(ce, die, p));
                        second[p] = qp::GetLe32(record + Rec::LaterOffset(ce, die, p));
                        // One operand is widened before the addition, so two large 32-bit counts
                        // cannot wrap in the total.
                        all += uint64_t(first[p]) + second[p];
                    }
                    // Die 0 to row c of channel 0, die 1 to row c - 8 of
                    // channel 1; rows outside 0..7 are not shown.
                    const int row = die == 0 ? ce : ce - 8;
                    // For CE 10, die 0 gives row 10 and is skipped, while die 1 gives row 2 of
                    // channel 1; each CE thus shows one of its two dies.
                    if (row < 0 || row > 7) continue;
                    SetCounts(die == 0 ? tables.ch0[row] : tables.ch1[row], all, first, second);
                }
            } else {
                std::array<uint32_t, 4> first{}, second{};
                uint64_t all = 0;
                for (int p = 0; p < 4; ++p) {
                    // Early counts 1,0,2,0 and later counts 0,1,0,0 over the four dies of a plane
                    // show as "3 / 1" and add 4 to the total.
                    for (int die = 0; die < 4; ++die) {
                        first[p] += qp::GetLe32(record + Rec::EarlyOffset(ce, die, p));
                        second[p] += qp::GetLe32(record + Rec::LaterOffset(ce, die, p));
                    }
                    all += uint64_t(first[p]) + second[p];
                }
                SetCounts(ce < 8 ? tables.ch0[ce] : tables.ch1[ce - 8], all, first, second);
            }
        }
    }
    return tables;
}

// The result is still a program path with backslashes; ReadBlockFile maps it when opening.
std::string BlockFilePath(int port) {
    return GetExeDirectory() + "\\Configuration\\Temp\\" + qp::Format("#%d.bin", port);
}

std::vector<uint8_t> ReadBlockFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(qp::MapPath(path).c_str(), "rb"));
    if (!file) return bytes;
    uint8_t chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    // fread returns 0 both at the end and on an error, so ferror tells them apart. The bytes read
    // so far are dropped, and a partly read file does not show up as real counts.
    if (std::ferror(file.get())) bytes.clear();
    return bytes;
}

// ---- report texts

SlotReportTexts MakeSlotReportTexts(std::string_view reportFolder, std::string_view pcIdentity, int slot,
                                    std::string_view programFolder) {
    SlotReportTexts texts;
    const std::string folder = qp::Format("%s\\D_Reports\\", std::string(reportFolder).c_str());
    // Uses the folder before the clean-up below, so a leading ".\" stays in the file path.
    texts.reportFile =
        qp::Format("%s%s_%d_Report.txt", folder.c_str(), std::string(pcIdentity).c_str(), slot);
    // First pass: with the report folder ".\Reports", ".\Reports\D_Reports\" becomes
    // "Reports\D_Reports\", which can then be appended to the program folder.
    std::string cleaned;
    for (std::size_t i = 0; i < folder.size(); ++i) {
        if (folder.compare(i, 2, ".\\") == 0) {
            ++i;
            continue;
        }
        cleaned += folder[i];
    }
    // Second pass: a report folder that already ends in a backslash puts two of them before
    // D_Reports, and only the first is kept.
    std::string reduced;
    for (char c : cleaned) {
        if (c == '\\' && !reduced.empty() && reduced.back() == '\\') continue;
        reduced += c;
    }
    std::string base(programFolder);
    // Either kind of slash counts as a separator already present. An empty program folder gets
    // none, so the result stays relative.
    if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
    texts.folderToOpen = base + reduced;
    return texts;
}

std::string ReportPcIdentity() {
    return ReportPcName();
}

// ---- error-code list

std::string GetField(std::string_view line, char delimiter, int index) {
    if (line.find(delimiter) == std::string_view::npos) return "";
    int field = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != delimiter) continue;
        if (field == index) return qp::Trim(line.substr(start, i - start));
        ++field;
        start = i + 1;
    }
    // The last field has no delimiter after it, so the loop never returns it: index 2 of "a", "b",
    // "c" is found here, and its line end is trimmed off.
    if (field == index) return qp::Trim(line.substr(start));
    return "";
}

std::vector<std::array<std::string, 3>> LoadErrorCodeList(const std::string& path) {
    std::vector<std::array<std::string, 3>> rows;
    // Each piece keeps its own line end for GetField to trim.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(qp::MapPath(path).c_str(), "rb"));
    if (!file) return rows;
    char buffer[kPieceLength + 1];
    while (std::fgets(buffer, sizeof buffer, file.get()) != nullptr) {
        const std::string_view piece(buffer, std::strlen(buffer));
        // A piece without a tab still adds a row, of three empty strings, so rows and pieces stay
        // one to one.
        rows.push_back({GetField(piece, '\t', 0), GetField(piece, '\t', 1), GetField(piece, '\t', 2)});
    }
    return rows;
}

// ---- Flash ID dialog

std::string IdentifyText(const uint8_t* buffer, int from, int to) {
    std::string text;
    // Identify data stores the first character of each word in its second byte: hex 42 41 44 43
    // reads as "ABCD". The limit of 512 holds even if `to` is larger.
    for (int i = from; i + 1 < to && i + 1 < 512; i += 2) {
        if (buffer[i + 1] == 0) continue;
        text += char(buffer[i + 1]);
        if (buffer[i] == 0) continue;
        text += char(buffer[i]);
    }
    return qp::Trim(text);
}

namespace {

// Empty fields are left out, so "a,,b" gives two fields and "b" has index 1. Indexes count
// non-empty fields, which matters when a table entry is edited.
std::vector<std::string> SplitFields(const std::string& value) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        if (comma > start) fields.push_back(value.substr(start, comma - start));
        start = comma + 1;
    }
    return fields;
}

std::string WithoutSpaces(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}

uint32_t Hex(const std::string& text, std::size_t at, std::size_t length) {
    // substr throws for a start past the end, so a short text reads as 0. With fewer digits than
    // asked for, the value is that of the digits present.
    if (at >= text.size()) return 0;
    const std::string part = text.substr(at, length);
    return uint32_t(std::strtoul(part.c_str(), nullptr, 16));
}

}  // namespace

bool LookupFlashInfo(uint8_t* buffer512, int /*unused*/, const std::string& flashTablePath) {
    const std::string id = qp::Format("%02x%02x%02x%02x%02x%02x%02x%02x", buffer512[0], buffer512[1], buffer512[2],
                                      buffer512[3], buffer512[4], buffer512[5], buffer512[6], buffer512[7]);
    // Bytes 01 02 03 04 05 06 07 08 give 01020304 and 050607; the eighth byte is formatted but not
    // compared.
    const uint32_t idHigh = Hex(id, 0, 8), idLow = Hex(id, 8, 6);
    for (int k = 1;; ++k) {
        // The first ID byte is written without a leading zero, so 0x0A looks for "A_1", "A_2" and
        // so on. A gap in the numbering ends the search.
        const std::string key = qp::Format("%X_%d", buffer512[0], k);
        const std::string value = qp::IniReadString("Flash", key, "", 120, flashTablePath);
        DebugTrace("\n%s", key.c_str());
        if (value.empty()) return false;
        const std::vector<std::string> fields = SplitFields(value);
        for (const auto& f : fields) DebugTrace("\n%s", f.c_str());
        auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string(); };
        const std::string entryId = WithoutSpaces(field(1));
        const std::string mask = field(2);
        // Clear mask bits are ignored: under a high mask of FFFFFF00, IDs starting 01020304 and
        // 01020399 both match the same entry.
        const uint32_t maskHigh = Hex(mask, 0, 8), maskLow = Hex(mask, 8, 6);
        const bool high = qp::EqualsNoCase(qp::Format("%.8x", idHigh & maskHigh),
                                           qp::Format("%.8x", Hex(entryId, 0, 8) & maskHigh));
        const bool low = qp::EqualsNoCase(qp::Format("%.6x", idLow & maskLow),
                                          qp::Format("%.6x", Hex(entryId, 8, 6) & maskLow));
        if (!(high && low)) continue;
        const std::string name = field(0);
        const std::size_t underscore = name.find('_');
        // A name "ABC_x" contributes "ABC_" and a name without an underscore contributes nothing,
        // leaving field 5 alone.
        std::string text = underscore == std::string::npos ? std::string() : name.substr(0, underscore + 1);
        text += field(5);
        // The ID bytes are no longer needed here. Zeroing first and copying at most 511 bytes
        // keeps the text terminated; without a match the buffer stays as it was.
        std::memset(buffer512, 0, 512);
        std::memcpy(buffer512, text.data(), std::min<std::size_t>(text.size(), 511));
        return true;
    }
}

// Reads sixteen entries of 8 bytes, the first 128 bytes, and shows seven bytes of each. The
// comparison is between texts, so view.flashId must be set beforehand with the same spacing. An
// all-zero entry is shown but not reported as a mismatch.
void FillFlashIdRows(const uint8_t* buffer512, FlashIdView& view) {
    std::string mismatch[2];
    for (int n = 0; n < 16; ++n) {
        const uint8_t* e = buffer512 + n * 8;
        const std::string text =
            qp::Format("%02X %02X %02X %02X %02X %02X %02X", e[0], e[1], e[2], e[3], e[4], e[5], e[6]);
        (n < 8 ? view.ch0[n] : view.ch1[n - 8]) = text;
        if (qp::EqualsNoCase(text, "00 00 00 00 00 00 00") || qp::EqualsNoCase(text, view.flashId)) continue;
        const std::string name = GetFlashMapCE(n);
        // A mismatch on CE 9 adds "9, " to the channel 1 list, or "9(name), " when the CE map has
        // a name for it.
        mismatch[n < 8 ? 0 : 1] += name.empty() ? qp::Format("%d, ", n) : qp::Format("%d(%s), ", n, name.c_str());
    }
    view.error.clear();
    if (!mismatch[0].empty()) view.error += "CH0: " + mismatch[0];
    if (!mismatch[1].empty()) view.error += "CH1: " + mismatch[1];
    view.scanned = true;
}

FlashIdView ReadFlashIdView(int deviceIndex, const std::string& firmwareCodeName) {
    FlashIdView view;
    auto device = std::make_unique<CSsdDevice>(deviceIndex, 11, firmwareCodeName, 0);
    if (!UsbBridgeMode && !device->CheckIOState(1)) {
        view.error = "Tester Failed!!!";
        return view;
    }
    uint8_t identify[512] = {};
    if (!device->CheckFirmwareName(4, false, 0, "", identify)) {
        view.error = device->m_ErrorMessage;
        return view;
    }
    view.serial = IdentifyText(identify, 20, 40);
    view.firmware = IdentifyText(identify, 46, 54);
    view.model = IdentifyText(identify, 54, 94);
    if (view.firmware.size() >= 4 && qp::EqualsNoCase(view.firmware.substr(0, 4), "SBFS")) view.firmware = " - -";
    // Tested after the SBFS case, so an empty serial number overrides that firmware text as well.
    if (view.serial.empty()) view.serial = view.model = view.firmware = "Not ROM Mode";
    // Set before the flash steps, so a failure below still leaves the identify fields valid next
    // to the error text.
    view.identified = true;
    if (!device->CompareFlashIDWithIni(false, false)) {
        view.error = "Device Get Info Failed!!!";
        return view;
    }
    view.flashId = qp::ToUpper(device->m_FlashIdText);
    uint8_t scan[512] = {};
    if (!device->ScanAllFlashID(scan)) {
        view.error = "Device Get Info Failed!!!";
        return view;
    }
    // The rest needs only the scan buffer, so the device is released before the table file is
    // searched.
    device.reset();
    // Must come before LookupFlashInfo, which replaces the scanned IDs in the buffer with the part
    // text. When the lookup fails, partName keeps its "-".
    FillFlashIdRows(scan, view);
    if (LookupFlashInfo(scan, 0)) view.partName = reinterpret_cast<const char*>(scan);
    return view;
}

// ---- bar-code serial numbers

std::string CheckBarCodes(const BarCodeTexts& texts, const std::function<bool(int)>& present) {
    // Ports count from 1 and the array from 0. With ports 2 and 5 present but blank, the last line
    // reads "Port:2 5 ".
    std::string empty;
    for (int port = 1; port <= kBarCodePorts; ++port)
        if (present(port) && texts[port - 1].empty()) empty += qp::Format("%d ", port);
    return empty.empty() ? std::string() : "Serial Numbers Empty \r\n Port:" + empty;
}

// "ABC123" becomes "000000ABC123". An empty text of a present port would become twelve zeros, so
// CheckBarCodes has to see the texts before padding.
std::string PadBarCode(const std::string& text, bool present) {
    if (!present || text.size() >= 12) return text;
    return std::string(12 - text.size(), '0') + text;
}

std::string BarCodeFilePath() { return SerialNumberFilePath(); }

BarCodeTexts LoadBarCodes(const std::string& file) {
    BarCodeTexts texts;
    for (int port = 1; port <= kBarCodePorts; ++port)
        texts[port - 1] = qp::Trim(qp::IniReadString("General Info", qp::Format("Port_No%d", port), "", 260, file));
    return texts;
}

bool SaveBarCodes(const BarCodeTexts& texts, const std::function<bool(int)>& present, const std::string& file) {
    // The slots draw their serial numbers from these keys: all of them change
    // in one replacement of the file, or none does.
    qp::IniTransaction codes(file);
    // Absent ports are written too, with their text unpadded, so their old values do not linger in
    // the file.
    for (int port = 1; port <= kBarCodePorts; ++port) {
        const std::string value = PadBarCode(texts[port - 1], present(port));
        if (!codes.WriteString("General Info", qp::Format("Port_No%d", port), value)) return false;
    }
    return codes.Commit();
}

// ---- desktop opener

namespace {

// The verb is ignored because xdg-open takes files and folders alike. The mapped path is held in a
// local string that must outlive argv, which only points into it.
bool SpawnDesktopOpen(const std::string& /*verb*/, const std::string& path) {
    // xdg-open takes the path as one argument; no shell sees it.
    const std::string real = qp::MapPath(path);
    const char* argv[] = {"xdg-open", real.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return false;
    // Waiting reaps the child and yields its exit status, so the caller is blocked until xdg-open
    // returns. Only a normal exit with code 0 counts as success.
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Returns a reference to the one static function object, so assigning to it redirects later
// OpenWithDesktop calls.
DesktopOpener& DesktopOpenerHook() {
    static DesktopOpener opener = SpawnDesktopOpen;
    return opener;
}

bool OpenWithDesktop(const std::string& verb, const std::string& path) {
    const DesktopOpener& opener = DesktopOpenerHook();
    // Calling an empty std::function would throw, so a cleared hook reports failure instead.
    return opener ? opener(verb, path) : false;
}

}  // namespace production
