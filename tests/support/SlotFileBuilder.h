#pragma once
// Slot block-information files for tests: whole 229,392-byte records one
// after another, written from the record's layout (numbers little-endian
// u32; early counts at 12 + ce x 256 + second x 16 + plane x 4; 52-byte
// later-bad slots at 16,396 + ce x 3,328 + second x 208 + plane x 52; the
// u16 CE bit map at 229,388 of the burn-in form).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace qtest {

class SlotFileBuilder {
public:
    static constexpr std::size_t kRecordSize = 229392;

    class Record {
    public:
        explicit Record(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
        Record& SetEarlyBad(int ce, int second, int plane, uint32_t count);
        Record& SetLaterBad(int ce, int second, int plane, uint32_t total);
        Record& SetCeBitMap(uint16_t map);

    private:
        std::vector<uint8_t>& bytes_;
    };

    // "RDT" (byte 3 zero), or a scan record "SCA1".
    Record AddRdtRecord();
    Record AddScanRecord();
    // Cuts `bytes` off the end, leaving a partial last record.
    void Truncate(std::size_t bytes);
    void WriteTo(const std::filesystem::path& path) const;

private:
    Record Add(const char* signature, std::size_t length);
    std::vector<std::vector<uint8_t>> records_;
    std::size_t cut_ = 0;
};

}  // namespace qtest
