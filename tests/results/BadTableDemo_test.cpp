// The Bad Table page on the demo line after a Scan: the "Disk :" list holds
// the ports Scan bound, and the four jobs run on the demo's drives with the
// demo's settings and firmware image.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "device/SsdDevice.h"
#include "foundation/ErrorCode.h"
#include "foundation/Globals.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/SystemInfo.h"
#include "sim/World.h"
#include "tests/support/RecordingSlotView.h"
#include "tests/support/SimWorld.h"
#include "tests/support/TempFolder.h"
#include "transport/TallisLib.h"
#include "ui/production/PortMapping.h"
#include "ui/results/BadTable.h"

namespace fs = std::filesystem;
using Page = results::CPropertyPage_DBT;

namespace {

// The demo folder is found relative to the test data path set at build time. It serves as a source
// to copy from, so that the jobs write into the test's own folder.
const fs::path kDemo = fs::path(QUILLON_TEST_DATA) / ".." / ".." / "demo";

// One answer serves both dialogs. A path set for a save therefore stays in force for a later open
// until the test changes it, which lets one drive's saved table be written to the next drive.
class FileAnswers : public production::PageView {
public:
    std::string answer;
    std::string AskOpenFile(const FileRequest&) override { return answer; }
    std::string AskSaveFile(const FileRequest&) override { return answer; }
};

class BadTableDemoTest : public qtest::TempFolderTest {
protected:
    void SetUp() override
    {
        // The copy comes first because the world file, the settings and the firmware image are all
        // looked up below the temporary folder.
        fs::copy(kDemo, Folder(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        std::ifstream file(Folder() / "Configuration/Simulator/World.ini");
        std::stringstream text;
        text << file.rdbuf();
        simulation = std::make_unique<qtest::ScopedSimWorld>(text.str());
        // A world file that does not parse ends the set-up here with the parser's own message,
        // before the simulated disks are dereferenced below.
        ASSERT_TRUE(simulation->World()) << simulation->Error();
        ParamIniPath.Set(".\\param.ini");
        ParamFdbIniPath.Set(".\\paramFDB.ini");
        UsbBridgeMode = 1;
        BuildErrorCodeMap();
        // The enumeration Scan binds: hub port 2-x.y holds drive n.
        for (uint32_t n = 1; n <= 24; ++n) {
            // Drives count from 1 and mapping entries from 0, so drive 24 fills entry 23.
            ROOT_Mapping& entry = record.Mapping[n - 1];
            const auto disk = simulation->World()->Disk(n);
            ASSERT_TRUE(disk);
            // The record starts zeroed and at most ROOT_TEXT_MAX - 1 characters are copied, so the
            // text keeps its terminating zero even when the name is cut.
            std::strncpy(entry.NodeName, disk->port.c_str(), ROOT_TEXT_MAX - 1);
            const std::string link = "/dev/" + sim::DeviceName(n);
            std::strncpy(entry.SymbolicLink, link.c_str(), ROOT_TEXT_MAX - 1);
        }
        record.TotalMapping = 24;
        fs::create_directories(qp::MapPath("C:\\MP_SSD_NODE"));
        production::BindPorts(record, 1);

        page.SetView(&answers);
        page.Jobs().SetSlotView(&view);
        // Work handed over by the job thread is queued here and run by Job() on the test's thread,
        // which stands in for the GUI thread.
        page.Jobs().SetGuiExecutor([this](std::function<void()> work) {
            std::lock_guard hold(lock);
            queue.push_back(std::move(work));
            changed.notify_all();
        });
        page.DiskListSource = [this] {
            production::PortMapService::Publish(record);
            return results::PickPorts(record, 1, results::PortListOrder::AsText);
        };
        page.OnInitDialog();
    }
    void TearDown() override
    {
        // The job has to end before the simulated drives go away and before the members it refers
        // to are destroyed.
        page.Jobs().Join();
        // The root device is global to the process, so the bound ports are wiped to keep them out
        // of the next test.
        std::memset(&ProgramRootDevice(), 0, sizeof(ROOT_Device));
        simulation.reset();
        ParamIniPath.Clear();
        ParamFdbIniPath.Clear();
    }
    // Chooses `port` in the list, presses `button` and waits for the job's end.
    std::string Job(int port, int button)
    {
        page.OnDropdownDisk();
        const auto& items = page.Control(Page::kDiskList).items;
        const auto it = std::find(items.begin(), items.end(), std::to_string(port));
        EXPECT_NE(it, items.end()) << port;
        page.Control(Page::kDiskList).selection = static_cast<int>(it - items.begin());
        page.OnCommand(Page::kDiskList);
        page.OnCommand(button);
        // Both conditions are needed to stop: the controls come back through queued work, and the
        // runner must have finished too, or the next start could meet a job still running.
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock hold(lock);
                if (page.Control(Page::kGetBbt).enabled && !page.Jobs().Running())
                    break;
                changed.wait(hold, [&] { return !queue.empty(); });
                work = std::move(queue.front());
                queue.pop_front();
            }
            // Work runs with the mutex released. The executor takes the same non-recursive mutex,
            // so work that queues more work would otherwise deadlock.
            work();
        }
        return view.StatusText();
    }
    std::string Saved(const char* name) const { return (Folder() / name).string(); }

    std::unique_ptr<qtest::ScopedSimWorld> simulation;
    ROOT_Device record{};
    Page page;
    FileAnswers answers;
    qtest::RecordingSlotView view;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::function<void()>> queue;
};

TEST_F(BadTableDemoTest, FourJobsOnTheDemoLine)
{
    page.OnDropdownDisk();
    EXPECT_EQ(page.Control(Page::kDiskList).items.size(), 24u);
    // The list is sorted as text, so "10" follows "1" and comes before "2".
    EXPECT_EQ(page.Control(Page::kDiskList).items[1], "10");

    answers.answer = Saved("d1.txt");
    EXPECT_EQ(Job(1, Page::kGetBbt), "Pass(CheckSum OK, from RDT), please re-plug in!!");
    EXPECT_FALSE(page.Control(Page::kTextList).items.empty());
    EXPECT_TRUE(fs::exists(Folder() / "d1.dll"));
    // The precision and the substr both limit the computer name to 15 characters, so the expected
    // folder matches the cut name on machines with longer ones.
    const std::string report = qp::Format(".\\DEMO_%s\\QC\\D_Reports\\", qp::ComputerName().substr(0, 15).c_str());
    EXPECT_TRUE(fs::is_directory(qp::MapPath(report)));

    // The answer is still d1.txt, so drive 2 receives the table just read from drive 1.
    EXPECT_EQ(Job(2, Page::kWriteBbt), "Pass, please re-plug in!!");

    // Unchecked, the page reads and writes the 3rd-party format. The save is asked for as .txt,
    // and the raw table lands beside it as d3.sot, which the write then takes.
    page.Control(Page::kMvBbt).checked = false;
    answers.answer = Saved("d3.txt");
    EXPECT_EQ(Job(3, Page::kGetBbt).rfind("Pass(CheckSum Fail, Not from RDT)", 0), 0u);
    answers.answer = Saved("d3.sot");
    EXPECT_EQ(Job(3, Page::kWriteBbt), "Pass, please re-plug in!!");
    page.Control(Page::kMvBbt).checked = true;

    // Drive 5 runs its boot ROM; drive 19 is of another IC.
    EXPECT_EQ(Job(5, Page::kEraseAll), "Pass, please re-plug in!!");
    // The probe serves to turn the code name into the number shown in the status, so the test does
    // not depend on a literal number.
    CSsdDevice probe(1, 4, 1, ".\\x", nullptr);
    EXPECT_EQ(Job(19, Page::kEraseAll), "Fail, " + probe.GetErrorCodeNumber("I_V01") + ", IC ver Error");
}

}  // namespace
