#pragma once
// Builds MP BIN and RDT BIN firmware files for tests, benchmarks and the demo
// station folder, straight from the documented file layout. It shares no
// code with firmware/: a reader fault cannot hide behind the same fault here.
//
// Layout written (multi-byte fields big-endian unless noted):
//   image:     512-byte header ("PS", IC type at 2..3, byte 4, P at 7..10,
//              PRAM sum at 11..12, N at 14..17, normal sum at 18..19, dash
//              version at 21..22, "RDT" at 97..99, BCD build time at 503..509,
//              55 AA at 510..511), PRAM code (16 KiB head whose first 56
//              bytes are seven little-endian {address, length} entries, then
//              the section data packed in table order), normal code (16 KiB
//              head, then the body);
//   container: M and N at 0..7, "Morvek" at 8..13, checksum digits at 35..47,
//              N flash records of 64 bytes from 48, M entries of 16 bytes
//              {bin type, -, block length, block offset}, then the blocks
//              (a 48-byte head and the image);
//   stored:    "%013u" of the 32-bit sum of every byte but 35..47, then
//              (NOT byte) XOR (index mod 256), then optionally 0x22, code,
//              content, code, 0x58.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qtest::binfile {

struct ImageSpec {
    uint16_t icType = 0x0C27;
    std::string dash = "SB";     // two characters at 21..22
    bool rdt = false;            // "RDT" at 97..99
    uint8_t byte4 = 0;           // 'U' for an Ultra-MLC build
    std::array<uint32_t, 7> sectionAddress = {0x20000000, 0x20040000, 0x20080000, 0x200C0000,
                                              0x20100000, 0x20140000, 0};
    std::array<uint32_t, 7> sectionLength = {0x1200, 0x400, 0, 0, 0, 0, 0x400};  // section 6: info code
    uint32_t normalBodyLength = 0x2200;  // normal code after its 16 KiB head
    uint32_t seed = 1;                   // content of the code areas
    std::array<uint8_t, 7> buildTime = {0x20, 0x24, 0x05, 0x07, 0x09, 0x03, 0x01};  // BCD
};

// An image of 512 + P + N bytes with both code sums written.
std::vector<uint8_t> BuildImage(const ImageSpec& spec);

struct FlashRecordSpec {
    uint8_t flashType = 0, maker = 0, capacity = 0, flashCount = 1;
    std::string mpBinType;                  // 4 characters at 4..7
    std::array<uint8_t, 7> flashId = {};    // 8..14
    std::string partNo;                     // 16..43, NUL-padded
    std::string rdtBinType;                 // 44..47
    std::array<uint8_t, 7> secondId = {};   // 48..54
    // 55..60: TLC ECC, SLC ECC, TLC test loop, SLC test loop, maximum bad
    // percent, RDT maximum bad percent.
    std::array<uint8_t, 6> limits = {};
};

struct ImageEntrySpec {
    std::string binType;  // up to 4 characters, NUL-padded
    std::vector<uint8_t> image;
};

// A plain container with its checksum digits written.
std::vector<uint8_t> BuildContainer(const std::vector<FlashRecordSpec>& records,
                                    const std::vector<ImageEntrySpec>& entries);

// "%013u" of the sum at 35..47 (the content needs at least 48 bytes).
void WriteSumDigits(std::vector<uint8_t>& plain);
// The digit text that WriteSumDigits would write.
std::string SumDigits(const std::vector<uint8_t>& plain);

void Scramble(std::vector<uint8_t>& content);

// 0x22, code, content..., lastCode, 0x58.
std::vector<uint8_t> Wrap(const std::vector<uint8_t>& content, uint8_t code, uint8_t lastCode);

// The file as stored: digits written, scrambled unless `scramble` is off,
// wrapped with `wrapCode` when given.
std::vector<uint8_t> StoredFile(std::vector<uint8_t> plain, bool scramble = true,
                                std::optional<uint8_t> wrapCode = std::nullopt);

void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);

// The sample firmware files of the demo station folder (demo/): an MP BIN and
// an RDT BIN, each a scrambled container for the simulated drive's flash ID.
struct DemoBinFile {
    std::string name;
    std::vector<uint8_t> bytes;
};
std::vector<DemoBinFile> DemoBinFiles();

}  // namespace qtest::binfile
