#pragma once
// A station folder made from demo/ in a fresh temporary folder, quillon run
// in it in-process (offscreen, machine mode) and a handler script on its own
// thread that talks to it over loopback (HandlerClient on 127.0.0.2, quillon
// on 127.0.0.1, one free port). Operator messages that pop up are answered
// with their default button and kept.
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"
#include "ui/production/HandlerClient.h"

namespace sim {
class World;
}

namespace e2e {

// The drives of the demo's world (its World.ini): the 256 GiB of raw flash
// their system information reports, so a 240 GB InfoBlock fits.
inline constexpr const char* kDemoProfile =
    "Profile = Default\n[Profile Default]\nCapacitySectors = 234441648\nPagesPerBlock = 1024\n";

class HandlerRunTest : public qtest::TempFolderTest {
protected:
    // Copies demo/ and the port-mapping libraries here, and writes machine
    // mode: SemiAutoMachine 1, SlotNumber 16, the handler's port,
    // BindAddress 127.0.0.1, AllowedPeer 127.0.0.2.
    void SetUp() override;

    // Replaces the demo world by `worldText` (the whole World.ini).
    void World(const std::string& worldText);
    // A line of `count` bridge drives on ports 2-1.1 .. (disk n on slot n's
    // port); `extra[n]` is added to disk n's section ("Drive = 0" for an
    // empty bay, fault lines, profile keys).
    static std::string BridgeLine(int count, const std::vector<std::pair<int, std::string>>& extra = {});
    void Tool(const std::string& section, const std::string& key, const std::string& value);

    // Runs quillon here until the script returns (then its window is closed
    // and every thread joined). The script runs on its own thread with the
    // handler listening; it typically sends START_TEST and waits for replies.
    void RunQuillon(const std::function<void(production::HandlerClient&)>& script);

    // Sends START_TEST, retrying while quillon's link is not up yet.
    static bool SendStart(production::HandlerClient& handler, std::string& error);
    // One reply within the suite's limit (a failure, not a pace).
    static std::string WaitReply(production::HandlerClient& handler);

    std::string Read(const std::string& relative) const;
    // Files below the station whose name starts with `prefix` (relative paths).
    std::vector<std::string> Find(const std::string& prefix) const;

    production::HandlerClient m_Handler;
    std::shared_ptr<sim::World> m_World;       // the drives after the run
    QStringList m_Messages;                     // operator messages shown
    int m_ExitCode = -1;
};

}  // namespace e2e
