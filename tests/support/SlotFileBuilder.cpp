/*
 * Records start as zero-filled buffers, are patched through the Record handles that the Add
 * methods return, and are joined into one file by WriteTo. A handle refers to an element of
 * records_, so finish with it before adding the next record: growth may move the elements.
 */
#include "tests/support/SlotFileBuilder.h"

#include <cstring>
#include <fstream>
#include <algorithm>
#include <stdexcept>

namespace qtest {

namespace {

// Low byte first: 0x01020304 is stored as 04 03 02 01. An offset past the end throws
// std::out_of_range from at().
void Put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = uint8_t(v >> (8 * i));
}

}  // namespace

SlotFileBuilder::Record& SlotFileBuilder::Record::SetEarlyBad(int ce, int second, int plane, uint32_t count) {
    // For ce 1, second 2, plane 3 the offset is 12 + 256 + 32 + 12 = 312.
    Put32(bytes_, 12 + std::size_t(ce) * 256 + std::size_t(second) * 16 + std::size_t(plane) * 4, count);
    return *this;
}

SlotFileBuilder::Record& SlotFileBuilder::Record::SetLaterBad(int ce, int second, int plane, uint32_t total) {
    // Ce 1, second 1, plane 1 gives 16396 + 3328 + 208 + 52 = 19984.
    Put32(bytes_, 16396 + std::size_t(ce) * 3328 + std::size_t(second) * 208 + std::size_t(plane) * 52, total);
    return *this;
}

SlotFileBuilder::Record& SlotFileBuilder::Record::SetCeBitMap(uint16_t map) {
    bytes_.at(229388) = uint8_t(map);
    bytes_.at(229389) = uint8_t(map >> 8);
    return *this;
}

SlotFileBuilder::Record SlotFileBuilder::Add(const char* signature, std::size_t length) {
    records_.emplace_back(kRecordSize, 0);
    std::memcpy(records_.back().data(), signature, length);
    return Record(records_.back());
}

SlotFileBuilder::Record SlotFileBuilder::AddRdtRecord() { return Add("RDT", 3); }
SlotFileBuilder::Record SlotFileBuilder::AddScanRecord() { return Add("SCA1", 4); }

void SlotFileBuilder::Truncate(std::size_t bytes) { cut_ = bytes; }

void SlotFileBuilder::WriteTo(const std::filesystem::path& path) const {
    std::filesystem::create_directories(path.parent_path());
    std::vector<uint8_t> all;
    for (const auto& r : records_) all.insert(all.end(), r.begin(), r.end());
    // The min stops the unsigned subtraction from wrapping: cutting 300,000 bytes from a single
    // record leaves an empty file.
    all.resize(all.size() - std::min(cut_, all.size()));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(all.data()), std::streamsize(all.size()));
    if (!out) throw std::runtime_error("slot file not written: " + path.string());
}

}  // namespace qtest
