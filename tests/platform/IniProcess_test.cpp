// Settings writes against other processes: writers killed at any moment, and
// two processes writing one file through two spellings of its folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/Format.h"
#include "platform/Ini.h"
#include "tests/support/TempFolder.h"

namespace {

class IniProcessTest : public qtest::TempFolderTest {
protected:
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Folder())) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".tmp")) names.push_back(name);
        }
        return names;
    }
};

// The writer of the kill test: draws the next counter value and records it in
// one transaction, then tells the parent (through `ack`) which value is on
// the disk. Never returns.
[[noreturn]] void CountForever(int ack) {
    for (;;) {
        qp::IniTransaction t(".\\count.ini");
        const int32_t next = t.ReadInt("Run", "Counter", 0) + 1;
        t.WriteString("Run", "Counter", std::to_string(next));
        t.WriteString("Drawn", qp::Format("K%02d", next % 50), std::to_string(next));
        if (!t.Commit()) ::_exit(3);
        if (::write(ack, &next, sizeof next) != sizeof next) ::_exit(4);
    }
}

// The parent kills the writer at random moments (and once at the hook right
// before the rename): every value it acknowledged is in the file, the file
// always reads whole, and the next write removes the dead writer's temporary
// file. A longer run: QUILLON_KILL_ROUNDS.
TEST_F(IniProcessTest, KilledWritersLoseNoAcknowledgedWrite) {
    int rounds = 30;
    if (const char* env = std::getenv("QUILLON_KILL_ROUNDS")) rounds = std::max(1, std::atoi(env));
    std::mt19937 random(15);
    int32_t acknowledged = 0;
    for (int round = 0; round < rounds; ++round) {
        int ack[2];
        ASSERT_EQ(::pipe(ack), 0);
        const bool killAtHook = round == rounds / 2;
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            ::close(ack[0]);
            if (killAtHook) {
                qp::SetIniBeforeRenameHookForTesting([](const std::string&) {
                    ::raise(SIGKILL);
                    return true;
                });
            }
            CountForever(ack[1]);
        }
        ::close(ack[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        ::kill(writer, SIGKILL);
        int status = 0;
        ::waitpid(writer, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer failed with " << WEXITSTATUS(status);
        int32_t value = 0;
        while (::read(ack[0], &value, sizeof value) == sizeof value) acknowledged = value;
        ::close(ack[0]);

        // The last acknowledged value is there; a commit that landed just
        // before the kill may have gone one further.
        const int32_t counter = qp::IniReadInt("Run", "Counter", -1, "count.ini");
        if (acknowledged == 0 && counter == -1) continue;  // killed before the first write
        ASSERT_GE(counter, acknowledged) << "round " << round;
        ASSERT_LE(counter, acknowledged + 1) << "round " << round;
        EXPECT_EQ(qp::IniReadInt("Drawn", qp::Format("K%02d", counter % 50), -1, "count.ini"), counter);
        acknowledged = counter;

        ASSERT_TRUE(qp::IniWriteString("Parent", "Round", std::to_string(round), "count.ini"));
        EXPECT_TRUE(Leftovers().empty()) << Leftovers().front();
    }
    EXPECT_GT(acknowledged, 0);
}

// 24 threads in each of two processes write different keys of one file, half
// of them through a link to its folder: nothing is lost.
TEST_F(IniProcessTest, TwoProcessesAndManyThreadsLoseNothing) {
    std::filesystem::create_directory("run");
    std::filesystem::create_directory_symlink("run", "linked");
    constexpr int kThreads = 24;
    constexpr int kKeys = 6;
    auto writeAll = [](const char* who) {
        std::vector<std::thread> threads;
        bool failed = false;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t, who, &failed] {
                const char* file = (t % 2) ? ".\\linked\\Error_Init.log" : ".\\run\\Error_Init.log";
                for (int k = 0; k < kKeys; ++k) {
                    const std::string key = qp::Format("[2024-05-01 10:00:%02d]   %s   SlotNo:%02d", k, who, t);
                    if (!qp::IniWriteString("Error List", key, "v", file)) failed = true;
                }
            });
        }
        for (auto& thread : threads) thread.join();
        return !failed;
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(writeAll("B") ? 0 : 1);
    const bool parentOk = writeAll("A");
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(parentOk);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(qp::IniKeyNames("Error List", "run\\Error_Init.log").size(),
              static_cast<std::size_t>(2 * kThreads * kKeys));
    EXPECT_TRUE(Leftovers().empty());
}

}  // namespace
