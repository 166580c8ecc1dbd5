// The spreadsheet text store loading an arbitrary file, then reads of rows,
// cells and columns by indices and names taken from the input. Checks: no
// crash, a read never succeeds for a row the file does not have, and the
// file is left as it was.
#include "fuzz/DataProvider.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/FuzzSupport.h"

#include "foundation/util/SpreadSheet.h"

namespace {

// One branch stays within -2 to 40, which takes in negative rows, row 0 and rows just past a short
// file; the other spans all of int32_t. Callers must test the sign before comparing the result
// with a row count.
int32_t Row(qfuzz::DataProvider& in) {
    // Mostly rows near the file's, sometimes anything.
    return in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-2, 40) : in.ConsumeIntegral<int32_t>();
}

int16_t Column(qfuzz::DataProvider& in) {
    return in.ConsumeBool() ? in.ConsumeIntegralInRange<int16_t>(-2, 20) : in.ConsumeIntegral<int16_t>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    qfuzz::DataProvider in(data, size);
    static const char* const kSeparators[] = {",", "\t", ";", ",;.?", "", "\"", "\",\""};
    const uint8_t choice = in.ConsumeIntegral<uint8_t>();
    // Values under 200 select from the seven table entries by remainder, so 9 gives 9 % 7 = 2, the
    // semicolon; 200 to 255 take up to four bytes from the input instead.
    const std::string separator =
        choice < 200 ? kSeparators[choice % std::size(kSeparators)] : in.ConsumeRandomLengthString(4);
    const bool backup = in.ConsumeBool();
    const std::string file = in.ConsumeRandomLengthString(4096);
    const std::size_t operations = in.ConsumeIntegralInRange<std::size_t>(0, 16);

    const std::string path = qfuzz::ScratchFolder() + "/sheet.csv";
    {
        // The inner scope closes the stream, so the bytes are flushed before they are counted and
        // before the sheet opens the path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << file;
    }
    std::size_t fileRows = 0;
    {
        std::ifstream back(path, std::ios::binary);
        // getline counts a last line that has no line end, but adds nothing after a final line
        // end: "a", line feed, "b" gives 2 and an empty file gives 0.
        for (std::string line; std::getline(back, line);) ++fileRows;
    }

    {
        // The sheet is destroyed before the file is compared below, so a write made while closing
        // it is caught too.
        CSpreadSheet sheet(path, separator, backup);
        CStringList names;
        sheet.GetHeaderNames(names);
        if (sheet.GetColumnCount() < 0) qfuzz::Fail("negative column count");
        for (std::size_t i = 0; i < operations && in.remaining_bytes() > 0; ++i) {
            CStringList values;
            std::string value;
            switch (in.ConsumeIntegralInRange<int>(0, 5)) {
            case 0: {
                const int32_t row = Row(in);
                // The sign test guards the cast, since a negative row would become a huge size_t.
                // With 3 lines in the file, a successful read of row 4 ends the run.
                if (sheet.ReadRow(values, row) && row > 0 && static_cast<std::size_t>(row) > fileRows)
                    qfuzz::Fail("a row past the file's end was read");
                break;
            }
            case 1:
                sheet.ReadColumn(values, Column(in));
                break;
            case 2: {
                const bool automatic = in.ConsumeBool();
                sheet.ReadColumn(values, in.ConsumeRandomLengthString(8), automatic);
                break;
            }
            case 3: {
                // Drawn in separate statements because C++ leaves argument evaluation order open;
                // the same input then replays alike on different compilers.
                const int16_t column = Column(in);
                const int32_t row = Row(in);
                if (sheet.ReadCell(value, column, row) && row > 0 && static_cast<std::size_t>(row) > fileRows)
                    qfuzz::Fail("a cell past the file's end was read");
                break;
            }
            case 4: {
                const bool automatic = in.ConsumeBool();
                const std::string name = in.ConsumeRandomLengthString(8);
                sheet.ReadCell(value, name, Row(in), automatic);
                break;
            }
            case 5:
                // The current row, then the next.
                sheet.ReadRow(values, 0);
                break;
            }
        }
    }
    {
        // Reading leaves the file as it was.
        std::ifstream back(path, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        const std::string after((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
        if (after != file) qfuzz::Fail("reading changed the file");
    }
    std::error_code ignored;
    std::filesystem::remove(path + ".bak", ignored);
    return 0;
}
