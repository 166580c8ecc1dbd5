/*
 * Builds a small station on disk and points the process-wide settings at it, so that a device made
 * by StationDevice runs against known files, a known clock and a backend that records its calls.
 * SetUp writes the files before it creates the report folders, and installs the backend last;
 * TearDown takes the clock and backend away and clears the paths. These settings are shared by all
 * tests in the process, so a derived fixture must run this SetUp before its own changes and this
 * TearDown after undoing them.
 */
#pragma once
// A station folder for device tests: the settings files, a prepared run
// folder with its D_Reports and Fail_Log, a fixed report clock, the error
// table, and a recording storage backend in tester mode.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "device/OperatorServices.h"
#include "device/SsdDevice.h"
#include "foundation/ErrorCode.h"
#include "foundation/Globals.h"
#include "platform/Clock.h"
#include "tests/support/RecordingBackend.h"
#include "tests/support/TempFolder.h"

namespace devtest {

inline const qp::CalendarTime kReportTime{2024, 5, 7, 9, 3, 1, 0, 2};
// Report below spells the same folder out with forward slashes; change both together.
inline constexpr const char* kRunFolder = ".\\Report\\04_MP";

class DeviceTest : public qtest::TempFolderTest {
protected:
    void SetUp() override {
        ParamIniPath.Set(".\\param.ini");
        ParamFdbIniPath.Set(".\\paramFDB.ini");
        WorkDirPrefix.Set("D:\\Station\\");
        UsbBridgeMode = 0;  // tester mode: drives open as \\.\PhysicalDrive<n>
        SataPortMode = 0;
        BuildErrorCodeMap();
        // The blanks around PC01 have to be trimmed by the reader, since the report's name starts
        // with PC01_ directly.
        WriteFile("PC_MAC_Address.txt", "[PC Info]\r\nMAC_Address= PC01 \r\n");
        WriteFile("Configuration/System/MPToolSetting.ini",
                  "[General Info]\r\nBuildVersion= V2.0a \r\nTestStation=MP\r\nIniFilePath=\r\n");
        WriteFile("paramFDB.ini", "[Flash Info]\r\nFlh_MPBinType=B17A\r\nFlh_RDTBinType=B17A_RDT\r\n");
        WriteFile("param.ini", "[General Info]\r\nMaxCurrent=450\r\n");
        ASSERT_TRUE(device::SetupReportFolders(kRunFolder, std::string(kRunFolder) + "\\Error_Init.log"));
        device::SetReportClockForTesting([this] { return now; });
        installed = std::make_unique<qtest::ScopedBackend>(backend);
    }
    void TearDown() override {
        // The clock function holds `this`, so it must be gone before the fixture is destroyed.
        device::SetReportClockForTesting({});
        installed.reset();
        UsbBridgeMode = 1;
        ParamIniPath.Clear();
        ParamFdbIniPath.Clear();
        WorkDirPrefix.Clear();
    }

    std::unique_ptr<CSsdDevice> StationDevice(int slot = 3, int runMode = 1, SlotView* view = nullptr) {
        return std::make_unique<CSsdDevice>(slot, runMode, slot, kRunFolder, view);
    }

    std::string Report(int slot = 3) const {
        return ReadFile("Report/04_MP/D_Reports/PC01_" + std::to_string(slot) + "_Report.txt");
    }

    qp::CalendarTime now = kReportTime;
    std::shared_ptr<qtest::RecordingBackend> backend = std::make_shared<qtest::RecordingBackend>();
    std::unique_ptr<qtest::ScopedBackend> installed;
};

}  // namespace devtest
