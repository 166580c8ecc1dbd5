#pragma once
// What the SATA tester board answers: its 528-byte page (identity, number,
// generations, calibration, type and output voltage), the 16-byte card-state
// record of the card-detect command, and its firmware version.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tester {

// Value of one hexadecimal digit character; any other character counts 0.
uint8_t HexDigitValue(char c);

// A read-only view of a tester page. The caller keeps the 528 bytes alive.
class TesterPageView {
public:
    static constexpr std::size_t kSize = 528;

    explicit TesterPageView(const uint8_t* bytes) : m_Bytes(bytes) {}

    uint16_t VendorId() const { return Word(8); }
    uint16_t ProductId() const { return Word(10); }
    // USB identifiers 0D7Dh / 144Fh, stored least significant byte first.
    bool HasTesterIds() const;
    // "MORVEK" or "VaZeRe" at 196..201.
    bool HasBoardSignature() const;
    // Twelve characters, one every second byte from 98; cut at the first NUL.
    std::string Name() const;
    // Bytes 118 and 120 are the tester number's two hexadecimal digits, high
    // first: '1','2' is tester 18.
    int TesterNumber() const;

    uint8_t UsbGeneration() const { return m_Bytes[256]; }
    uint8_t SataGeneration() const { return m_Bytes[257]; }
    uint8_t SataPowerOn() const { return m_Bytes[258]; }
    // "TUCR" at 458..461 when a current calibration is stored; the reading
    // follows high byte first.
    bool HasCalibration() const;
    uint16_t CalibrationReading() const { return uint16_t(m_Bytes[462] << 8 | m_Bytes[463]); }
    // 1 2.5" 5 V, 2 1.8" 3.3 V, 3 SATA V2.5 5 V + 3.3 V, 4 SATAIII V3.x 5 V + 3.3 V.
    uint8_t TesterType() const { return m_Bytes[484]; }
    // Types 3 and 4: 0 old firmware, 1 5 V, 2 3.3 V, 3 no card detected.
    uint8_t OutputVoltage() const { return m_Bytes[486]; }

    const uint8_t* Bytes() const { return m_Bytes; }

private:
    uint16_t Word(std::size_t at) const { return uint16_t(m_Bytes[at] | m_Bytes[at + 1] << 8); }
    const uint8_t* m_Bytes;
};

// The card-detect reply in its bridge layout: bytes 0..13 are the SAT status
// return descriptor (7 LBA low, 12 device, 13 status) and 14, 15 stay 0.
// DeviceRegister() and Status() read that layout only; a tester's own record
// keeps LBA low in 12, the sector count in 13 and the state in 15, which
// tester-mode steps read raw and through CSsdDevice::ReadCardState.
class CardStateRecord {
public:
    static constexpr std::size_t kSize = 16;
    enum DetectResult : uint8_t { kCardPresent = 1, kNoCard = 4, kDetectTimedOut = 5 };

    explicit CardStateRecord(const uint8_t* bytes) : m_Bytes(bytes) {}

    uint8_t DetectResult() const { return m_Bytes[5]; }      // sector count
    bool TesterStillPolling() const { return m_Bytes[7] != 0; }  // LBA low
    uint8_t CylinderByte(int i) const { return m_Bytes[10 + (i & 1)]; }
    uint8_t DeviceRegister() const { return m_Bytes[12]; }
    // 50h ready, 51h ready with error, D0h busy, 00h or FFh no drive.
    uint8_t Status() const { return m_Bytes[13]; }

private:
    const uint8_t* m_Bytes;
};

// The tester firmware version: reply bytes 8 (major) and 9 (minor), shown as
// "%d.%02x". Versions compare as numbers, major first: as texts "10.00"
// would sort before "3.09" and a newer tester would be refused.
struct TesterFirmwareVersion {
    static constexpr std::size_t kReplySize = 16;

    uint8_t major = 0;
    uint8_t minor = 0;

    static TesterFirmwareVersion FromReply(const uint8_t* reply16) {
        return {reply16[8], reply16[9]};
    }
    // "3.09", " 10.00 ": decimal major, '.', one or two hexadecimal minor
    // digits; blanks around are ignored. Anything else gives nothing.
    static std::optional<TesterFirmwareVersion> Parse(std::string_view text);
    std::string Text() const;

    friend auto operator<=>(const TesterFirmwareVersion&, const TesterFirmwareVersion&) = default;
};

// The minimum tester firmware: 3.09 for tester type 4, 1.33 for the others.
TesterFirmwareVersion MinimumTesterFirmware(uint8_t testerType);

}  // namespace tester
