// The bad-block table as a text file (as an operator or another station may
// leave it): the line split, the category entries, their block numbers and
// the raw rows. Checks: no crash; the line split gives the text back in
// lines of at most 511 characters; a raw row that is not found leaves the
// caller's record untouched.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "badblock/BbtTextFile.h"
#include "fuzz/DataProvider.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    qfuzz::DataProvider in(data, size);
    const uint8_t choice = in.ConsumeIntegral<uint8_t>();
    const std::string content = in.ConsumeRemainingBytesAsString();

    std::string joined;
    for (const std::string& line : bbt::SplitTextLines(content)) {
        qfuzz::Check(line.size() <= bbt::kTextLineLimit, "a split line is longer than the line buffer");
        joined += line;
    }
    qfuzz::Check(joined == content, "the line split lost or added text");

    for (const bbt::TextEntry& entry : bbt::ReadTextEntries(content)) (void)bbt::ParseEntryNumbers(entry.text);
    (void)bbt::ParseEntryNumbers(content);

    const char* header = (choice & 1) ? bbt::kRdtInfoHeader : bbt::kParameterHeader;
    if (choice & 2) header = bbt::kTextSections[(choice >> 2) % bbt::kTextSections.size()].header;
    uint8_t record[64];
    std::memset(record, 0xA5, sizeof record);
    if (!bbt::ReadRawRow(content, header, record)) {
        for (uint8_t b : record) qfuzz::Check(b == 0xA5, "a raw row that was not found changed the record");
    }
    return 0;
}
