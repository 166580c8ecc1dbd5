// The PC identity in report names: the device names a slot's report by it and
// the pages look the report up by it, so both must read the same text.
#include <gtest/gtest.h>

#include "device/PcIdentity.h"
#include "device/SsdDevice.h"
#include "platform/SystemInfo.h"
#include "tests/support/TempFolder.h"
#include "ui/production/SlotDialogs.h"

namespace {

class PcIdentity : public qtest::TempFolderTest {};

TEST_F(PcIdentity, DeviceAndPagesNameTheReportAlike) {
    struct Case {
        const char* mac;
        std::string expected;
    };
    const Case cases[] = {
        // A 20-character text: both keep the first 19 characters.
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRS"},
        {"  00E04C680123  ", "00E04C680123"},
        {"   ", qp::ComputerName()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mac);
        WriteFile("PC_MAC_Address.txt", std::string("[PC Info]\r\nMAC_Address=") + c.mac + "\r\n");
        EXPECT_EQ(ReportPcName(), c.expected);
        EXPECT_EQ(production::ReportPcIdentity(), c.expected);
        CSsdDevice device(1, 10, 5, ".\\QC", nullptr);
        EXPECT_EQ(device.ReportPath(), ".\\QC\\D_Reports\\" + production::ReportPcIdentity() + "_5_Report.txt");
    }
}

TEST_F(PcIdentity, WithoutTheFileTheComputerName) {
    EXPECT_EQ(ReportPcName(), qp::ComputerName());
    EXPECT_EQ(production::ReportPcIdentity(), qp::ComputerName());
}

}  // namespace
