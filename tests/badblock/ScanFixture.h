#pragma once
// The bad-block scan against scenario drives of the simulator: a small
// geometry, seeded bad blocks, a burn-in result record written by the test
// byte by byte, and the scan's part of the slot report.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "badblock/BlockInfoRecord.h"
#include "tests/badblock/BbtStepsFixture.h"
#include "tests/support/BbtFixtures.h"

namespace scantest {

// The drive's geometry keys: CEs on one channel (mask "0F" for four), dies,
// planes and blocks per CE.
inline std::string Geometry(int ces, int dies, int planes, int blocksPerCe, const std::string& mask = "") {
    std::string m = mask;
    if (m.empty()) {
        char text[16];
        std::snprintf(text, sizeof text, "%02X", ((1u << ces) - 1) & 0xFFu);
        m = text;
    }
    return "CeCount = " + std::to_string(ces) + "\nChannels = 1\nChannelCeMask = " + m +
           "\nDiesPerCe = " + std::to_string(dies) + "\nPlanes = " + std::to_string(planes) +
           "\nBlocksPerCe = " + std::to_string(blocksPerCe) +
           "\nBlocksPerPlane = " + std::to_string(blocksPerCe / planes) + "\n";
}

// Burn-in result record fields a scan reads, in the record's own layout.
struct RunRecord {
    const char* fwVersion = "RD1A";  // character 3: the burn-in firmware's plane count
    uint8_t byte27 = 0;               // bits 0..1: the table's source
    bool buildFlag = true;
    bool rightChecksum = true;
    bool dynamicCe = false;
    uint16_t ceBitMap = 0;
    uint8_t byte23 = 0;
    uint32_t word15Extra = 0;
    uint8_t byte14 = 0;
    uint8_t loops[4] = {};            // bytes 56..59: SLC loop, TLC loop, SLC ECC, TLC ECC
    uint8_t temperatures[3] = {};     // bytes 47..49
    uint16_t testUnits = 0;           // 42..43
    uint32_t totalSeconds = 0;        // 60..63
};

class ScanTest : public bbttest::BbtStepsTest {
protected:
    void SetUp() override {
        bbttest::BbtStepsTest::SetUp();
        Settings("param.ini", "[Options]\r\nScan_MaxBadPercent=10\r\n");
        Settings("paramFDB.ini", "[Flash Info]\r\nFlh_MPBinType=0311\r\n");
    }
    void Settings(const std::string& file, const std::string& text) { WriteFile(file, text); }
    void Tool(const std::string& lines, const std::string& station = "MP") {
        WriteFile("Configuration/System/MPToolSetting.ini",
                  "[General Info]\r\nTestStation=" + station + "\r\n" + lines);
    }

    // A drive whose geometry the device has read.
    std::unique_ptr<CSsdDevice> Drive(const std::string& keys) { return GeometrySlot(keys); }

    // The map as the drive holds it and its checksum over blocks per plane x
    // CEs x planes bytes.
    uint16_t DriveChecksum(CSsdDevice& device) {
        const std::vector<uint8_t> parameter = DriveSector(device, 1);
        const uint32_t sectors = parameter[46] | parameter[47] << 8;
        std::vector<uint8_t> map(std::size_t(sectors) * 512, 0);
        EXPECT_TRUE(device.SetApKey(false, 300));
        EXPECT_TRUE(device.Command().ReadBbt(map.data(), uint8_t(sectors), 0, 0));
        const std::size_t length = std::size_t(device.m_BlocksPerPlane) * device.m_CENumber * device.m_PlaneNumber;
        return qtest::GenibusCrc(map.data(), length);
    }
    // Writes the burn-in result record behind the map (page-rounded, 16 KiB pages).
    void WriteRunRecord(CSsdDevice& device, const RunRecord& r) {
        qtest::MpInfoFields f;
        f.ceBitMap = r.ceBitMap;
        f.checksum = r.rightChecksum ? DriveChecksum(device) : uint16_t(DriveChecksum(device) ^ 0x1111);
        f.rdtBuildDbt = r.buildFlag;
        f.dynamicCe = r.dynamicCe;
        f.byte27 = r.byte27;
        std::vector<uint8_t> record = qtest::MakeMpInfo(f);
        std::memcpy(record.data() + 50, r.fwVersion, std::min<std::size_t>(4, std::strlen(r.fwVersion)));
        record[14] = r.byte14;
        record[23] = r.byte23;
        const uint32_t word = (record[15] | record[16] << 8 | record[17] << 16 | uint32_t(record[18]) << 24) |
                              r.word15Extra;
        for (int i = 0; i < 4; ++i) record[15 + i] = uint8_t(word >> (8 * i));
        std::memcpy(record.data() + 56, r.loops, 4);
        std::memcpy(record.data() + 47, r.temperatures, 3);
        record[42] = uint8_t(r.testUnits);
        record[43] = uint8_t(r.testUnits >> 8);
        for (int i = 0; i < 4; ++i) record[60 + i] = uint8_t(r.totalSeconds >> (8 * i));
        lastRecord = record;

        const std::vector<uint8_t> parameter = DriveSector(device, 1);
        const uint32_t sectors = parameter[46] | parameter[47] << 8;
        const uint32_t at = (sectors + 31) / 32 * 32;
        std::vector<uint8_t> sector(512, 0);
        std::memcpy(sector.data(), record.data(), 64);
        ASSERT_TRUE(device.SetApKey(false, 300));
        ASSERT_TRUE(device.Command().WriteBbt(sector.data(), 1, 0, at * 512));
        backend->Clear();
    }

    // The scan's lines of the report: from its first line to the end, the
    // duration written as "T".
    std::string ScanLines(int slot = 1) const {
        const std::string report = Report(slot);
        const std::size_t at = report.find("   Start Scan Bad Block Progress ...");
        if (at == std::string::npos) return "(no scan lines)\n" + report;
        std::string lines = report.substr(at);
        const std::string take = "Total take ";
        for (std::size_t pos = lines.find(take); pos != std::string::npos; pos = lines.find(take, pos + 1)) {
            const std::size_t from = pos + take.size();
            std::size_t to = from;
            while (to < lines.size() && ((lines[to] >= '0' && lines[to] <= '9') || lines[to] == '.')) ++to;
            if (to > from && lines.compare(to, 5, " sec.") == 0) lines.replace(from, to - from, "T");
        }
        return lines;
    }
    // Report lines in the indented form.
    static std::string Lines(std::initializer_list<std::string> lines) {
        std::string text;
        for (const std::string& line : lines) text += "   " + line + " \r\n";
        return text;
    }
    static constexpr const char* kPass = "[ Success ] Scan Bad Process OK- Total take T sec. \r\n";

    bool Scan(CSsdDevice& device, bool production, int mode = 0, bool listBlocks = false,
              bbt::BlockInfoRecord* record = nullptr, bool driveInfo = false, int share = 10) {
        progress = 0;
        return device.ScanBadBlock(production, mode, progress, share, listBlocks, record, driveInfo);
    }

    int32_t progress = 0;
    std::vector<uint8_t> lastRecord;
};

}  // namespace scantest
