/*
 * Finds a usable drive among the scanned testers and turns its device fields into one plain
 * record. The scan fills a table of drive numbers, the slots are tried in order until a drive
 * answers, and its fields are then copied out while the device object still exists. The caller's
 * record is written only after the maker check has passed, so a failed read leaves its old values
 * alone.
 */
#include "ui/settings/TesterCardReadout.h"

#include <memory>

#include "device/SsdDevice.h"
#include "platform/Format.h"
#include "platform/OperatorMessage.h"
#include "ui/settings/CreateIniChecks.h"

namespace settings {

CardReadout ReadoutOfDevice(const CSsdDevice& device)
{
    CardReadout r;
    r.flashCapacityMb = device.m_PhysicalSize;
    // A negative count would wrap to a huge unsigned number, so -1 becomes 0 while 4 stays 4.
    r.flashCount = device.m_CENumber < 0 ? 0u : static_cast<uint32_t>(device.m_CENumber);
    r.flashId = device.m_FlashIdText;
    r.sataSpeed = device.m_SataSpeed;
    r.ultraMlc = device.m_UltraMlcFirmware != 0;
    r.ddrSizeMb = device.m_DDRSize;
    r.channels = device.m_ChannelCount;
    r.makerCode = static_cast<uint8_t>(device.m_FlashMakerCode);
    r.deviceCode = static_cast<uint8_t>(device.m_FlashDeviceCode);
    // These values are matched by position, so their order has to follow that of FlashKindFlags.
    const createini::FlashKindFlags kinds = {
        device.m_TLC_16K != 0, device.m_MLC_16K != 0, device.m_SLC_16K != 0, device.m_TLC_8K != 0,
        device.m_MLC_8K != 0,  device.m_SLC_8K != 0,  device.m_MLC_4K != 0,  device.m_SLC_4K != 0,
        device.m_MLC_2K != 0,  device.m_SLC_2K != 0,  device.m_MLC != 0,     device.m_SLC != 0};
    r.flashTypeName = createini::FlashKindName(kinds);
    return r;
}

bool ScanSataTesters(CScsiPassThrough& scan)
{
    bool any = false;
    // Nonzero means the scan succeeded; otherwise the table is not looked at and the result stays
    // false.
    if (scan.ScanTesters() != 0) {
        for (int32_t drive : scan.TesterDriveTable)
            any = any || drive != 0;
    }
    if (!any)
        qp::ShowOperatorMessage(createini::kDetectTesterFailed);
    return any;
}

bool ReadCardOnTesters(CScsiPassThrough& scan, const TesterReadRequest& request, const AddMessageFn& addMessage,
                       const LogFlashMakerFn& logFlashMaker, CardReadout& out)
{
    if (!ScanSataTesters(scan))
        return false;
    // Calling an empty std::function throws, so without a callback the lines are dropped.
    const auto add = [&](const std::string& line) {
        if (addMessage)
            addMessage(line);
    };

    bool testerSeen = false;
    std::unique_ptr<CSsdDevice> device;
    int driveNumber = 0;
    for (int t = 0; t < CScsiPassThrough::kTableSize; ++t) {
        const int drive = scan.TesterDriveTable[t];
        // Zero marks an empty slot, so a table of 0, 3, 5 starts with drive 3 and reaches 5 only
        // if 3 fails.
        if (drive == 0)
            continue;
        testerSeen = true;
        if (!device) {
            device = std::make_unique<CSsdDevice>(drive, request.deviceMode, request.mpBinPath, 0);
            device->SetTestStation(request.station);
        }
        device->m_KeepFirmware = 0;
        if (device->GetCardInformation(true, request.devSlpControl, request.firmwareName, false)) {
            driveNumber = drive;
            break;
        }
        // The message belongs to the device, so it has to be passed on before the reset destroys
        // it. The reset also gives the next slot a new object and leaves the pointer null if no
        // drive answers.
        add(device->m_ErrorMessage);
        device.reset();
        add(qp::Format("Device-%d Get Info Failed!!!", drive));
    }
    if (!device) {
        if (!testerSeen)
            qp::ShowOperatorMessage(createini::kNoSataTester);
        return false;
    }

    CardReadout readout = ReadoutOfDevice(*device);
    readout.driveNumber = driveNumber;
    // An empty callback counts as an unknown maker and fails the read.
    if (!logFlashMaker || !logFlashMaker(readout.makerCode, readout.deviceCode)) {
        add(qp::Format("Device-%d, GetFlashMaker() Failed !!!", driveNumber));
        add(qp::Format("MakeCode=%02x, DeviceCode=%02x", readout.makerCode, readout.deviceCode));
        return false;
    }
    // A null name is tolerated: makerName stays empty and the read still succeeds.
    if (const char* maker = createini::FlashMakerOfCode(readout.makerCode))
        readout.makerName = maker;
    out = std::move(readout);
    return true;
}

}  // namespace settings
