/*
 * Checks the start values of the process-wide settings and the behaviour of the types that worker
 * threads and the window share. StartValues reads the real globals, so it needs a process in which
 * nothing has changed them yet. The other tests work on tables of their own, first at the edges of
 * the index range and then with many writers against one reader.
 */
#include "foundation/Globals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Globals, StartValues) {
    EXPECT_TRUE(ParamIniPath.Empty());
    EXPECT_TRUE(ParamFdbIniPath.Empty());
    EXPECT_TRUE(WorkDirPrefix.Empty());
    EXPECT_EQ(UsbBridgeMode.load(), 1);
    EXPECT_EQ(SataPortMode.load(), 0);
    EXPECT_EQ(SlotResultCodeTable.size(), 48u);
    EXPECT_EQ(PortAtaPassThrough.size(), 25u);
    for (std::size_t i = 0; i < 48; ++i) EXPECT_EQ(SlotResultCodeTable.Get(i), "");
    for (std::size_t n = 0; n < 25; ++n) EXPECT_EQ(PortAtaPassThrough.Get(n), 0);
    EXPECT_FALSE(AutoRunActive.load());
}

// A table of 4 takes indexes 0 to 3. Outside them Set returns false and Get gives an empty text or
// 0, which a caller cannot tell from an entry that was never set. Converting -1 gives the largest
// size_t, where a bounds check that added to the index would wrap round.
TEST(Globals, TablesIgnoreIndexesOutside) {
    SlotTextTable<4> table;
    EXPECT_FALSE(table.Set(4, "x"));
    EXPECT_EQ(table.Get(4), "");
    EXPECT_EQ(table.Get(static_cast<std::size_t>(-1)), "");
    table.Fill("FFFF");
    EXPECT_EQ(table.Get(3), "FFFF");
    table.Clear();
    EXPECT_EQ(table.Get(3), "");

    SlotFlagTable<25> flags;
    EXPECT_TRUE(flags.Set(24, 1));
    EXPECT_FALSE(flags.Set(25, 1));
    EXPECT_EQ(flags.Get(24), 1);
    EXPECT_EQ(flags.Get(25), 0);
    flags.Clear();
    EXPECT_EQ(flags.Get(24), 0);
}

// Each slot's worker writes its own entry while the window reads them all;
// under ThreadSanitizer this is where a plain array would be reported.
TEST(Globals, SlotWorkersAndTheWindowShareTheTables) {
    SlotTextTable<48> results;
    SyncText shared;
    std::atomic<bool> stop{false};
    std::thread window([&] {
        while (!stop.load()) {
            for (std::size_t i = 0; i < 48; ++i) {
                const std::string text = results.Get(i);
                EXPECT_TRUE(text.empty() || text.rfind("I_x", 0) == 0 || text == "FFFF") << text;
            }
            (void)shared.Get();
        }
    });
    std::vector<std::thread> workers;
    for (std::size_t slot = 0; slot < 48; ++slot) {
        workers.emplace_back([&, slot] {
            for (int round = 0; round < 200; ++round) {
                // Switching between a short text and one kept on the heap makes the string change
                // its storage, so an unguarded read could meet freed memory.
                results.Set(slot, round % 2 ? "FFFF" : "I_x24 with a text longer than the small buffer");
                if (slot == 0) shared.Set(std::to_string(round));
            }
            results.Set(slot, "I_x" + std::to_string(slot));
        });
    }
    for (auto& worker : workers) worker.join();
    // Set after the workers have been joined, so the reader runs alongside them until their last
    // write.
    stop = true;
    window.join();
    for (std::size_t slot = 0; slot < 48; ++slot) EXPECT_EQ(results.Get(slot), "I_x" + std::to_string(slot));
}

}  // namespace
