#pragma once
// What the slot buttons' dialogs show, without a display: the report tail of
// the Test Message dialog, its block-record views and message split, the
// report-path texts of a slot button, the error-code list, the Flash ID
// dialog's reading of a drive and its flash-table lookup, and the bar-code
// serial-number check, padding and save. The Qt dialogs in ui/dialogs only
// show these.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace production {

// ---- text pieces
// The file read as the tool reads its text files: pieces of at most 254
// characters (one line, or part of a longer one), each with trailing white
// space removed. Empty pieces stay in the list. False when the file cannot be
// opened. `path` is a program path (mapped to the real one).
bool ReadTextPieces(const std::string& path, std::vector<std::string>& pieces);

// ---- report tail (the Test Message dialog's report list)
// Poll() every 100 ms on the thread that owns the list: when the file's
// last-write time changed since the last look (the first look always reads),
// the non-empty pieces past the list's count are appended and the last entry
// selected; a file that now holds fewer non-empty pieces than the list empties
// the list (its lines come back at the next change).
class ReportTail {
public:
    explicit ReportTail(std::string path) : m_Path(std::move(path)) {}
    // True when the list changed.
    bool Poll(std::vector<std::string>& list, int& selection);

private:
    std::string m_Path;
    std::optional<int64_t> m_LastWrite;
};

// ---- Test Message dialog texts
// The error message cut after 40 characters: {first 40, the rest}.
std::pair<std::string, std::string> SplitErrorMessage(std::string_view message);
// The dialog's caption "Result :  Port [ %d ]".
std::string TestMessageCaption(int port);

enum class BlockView { Rdt, Scan1, Scan2 };
// The view button's caption (compared without case) picks the view shown
// next, the label text and the button's next caption.
struct BlockViewStep {
    BlockView view;
    std::string label;
    std::string nextCaption;
};
BlockViewStep NextBlockView(std::string_view buttonCaption);
// The view button's caption at opening: "RDT" in station 2, "Scan 1" in
// station 10, else "Bad".
std::string InitialViewCaption(int station);

// Rows of the two lists: cells "CE", "All", "P0".."P3".
using BlockRow = std::array<std::string, 6>;
struct BlockTables {
    std::array<BlockRow, 8> ch0, ch1;   // CE 0..7, CE 8..15
};
// Both lists with every count "0".
BlockTables EmptyBlockTables();
// The counts of the last record of the view's kind in `file` (whole records
// of 229,392 bytes one after another; a short tail is ignored). The RDT view
// shows per plane "first / second" of die 0 of CE c in channel-0 row c and of
// die 1 in channel-1 row c - 8 (rows out of range are skipped); the scan views
// sum dies 0..3 per plane.
BlockTables FillBlockTables(const std::vector<uint8_t>& file, BlockView view);
// The slot's block file: GetExeDirectory() + "\Configuration\Temp\#%d.bin".
std::string BlockFilePath(int port);
// The file's bytes; an empty vector when it cannot be read.
std::vector<uint8_t> ReadBlockFile(const std::string& path);

// ---- a slot button's report texts
struct SlotReportTexts {
    std::string reportFile;     // "%s%s_%d_Report.txt" in "%s\D_Reports\"
    std::string folderToOpen;   // program folder + the report folder, ".\" removed, "\\" -> "\"
};
SlotReportTexts MakeSlotReportTexts(std::string_view reportFolder, std::string_view pcIdentity, int slot,
                                    std::string_view programFolder);
// The PC identity the device names its reports by (device/PcIdentity.h), so
// the page opens the report the device wrote.
std::string ReportPcIdentity();

// ---- error-code list
// Field `index` of `line` split at `delimiter`, trimmed; "" for every index
// when the line has no delimiter, and past the last field.
std::string GetField(std::string_view line, char delimiter, int index);
inline constexpr const char* kErrorCodeListPath = ".\\Configuration\\System\\ErrorCodeList.txt";
// One row (code, description, other) per piece of the file; empty when the
// file is missing or unreadable.
std::vector<std::array<std::string, 3>> LoadErrorCodeList(const std::string& path = kErrorCodeListPath);

// ---- Flash ID dialog
inline constexpr const char* kFlashInfoPath = ".\\Configuration\\System\\FlashInfo_s.ini";
// Looks the ID of CE0 (the buffer's first 8 bytes) up in the flash table:
// keys "%X_%d" of section "Flash" from 1 to the first empty value, the first
// seven bytes compared under the entry's mask. On a match the buffer holds
// the part text (field 0 up to its first "_", then field 5), zero-ended.
bool LookupFlashInfo(uint8_t* buffer512, int unused, const std::string& flashTablePath = kFlashInfoPath);
// An identify text of bytes [from, to): per 16-bit word its second byte, then
// its first; a zero byte ends that word's part; trimmed.
std::string IdentifyText(const uint8_t* buffer, int from, int to);

struct FlashIdView {
    std::string partName = "-";
    std::string serial, model, firmware, flashId, error;
    bool identified = false;                    // the SN/model/FW fields were set
    std::array<std::string, 8> ch0, ch1;        // CE 0..7, CE 8..15 (set by the scan)
    bool scanned = false;
};
// The CE rows and the error text of a Scan-all buffer against the flash ID.
void FillFlashIdRows(const uint8_t* buffer512, FlashIdView& view);
// Reads the drive of `deviceIndex` (a mode-11 device with the firmware code
// name) as the dialog opens; failures end in view.error.
FlashIdView ReadFlashIdView(int deviceIndex, const std::string& firmwareCodeName);

// ---- bar-code serial numbers
inline constexpr int kBarCodePorts = 24;
inline constexpr int kBarCodeMaxLength = 20;
using BarCodeTexts = std::array<std::string, kBarCodePorts>;
// Present ports (1..24) whose text is empty, as "Serial Numbers Empty \r\n Port:"
// followed by "%d " each; "" when none is empty.
std::string CheckBarCodes(const BarCodeTexts& texts, const std::function<bool(int)>& present);
// A present port's text left-padded with zeros to 12 characters.
std::string PadBarCode(const std::string& text, bool present);
// The serial-number file of the bar codes (MPToolSetting.ini with UseLocalSN).
std::string BarCodeFilePath();
BarCodeTexts LoadBarCodes(const std::string& file);
// Writes "Port_No1".."Port_No24" of [General Info] in one replacement of the
// file; false (and the file as it was) when a text cannot be stored (a line
// break) or the file cannot be written.
bool SaveBarCodes(const BarCodeTexts& texts, const std::function<bool(int)>& present, const std::string& file);

// ---- opening a file or folder for the operator
// Opens `path` (a program path) with the desktop ("open" a file, "explore" a
// folder). The path is handed over as one argument, never through a shell.
using DesktopOpener = std::function<bool(const std::string& verb, const std::string& path)>;
DesktopOpener& DesktopOpenerHook();   // tests record the calls here
bool OpenWithDesktop(const std::string& verb, const std::string& path);

}  // namespace production
