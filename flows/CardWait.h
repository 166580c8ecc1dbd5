#pragma once
// The scan dialog of the card-wait runs, as the job sees it. The page
// installs an asker that shows the dialog on the GUI thread and blocks the
// job until it closes; tests install a scripted one. Without an asker the
// dialog counts as cancelled (an unattended run scans nothing).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct ScanSerialNumberAnswer {
    bool ok = false;
    std::string serialNumber;
    std::string wwn;
};

using ScanSerialNumberAsker = std::function<ScanSerialNumberAnswer(int32_t slot)>;

// Installs the asker (empty: every dialog is cancelled).
void SetScanSerialNumberAsker(ScanSerialNumberAsker asker);
// Shows the dialog for `slot` and waits for it.
ScanSerialNumberAnswer AskScanSerialNumber(int32_t slot);

// The longest serial number the dialog takes.
inline constexpr std::size_t kMaxScannedSerialLength = 20;
// The text Ctrl+D enters.
inline constexpr const char* kScanTestSerialNumber = "06590981171081106924";

// The check of a scanned text on Enter: "" when it is taken, otherwise the
// message the dialog shows (and the edit is cleared). A text equal to the
// scanned serial number of any slot (1 to 48) is a duplicate.
std::string CheckScannedSerialNumber(std::string_view text);
