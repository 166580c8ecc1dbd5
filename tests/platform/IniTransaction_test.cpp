// Settings transactions: several keys read, decided on and written in one
// replacement of the file, with no other writer in between.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileReplace.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "tests/support/TempFolder.h"

namespace {

class IniTransactionTest : public qtest::TempFolderTest {
protected:
    // The hook is set through a free function and outlives the test that set it. Left in place, it
    // would make commits in later tests fail.
    void TearDown() override { qp::SetIniBeforeRenameHookForTesting({}); }

    // A commit puts a new file in place by renaming, so a changed inode shows a replacement and an
    // equal one shows that the file was left alone. A missing file gives 0.
    ino_t Inode(const char* name) const {
        struct stat info {};
        return ::stat(name, &info) == 0 ? info.st_ino : 0;
    }

    // Lists the top level only. The set sorts the names, so comparisons do not depend on directory
    // order.
    std::set<std::string> FolderNames() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
};

TEST_F(IniTransactionTest, ReadsDecidesAndWritesInOneReplacement) {
    WriteFile("SATA_Setting.ini", "[SN]\r\nSerialNum=41\r\nPrefix=QX\r\n");
    const ino_t before = Inode("SATA_Setting.ini");
    {
        qp::IniTransaction t(".\\SATA_Setting.ini");
        ASSERT_TRUE(t.IsOpen()) << t.Error();
        const int32_t next = t.ReadInt("SN", "SerialNum", 1) + 1;
        EXPECT_TRUE(t.WriteString("SN", "SerialNum", std::to_string(next)));
        // The transaction reads its own writes; the file does not have them yet.
        EXPECT_EQ(t.ReadInt("SN", "SerialNum", 0), 42);
        EXPECT_EQ(qp::IniReadInt("SN", "SerialNum", 0, "SATA_Setting.ini"), 41);
        // The key is built from a value read in the same transaction: "QX" + "42" gives "QX42".
        // The section does not exist yet and is added at the end of the file.
        EXPECT_TRUE(t.WriteString("Used", t.ReadString("SN", "Prefix", "", 20) + "42", "slot 3"));
        EXPECT_TRUE(t.HasKey("used", "QX42"));
        // Read back, this line would be key "a" with the value "b=refused". The refusal does not
        // spoil the transaction: the commit below still succeeds and writes the other changes.
        EXPECT_FALSE(t.WriteString("SN", "a=b", "refused"));
        ASSERT_TRUE(t.Commit()) << t.Error();
    }
    EXPECT_EQ(ReadFile("SATA_Setting.ini"), "[SN]\r\nSerialNum=42\r\nPrefix=QX\r\n[Used]\r\nQX42=slot 3\r\n");
    EXPECT_NE(Inode("SATA_Setting.ini"), before);
}

TEST_F(IniTransactionTest, WithoutCommitOrWithAFailureBeforeTheRenameNothingIsWritten) {
    WriteFile("s.ini", "[SN]\r\nSerialNum=7\r\n");
    {
        // Leaving the scope without Commit drops the change.
        qp::IniTransaction t("s.ini");
        t.WriteString("SN", "SerialNum", "8");
    }
    EXPECT_EQ(ReadFile("s.ini"), "[SN]\r\nSerialNum=7\r\n");

    std::string hookPath;
    // Returning false gives up the commit after the new text is prepared but before it replaces
    // the file. The hook receives the resolved path, not the spelling the caller used.
    qp::SetIniBeforeRenameHookForTesting([&](const std::string& realPath) {
        hookPath = realPath;
        return false;
    });
    qp::IniTransaction t("s.ini");
    t.WriteString("SN", "SerialNum", "8");
    EXPECT_FALSE(t.Commit());
    EXPECT_NE(t.Error().find("abandoned"), std::string::npos) << t.Error();
    EXPECT_EQ(hookPath, std::filesystem::canonical("s.ini").string());
    EXPECT_EQ(ReadFile("s.ini"), "[SN]\r\nSerialNum=7\r\n");
    // A plain write passes through the same hook. The transaction t is still in scope, so its
    // failed commit must not keep this thread from writing.
    EXPECT_FALSE(qp::IniWriteString("SN", "SerialNum", "9", "s.ini"));
    EXPECT_NE(qp::LastFileError().find("abandoned"), std::string::npos);
    // The abandoned commits leave no temporary file behind, while the lock file stays.
    EXPECT_EQ(FolderNames(), (std::set<std::string>{"s.ini", "s.ini.lock"}));
}

// Writing the value that is already there counts as success but causes no rename, so the inode
// stays the same.
TEST_F(IniTransactionTest, UnchangedTransactionDoesNotRewriteTheFile) {
    WriteFile("s.ini", "[A]\nk=v\n");
    const ino_t before = Inode("s.ini");
    qp::IniTransaction t("s.ini");
    EXPECT_TRUE(t.WriteString("A", "k", "v"));
    EXPECT_TRUE(t.Commit());
    EXPECT_EQ(Inode("s.ini"), before);
}

// A directory stands in for a file that cannot be read. Every later call on the transaction fails
// or gives its default, and none of them crashes.
TEST_F(IniTransactionTest, FileThatCannotBeReadIsNotOpened) {
    std::filesystem::create_directory("dir.ini");
    qp::IniTransaction t("dir.ini");
    EXPECT_FALSE(t.IsOpen());
    EXPECT_FALSE(t.Error().empty());
    EXPECT_FALSE(t.WriteString("A", "k", "v"));
    EXPECT_EQ(t.ReadInt("A", "k", 5), 5);
    EXPECT_FALSE(t.Commit());
}

// The serial-number counter's case: every writer draws the next number; no
// number is drawn twice and none is lost, whatever spelling of the path the
// writers use.
TEST_F(IniTransactionTest, CounterDrawnFromManyThreadsGivesEveryNumberOnce) {
    std::filesystem::create_directory("real");
    std::filesystem::create_directory_symlink("real", "link");
    constexpr int kThreads = 24;
    constexpr int kDraws = 8;
    std::mutex drawnMutex;
    std::vector<int32_t> drawn;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const char* file = (t % 2) ? ".\\real\\SATA_Setting.ini" : ".\\link\\SATA_Setting.ini";
            for (int n = 0; n < kDraws; ++n) {
                // The transaction covers both the read and the write of the counter. With separate
                // calls, two threads could read the same number and both write it plus one.
                qp::IniTransaction transaction(file);
                // A failed ASSERT inside the lambda returns from this thread's function only; the
                // other threads go on.
                ASSERT_TRUE(transaction.IsOpen());
                const int32_t number = transaction.ReadInt("SN", "SerialNum", 0) + 1;
                transaction.WriteString("SN", "SerialNum", std::to_string(number));
                transaction.WriteString("Drawn", qp::Format("N%d", number), qp::Format("thread %d", t));
                ASSERT_TRUE(transaction.Commit());
                std::lock_guard lock(drawnMutex);
                drawn.push_back(number);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(std::set<int32_t>(drawn.begin(), drawn.end()).size(), drawn.size());
    // The file does not exist at first, so the count starts at 0 and must end at 24 x 8 = 192.
    EXPECT_EQ(qp::IniReadInt("SN", "SerialNum", 0, "real\\SATA_Setting.ini"), kThreads * kDraws);
    EXPECT_EQ(qp::IniKeyNames("Drawn", "real\\SATA_Setting.ini").size(), static_cast<std::size_t>(kThreads * kDraws));
}

}  // namespace

namespace {

// A transaction that does not wait: busy while another thread or another
// process holds the file, open again once it is released.
TEST_F(IniTransactionTest, TryOnceIsBusyWhileAnotherWriterHoldsTheFile) {
    WriteFile("SATA_Setting.ini", "[SN]\r\nSerialNum=1\r\n");
    {
        qp::IniTransaction held("SATA_Setting.ini");
        ASSERT_TRUE(held.IsOpen());
        // The attempt runs on a second thread while this one still holds the file. It must return
        // at once, because waiting for the lock would block the join below for good.
        std::thread other([] {
            qp::IniTransaction attempt("SATA_Setting.ini", qp::IniTransaction::LockWait::TryOnce);
            EXPECT_FALSE(attempt.IsOpen());
            EXPECT_TRUE(attempt.Busy());
            EXPECT_FALSE(attempt.Commit());
        });
        other.join();
    }
    // Another process's lock: an flock on the sibling lock file.
    const int fd = ::open("SATA_Setting.ini.lock", O_RDWR | O_CLOEXEC);
    // Opened without O_CREAT, so this relies on the lock file that the transaction above left
    // behind.
    ASSERT_GE(fd, 0);
    // An flock belongs to the open file description, not to the process, so this lock conflicts
    // with the transaction's own descriptor just as another process's would.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    {
        qp::IniTransaction attempt("SATA_Setting.ini", qp::IniTransaction::LockWait::TryOnce);
        EXPECT_FALSE(attempt.IsOpen());
        EXPECT_TRUE(attempt.Busy());
    }
    ::close(fd);
    // Closing the descriptor released the flock, so a single attempt is now enough.
    qp::IniTransaction attempt("SATA_Setting.ini", qp::IniTransaction::LockWait::TryOnce);
    ASSERT_TRUE(attempt.IsOpen());
    EXPECT_FALSE(attempt.Busy());
    EXPECT_TRUE(attempt.WriteString("SN", "SerialNum", "2"));
    EXPECT_TRUE(attempt.Commit());
    EXPECT_EQ(qp::IniReadInt("SN", "SerialNum", 0, "SATA_Setting.ini"), 2);
}

}  // namespace
