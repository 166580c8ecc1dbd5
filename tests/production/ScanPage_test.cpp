// Scan on simulated drives: bridge mode maps the drives, reads the flash ID,
// applies the parameter file and identifies every mapped slot; tester mode
// probes the boards; disk arrivals and removals follow in the running page,
// and a job's commands stay on its own drive while the mapping changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <thread>

#include "device/AtaText.h"
#include "device/SsdDevice.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "transport/TransportMode.h"
#include "sim/SimDrive.h"
#include "tests/support/RecordingSlotView.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/support/SimWorld.h"
#include "tests/support/TempFolder.h"
#include "transport/TallisLib.h"
#include "ui/production/ProductionPage.h"

using namespace production;

namespace {

// Runs the production page's scan, device-change and time-button paths against simulated disks.
// The fixture writes the settings and parameter files, builds the world from text and creates a
// page that lists its ports from that world each time it is asked. Work the page posts for its GUI
// thread waits in a queue until a test runs it, while scan threads are joined before their results
// are read. The mapping record, mode flag, slot tables and path prefix are process-wide, so they
// are put back after each fixture test.
constexpr const char* kFlashIdFile = "P_2C A4 64 32 AA 04 00.ini";

// The port mapping of a simulated world as the mapping library lists it:
// one entry per bridge port, the list starting at the first port that holds
// a disk, so a disk pulled ahead of it renumbers the later entries.
bool EnumerateWorld(const std::shared_ptr<sim::World>& world, ROOT_Device* record)
{
    // Clearing the record makes each unused entry an empty string and supplies the terminator,
    // since strncpy adds none when a name fills all ROOT_TEXT_MAX - 1 characters.
    std::memset(record, 0, sizeof *record);
    int k = 0;
    bool started = false;
    for (const auto& disk : world->Disks()) {
        if (disk.kind != sim::DiskKind::Bridge)
            continue;
        // Once a present disk is met the flag stays set, so later empty ports still take an entry,
        // linked to "NULL". With disk 2 of three pulled, disk 3 keeps entry 3; with disk 1 of four
        // pulled, the entries are disks 2, 3 and 4, so entry 3 is disk 4.
        started = started || disk.drivePresent;
        if (!started)
            continue;
        const std::string link = disk.drivePresent ? "/dev/" + disk.deviceName : "NULL";
        std::strncpy(record->Mapping[k].NodeName, disk.port.c_str(), ROOT_TEXT_MAX - 1);
        std::strncpy(record->Mapping[k].SymbolicLink, link.c_str(), ROOT_TEXT_MAX - 1);
        ++k;
    }
    // Counts the entries written, empty ports after the first disk included. It is 0 when no
    // bridge holds a disk, and the call still succeeds.
    record->TotalMapping = k;
    return true;
}

// The page with three hooks replaced: ports come from the simulated world, a plain flag says
// whether the page is shown, and timer restarts are noted down instead of started.
class ScanPage : public CPropertyPage_MVMP {
public:
    // The lambda holds the shared pointer by value, so the world lives at least as long as the
    // mapping service. It enumerates anew on each call and therefore sees drives plugged or pulled
    // since the last one.
    explicit ScanPage(std::shared_ptr<sim::World> world)
        : m_Service([world](ROOT_Device* r) { return EnumerateWorld(world, r); })
    {
    }
    bool active = true;
    std::vector<int> removalTimers;

protected:
    PortMapService& PortMap() override { return m_Service; }
    bool PageIsActive() const override { return active; }
    void RestartRemovalTimer(int timerId) override { removalTimers.push_back(timerId); }

private:
    PortMapService m_Service;
};

// Work posted to the GUI thread, run by the test.
class GuiQueue {
public:
    // Can be called from a thread other than the test's. The lock covers the push alone and is
    // released before the notify, so the woken thread can take it at once.
    void Post(std::function<void()> work)
    {
        {
            std::lock_guard lock(m_Lock);
            m_Work.push_back(std::move(work));
        }
        m_Changed.notify_all();
    }
    // Waits for `count` posts and runs them in order.
    void Run(std::size_t count)
    {
        // There is no time limit: a count above the number of posts blocks the test for good, and
        // a count below it leaves the rest queued for the next call.
        for (std::size_t i = 0; i < count; ++i) {
            std::function<void()> work;
            {
                std::unique_lock lock(m_Lock);
                // The predicate covers a post that came before the wait began as well as a
                // spurious wakeup.
                m_Changed.wait(lock, [this] { return !m_Work.empty(); });
                work = std::move(m_Work.front());
                m_Work.pop_front();
            }
            // Runs with the lock released, because the work may post again and Post takes the same
            // non-recursive mutex.
            work();
        }
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::deque<std::function<void()>> m_Work;
};

class ScanPageTest : public qtest::TempFolderTest {
protected:
    void SetUp() override
    {
        ParamIniPath.Set(".\\param.ini");
        ParamFdbIniPath.Set(".\\paramFDB.ini");
        WorkDirPrefix.Set(Folder().string() + "\\");
        // The drive that holds C:\MP_SSD_NODE.
        std::filesystem::create_directories(qp::MapPath("C:\\"));
        WriteFile("param.ini", "[General Info]\r\n");
        // The value "old" marks a file no scan has replaced yet; Applied() reads this key to tell
        // which parameter file is in use.
        WriteFile("paramFDB.ini", "[Options]\r\nFlhIDMask=FF036F000F3200\r\nfile=old\r\n");
        // The file carries its own name in the file key, so once its content has become
        // paramFDB.ini, Applied() returns kFlashIdFile instead of "old".
        WriteFile(std::string("INI_files/ini_Micron(2C)/") + kFlashIdFile,
                  std::string("[Options]\r\nFlhIDMask=FF036F000F3200\r\nfile=") + kFlashIdFile + "\r\n");
    }
    void TearDown() override
    {
        // The page goes first, while the simulated world it works on is still installed.
        page_.reset();
        simulation_.reset();
        std::memset(&ProgramRootDevice(), 0, sizeof(ROOT_Device));
        UsbBridgeMode = 1;
        ReplugDeviceTable.Fill(0);
        SlotStatusTable.Fill(-1);
        WorkDirPrefix.Clear();
    }
    void Start(const std::string& general, const std::string& world)
    {
        // The settings file and the world are in place before the page exists, so whatever
        // OnInitDialog reads is already there.
        WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\nLanguage=1\r\n" + general);
        simulation_ = std::make_unique<qtest::ScopedSimWorld>(world);
        // A fatal assertion is possible here because Start returns void; googletest does not allow
        // one in a function that returns a value.
        ASSERT_TRUE(simulation_->World()) << simulation_->Error();
        page_ = std::make_unique<ScanPage>(simulation_->World());
        page_->SetGuiExecutor([this](std::function<void()> work) { gui_.Post(std::move(work)); });
        page_->OnInitDialog(1280, 800);
    }
    // Bridges at disks 1..count on ports 2-1.<n>, the drives of `empty` pulled out.
    static std::string Bridges(int count, std::initializer_list<int> empty = {})
    {
        // Bridges(3, {2}) gives three sections with Drive = 1, 0 and 1. A pulled drive keeps its
        // section, so its port exists and SetDrivePresent can plug the drive in later. The serial
        // ends in the disk number, which lets a test trace an identify text back to its drive.
        std::string text;
        for (int n = 1; n <= count; ++n) {
            const bool out = std::find(empty.begin(), empty.end(), n) != empty.end();
            text += "[Disk " + std::to_string(n) + "]\nKind = Bridge\nPort = 2-1." + std::to_string(n) +
                    "\nDrive = " + (out ? "0" : "1") + "\nSerial = SERIAL" + std::to_string(n) + "\n";
        }
        return text;
    }
    std::shared_ptr<sim::World> World() const { return simulation_->World(); }
    std::string Applied() { return qp::IniReadString("Options", "file", "", 260, ".\\paramFDB.ini"); }

    std::unique_ptr<qtest::ScopedSimWorld> simulation_;
    std::unique_ptr<ScanPage> page_;
    // Declared after page_ and so destroyed before it; the reset of page_ in TearDown ends the
    // page while the queue its executor refers to still exists.
    GuiQueue gui_;
};

TEST_F(ScanPageTest, BridgeScanMapsTheDrivesChoosesTheFileAndIdentifiesEachSlot)
{
    Start("MV_U2A=1\r\nMappingType=1\r\nSlotNumber=8\r\n", Bridges(3, {2}));
    UsbBridgeMode = 1;
    ScanPage& page = *page_;
    page.OnScan();
    // Identification goes on in threads after OnScan returns, so no result may be read before this
    // join.
    page.JoinScanThreads();

    EXPECT_EQ(page.SlotDevices.SlotDeviceMap(1), 1);
    // Slot 2 stays at 0 and slot 3 keeps device 3, because the empty port between them still takes
    // an entry in the list.
    EXPECT_EQ(page.SlotDevices.SlotDeviceMap(2), 0);
    EXPECT_EQ(page.SlotDevices.SlotDeviceMap(3), 3);
    EXPECT_EQ(page.SlotDevices.PortPresentTable(3), 3);
    // These seven bytes are the part of kFlashIdFile after "P_", which ties the ID that was read
    // to the file expected below.
    EXPECT_EQ(page.ScannedFlashId, "2C A4 64 32 AA 04 00");
    EXPECT_GT(page.ScannedFlashCount, 0);
    EXPECT_EQ(Applied(), kFlashIdFile);
    for (int slot : {1, 3}) {
        // Identify records count from 0 while the slot map counts from 1, hence slot - 1; index 1
        // further down is the empty slot 2.
        const auto text = page.IdentifyRecords.TakeReadyText(slot - 1);
        ASSERT_TRUE(text) << slot;
        EXPECT_NE(text->find("SERIAL" + std::to_string(slot)), std::string::npos) << *text;
        EXPECT_NE(text->find("MV00 SATA"), std::string::npos) << *text;
    }
    EXPECT_FALSE(page.IdentifyRecords.TakeReadyText(1));
}

TEST_F(ScanPageTest, ADriveOnAPortTheLearnedTableLacksIsShownOnASlotWithoutBinding)
{
    Start("MV_U2A=1\r\nMappingType=1\r\nSlotNumber=8\r\n", Bridges(3));
    // A table that knows the first two ports only.
    for (int n = 0; n < 2; ++n)
        ASSERT_TRUE(qp::IniWriteString("Port" + std::to_string(n), "PortNode", "2-1." + std::to_string(n + 1),
                                       kAutoMappingPath));
    UsbBridgeMode = 1;
    ScanPage& page = *page_;
    std::array<qtest::RecordingSlotView, 3> views;
    for (int slot = 1; slot <= 3; ++slot)
        page.SetSlotDisplay(slot, &views[static_cast<std::size_t>(slot - 1)]);
    // Loads the mapping without a scan. The world lists three ports but the table names two, so
    // 2-1.3 has no slot of its own and slot 3 gets the message while its device stays 0.
    page.LoadPortMapping();
    EXPECT_EQ(page.SlotDevices.SlotDeviceMap(2), 2);
    EXPECT_EQ(page.SlotDevices.SlotDeviceMap(3), 0);
    EXPECT_EQ(views[2].StatusText(), kNoPortBindingText);
    EXPECT_EQ(views[1].StatusText(), "");
    // The views are locals and the page outlives them, so the page must let go of the pointers
    // before the test returns.
    for (int slot = 1; slot <= 3; ++slot)
        page.SetSlotDisplay(slot, nullptr);
}

TEST_F(ScanPageTest, ArrivalIsBoundToItsSlotAndIdentifiedRemovalEmptiesTheLink)
{
    Start("MV_U2A=1\r\nMappingType=1\r\nSlotNumber=8\r\n", Bridges(3, {2}));
    UsbBridgeMode = 1;
    ScanPage& page = *page_;
    page.OnScan();
    page.JoinScanThreads();
    (void)page.IdentifyRecords.TakeReadyText(0);

    // Another page shown: nothing happens.
    World()->SetDrivePresent(2, true);
    // The drive is already present in the world, so the flag alone keeps the page from binding it.
    page.active = false;
    page.OnDeviceChange(0x8000, "/dev/sdc");
    EXPECT_EQ(page.SlotDevices.SlotDeviceMap(1), 1);
    EXPECT_TRUE(page.ArrivedDeviceName.empty());

    page.active = true;
    // The status and replug tables count from 0, so index 1 is slot 2.
    SlotStatusTable.Set(1, -1);
    page.OnDeviceChange(0x8000, "/dev/sdc");
    // Blocks until the arrival has posted its work and then runs it; the new binding is checked
    // only after that.
    gui_.Run(1);
    EXPECT_EQ(page.SlotDevices.SlotDeviceMap(2), 2);
    EXPECT_EQ(page.SlotDevices.SlotDeviceMap(1), 1);
    EXPECT_EQ(ReplugDeviceTable.Get(1), 2);
    // The device index is expected before the join, whereas the identify text is read after it,
    // once the thread has finished.
    EXPECT_EQ(page.IdentifyRecords.Get(1).deviceIndex, 2);
    page.JoinScanThreads();
    const auto text = page.IdentifyRecords.TakeReadyText(1);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("SERIAL2"), std::string::npos) << *text;

    World()->SetDrivePresent(3, false);
    page.OnDeviceChange(0x8004, "/dev/sdd");
    // The vector covers the whole life of the page, so this also shows that the arrivals before it
    // restarted no timer.
    EXPECT_EQ(page.removalTimers, std::vector<int>{4});
    // The empty answer means the key is there with no value, since a missing key would give "?".
    // The port node stays in the table, so the port keeps its place without a disk.
    EXPECT_EQ(qp::IniReadString("Port2", "SymbolicLink", "?", 260, kAutoMappingPath), "");
    EXPECT_EQ(qp::IniReadString("Port2", "PortNode", "?", 260, kAutoMappingPath), "2-1.3");
}

TEST_F(ScanPageTest, TwoArrivalsAtOnceAreBoundOneAfterTheOther)
{
    Start("MV_U2A=1\r\nMappingType=2\r\nSlotNumber=8\r\n", Bridges(4, {2, 4}));
    UsbBridgeMode = 1;
    ScanPage& page = *page_;
    page.OnScan();
    page.JoinScanThreads();
    std::thread plug([this] {
        World()->SetDrivePresent(2, true);
        World()->SetDrivePresent(4, true);
    });
    // Both drives are in the world before the first message is sent, so handling the first arrival
    // already finds the second drive present.
    plug.join();
    page.OnDeviceChange(0x8000, "/dev/sdc");
    page.OnDeviceChange(0x8000, "/dev/sde");
    // One post per arrival. Both messages were delivered before either piece of work runs, which
    // is the overlap this test is about.
    gui_.Run(2);
    page.JoinScanThreads();
    for (int slot = 1; slot <= 4; ++slot)
        EXPECT_NE(page.SlotDevices.SlotDeviceMap(slot), 0) << slot;
    // Port nodes claimed in order of first sight: 2-1.2 and 2-1.4 after 2-1.1 and 2-1.3.
    EXPECT_EQ(qp::IniReadString("Port2", "PortNode", "?", 260, kAutoMappingPath), "2-1.2");
    EXPECT_EQ(qp::IniReadString("Port3", "PortNode", "?", 260, kAutoMappingPath), "2-1.4");
}

TEST_F(ScanPageTest, PullAheadOfTheFirstDiskNeverMovesARunningJobsCommands)
{
    Start("MV_U2A=1\r\nMappingType=0\r\nSlotNumber=8\r\n", Bridges(4));
    UsbBridgeMode = 1;
    ScanPage& page = *page_;
    page.OnScan();
    page.JoinScanThreads();
    // Fatal on purpose: the job below opens its device from this slot, and the serial check means
    // nothing if it is not disk 3.
    ASSERT_EQ(page.SlotDevices.SlotDeviceMap(3), 3);

    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    // A plain vector is enough, as only the job thread writes it and the test reads it after the
    // join. The flags and the counter are shared while both threads run and so are atomic.
    std::vector<std::string> serials;
    std::atomic<bool> built{false};
    std::thread job([&] {
        CSsdDevice device(page.SlotDevices.SlotDeviceMap(3), 11, "", 0);
        built = true;
        while (!stop) {
            uint8_t identify[512] = {};
            // In ATA IDENTIFY data the serial number takes 20 bytes from byte 20.
            if (device.GetIdentifyData(identify, true))
                serials.push_back(device::AtaText(identify, 20, 20));
            // Counts failed reads too, so letJobSend cannot wait forever on a drive that stops
            // answering.
            ++sent;
        }
    });
    auto letJobSend = [&] {
        // One command may be under way when the count is read, so waiting for three more means at
        // least two began after this call.
        const int before = sent.load();
        while (sent.load() < before + 3)
            std::this_thread::yield();
    };
    // The device must be opened from the old mapping before disk 1 is pulled, otherwise the job
    // could start on the renumbered one.
    while (!built)
        std::this_thread::yield();
    // Disk 1 goes: the list now starts at disk 2, and entry 3 is disk 4.
    World()->SetDrivePresent(1, false);
    page.OnDeviceChange(0x8004, "/dev/sdb");
    page.LoadPortMapping();
    // Proves that entry 3 really moved to another drive under the running job; without that, the
    // serial check would prove nothing.
    EXPECT_EQ(DrivePathText(3), "/dev/sde");
    letJobSend();
    World()->SetDrivePresent(1, true);
    page.OnDeviceChange(0x8000, "/dev/sdb");
    gui_.Run(1);
    stop = true;
    job.join();
    // Without a serial the loop below would pass with nothing checked.
    ASSERT_FALSE(serials.empty());
    for (const auto& s : serials)
        EXPECT_EQ(qp::Trim(s), "SERIAL3");
}

TEST_F(ScanPageTest, TimeButtonShowsTheEngineeringViewOnlyWhileItReadsXx)
{
    Start("MV_U2A=1\r\nMappingType=1\r\nSlotNumber=8\r\nLockIniFile=1\r\n", Bridges(2));
    UsbBridgeMode = 1;
    ScanPage& page = *page_;
    // With a running time as caption the click must neither map a slot nor identify a drive.
    page.Control(kElapsedTime).text = "00:00:00";
    page.OnTimeButton();
    page.JoinScanThreads();
    EXPECT_EQ(page.SlotDevices.SlotDeviceMap(1), 0);
    EXPECT_FALSE(page.IdentifyRecords.TakeReadyText(0));

    page.Control(kElapsedTime).text = "xx:xx:xx";
    page.OnTimeButton();
    page.JoinScanThreads();
    for (int slot : {1, 2}) {
        const auto text = page.IdentifyRecords.TakeReadyText(slot - 1);
        ASSERT_TRUE(text) << slot;
        // A result of 0 from rfind with start 0 means the text begins with "ROM*".
        EXPECT_EQ(text->rfind("ROM*", 0), 0u) << *text;
        EXPECT_NE(text->find("*IC Version="), std::string::npos) << *text;
        EXPECT_TRUE(text->ends_with("*Id Ver:SBF10100*2c a4 64 32 aa 04 ")) << *text;
    }
}

TEST(DemoStationScan, MapsAll24DrivesAppliesTheProductFileAndIdentifiesThem)
{
    qtest::ScopedTempFolder folder;
    // Works on a copy, because the scan overwrites paramFDB.ini.
    std::filesystem::copy(std::filesystem::path(QUILLON_TEST_DATA) / ".." / ".." / "demo", folder.Path(),
                          std::filesystem::copy_options::recursive);
    const std::string worldText = folder.ReadFile("Configuration/Simulator/World.ini");
    qtest::ScopedSimWorld simulation(worldText);
    ASSERT_TRUE(simulation.World()) << simulation.Error();
    ParamIniPath.Set(".\\param.ini");
    ParamFdbIniPath.Set(".\\paramFDB.ini");
    WorkDirPrefix.Set(folder.Path().string() + "\\");
    UsbBridgeMode = 1;
    {
        // The inner block ends the page before the mapping record and path prefix are cleared and
        // before the simulation goes.
        ScanPage page(simulation.World());
        page.OnInitDialog(1280, 800);
        page.OnScan();
        page.JoinScanThreads();
        for (int slot = 1; slot <= 24; ++slot) {
            EXPECT_EQ(page.SlotDevices.SlotDeviceMap(slot), slot) << slot;
            const auto text = page.IdentifyRecords.TakeReadyText(slot - 1);
            ASSERT_TRUE(text) << slot;
            EXPECT_NE(text->rfind("Error", 0), 0u) << slot << ": " << *text;
        }
        EXPECT_EQ(page.Control(kParamFileList).SelectedText(),
                  "INI_files\\ini_Micron(2C)\\QS240_B17A_S1_2C A4 64 32 AA 04 00.ini");
        // Compares whole contents: the chosen product file must arrive in paramFDB.ini unchanged.
        EXPECT_EQ(folder.ReadFile("paramFDB.ini"),
                  folder.ReadFile("INI_files/ini_Micron(2C)/QS240_B17A_S1_2C A4 64 32 AA 04 00.ini"));
    }
    std::memset(&ProgramRootDevice(), 0, sizeof(ROOT_Device));
    WorkDirPrefix.Clear();
}

TEST_F(ScanPageTest, TesterScanTellsOldFirmwarePerSlot)
{
    Start("MV_U2A=0\r\nTestStation=MP\r\n",
          "[Disk 3]\nKind = Tester\nTesterNumber = 5\nTesterType = 4\nVersion = 3.08\n"
          "[Disk 4]\nKind = Tester\nTesterNumber = 6\nTesterType = 3\nVersion = 1.20\n"
          "[Disk 5]\nKind = Tester\nTesterNumber = 7\nTesterType = 4\nVersion = 3.09\n");
    UsbBridgeMode = 0;
    qtest::ScriptedAnswerer answers;
    page_->OnScan();
    std::vector<std::string> texts;
    for (const auto& m : answers.Messages())
        texts.push_back(m.text);
    // The limit depends on the tester type: type 4 at 3.08 is told and at 3.09 is not, while type
    // 3 at 1.20 is measured against 1.33. The text names the tester number, not the disk.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Error: T_x08 !\nTesters_5, need update new firmware after V3.09\n",
                         "Error: T_x08 !\nTesters_6, need update new firmware after V1.33\n"}));
    // Testers with old firmware are still counted and mapped. The slot is the tester number, so
    // tester 5 on disk 3 gives slot 5 device 3, and its button is the first one plus 4.
    EXPECT_EQ(page_->TesterCount, 3);
    EXPECT_EQ(page_->SlotDevices.SlotDeviceMap(5), 3);
    EXPECT_EQ(page_->Control(kSlotButtonFirst + 4).text, "5");
    EXPECT_EQ(page_->Control(kSlotButtonFirst + 0).text, "");
}

TEST_F(ScanPageTest, TesterWhoseInformationPageFailsIsToldAtTheProductionStations)
{
    // The scan and the firmware probe read the page; the information probe's read fails.
    Start("MV_U2A=0\r\nTestStation=RDT\r\n",
          "[Disk 3]\nKind = Tester\nTesterNumber = 5\nTesterType = 4\nVersion = 3.09\n"
          "Fault1 = GenFailure board=A0 after=2\n");
    UsbBridgeMode = 0;
    qtest::ScriptedAnswerer answers;
    page_->OnScan();
    std::vector<std::string> texts;
    for (const auto& m : answers.Messages())
        texts.push_back(m.text);
    // Version 3.09 passes the firmware check, so the failed third read is the only thing told.
    // Port_5 is the tester number; the disk is 3.
    EXPECT_EQ(texts, (std::vector<std::string>{"Error: T_x08 !\nPort_5, Not Under USB_GEN3 mode : 0\n"}));
}

TEST_F(ScanPageTest, TesterScanWithoutTestersTellsOnceAndLeavesNoCaption)
{
    // Disks are present but both are bridges, so a scan in tester mode finds nothing to use.
    Start("MV_U2A=0\r\n", Bridges(2));
    UsbBridgeMode = 0;
    qtest::ScriptedAnswerer answers;
    page_->OnScan();
    ASSERT_EQ(answers.Count(), 1u);
    EXPECT_EQ(answers.Messages()[0].text, "Detect SATA Testers failed !!!");
    for (int k = 0; k < 24; ++k)
        EXPECT_EQ(page_->Control(kSlotButtonFirst + k).text, "") << k;
    EXPECT_EQ(page_->SlotDevices.SlotDeviceMap(1), 0);
}

}  // namespace
