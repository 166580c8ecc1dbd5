// The production page's Scan: port mapping and flash-ID read in bridge mode,
// tester probes in tester mode, the identify and device-information threads,
// the elapsed-time button and the disk events.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "device/SsdDevice.h"
#include "foundation/ProgramHelpers.h"
#include "foundation/Station.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/OperatorMessage.h"
#include "platform/Text.h"
#include "transport/TesterDiscovery.h"
#include "ui/production/DiskEvents.h"
#include "ui/production/ProductionPage.h"

namespace production {

namespace {

// Colours are 0x00BBGGRR, so this one is blue 0xFF, green 0x64, red 0x00. Read as RGB it would
// come out orange.
constexpr uint32_t kIdentifyBlue = 0xFF6400;
// These are the Windows WM_DEVICECHANGE codes for a device arrival, a completed removal and a
// change of device nodes. DiskEventWatcher's events pass through the same handler, so they are
// compared with the same values.
constexpr uint32_t kEventArrival = 0x8000;
constexpr uint32_t kEventRemoval = 0x8004;
constexpr uint32_t kEventNodesChanged = 7;

// Prints the first seven bytes of an entry as fixed-width hex, 20 characters in all.
// ReadScannedFlashIds steps 8 bytes per entry, so the eighth byte is not part of the text and does
// not decide whether an entry counts as empty.
std::string FlashIdEntryText(const uint8_t* entry)
{
    return qp::Format("%02X %02X %02X %02X %02X %02X %02X", entry[0], entry[1], entry[2], entry[3], entry[4],
                      entry[5], entry[6]);
}

}  // namespace

// ---- threads and the GUI executor

void CPropertyPage_MVMP::SetGuiExecutor(std::function<void(std::function<void()>)> executor)
{
    m_GuiExecutor = std::move(executor);
}

// Runs the work through the installed executor, or at once on the calling thread when none is set.
// Without an executor the work is therefore finished on return, and an arrival job then updates
// the page from the service's own worker.
void CPropertyPage_MVMP::PostToGui(std::function<void()> work)
{
    if (m_GuiExecutor)
        m_GuiExecutor(std::move(work));
    else
        work();
}

// Creates the service on first use. The empty StartScanThread call starts no thread: it only
// registers the shutdown step, so the service is stopped even if no scan thread was ever started.
PortMapService& CPropertyPage_MVMP::PortMap()
{
    if (!m_PortMap) {
        m_PortMap = std::make_unique<PortMapService>();
        // Its arrival worker ends with the page's other threads.
        StartScanThread({});
    }
    return *m_PortMap;
}

// Keeps each started thread in m_ScanThreads until JoinScanThreads collects it. The lock covers
// the shutdown flag as well as the list, so the step is registered once however many callers there
// are. Empty work registers the step and nothing else.
void CPropertyPage_MVMP::StartScanThread(std::function<void()> work)
{
    std::lock_guard lock(m_ScanThreadLock);
    if (!m_ScanShutdownAdded) {
        m_ScanShutdownAdded = true;
        AddShutdownStep([this] { JoinScanThreads(); });
    }
    // Each on its own clock, as the run's slot jobs are.
    if (work)
        m_ScanThreads.emplace_back([work = std::move(work), start = qp::ThreadClockStart()] {
            // The start value was taken on the launching thread when the lambda was built. The
            // scope must open on the new thread, before the work makes its first use of time.
            qp::ThreadClockScope clock(start);
            work();
        });
}

// Stops the service before collecting the threads, because an arrival job can add one through
// StartSlotIdentify, and a thread added after the swap would not be joined here. A second call
// finds an empty list, so both OnDestroy and the shutdown step may call it.
void CPropertyPage_MVMP::JoinScanThreads()
{
    if (m_PortMap)
        m_PortMap->Stop();
    std::vector<std::thread> threads;
    {
        // The list is only swapped out under the lock. The joins can take long and run without it,
        // so StartScanThread is not blocked meanwhile.
        std::lock_guard lock(m_ScanThreadLock);
        threads.swap(m_ScanThreads);
    }
    for (auto& t : threads)
        if (t.joinable())
            t.join();
}

// ---- Scan

bool CPropertyPage_MVMP::ReadScannedFlashIds(CSsdDevice& device)
{
    // Room for 64 entries of 8 bytes, which is what the loop below walks.
    uint8_t buffer[512] = {};
    if (!device.ScanAllFlashID(buffer)) {
        ScannedFlashId.clear();
        ScannedFlashCount = 0;
        // Set on failure too: the flag says that a read was tried, while the empty ID and the zero
        // count say that it found nothing.
        FlashIdScanned = true;
        return false;
    }
    std::string first;
    int count = 0;
    for (int e = 0; e < 64; ++e) {
        const std::string text = FlashIdEntryText(buffer + 8 * e);
        // Empty entries may lie between filled ones, so the loop goes on past them. With only
        // entries 0 and 2 filled, the ID is that of entry 0 and the count is 2; with none filled
        // the method still returns true, with an empty ID and count 0.
        if (qp::EqualsNoCase(text, "00 00 00 00 00 00 00"))
            continue;
        if (first.empty())
            first = text;
        ++count;
    }
    ScannedFlashId = first;
    ScannedFlashCount = count;
    FlashIdScanned = true;
    return true;
}

// In bridge mode the ports are mapped first, then the flash ID is read to choose the parameter
// file, and the identify threads start last, since they take their drives from the published map.
// In tester mode the drive table is published first, then each tester is probed, and the messages
// follow once all probes are done.
void CPropertyPage_MVMP::OnScan()
{
    StationIndex = GetTestStation();
    if (UsbBridgeMode) {
        LoadPortMapping();
        const std::string mpBin =
            qp::Trim(qp::IniReadString("Device Info", "ISP_MPBINCode", "", 260, ParamIniPath.Get()));
        {
            // The block ends this device's life before StartAllSlotIdentify puts other threads on
            // the drives.
            CSsdDevice device(1, 11, mpBin, 0);
            ReadScannedFlashIds(device);
            // With the lock or auto run checked the parameter file stays as it is and only the
            // capacity is shown. Otherwise the flash ID just read picks the file.
            if (Control(kLock).checked || Control(kAutoRun).checked)
                ShowFlashCapacity();
            else
                AutoSelectParamIni();
            // The list is emptied before the device is prepared again, so the choice after the
            // second flash-ID read cannot rest on an entry picked from the first.
            if (qp::IniReadInt("Options", "Reinit_FlhID", 0, FdbPath()) != 0) {
                Control(kParamFileList).items.clear();
                Control(kParamFileList).selection = -1;
                device.CheckCodeAndIspPram();
                ReadScannedFlashIds(device);
                AutoSelectParamIni();
                ShowFlashCapacity();
            }
        }
        StartAllSlotIdentify();
    } else {
        TesterFound = false;
        TesterCount = 0;
        // Both mark tables are indexed by the slot number itself, while captions and displays use
        // slot - 1. A mark of 240 means the slot's probe failed; clearing them here keeps failures
        // of an earlier scan out of the messages below.
        FirmwareMarks.fill(0);
        UsbGenerationMarks.fill(0);
        for (int slot = 1; slot <= 24; ++slot) {
            SlotButtonCaption[static_cast<std::size_t>(slot - 1)] = qp::Format("%d", slot);
            SlotView* view = m_SlotDisplays[static_cast<std::size_t>(slot - 1)];
            if (view) {
                view->SetStatusColors(0xFFFFFF, GrayTextColor());
                view->SetStatusText("");
            }
        }
        CScsiPassThrough testers;
        const bool scanned = testers.ScanTesters() != 0;
        // Entry 0 stays zero because slots count from 1. After a failed scan every entry is zero,
        // so publishing the table also removes the drives of an earlier scan. The port-present
        // table is passed through unchanged.
        SlotDeviceTables::Table table{};
        for (int n = 1; n < CScsiPassThrough::kTableSize; ++n)
            table[static_cast<std::size_t>(n)] = scanned ? testers.TesterDriveTable[n] : 0;
        SlotDevices.Publish(table, SlotDevices.PortPresentTableCopy());
        for (int slot = 1; slot <= 24; ++slot)
            SlotButtonCaption[static_cast<std::size_t>(slot - 1)].clear();
        if (!scanned) {
            qp::ShowOperatorMessage("Detect SATA Testers failed !!!");
        } else {
            for (int slot = 1; slot <= 24; ++slot) {
                const int d = table[static_cast<std::size_t>(slot)];
                if (d == 0)
                    continue;
                SlotButtonCaption[static_cast<std::size_t>(slot - 1)] = qp::Format("%d", slot);
                // This probe has to come before ProbeTesterFirmware, which reads the
                // TesterFirmwareText it stores. A failed probe only marks the slot; the tester
                // still counts as found.
                if (!ProbeTesterPort(d, slot))
                    FirmwareMarks[static_cast<std::size_t>(slot)] = 240;
                if (!ProbeTesterFirmware(d, slot))
                    UsbGenerationMarks[static_cast<std::size_t>(slot)] = 240;
                TesterFound = true;
                ++TesterCount;
            }
            if (!TesterFound)
                qp::ShowOperatorMessage("Detect SATA Testers failed !!!");
        }
        for (int slot = 1; slot <= 24; ++slot) {
            if (FirmwareMarks[static_cast<std::size_t>(slot)] != 240)
                continue;
            // Type 4 is asked for V3.09, every other type for V1.33: the 0x33 is printed in hex,
            // so it appears as "33".
            const bool newBoard = TesterTypeTable[static_cast<std::size_t>(slot)] == 4;
            qp::ShowOperatorMessage(qp::Format("Error: T_x08 !\nTesters_%s need update new firmware after V%d.%02x\n",
                                               qp::Format("%d,", slot).c_str(), newBoard ? 3 : 1,
                                               newBoard ? 9 : 0x33));
        }
        // Every one of the six burn-in and production stations gets the
        // USB-generation messages, the burn-in ones too.
        static const int kUsbCheckedStations[] = {3, 4, 8, 1, 9, 7};
        bool checked = false;
        for (int s : kUsbCheckedStations)
            checked = checked || StationIndex == s;
        if (checked) {
            for (int slot = 1; slot <= 24; ++slot) {
                if (UsbGenerationMarks[static_cast<std::size_t>(slot)] != 240)
                    continue;
                qp::ShowOperatorMessage(qp::Format("Error: T_x08 !\nPort_%s Not Under USB_GEN3 mode : %d\n",
                                                   qp::Format("%d,", slot).c_str(),
                                                   UsbGenerationTable[static_cast<std::size_t>(slot)]));
            }
        }
    }
    // The data exchange: the slot buttons show their captions.
    for (int k = 0; k < kMaxSlots; ++k)
        Control(kSlotButtonFirst + k).text = SlotButtonCaption[static_cast<std::size_t>(k)];
}

// Stores the firmware text only when the check passes, but the tester type in either case. OnScan
// needs the type of exactly the slots that failed, to name the right firmware version in its
// message.
bool CPropertyPage_MVMP::ProbeTesterPort(int driveNumber, int slot)
{
    CSsdDevice device(driveNumber, 1, slot, ReportFolder, m_SlotDisplays[0]);
    const bool ok = device.CheckTesterFWVersion(false);
    if (ok)
        TesterFirmwareText = device.m_TesterFwVersion;
    if (slot >= 1 && slot <= 24)
        TesterTypeTable[static_cast<std::size_t>(slot)] = device.m_TesterType;
    return ok;
}

// Reads the tester's information and stores its type again. The USB generation is kept only for
// type 4 whose firmware text, left by ProbeTesterPort, is new enough to report it; a failed read
// returns before touching UsbGenerationTable.
bool CPropertyPage_MVMP::ProbeTesterFirmware(int driveNumber, int slot)
{
    CSsdDevice device(driveNumber, 1, slot, ReportFolder, m_SlotDisplays[0]);
    const bool ok = device.ReadTesterInfo();
    if (slot >= 1 && slot <= 24)
        TesterTypeTable[static_cast<std::size_t>(slot)] = device.m_TesterType;
    if (!ok)
        return false;
    if (device.m_TesterType == 4 && FirmwareReportsUsbGeneration(TesterFirmwareText) && slot >= 1 && slot <= 24)
        UsbGenerationTable[static_cast<std::size_t>(slot)] = device.m_UsbGeneration;
    return true;
}

// Takes the first character as the major number and the last two as a hexadecimal minor number.
// "3.0a" gives 3 and 10 and passes, "3.02" fails on the minor number, and "1.33" fails on the
// major number although its minor is 51. Empty text, or text that does not start with a digit,
// gives false.
bool CPropertyPage_MVMP::FirmwareReportsUsbGeneration(const std::string& firmwareText)
{
    const std::string firmware = qp::Trim(firmwareText);
    if (firmware.empty())
        return false;
    const int major = std::isdigit(static_cast<unsigned char>(firmware[0])) ? firmware[0] - '0' : 0;
    const std::string tail = firmware.size() >= 2 ? firmware.substr(firmware.size() - 2) : firmware;
    const int minor = static_cast<int>(std::strtol(tail.c_str(), nullptr, 16));
    return major >= 3 && minor >= 3;
}

// ---- identify

void CPropertyPage_MVMP::StartAllSlotIdentify()
{
    ProbeEverySlot(RunSlotIdentify);
}

// Every mapped slot turns blue and gets a fresh record, probed on a scan
// thread; unmapped slots turn grey. Records of an older round are dropped.
void CPropertyPage_MVMP::ProbeEverySlot(SlotIdentifyRecord (*probe)(SlotIdentifyRecord))
{
    const uint64_t generation = IdentifyRecords.ClearAll();
    RestartIdentifyTimer();
    for (int slot = 1; slot <= 24; ++slot) {
        SlotView* view = m_SlotDisplays[static_cast<std::size_t>(slot - 1)];
        // Zero means that no drive is mapped to the slot. The map takes slots from 1, the identify
        // records from 0.
        const int device = SlotDevices.SlotDeviceMap(slot);
        if (device == 0) {
            if (view)
                view->SetStatusColors(0x000000, GrayTextColor());
            continue;
        }
        if (view)
            view->SetStatusColors(0x000000, kIdentifyBlue);
        IdentifyRecords.SetDevice(slot - 1, static_cast<uint8_t>(device & 0xFF), true);
        // The thread gets its own copy, taken after SetDevice has filled in the drive. It works on
        // that copy alone, and CopyBack compares the generation before the shared record changes.
        const SlotIdentifyRecord record = IdentifyRecords.Get(slot - 1);
        StartScanThread([this, slot, generation, record, probe] {
            IdentifyRecords.CopyBack(slot - 1, generation, probe(record));
        });
    }
}

// Identifies one zero-based port again. It does not set the record's drive, so the caller must
// have called SetDevice before. The timer restart and the cleared replug table come even for a
// port out of range, and the result is true on every path.
bool CPropertyPage_MVMP::StartSlotIdentify(int port)
{
    RestartIdentifyTimer();
    ReplugDeviceTable.Fill(0);
    const int slot = port + 1;
    if (port < 0 || port >= 24)
        return true;
    SlotView* view = m_SlotDisplays[static_cast<std::size_t>(port)];
    if (SlotDevices.SlotDeviceMap(slot) != 0) {
        SlotStatusTable.Set(static_cast<std::size_t>(port), -1);
        if (view)
            view->SetStatusColors(0x000000, kIdentifyBlue);
        // The current generation is used, not a new one, so the probes of other slots still
        // running keep their right to store results.
        const uint64_t generation = IdentifyRecords.Generation();
        const SlotIdentifyRecord record = IdentifyRecords.Get(port);
        StartScanThread([this, port, generation, record] {
            IdentifyRecords.CopyBack(port, generation, RunSlotIdentify(record));
        });
    }
    return true;
}

void CPropertyPage_MVMP::OnTimeButton()
{
    // Works only while the field still shows its placeholder; once a time stands there, a press
    // does nothing.
    if (Control(kElapsedTime).text != "xx:xx:xx")
        return;
    StationIndex = GetTestStation();
    if (UsbBridgeMode) {
        LoadPortMapping();
        if (!Control(kLock).checked) {
            const std::string mpBin =
                qp::Trim(qp::IniReadString("Device Info", "ISP_MPBINCode", "", 260, ParamIniPath.Get()));
            CSsdDevice device(1, 11, mpBin, 0);
            ReadScannedFlashIds(device);
            AutoSelectParamIni();
        }
    }
    ProbeEverySlot(RunSlotDeviceInfo);
}

// ---- port mapping and disk events

void CPropertyPage_MVMP::LoadPortMapping()
{
    const auto record = PortMap().Enumerate();
    PortMapService::Publish(*record);
    // The old map goes before the displays are reset, and the new one is published after binding,
    // so no drive number of the earlier mapping survives.
    SlotDevices.Clear();
    for (std::size_t k = 0; k < 24; ++k) {
        SlotView* view = m_SlotDisplays[k];
        if (!view)
            continue;
        view->SetStatusColors(0x000000, GrayTextColor());
        view->SetStatusText("");
        view->SetProgressPosition(0);
    }
    const PortBinding binding = BindPorts(*record, MappingType.load());
    SlotDevices.Publish(binding.slotDeviceMap, binding.portPresentTable);
    // A drive on a port the stored table does not hold is said on a slot
    // without binding, never left out silently ("Reset Map" learns again).
    for (int slot : binding.unboundSlots) {
        // This comes after the loop that turned every display grey and emptied its text, which
        // would otherwise wipe the red notice.
        SlotView* view = m_SlotDisplays[static_cast<std::size_t>(slot - 1)];
        if (!view)
            continue;
        view->SetStatusColors(0x0000FF, GrayTextColor());   // red, 0x00BBGGRR
        view->SetStatusText(kNoPortBindingText);
    }
}

// Publishes a fresh enumeration, then splits: an arrival is bound by a job on the service's
// worker, a removal is unbound at once. The calling thread sleeps 100 ms for every event and
// another 100 ms for a named arrival.
void CPropertyPage_MVMP::OnDeviceChange(uint32_t event, const std::string& name)
{
    qp::SleepMs(100);
    if (!PageIsActive() || event == kEventNodesChanged)
        return;
    PortMapService& service = PortMap();
    PortMapService::Publish(*service.Enumerate());
    if (event == kEventArrival) {
        ArrivedDeviceName.clear();
        // Only an empty name is ignored: Linux links can be short.
        if (name.empty())
            return;
        qp::SleepMs(100);
        ArrivedDeviceName = name;
        SlotDevices.Clear();
        const std::string arrived = name;
        // The job enumerates again, since the record published above may be older than the drive.
        // It changes no page state itself; the result goes through PostToGui. Holding the service
        // by reference relies on JoinScanThreads stopping it before the page goes.
        service.QueueArrival([this, &service, arrived] {
            const auto record = service.Enumerate();
            const PortBinding binding = BindArrival(
                *record, MappingType.load(), arrived,
                [](const std::string& link, int32_t& number) { return GetStorageDeviceNumber(link, number); },
                [](int slot) { return SlotStatusTable.Get(static_cast<std::size_t>(slot - 1)); });
            PostToGui([this, record, binding] {
                PortMapService::Publish(*record);
                SlotDevices.Publish(binding.slotDeviceMap, binding.portPresentTable);
                if (binding.arrivedPort >= 0) {
                    // The new drive number is stored with the slot's existing fullView setting,
                    // and before StartSlotIdentify, which copies the record for its thread.
                    IdentifyRecords.SetDevice(binding.arrivedPort, static_cast<uint8_t>(binding.identifyDevice & 0xFF),
                                              IdentifyRecords.Get(binding.arrivedPort).fullView != 0);
                    StartSlotIdentify(binding.arrivedPort);
                }
                for (std::size_t slot = 1; slot < binding.replug.size(); ++slot)
                    if (binding.replug[slot] != 0)
                        ReplugDeviceTable.Set(slot - 1, binding.replug[slot]);
            });
        });
    } else if (event == kEventRemoval) {
        // A result of zero means that no removal timer is to be started.
        const int timer = UnbindRemoval(MappingType.load(), name);
        if (timer != 0)
            RestartRemovalTimer(timer);
    }
}

// Creates the watcher at the first poll that finds a probe installed; until then each poll returns
// without doing anything. Its events take the same path as those of the system.
void CPropertyPage_MVMP::PollDiskEvents()
{
    if (!m_DiskEvents) {
        DiskChangeProbe probe = InstalledDiskChangeProbe();
        if (!probe)
            return;
        m_DiskEvents = std::make_unique<DiskEventWatcher>(std::move(probe));
    }
    for (const DiskEvent& e : m_DiskEvents->Poll(PortMap()))
        OnDeviceChange(e.event, e.name);
}

void CPropertyPage_MVMP::OnDestroy()
{
    // Joined first, so that no arrival job is still binding ports while the temporary links are
    // dropped.
    JoinScanThreads();
    ForgetTemporaryLinks(MappingLock.load());
}

void CPropertyPage_MVMP::OnResetMap()
{
    ResetAutoMapping();
}

}  // namespace production
