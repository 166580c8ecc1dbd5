#pragma once
// The drive side of the Set Param page's "Detect" and "Detect ID": which
// drive the port table names, and Detect ID's read-out of it (running code,
// protect mode, firmware version, the info block's flash clock and interface,
// the flash IDs of every CE), one message box per finding. Everything runs on
// the calling (GUI) thread; the device object lives for one run and is
// deleted on every way out.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class CSsdDevice;

namespace settings {

// The clock code of a "Flash Clock" number (MHz): 266 8, 200 7, 166 6, 133 9,
// 100 5, 83 4, 50 3, 40 2, 10 1; any other number is the code itself.
int FlashClockCode(int value);

// What Detect ID needs of the page.
struct DetectIdHooks {
    // MatchFlashIdInDb(id, false, 0, false, "", ""): the candidate position, 0 none.
    std::function<int(const std::string& idText)> match;
    // Candidate p's part number and maker name.
    std::function<std::string(int position)> partNumber;
    std::function<std::string(int position)> makerName;
    // The page's message list.
    std::function<void(const std::string&)> addMessage;
};

struct DetectIdOutcome {
    bool completed = false;      // the read-out ran to its CE table
    std::string flashIdText;     // the device's flash ID text, when read
};

// Steps after the device object is made: production flag from the parameter
// file's ControllerType, the running-code check, the SMART protect mode, the
// flash ID, the system information, the burn-in record, the info block
// (written back with the station section's "Flash Clock" and "Flash
// Interface" when [General Info] MPUpdateClkEnable is 1) and the IDs of all
// CEs. `device` is reset on every way out.
DetectIdOutcome ReadOutDrive(std::unique_ptr<CSsdDevice>& device, int station, const std::string& paramIniPath,
                             const DetectIdHooks& hooks);

// "Detect"'s read of the flash ID (the first flash position with a valid
// ID). On failure the device's error message goes to the message list, the
// device is deleted and "Device Get Info Failed!!!" is shown; nullopt then.
std::optional<std::string> ReadDetectFlashId(std::unique_ptr<CSsdDevice>& device,
                                             const std::function<void(const std::string&)>& addMessage);

}  // namespace settings
