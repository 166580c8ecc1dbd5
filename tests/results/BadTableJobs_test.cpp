// The Bad Table page's jobs on a simulated drive (behind a USB bridge or on a
// tester board), with the file dialogs scripted: Get BBT in both formats,
// Write BBT from a text file and from a 3rd-party table, Erase All.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/Path.h"
#include "tests/firmware/BootCodeWorld.h"
#include "tests/support/BinFileBuilder.h"
#include "tests/support/RecordingSlotView.h"
#include "tests/support/ScriptedAnswerer.h"
#include "ui/results/BadTable.h"
#include "ui/results/BbtFiles.h"

using namespace results;
namespace bf = qtest::binfile;

namespace {

// The file dialogs: each answer in turn, then cancel.
class ScriptedView : public production::PageView {
public:
    std::vector<std::string> answers;
    // A filter is recorded for each request, even one that finds no answer left, so the length of
    // this list tells how many dialogs a job opened.
    std::vector<std::string> filters;
    std::string AskOpenFile(const FileRequest& request) override { return Next(request); }
    std::string AskSaveFile(const FileRequest& request) override { return Next(request); }

private:
    // Answers are used up from the front. An empty string stands for a cancelled dialog, both when
    // the list has run out and when a test puts one in on purpose.
    std::string Next(const FileRequest& request)
    {
        filters.push_back(request.filter);
        if (answers.empty())
            return {};
        std::string answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
};

class BadTableJobTest : public fwtest::BootCodeWorldTest {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, since the files below are written into the folder it
        // provides.
        BootCodeWorldTest::SetUp();
        // The settings name the firmware image by a relative path. The file written below must
        // keep exactly that name, or the jobs that load code would not find it.
        WriteFile("param.ini", "[General Info]\r\nWorkingNo=W1\r\n[Device Info]\r\nISP_MPBINCode=.\\fw\\"
                               "15002C0100MP0101.bin\r\n");
        const std::vector<uint8_t> image = bf::BuildImage(bf::ImageSpec{});
        bf::WriteFileBytes(Folder() / "fw/15002C0100MP0101.bin", bf::StoredFile(image));
    }

    // The world of one drive; the job runs on the drive's device index.
    void World(bool tester, const std::string& extra)
    {
        Slot(tester, extra);
        backend->Clear();
    }
    using JobFn = bool (*)(PageJob&, const BbtJobContext&);
    // Runs one job to its end; the status it left.
    std::string Run(JobFn fn, bool mvBbt = true)
    {
        PageJobRunner runner;
        runner.SetSlotView(&view);
        BbtJobContext context;
        context.mvBbt = mvBbt;
        context.view = &dialogs;
        context.showTextFile = [this](const std::string& path) { shown.push_back(path); };
        // A drive on the tester board sits at device index 3, one behind the bridge at index 1.
        // Tests that unplug a drive have to use the same numbers.
        const int index = tester_ ? 3 : 1;
        EXPECT_TRUE(runner.Start({"QC", 4, index, 5}, [&](PageJob& job) { fn(job, context); }, {}));
        runner.Join();
        reportPath = runner.LastPaths().reportPath;
        return view.StatusText();
    }
    std::string Path(const std::string& name) const { return (Folder() / name).string(); }
    std::string Text(const std::string& name) const { return ReadFile(name); }
    // The bad-block entries of a table's text file.
    std::vector<std::string> Entries(const std::string& name) const
    {
        std::vector<std::string> lines;
        std::string text = ReadFile(name);
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(at, end - at);
            if (line.find("CE_") != std::string::npos)
                lines.push_back(line);
            at = end + 1;
        }
        return lines;
    }
    // Builds the status a failed job leaves: the word Fail, the number that belongs to the code
    // name, then the message. The number is looked up through a device object instead of being
    // written into the tests.
    std::string FailText(const char* code, const std::string& message)
    {
        CSsdDevice probe(1, 4, 1, devtest::kRunFolder, nullptr);
        return "Fail, " + probe.GetErrorCodeNumber(code) + ", " + message;
    }
    // Counts the writes of the program's own table format. The 3rd-party write goes out under
    // another operation, 0x48, and is counted separately where a test needs it.
    int TableWrites() const { return Count(0x31, 0x81); }

    // Reads the report of the most recent Run, so it has meaning only after one. The stored path
    // is in the program's own style and is mapped to the host's first.
    std::string JobReport() const
    {
        std::ifstream in(qp::MapPath(reportPath), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string reportPath;
    qtest::RecordingSlotView view;
    ScriptedView dialogs;
    // Paths the job asked to have shown, in order. Run does not empty the list, so a test with
    // several jobs clears it between them.
    std::vector<std::string> shown;
    qtest::ScriptedAnswerer answers;
};

// ---- Get BBT

struct GetCase {
    const char* name;
    const char* profile;
    bool mvBbt;
    const char* pass;
};

// The checksum half and the RDT half of the text vary independently in the own format. The
// 3rd-party row has no special profile, yet expects both to be negative.
const GetCase kGetCases[] = {
    {"OwnFormat", "", true, "Pass(CheckSum OK, from RDT), please re-plug in!!"},
    {"OwnFormatNotBuiltByRdt", "BbtState = NoBuildDBT\n", true,
     "Pass(CheckSum OK, Not from RDT), please re-plug in!!"},
    {"OwnFormatWrongChecksum", "BbtState = WrongChecksum\n", true,
     "Pass(CheckSum Fail, from RDT), please re-plug in!!"},
    {"ThirdParty", "", false, "Pass(CheckSum Fail, Not from RDT), please re-plug in!!"},
};

// The second parameter chooses the tester board or the bridge, so the four rows give eight tests.
class GetBbtTest : public BadTableJobTest, public ::testing::WithParamInterface<std::tuple<GetCase, bool>> {};

TEST_P(GetBbtTest, SavesTheTextAndTheImageOrRawTable)
{
    const auto& [c, tester] = GetParam();
    // The burner code runs with no flash image, and two bad blocks are planted so that the saved
    // text has entries to list. The profile lines go last.
    World(tester, std::string("RunningCode = Burner\nFlashImage = None\nFault1 = BadBlocks blocks=0:7,1:300 category=early\n") + c.profile);
    // The answer has no extension on purpose: the job has to add .txt itself, as the checks below
    // on table.txt show.
    dialogs.answers = {Path("saved/table")};
    // The target folder must exist beforehand, since a save into a missing folder fails the job.
    std::filesystem::create_directories(Folder() / "saved");
    EXPECT_EQ(Run(GetBbtJob, c.mvBbt), c.pass);
    // A single request is expected, so the name of the second file is derived from the first and
    // not asked for.
    EXPECT_EQ(dialogs.filters, (std::vector<std::string>{"(*.txt)|*.txt||"}));
    ASSERT_TRUE(std::filesystem::exists(Folder() / "saved/table.txt"));
    EXPECT_EQ(shown, (std::vector<std::string>{Path("saved/table.txt")}));
    EXPECT_EQ(view.ProgressPosition(), 100);
    // No table write of any kind.
    EXPECT_EQ(TableWrites(), 0);
    EXPECT_EQ(Count(0x31, 0x48), 0);
    if (c.mvBbt) {
        const std::string image = Text("saved/table.dll");
        ASSERT_GE(image.size(), 128u);
        // The map's sector count is stored low byte first. The casts to uint8_t keep a char of
        // 0x80 or more from being sign-extended. With 2 sectors the file is 2 x 512 + 128 = 1152
        // bytes.
        const std::size_t sectors = uint8_t(image[46]) | uint8_t(image[47]) << 8;
        EXPECT_EQ(image.size(), sectors * 512 + 128);
        EXPECT_EQ(image.substr(0, 4), "DBTP");
        EXPECT_FALSE(std::filesystem::exists(Folder() / "saved/table.sot"));
    } else {
        const std::string raw = Text("saved/table.sot");
        // For 4096 blocks a CE takes 9 sectors, so the 16 positions make 16 x 9 x 512 = 73728
        // bytes.
        EXPECT_EQ(raw.size(), SotFileSize(4096));
        EXPECT_EQ(raw.substr(0, 4), "MVBT");
        EXPECT_FALSE(std::filesystem::exists(Folder() / "saved/table.dll"));
    }
    const std::vector<std::string> entries = Entries("saved/table.txt");
    EXPECT_FALSE(entries.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, GetBbtTest, ::testing::Combine(::testing::ValuesIn(kGetCases), ::testing::Bool()),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param).name) + fwtest::ModeName(std::get<1>(p.param));
                         });

TEST_F(BadTableJobTest, GetBbtCancelledSaveKeepsThePassAndSavesNothing)
{
    World(false, "RunningCode = Flash\n");
    // No answer is scripted, so the save dialog returns empty. The table was read by then, and the
    // status reports that reading.
    EXPECT_EQ(Run(GetBbtJob), "Pass(CheckSum OK, from RDT), please re-plug in!!");
    EXPECT_TRUE(shown.empty());
}

// On its boot code the drive's CEs are counted from its flash IDs: the
// text file lists each of them.
TEST_F(BadTableJobTest, GetBbtOnBootCodeCountsTheCesFromTheFlashIds)
{
    // The bad block sits on the last of the three CEs, so a count that stops short would lose it.
    World(false, "RunningCode = Boot\nCeCount = 3\nFault1 = BadBlocks blocks=2:5 category=early\n");
    dialogs.answers = {Path("boot.txt")};
    EXPECT_EQ(Run(GetBbtJob), "Pass(CheckSum OK, from RDT), please re-plug in!!");
    const std::vector<std::string> entries = Entries("boot.txt");
    ASSERT_FALSE(entries.empty());
    // CEs are numbered from 0 and listed in order with one die each, so index 2 is the third CE,
    // and block 5 is printed with four digits.
    EXPECT_NE(entries[2].find("CE_02/Die_00 = 0005;"), std::string::npos) << entries[2];
    for (const std::string& line : entries)
        EXPECT_EQ(line.find("CE_03"), std::string::npos) << line;
}

TEST_F(BadTableJobTest, GetBbtFailedMapReadEndsTheJob)
{
    World(false, "RunningCode = Flash\nFault1 = AtaStatus51 cmd=21/7F after=1 times=1\n");
    EXPECT_EQ(Run(GetBbtJob), FailText("F_D01", "Get Bad Table fail!!"));
    // The read fails before the save dialog is reached, so the user is not asked to name a file
    // for a table that was not read.
    EXPECT_TRUE(dialogs.filters.empty());
}

TEST_F(BadTableJobTest, GetBbtUnwritableFileFailsTheJob)
{
    World(false, "RunningCode = Flash\n");
    dialogs.answers = {Path("no/such/folder/table.txt")};
    const std::string status = Run(GetBbtJob);
    CSsdDevice probe(1, 4, 1, devtest::kRunFolder, nullptr);
    // The prefix with the error number is compared; the wording after it is left open.
    EXPECT_EQ(status.rfind("Fail, " + probe.GetErrorCodeNumber("A_x08") + ", ", 0), 0u) << status;
    EXPECT_TRUE(shown.empty());
}

// ---- Write BBT in the program's own format

TEST_F(BadTableJobTest, WriteFromTextRoundTripsTheTable)
{
    // Behind a bridge: a re-plugged drive there comes up on its own power.
    for (bool tester : {false}) {
        // Starts from an empty folder, so a.txt and b.txt can only come from this pass.
        std::filesystem::remove_all(Folder() / "t");
        std::filesystem::create_directories(Folder() / "t");
        World(tester, "RunningCode = Burner\nFlashImage = None\nFault1 = BadBlocks blocks=0:7,1:300,3:4000 category=early\n");
        dialogs.answers = {Path("t/a.txt")};
        ASSERT_EQ(Run(GetBbtJob), "Pass(CheckSum OK, from RDT), please re-plug in!!");

        // A drive without those bad blocks gets them from the file.
        World(tester, "RunningCode = Flash\n");
        dialogs.answers = {Path("t/a.txt")};
        // The first Get BBT has already put this path in the list; without the clear the
        // comparison below would see it twice.
        shown.clear();
        EXPECT_EQ(Run(WriteMvBbtJob), "Pass, please re-plug in!!");
        EXPECT_GT(TableWrites(), 0);
        EXPECT_EQ(shown, (std::vector<std::string>{Path("t/a.txt")}));
        // Re-plugged, as the pass text asks.
        ASSERT_TRUE(world->SetDrivePresent(tester ? 3 : 1, false));
        ASSERT_TRUE(world->SetDrivePresent(tester ? 3 : 1, true));
        dialogs.answers = {Path("t/b.txt")};
        // The checksum half of the text is checked and the RDT half left open, because the table
        // now comes from a file.
        const std::string again = Run(GetBbtJob);
        ASSERT_EQ(again.rfind("Pass(CheckSum OK", 0), 0u) << again;
        // The entries are compared rather than whole files, so other lines of the text may differ
        // between the two readings.
        EXPECT_EQ(Entries("t/b.txt"), Entries("t/a.txt"));
    }
}

TEST_F(BadTableJobTest, WriteFromTextWithoutATableSendsNoWrite)
{
    WriteFile("empty.txt", "");
    WriteFile("other.txt", "nothing of a table here\r\n");
    struct Case {
        const char* name;
        std::string answer;
    };
    // The rows go from no name at all to a readable file without a table. Each ends in the same
    // message with its own path; for the cancelled dialog the path is empty, which leaves two
    // blanks in a row.
    const Case cases[] = {{"Cancelled", ""}, {"Missing", Path("gone.txt")}, {"Empty", Path("empty.txt")},
                          {"NoTable", Path("other.txt")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world per row sets the write count back to zero, so a write in one row cannot hide
        // in another.
        World(false, "RunningCode = Flash\n");
        dialogs.answers = {c.answer};
        EXPECT_EQ(Run(WriteMvBbtJob), FailText("S_xMA", "Load BBT File: " + c.answer + " failed!!!"));
        EXPECT_EQ(TableWrites(), 0);
    }
}

TEST_F(BadTableJobTest, WriteFromTextChecksumMismatches)
{
    std::filesystem::create_directories(Folder() / "t");
    // The file is taken from an undisturbed drive with one bad block, so the mismatches below come
    // from the write and not from the file.
    World(false, "RunningCode = Flash\nFault1 = BadBlocks blocks=0:7 category=early\n");
    dialogs.answers = {Path("t/a.txt")};
    ASSERT_EQ(Run(GetBbtJob).rfind("Pass", 0), 0u);
    struct Case {
        const char* fault;
        const char* message;
    };
    // One row disturbs the block map and the other the record that goes with it. Each has its own
    // checksum and message, which tells which of the two was caught.
    const Case cases[] = {
        {"TableWriteFlip area=map offset=7 times=1", "BBT check sum is not match!!!"},
        {"TableWriteFlip area=record offset=21 times=1", "BBT Info check sum is not match!!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        World(false, std::string("RunningCode = Flash\nFault1 = ") + c.fault + "\n");
        dialogs.answers = {Path("t/a.txt")};
        shown.clear();
        EXPECT_EQ(Run(WriteMvBbtJob), FailText("F_D01", c.message));
        // The table's text is shown after a pass, not after a failed write.
        EXPECT_TRUE(shown.empty());
    }
}

// ---- Write BBT from a 3rd-party table

TEST_F(BadTableJobTest, WriteFromSotWritesEveryPresentCe)
{
    std::filesystem::create_directories(Folder() / "sotdir");
    World(false, "RunningCode = Flash\n");
    dialogs.answers = {Path("sotdir/t.txt")};
    // The save is asked for as t.txt, but with the own format switched off the raw table appears
    // beside it as t.sot, which is the input of the write below.
    ASSERT_EQ(Run(GetBbtJob, false).rfind("Pass", 0), 0u);
    // Forgets the commands of the read, so the count below belongs to the write alone.
    backend->Clear();
    dialogs.answers = {Path("sotdir/t.sot")};
    shown.clear();
    EXPECT_EQ(Run(WriteSotBbtJob, false), "Pass, please re-plug in!!");
    EXPECT_GT(Count(0x31, 0x48), 0);
    EXPECT_EQ(shown, (std::vector<std::string>{Path("sotdir/t.sot")}));
}

TEST_F(BadTableJobTest, WriteFromSotRefusals)
{
    std::filesystem::create_directories(Folder() / "s");
    World(false, "RunningCode = Flash\n");
    dialogs.answers = {Path("s/t.txt")};
    ASSERT_EQ(Run(GetBbtJob, false).rfind("Pass", 0), 0u);
    // One sector short of the last present CE's slice (4 CEs of 9 sectors).
    std::string raw = Text("s/t.sot");
    ASSERT_EQ(raw.size(), SotFileSize(4096));
    // The fourth slice ends at 4 x 9 x 512 = 18432 bytes. The file is cut to 17920, so the first
    // three CEs would still fit, yet nothing may be written.
    raw.resize(4 * 9 * 512 - 512);
    WriteFile("s/short.sot", raw);
    // The content is the complete table under another extension, so the refusal below can only be
    // due to the name.
    WriteFile("s/table.bin", Text("s/t.sot"));

    World(false, "RunningCode = Flash\n");
    dialogs.answers = {Path("s/short.sot")};
    EXPECT_EQ(Run(WriteSotBbtJob, false), FailText("F_x50", "Write Bad Table fail!!"));
    EXPECT_EQ(Count(0x31, 0x48), 0);

    World(false, "RunningCode = Flash\n");
    dialogs.answers = {Path("s/table.bin")};
    // This refusal is a plain sentence without the word Fail or an error number, so FailText does
    // not apply.
    EXPECT_EQ(Run(WriteSotBbtJob, false), "File error, not '*.sot' file!!");
    EXPECT_EQ(Count(0x31, 0x48), 0);

    World(false, "RunningCode = Flash\n");
    dialogs.answers = {};
    EXPECT_EQ(Run(WriteSotBbtJob, false), FailText("S_xMA", "Load BBT File:  failed!!!"));
    EXPECT_EQ(Count(0x31, 0x48), 0);
}

// ---- Erase All

TEST_F(BadTableJobTest, EraseAllOnFlashFirmwareForcesBootLoadsTheImageAndErases)
{
    for (bool tester : {false, true}) {
        SCOPED_TRACE(fwtest::ModeName(tester));
        World(tester, "RunningCode = Flash\n");
        EXPECT_EQ(Run(EraseAllJob), "Pass, please re-plug in!!");
        const std::vector<fwtest::ControllerCommand> commands = Commands();
        // Gives the position of the first command that matches, or -1. The callers assert that it
        // is not negative before they index with it or compare the order.
        auto first = [&](uint8_t command, uint8_t op) {
            for (std::size_t i = 0; i < commands.size(); ++i)
                if (commands[i].Is(command, op))
                    return static_cast<int>(i);
            return -1;
        };
        const int erase = first(0x31, 0x26);
        ASSERT_GE(erase, 0);
        EXPECT_EQ(commands[static_cast<std::size_t>(erase)].high, 9);
        // The burner code was loaded (PRAM pieces announced) before the erase.
        const int load = first(0x31, 0x24);
        ASSERT_GE(load, 0);
        // The erase depends on the burner code already being in the drive, so the order counts,
        // not just that both commands were sent.
        EXPECT_LT(load, erase);
        EXPECT_NE(JobReport().find("Force To Boot Code OK"), std::string::npos);
        EXPECT_EQ(view.ProgressPosition(), 100);
    }
}

}  // namespace
