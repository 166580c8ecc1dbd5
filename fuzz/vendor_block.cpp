// The transport's vendor block translation and the tester board's replies
// over arbitrary bytes.
#include "fuzz/DataProvider.h"

#include <cstring>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "transport/TesterPage.h"
#include "transport/VendorCommandBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    qfuzz::DataProvider in(data, size);

    // A block is translated into a SAT block or left as it is; a translated
    // block is no vendor block any more, so a second pass changes nothing.
    uint8_t cdb[16] = {};
    const auto block = in.ConsumeBytes<uint8_t>(16);
    std::copy(block.begin(), block.end(), cdb);
    const bool prefersPassThrough = in.ConsumeBool();
    uint8_t original[16];
    std::memcpy(original, cdb, sizeof cdb);
    vcb::Translate(cdb, prefersPassThrough);
    if (std::memcmp(original, cdb, sizeof cdb) != 0) {
        qfuzz::Check(vcb::IsVendorBlock(original), "a block that is no vendor block was changed");
        qfuzz::Check(cdb[0] == vcb::kOpcodeAtaPassThrough12 || cdb[0] == vcb::kOpcodeAtaPassThrough16,
                     "a vendor block became something other than ATA pass-through");
        uint8_t again[16];
        std::memcpy(again, cdb, sizeof cdb);
        vcb::Translate(again, prefersPassThrough);
        qfuzz::Check(std::memcmp(again, cdb, sizeof cdb) == 0, "a translated block was translated again");
    }

    // The page and the record are read in place from buffers of exactly their size.
    std::vector<uint8_t> page = in.ConsumeBytes<uint8_t>(tester::TesterPageView::kSize);
    page.resize(tester::TesterPageView::kSize);
    page.shrink_to_fit();
    const tester::TesterPageView view(page.data());
    (void)view.HasTesterIds();
    (void)view.HasBoardSignature();
    qfuzz::Check(view.Name().size() <= 12, "a tester name longer than twelve characters");
    qfuzz::Check(view.TesterNumber() >= 0 && view.TesterNumber() <= 0xFF, "a tester number beyond two digits");
    (void)view.HasCalibration();
    (void)view.CalibrationReading();
    (void)view.TesterType();
    (void)view.OutputVoltage();

    std::vector<uint8_t> record = in.ConsumeBytes<uint8_t>(tester::CardStateRecord::kSize);
    record.resize(tester::CardStateRecord::kSize);
    record.shrink_to_fit();
    const tester::CardStateRecord state(record.data());
    for (int i = 0; i < 4; ++i) (void)state.CylinderByte(i);
    (void)state.DetectResult();
    (void)state.TesterStillPolling();
    (void)state.Status();
    const auto version = tester::TesterFirmwareVersion::FromReply(record.data());

    // A version shown as text parses back to itself; a parsed text shows
    // the same version.
    const auto shown = tester::TesterFirmwareVersion::Parse(version.Text());
    qfuzz::Check(shown && *shown == version, "a shown version does not parse back:", version.Text());
    const std::string text = in.ConsumeRandomLengthString(16);
    if (const auto parsed = tester::TesterFirmwareVersion::Parse(text)) {
        const auto again = tester::TesterFirmwareVersion::Parse(parsed->Text());
        qfuzz::Check(again && *again == *parsed, "a parsed version does not show as itself:", text);
    }
    (void)tester::MinimumTesterFirmware(in.ConsumeIntegral<uint8_t>());
    return 0;
}
