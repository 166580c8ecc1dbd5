#pragma once
// CScsiPassThrough: finds the SATA tester boards among PhysicalDrive0..24 and
// maps tester numbers to drive numbers (TesterDriveTable). It has its own
// buffered SCSI request, separate from the command object: one attempt per
// open, the data inside its own buffer.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/Storage.h"

// The tester boards' settings: which tester to use, the switch board.
inline constexpr const char* kTesterSettingFile = ".\\TesterSetting.ini";

class CScsiPassThrough {
public:
    static constexpr int kDriveCount = 25;     // PhysicalDrive0..24
    static constexpr int kTableSize = 25;      // tester numbers 0..24 (0: none)
    static constexpr int kHighestNumber = 48;  // what a tester page can name
    static constexpr uint32_t kTimeoutSeconds = 10;
    static constexpr uint32_t kInquiryLength = 36;
    static constexpr uint32_t kTesterPageLength = 528;
    static constexpr uint32_t kDataAreaSize = 66048;

    CScsiPassThrough();

    // "\\.\PhysicalDrive<n>", one attempt. Keeps the handle; false (and the
    // platform error) when it cannot be opened.
    bool OpenDrive(int n, uint32_t& error);
    void CloseDrive();

    // 0 only when the INQUIRY ended with SCSI status 0; otherwise the platform
    // error (the open's when the drive cannot be opened) or the SCSI status.
    uint32_t Inquiry(int n);
    // 08 F2 A0, 528 bytes in: 0 or the SCSI status when the request went
    // through, otherwise the platform error.
    uint32_t ReadTesterPage(int n);

    // Clears the table, finds the testers and fills it by tester number;
    // TesterSetting.ini [Options] "Assign_Tester" keeps only that tester.
    // 1 when the scan ran; 0 when no tester was found or a tester names a
    // number the table cannot hold (ScanError() says which).
    int ScanTesters();

    // One or two hexadecimal digit characters (others count 0); two give
    // high * 16 + low.
    static uint8_t HexToByte(std::string_view text);

    // The data of the last successful request (null before one).
    const uint8_t* Reply() const { return m_Reply; }
    // Why the last ScanTesters returned 0; empty when it did not.
    const std::string& ScanError() const { return m_ScanError; }

    // index = tester number, value = PhysicalDrive number; 0 = none.
    int32_t TesterDriveTable[kTableSize] = {};

private:
    uint32_t Request(int n, const uint8_t (&cdb)[16], uint32_t length);
    bool IsTester(int n);
    int RefuseScan(std::string message);

    std::unique_ptr<qp::storage::Drive> m_Drive;
    std::vector<uint8_t> m_Data;
    const uint8_t* m_Reply = nullptr;
    std::string m_ScanError;
};
