// One program per folder (the folder lock) and the start-up sweep of the
// temporary files that killed settings writers left behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/FileReplace.h"
#include "platform/FolderLock.h"
#include "platform/Format.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
using Outcome = qp::FolderLock::Outcome;

namespace {

class StationFolderTest : public qtest::TempFolderTest {
protected:
    static std::unique_ptr<qp::FolderLock> Take(const std::string& folder, Outcome& outcome) {
        std::string error;
        return qp::FolderLock::TryTake(folder, "quillon.lock", outcome, error);
    }
    // A process id that is surely gone: a child that exits at once.
    static pid_t DeadProcess() {
        const pid_t dead = ::fork();
        if (dead == 0) ::_exit(0);
        ::waitpid(dead, nullptr, 0);
        return dead;
    }
};

TEST_F(StationFolderTest, ASecondHolderIsRefusedThroughAnySpellingOrLink) {
    fs::create_directories("station/sub");
    fs::create_directory_symlink(Folder() / "station", "linked");
    Outcome outcome = Outcome::Failed;
    auto first = Take("station", outcome);
    ASSERT_TRUE(first);
    EXPECT_EQ(outcome, Outcome::Taken);
    EXPECT_EQ(first->Folder(), fs::canonical("station").string());
    for (const std::string& spelling :
         std::vector<std::string>{"station", "linked", "./station/sub/..", (Folder() / "linked").string()}) {
        SCOPED_TRACE(spelling);
        EXPECT_FALSE(Take(spelling, outcome));
        EXPECT_EQ(outcome, Outcome::Busy);
        EXPECT_EQ(qp::FolderLock::HolderProcess(spelling, "quillon.lock"), ::getpid());
    }
    // Another folder is free, and the folder is free again once the holder goes.
    EXPECT_TRUE(Take("station/sub", outcome));
    first.reset();
    EXPECT_TRUE(Take("linked", outcome));
}

TEST_F(StationFolderTest, AKilledHolderFreesTheFolderAtOnce) {
    fs::create_directories("station");
    fs::create_directory_symlink(Folder() / "station", "linked");
    const std::string lockFile = (Folder() / "station" / "quillon.lock").string();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        // Only async-signal-safe calls after the fork.
        const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0666);
        const char ok = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        for (;;) ::pause();
    }
    ASSERT_GT(holder, 0);
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(ok, 'y');

    Outcome outcome = Outcome::Failed;
    EXPECT_FALSE(Take("linked", outcome));
    EXPECT_EQ(outcome, Outcome::Busy);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_TRUE(Take("linked", outcome));
    EXPECT_EQ(outcome, Outcome::Taken);
}

TEST_F(StationFolderTest, ALockFileThatIsALinkIsNotFollowed) {
    fs::create_directories("station");
    fs::create_directories("elsewhere");
    fs::create_symlink(Folder() / "elsewhere" / "quillon.lock", "station/quillon.lock");
    Outcome outcome = Outcome::Taken;
    EXPECT_FALSE(Take("station", outcome));
    EXPECT_EQ(outcome, Outcome::Failed);
    EXPECT_FALSE(fs::exists("elsewhere/quillon.lock"));
}

TEST_F(StationFolderTest, SweepRemovesOnlyDeadWritersTempFilesAndNeverThroughALink) {
    const int dead = static_cast<int>(DeadProcess());
    const int alive = static_cast<int>(::getppid());
    fs::create_directories("station/Configuration/System");
    fs::create_directories("shared");
    fs::create_directory_symlink(Folder() / "shared", "station/linked");
    struct Case {
        std::string name;
        bool removed;
    };
    const std::vector<Case> cases = {
        {qp::Format("station/SATA_Setting.ini.~%d-0.tmp", dead), true},
        {qp::Format("station/Configuration/System/MPToolSetting.ini.~%d-12-345.tmp", dead), true},
        {qp::Format("station/Total_Init.log.~%d-7.tmp", alive), false},   // its writer may still be at work
        {qp::Format("station/a.ini.~%d-x.tmp", dead), false},             // not the writer's pattern
        {qp::Format("station/.~%d-1.tmp", dead), false},                  // no file name before it
        {qp::Format("station/a.ini.~%d-1.tmp.keep", dead), false},
        {"station/notes.tmp", false},
        {qp::Format("shared/SN.ini.~%d-0.tmp", dead), false},             // only reached through a link
    };
    for (const Case& c : cases) WriteFile(c.name, "[S]\r\nk=");
    // A link named like a leftover is not a leftover (nor is its target touched).
    WriteFile("target.txt", "kept");
    fs::create_symlink(Folder() / "target.txt", qp::Format("station/b.ini.~%d-0.tmp", dead));

    EXPECT_EQ(qp::RemoveDeadWritersTempFiles((Folder() / "station").string()), 2);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_symlink(qp::Format("station/b.ini.~%d-0.tmp", dead)));
    EXPECT_EQ(ReadFile("target.txt"), "kept");
    // A folder given as a link is not swept either.
    EXPECT_EQ(qp::RemoveDeadWritersTempFiles((Folder() / "station" / "linked").string()), 0);
    EXPECT_TRUE(fs::exists(cases.back().name));
}

}  // namespace
