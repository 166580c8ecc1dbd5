#pragma once
// The sample drive of the Set Param page's "Create Ini": the tester scan,
// then the first tester (0..24) whose drive gives its card information,
// read through a device object that lives only for that read. What the
// page then takes from the drive is handed back as a CardReadout.
#include <cstdint>
#include <functional>
#include <string>

#include "transport/TesterDiscovery.h"

class CSsdDevice;

namespace settings {

// The drive's answers that the page keeps or shows.
struct CardReadout {
    int driveNumber = 0;            // PhysicalDrive number of the tester read
    uint32_t flashCapacityMb = 0;
    uint32_t flashCount = 0;
    std::string flashId;            // "%02x %02x .." of the seven ID bytes
    int32_t sataSpeed = 0;          // 1..3
    bool ultraMlc = false;
    uint32_t ddrSizeMb = 0;
    uint32_t channels = 0;
    uint8_t makerCode = 0;
    uint8_t deviceCode = 0;
    std::string makerName;
    std::string flashTypeName;
};

// Takes the values above from a device after its card information was read
// (maker name and drive number excepted).
CardReadout ReadoutOfDevice(const CSsdDevice& device);

// What the read-out is given by the page.
struct TesterReadRequest {
    int station = 0;
    int deviceMode = 11;            // the production flag
    std::string mpBinPath;
    bool devSlpControl = false;     // "DEVSLP Control"
    std::string firmwareName;       // "F/W Name", trimmed
};

// One line into the page's message list.
using AddMessageFn = std::function<void(const std::string&)>;

// Names the maker of a maker code (the page's LogFlashMaker): false when
// the code is unknown.
using LogFlashMakerFn = std::function<bool(uint8_t makerCode, uint8_t deviceCode)>;

// Runs the tester scan on `scan`. Fails with the message "Detect SATA
// Tester failed !!!" when the scan fails or finds no tester.
bool ScanSataTesters(CScsiPassThrough& scan);

// Scans the testers and reads the first drive that answers. Each tester
// whose drive fails adds the device's message and "Device-%d Get Info
// Failed!!!"; no tester at all shows "Don't Get SATA Tester!!!". A maker
// that `logFlashMaker` does not know adds "Device-%d, GetFlashMaker() Failed
// !!!" and "MakeCode=%02x, DeviceCode=%02x". True with `out` filled when a
// drive was read and its maker is known. The device object is gone when
// this returns.
bool ReadCardOnTesters(CScsiPassThrough& scan, const TesterReadRequest& request, const AddMessageFn& addMessage,
                       const LogFlashMakerFn& logFlashMaker, CardReadout& out);

}  // namespace settings
