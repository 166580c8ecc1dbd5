/*
 * Builds firmware files in memory from the inside out: code images first, then a container with
 * its record and entry tables, then the stored form. Each layer computes its sums only once the
 * bytes they cover are final, so the checksum digits go in before scrambling and the wrapper comes
 * last. Code areas are filled from a seeded generator, so equal specs give equal bytes. The demo
 * files run through the whole chain, while tests can stop at any layer or write the result to
 * disk.
 */
#include "tests/support/BinFileBuilder.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qtest::binfile {

namespace {

void Be16(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
void Be32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}
void Le32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
// Fills exactly width bytes: longer text is cut, shorter text is padded with NULs, and text of
// full width gets no terminator.
void Text(std::vector<uint8_t>& b, std::size_t at, std::size_t width, const std::string& text) {
    for (std::size_t i = 0; i < width; ++i) b[at + i] = i < text.size() ? uint8_t(text[i]) : 0;
}

// A fixed pseudo-random byte stream, the same on every compiler.
class ByteStream {
public:
    // A xorshift state of zero would stay zero for good, so seed 0 is replaced by a fixed nonzero
    // value.
    explicit ByteStream(uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
    uint8_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return uint8_t(state_ >> 11);
    }

private:
    uint32_t state_;
};

// Wrapping of the 32-bit sum does no harm, because only its low 16 bits are kept.
uint32_t Sum16(const std::vector<uint8_t>& b, std::size_t from, std::size_t count) {
    uint32_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += b[from + i];
    return sum & 0xFFFF;
}

}  // namespace

std::vector<uint8_t> BuildImage(const ImageSpec& spec) {
    uint32_t sections = 0;
    for (uint32_t length : spec.sectionLength) sections += length;
    // With the default spec the sections add up to 0x1A00, so pram is 0x5A00 and normal 0x6200.
    // With the header the image has 0xBE00 bytes.
    const uint32_t pram = 0x4000 + sections;
    const uint32_t normal = 0x4000 + spec.normalBodyLength;
    std::vector<uint8_t> image(512 + std::size_t(pram) + normal, 0);

    ByteStream bytes(spec.seed);
    for (std::size_t i = 512; i < image.size(); ++i) image[i] = bytes.Next();
    // The section table overwrites the start of the random fill, so it has to follow the fill and
    // precede the PRAM sum, which covers it.
    for (int i = 0; i < 7; ++i) {
        Le32(image, 512 + 8 * i, spec.sectionAddress[i]);
        Le32(image, 512 + 8 * i + 4, spec.sectionLength[i]);
    }

    image[0] = 'P';
    image[1] = 'S';
    Be16(image, 2, spec.icType);
    image[4] = spec.byte4;
    // Both sums start at byte 512 or later, so header fields can be written in any order without
    // changing them.
    Be32(image, 7, pram);
    Be16(image, 11, Sum16(image, 512, pram));
    Be32(image, 14, normal);
    Be16(image, 18, Sum16(image, 512 + pram, normal));
    Text(image, 21, 2, spec.dash);
    if (spec.rdt) Text(image, 97, 3, "RDT");
    for (int i = 0; i < 7; ++i) image[503 + i] = spec.buildTime[i];
    image[510] = 0x55;
    image[511] = 0xAA;
    return image;
}

std::vector<uint8_t> BuildContainer(const std::vector<FlashRecordSpec>& records,
                                    const std::vector<ImageEntrySpec>& entries) {
    const std::size_t entryTable = 48 + 64 * records.size();
    // One record and three entries put the first block at 48 + 64 + 48 = 160.
    std::size_t blockAt = entryTable + 16 * entries.size();
    std::size_t total = blockAt;
    for (const auto& e : entries) total += 48 + e.image.size();
    std::vector<uint8_t> file(total, 0);

    Be32(file, 0, uint32_t(entries.size()));
    Be32(file, 4, uint32_t(records.size()));
    Text(file, 8, 6, "Morvek");
    for (std::size_t i = 0; i < records.size(); ++i) {
        const FlashRecordSpec& r = records[i];
        const std::size_t at = 48 + 64 * i;
        file[at] = r.flashType;
        file[at + 1] = r.maker;
        file[at + 2] = r.capacity;
        file[at + 3] = r.flashCount;
        Text(file, at + 4, 4, r.mpBinType);
        for (int k = 0; k < 7; ++k) file[at + 8 + k] = r.flashId[k];
        Text(file, at + 16, 28, r.partNo);
        Text(file, at + 44, 4, r.rdtBinType);
        for (int k = 0; k < 7; ++k) file[at + 48 + k] = r.secondId[k];
        for (int k = 0; k < 6; ++k) file[at + 55 + k] = r.limits[k];
    }
    for (std::size_t j = 0; j < entries.size(); ++j) {
        const ImageEntrySpec& e = entries[j];
        const std::size_t at = entryTable + 16 * j;
        Text(file, at, 4, e.binType);
        // The stored length includes the 48-byte block head, matching the step by which blockAt
        // advances.
        Be32(file, at + 8, uint32_t(48 + e.image.size()));
        Be32(file, at + 12, uint32_t(blockAt));
        // The block head is not read by the tool; it carries the bin type.
        Text(file, blockAt, 4, e.binType);
        std::copy(e.image.begin(), e.image.end(), file.begin() + std::ptrdiff_t(blockAt + 48));
        blockAt += 48 + e.image.size();
    }
    // Must come last, since the digits cover the tables and the blocks.
    WriteSumDigits(file);
    return file;
}

std::string SumDigits(const std::vector<uint8_t>& plain) {
    if (plain.size() < 48) throw std::invalid_argument("content under 48 bytes has no checksum digits");
    uint32_t sum = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        // The digit field is left out of its own sum, so writing the digits again gives the same
        // text.
        if (i < 35 || i > 47) sum += plain[i];
    }
    char text[16];
    // A 32-bit value has at most 10 digits, so the result is exactly 13 characters and fits the
    // buffer; 1234 becomes 0000000001234.
    std::snprintf(text, sizeof text, "%013u", sum);
    return text;
}

void WriteSumDigits(std::vector<uint8_t>& plain) {
    const std::string digits = SumDigits(plain);
    // Copies the digits without a terminator, because byte 48 already belongs to what follows.
    for (int i = 0; i < 13; ++i) plain[35 + i] = uint8_t(digits[i]);
}

// Applying this twice restores the content. The index key repeats every 256 bytes; a zero at index
// 1 becomes 0xFE.
void Scramble(std::vector<uint8_t>& content) {
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(~content[i] ^ uint8_t(i));
}

// The two codes are separate parameters, so a wrapper whose codes disagree can be built too.
std::vector<uint8_t> Wrap(const std::vector<uint8_t>& content, uint8_t code, uint8_t lastCode) {
    std::vector<uint8_t> out;
    out.reserve(content.size() + 4);
    out.push_back(0x22);
    out.push_back(code);
    out.insert(out.end(), content.begin(), content.end());
    out.push_back(lastCode);
    out.push_back(0x58);
    return out;
}

// Works on its own copy, so the caller's plain bytes stay as they were. Rewriting the digits makes
// the sum match even after the container was edited.
std::vector<uint8_t> StoredFile(std::vector<uint8_t> plain, bool scramble, std::optional<uint8_t> wrapCode) {
    WriteSumDigits(plain);
    if (scramble) Scramble(plain);
    if (wrapCode) return Wrap(plain, *wrapCode, *wrapCode);
    return plain;
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    // A bare file name has no parent, and there is then no folder to create.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open leaves the stream in a failed state, so this check reports it as well.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened yields an empty vector, the same as an empty file.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<DemoBinFile> DemoBinFiles() {
    // The default simulated drive's flash ID.
    const std::array<uint8_t, 7> flashId = {0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x04, 0x00};
    // Its two bin types match the first entry of the MP container and of the RDT container below.
    const FlashRecordSpec record{0, 0, 4, 2, "8312", flashId, "QF1T08B17A-DEMO", "7312"};

    auto container = [&](bool rdt, const std::vector<std::string>& binTypes) {
        std::vector<ImageEntrySpec> entries;
        uint32_t seed = rdt ? 0x5D7u : 0x3A1u;
        for (const std::string& binType : binTypes) {
            ImageSpec spec;
            spec.rdt = rdt;
            // Each image gets the next seed, so the images inside one container differ in their
            // code.
            spec.seed = seed++;
            entries.push_back({binType, BuildImage(spec)});
        }
        return StoredFile(BuildContainer({record}, entries));
    };
    return {
        {"15002C0100MP0101.bin", container(false, {"8312", "83.4", "8311"})},
        {"15002T0100RD0101.bin", container(true, {"7312", "73.4", "7311"})},
    };
}

}  // namespace qtest::binfile
