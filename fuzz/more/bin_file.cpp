// Firmware BIN files and containers, plain (after unscrambling): the checksum
// digits, the image choice by bin type (also with the file lying in the
// destination itself, as the readers lend it), the bin type by flash ID, the
// image header and the PRAM section table. Checks: no read or write past a
// buffer; unscrambling twice gives the bytes back; the one-pass unscramble
// and check agrees with the two steps; a selected image fits its
// destination; a section table read whole lies inside the image.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/BinFile.h"
#include "firmware/PramSections.h"
#include "fuzz/DataProvider.h"
#include "fuzz/FuzzSupport.h"

namespace {

const char* const kBinTypes[] = {"", "B16A", "b16a", "83.2", "8312", "PS"};
const char* const kFlashIds[] = {"2c a4 64 32 aa 04 00", "98 3C 98 B3 76 72 08", ""};

void CheckScrambling(const std::vector<uint8_t>& plain) {
    std::vector<uint8_t> twice = plain;
    UnscrambleBin(twice.data(), twice.size());
    std::vector<uint8_t> onePass = twice;
    UnscrambleBin(twice.data(), twice.size());
    qfuzz::Check(twice == plain, "unscrambling twice changed the bytes");
    // The scrambled form of `plain`, unscrambled and checked both ways.
    std::vector<uint8_t> twoSteps = onePass;
    const bool joined = UnscrambleAndCheckBinSumDigits(onePass.data(), onePass.size());
    UnscrambleBin(twoSteps.data(), twoSteps.size());
    const bool separate = CheckBinSumDigits(twoSteps.data(), twoSteps.size());
    qfuzz::Check(joined == separate && onePass == twoSteps, "one-pass unscramble and check differs");
}

void CheckImage(const uint8_t* image, std::size_t length, int selector, bool rdt) {
    BinCodeSizes sizes;
    const std::string message = CheckBinImageHeader(image, length, selector, rdt, sizes);
    if (!sizes.read) return;
    PramSectionTable table{};
    if (ReadPramSections(image, length, sizes.pram, table) != -1) return;
    for (const PramSection& s : table)
        qfuzz::Check(s.dataOffset <= length && s.length <= length - s.dataOffset,
                     "a section table read whole reaches outside the image");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    qfuzz::DataProvider in(data, size);
    const uint8_t flags = in.ConsumeIntegral<uint8_t>();
    const std::string binType = kBinTypes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kBinTypes) - 1)];
    const std::string flashId = kFlashIds[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kFlashIds) - 1)];
    const int selector = (flags & 0x30) == 0 ? BinSumPram : (flags & 0x30) == 0x10 ? BinSumNormal : BinSumNone;
    const std::vector<uint8_t> plain = in.ConsumeRemainingBytes<uint8_t>();
    // A destination of the file's size or smaller (a file larger than its
    // buffer must be refused, not copied past it).
    const std::size_t destinationSize = (flags & 0x01) ? plain.size() : plain.size() / 2;

    CheckScrambling(plain);
    (void)IsBinContainer(plain.data(), plain.size());
    (void)BinTypeFromFlashRecords(plain.data(), plain.size(), flashId);

    std::vector<uint8_t> destination(destinationSize);
    std::size_t imageLength = 12345;
    std::string error;
    BinSelect result;
    if (flags & 0x02) {
        // The plain file lent in the destination itself, as the readers do.
        std::vector<uint8_t> shared(std::max(destinationSize, plain.size()));
        std::copy(plain.begin(), plain.end(), shared.begin());
        result = SelectBinImage(shared.data(), plain.size(), binType, flags & 0x04, shared.data(), destinationSize,
                                imageLength, error);
        destination.assign(shared.begin(), shared.begin() + static_cast<std::ptrdiff_t>(destinationSize));
    } else {
        result = SelectBinImage(plain.data(), plain.size(), binType, flags & 0x04, destination.data(),
                                destination.size(), imageLength, error);
    }
    switch (result) {
    case BinSelect::Selected:
        qfuzz::Check(imageLength <= destinationSize, "a selected image is longer than its destination");
        CheckImage(destination.data(), imageLength, selector, flags & 0x08);
        break;
    case BinSelect::NoMatch:
        qfuzz::Check(imageLength == 0, "no match with an image length");
        break;
    case BinSelect::OutOfBounds:
    case BinSelect::TooLarge:
        qfuzz::Check(!error.empty(), "a refused file without a message");
        break;
    }
    // The whole file as an image too (a single image's header checks).
    CheckImage(plain.data(), plain.size(), selector, flags & 0x08);
    return 0;
}
