/*
 * Gives every command test its own folder, an installed recording backend, a sleep recorder and a
 * command object. The constructor resets the program-wide root device, writes the parameter file
 * and starts in bridge mode; a test calls SetMode to change that. Hex and ToBlock turn text and
 * raw bytes into blocks that compare directly.
 */
#pragma once
// A command object for drive 3 against a recording backend, in any transport
// mode, with distinct default and maximum time-outs in the parameter file so
// that a test can tell which one a command used.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RecordingBackend.h"
#include "tests/support/SleepRecorder.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TransportModeFlags.h"
#include "transport/SsdCommand.h"
#include "transport/TallisLib.h"

namespace cmdtest {

using Block = std::array<uint8_t, 16>;

constexpr int kDrive = 3;
// This and kMaxSeconds repeat the numbers written to param.ini in the CommandTest constructor;
// change them together.
constexpr uint32_t kDefaultSeconds = 31;
constexpr uint32_t kMaxSeconds = 361;
inline const char* const kTesterPath = "\\\\.\\PhysicalDrive3";
inline const char* const kMappedPath = "/dev/sdq";

// "08 F2 71 ..." to a 16-byte block (missing bytes are 0).
inline Block Hex(const char* text) {
    // Tokens after the sixteenth are ignored, and one that does not start as a hex number makes
    // std::stoul throw.
    Block block{};
    std::istringstream in(text);
    std::string byte;
    std::size_t i = 0;
    while (in >> byte && i < block.size()) block[i++] = uint8_t(std::stoul(byte, nullptr, 16));
    return block;
}

// `bytes` must point to at least 16 readable bytes.
inline Block ToBlock(const uint8_t* bytes) {
    Block block;
    std::memcpy(block.data(), bytes, block.size());
    return block;
}

// Modes a builder is checked in.
enum class Mode { Tester, Bridge, SataSat, SataAta };
inline const char* ModeName(Mode mode) {
    switch (mode) {
    case Mode::Tester: return "tester";
    case Mode::Bridge: return "bridge";
    case Mode::SataSat: return "SATA port, SAT";
    case Mode::SataAta: return "SATA port, ATA pass-through";
    }
    return "";
}

class CommandTest : public qtest::TempFolderTest {
protected:
    CommandTest() : installed(backend) {
        // The root device is global, so whatever an earlier test left in it is wiped before the
        // mapping is set.
        std::memset(&ProgramRootDevice(), 0, sizeof(ROOT_Device));
        // Drive 3 uses Mapping[2]: the index is one below the drive number.
        std::strcpy(ProgramRootDevice().Mapping[kDrive - 1].SymbolicLink, kMappedPath);
        // The base class has already changed into the fresh folder, so the relative path set next
        // names this file.
        WriteFile("param.ini", "[General Info]\r\nScsiTimeOut=31\r\nScsiTimeOutMax=361\r\n");
        qtest::SetParamIniPath(".\\param.ini");
        SetMode(Mode::Bridge);
    }
    ~CommandTest() override {
        // The mode flags outlive the fixture, so a test that switched mode must not pass it on to
        // the next.
        qtest::SetTransportMode(TransportMode::Bridge);
        qtest::SetParamIniPath(".\\param.ini");
    }

    static void SetMode(Mode mode) {
        switch (mode) {
        case Mode::Tester: qtest::SetTransportMode(TransportMode::Tester); break;
        case Mode::Bridge: qtest::SetTransportMode(TransportMode::Bridge); break;
        // Differs from SataAta only in the drive's pass-through entry, which stays cleared here.
        case Mode::SataSat: qtest::SetTransportMode(TransportMode::SataPort, kDrive, false); break;
        case Mode::SataAta: qtest::SetTransportMode(TransportMode::SataPort, kDrive, true); break;
        }
    }

    // Declaration order matters: `installed` is built from `backend`, and destruction in reverse
    // ends `command` while the recorder is still installed.
    std::shared_ptr<qtest::RecordingBackend> backend = std::make_shared<qtest::RecordingBackend>();
    qtest::ScopedBackend installed;
    qtest::SleepRecorder sleeps;
    CSsdCommand command{kDrive};
};

}  // namespace cmdtest
