/*
 * Decides whether a firmware file may be used and reports the reason when it may not. A load picks
 * the file through the page's view, checks its name, reads it whole and passes the bytes on. There
 * the wrapper is stripped, the content is unscrambled when that option is set, and then either the
 * single image or each image in the container's table is checked. The first failure ends the run
 * with its message, and the load then clears the page's path.
 */
#include "ui/settings/BinFileCheck.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "firmware/BinFile.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/OperatorMessage.h"
#include "platform/Path.h"
#include "platform/Text.h"

namespace settings {

namespace {

// Numbers in the file are stored high byte first: 00 00 02 00 reads as 512. Each byte is widened
// before the shift so that a high top byte does not land in a signed int.
uint32_t U32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

bool IsMp(BinCheckVariant v) { return !IsRdtVariant(v); }

// The messages of one user, by check.
struct Messages {
    BinCheckVariant variant;
    std::string path;

    std::string Open() const
    {
        return IsMp(variant) ? qp::Format("Open MP Binary File Failed !!\nMP BIN File: %s", path.c_str())
                             : qp::Format("Open BurnIn Binary File Failed !!\nMP BIN File: %s", path.c_str());
    }
    std::string Size() const
    {
        return IsMp(variant) ? qp::Format("File Size of MP BIN Code = 0 !!!\nMP BIN File: %s", path.c_str())
                             : qp::Format("File Size of BurnIn BIN Code = 0 !!!\nMP BIN File: %s", path.c_str());
    }
    std::string Read() const
    {
        return IsMp(variant)
                   ? qp::Format("Read MP BIN Code Failed !!!\nMP BIN File: %s\nNot Security CTL", path.c_str())
                   : qp::Format("Read BurnIn BIN Code Failed !!!\nBurnIn BIN File: %s", path.c_str());
    }
    std::string Checksum() const { return IsMp(variant) ? "MP Bin Code Fail" : "MP Bin Code Fail!!"; }
    std::string Signature() const
    {
        // The two MP load users get this short text without the path; the other three share the
        // read message.
        if (variant == BinCheckVariant::SetParamMpLoad || variant == BinCheckVariant::NewMpLoad)
            return "Read MP BIN Code Failed !!!\n";
        return Read();
    }
};

// Passing the result so far keeps the code sizes already read, so a caller sees them beside the
// failure message.
BinCheckResult Fail(std::string message, const BinCheckResult& so_far = {})
{
    BinCheckResult r = so_far;
    r.passed = false;
    r.message = std::move(message);
    return r;
}

// One image's header, sizes and sums.
std::string CheckImage(BinCheckVariant variant, const uint8_t* image, std::size_t length,
                       const BinCheckOptions& options, const Messages& messages, BinCheckResult& result)
{
    // Fixed offsets up to 511 are read below, so a shorter image must stop here. An empty return
    // string means the image passed.
    if (length < kBinImageHeaderSize)
        return messages.Read();
    const bool rdt = IsRdtVariant(variant);
    if (!rdt) {
        if (image[510] != 0x55 || image[511] != 0xAA)
            return qp::Format("Invalid Header(Don't matched 55AA) !!!\n%c%c-%x%x", image[0], image[1], image[510],
                              image[511]);
    } else if (variant == BinCheckVariant::NewRdtLoad || options.controllerSelected) {
        if (image[97] != 'R' || image[98] != 'D' || image[99] != 'T')
            return qp::Format("Invalid BIN Header(%c%c%c) !!!\nMust Mark RDT", image[97], image[98], image[99]);
    }
    // The re-check stops at the header: sizes and sums are not compared, and sizesRead stays
    // false.
    if (variant == BinCheckVariant::CheckMpBinFile) {
        const int icType = U16(image + 2);
        if (options.controllerSelected && icType != static_cast<int>(kBinIcType))
            return qp::Format("IC Type on Header NOT %d (%d) !!!\n", static_cast<int>(kBinIcType), icType);
        return {};
    }
    const uint32_t pram = U32(image + 7);
    const uint32_t normal = U32(image + 14);
    result.sizesRead = true;
    result.pramCodeSize = pram;
    result.normalCodeSize = normal;
    const uint64_t body = length - kBinImageHeaderSize;
    // Added in 64 bits, because two large 32-bit sizes could otherwise wrap round to a small total
    // that matches the body.
    const uint64_t codes = uint64_t(pram) + normal;
    // With code sizes 1000 and 2000 the body must be 3000 bytes; an RDT image may also have 3512.
    // The extra 512 bytes are in neither sum.
    if (body != codes && !(rdt && body == codes + 512))
        return qp::Format("Check File Size NOT matched: %ld != %ld+%ld !!!\n", static_cast<long>(body),
                          static_cast<long>(pram), static_cast<long>(normal));
    // This must follow the size comparison, which proves that both code ranges lie inside the
    // image. The second range starts directly after the first.
    const uint16_t pramSum = ByteSum16(image + kBinImageHeaderSize, pram);
    if (pramSum != U16(image + 11))
        return qp::Format(rdt ? "BurnIn FW CHKSUM NOT matched (%04x-%04x) !!!\n"
                              : "PRAM Code CHKSUM NOT matched (%04x-%04x) !!!\n",
                          pramSum, U16(image + 11));
    const uint16_t normalSum = ByteSum16(image + kBinImageHeaderSize + pram, normal);
    if (normalSum != U16(image + 18))
        return qp::Format("Normal Code CHKSUM NOT matched (%04x-%04x) !!!\n", normalSum, U16(image + 18));
    if (variant == BinCheckVariant::SetParamMpLoad && options.ultraMlc && image[4] != 'U')
        return qp::Format("Load Bin File NOT UltraMLC FW (%c) !!!\n", image[4]);
    return {};
}

std::string FileNameOf(std::string_view path)
{
    const std::size_t cut = path.find_last_of("\\/");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace

bool IsRdtVariant(BinCheckVariant variant)
{
    return variant == BinCheckVariant::SetParamRdtLoad || variant == BinCheckVariant::NewRdtLoad;
}

bool IsWrappedBin(const uint8_t* data, std::size_t length, std::size_t expectedLength, BinWrapperMarks& marks)
{
    // The length test comes before the byte reads, so an empty buffer is never touched. When this
    // line answers false, the marks keep the values of an earlier file.
    if (length != expectedLength || length < 2 || data[0] != marks.head || data[length - 1] != marks.tail)
        return false;
    marks.second = data[1];
    marks.secondLast = data[length - 2];
    return marks.second == marks.secondLast;
}

BinCheckResult CheckBinBytes(BinCheckVariant variant, std::string_view path, std::vector<uint8_t> file,
                             const BinCheckOptions& options, BinWrapperMarks& marks)
{
    const Messages messages{variant, std::string(path)};
    if (file.empty())
        return Fail(messages.Read());
    uint8_t* content = file.data();
    std::size_t size = file.size();
    // The file's own size is passed as the expected length, so only the mark bytes decide here.
    if (IsWrappedBin(file.data(), file.size(), file.size(), marks)) {
        // A wrapper of three bytes or less leaves no content.
        content += 2;
        // Two bytes go at each end: a 10-byte file leaves 6 bytes starting at index 2. The test
        // for 4 keeps the unsigned subtraction from wrapping.
        size = size >= 4 ? size - 4 : 0;
    }
    // Runs on the content without its wrapper, so the stripping above has to come first.
    if (options.scrambled && !UnscrambleAndCheckBinSumDigits(content, size))
        return Fail(messages.Checksum());

    BinCheckResult result;
    if (!IsBinContainer(content, size)) {   // "PS": one image, the whole content
        const std::string failure = CheckImage(variant, content, size, options, messages, result);
        if (!failure.empty())
            return Fail(failure, result);
        result.passed = true;
        return result;
    }
    // The counts and the six-letter signature sit at fixed offsets in this header, so its size is
    // checked before they are read.
    if (size < kBinSumHeaderSize)
        return Fail(messages.Read());
    const uint32_t images = U32(content);
    const uint64_t records = U32(content + 4);
    if (!qp::EqualsNoCase(std::string_view(reinterpret_cast<const char*>(content + 8), 6), "Morvek"))
        return Fail(messages.Signature());
    // The image table follows the flash records. The record count comes from the file, so the
    // product is formed in 64 bits and cannot wrap to an offset inside the content.
    const uint64_t table = kBinSumHeaderSize + records * kBinFlashRecordSize;
    for (uint32_t j = 0; j < images; ++j) {
        const uint64_t entry = table + uint64_t(j) * kBinImageEntrySize;
        // Also bounds the loop: an exaggerated image count fails at the first entry that passes
        // the end of the content.
        if (entry + kBinImageEntrySize > size)
            return Fail(messages.Read(), result);
        const uint64_t length = U32(content + entry + 8);
        const uint64_t offset = U32(content + entry + 12);
        // The minimum length keeps the subtraction below from wrapping, and the 64-bit sum catches
        // an offset near the 32-bit limit.
        if (length < kBinBlockHeadSize || offset + length > size)
            return Fail(messages.Read(), result);
        // Each image overwrites the sizes in the shared result, so after a pass they belong to the
        // last one.
        const std::string failure = CheckImage(variant, content + offset + kBinBlockHeadSize,
                                               static_cast<std::size_t>(length - kBinBlockHeadSize), options,
                                               messages, result);
        if (!failure.empty())
            return Fail(failure, result);
    }
    result.passed = true;
    return result;
}

BinCheckResult CheckBinFile(BinCheckVariant variant, std::string_view path, const BinCheckOptions& options,
                            BinWrapperMarks& marks)
{
    const Messages messages{variant, std::string(path)};
    const std::string mapped = qp::MapPath(path);
    std::error_code error;
    // The error_code overload reports a missing path as false instead of throwing; opening the
    // file then fails with the same message.
    if (path.empty() || std::filesystem::is_directory(mapped, error))
        return Fail(messages.Open());
    // The deleter closes the file on each early return below.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(mapped.c_str(), "rb"), &std::fclose);
    if (!f)
        return Fail(messages.Open());
    if (std::fseek(f.get(), 0, SEEK_END) != 0)
        return Fail(messages.Size());
    const long length = std::ftell(f.get());
    if (length < 0 || std::fseek(f.get(), 0, SEEK_SET) != 0)
        return Fail(messages.Size());
    std::vector<uint8_t> bytes(static_cast<std::size_t>(length), 0);
    const std::size_t got = length ? std::fread(bytes.data(), 1, bytes.size(), f.get()) : 0;
    // An empty file arrives here with nothing read and gets the read message, as does a short
    // read.
    if (got == 0 || got != bytes.size())
        return Fail(messages.Read());
    // Closes the file before the checks, which need only the bytes in memory.
    f.reset();
    return CheckBinBytes(variant, path, std::move(bytes), options, marks);
}

bool BinFileNameAccepted(BinCheckVariant variant, std::string_view fileName)
{
    return fileName.starts_with(IsRdtVariant(variant) ? "15002T" : "15002C");
}

bool LoadBinFile(BinCheckVariant variant, BinCheckOptions options, production::PageView* view,
                 BinWrapperMarks& marks, const BinLoadHooks& hooks)
{
    const bool checkName = qp::IniReadInt("General Info", "CheckBinFileName", 1, kToolSettingPath) == 1;
    // Replaces whatever the caller put in this option; a missing key counts as 0 and so means
    // scrambled.
    options.scrambled = qp::IniReadInt("Device Info", "STR_Bin_En", 0, ParamIniPath.Get()) == 0;
    if (hooks.atStart)
        hooks.atStart();
    std::error_code error;
    // The file dialog may change the current folder, so it is remembered first. If it cannot be
    // read, the path is empty and restoring does nothing.
    const std::filesystem::path folder = std::filesystem::current_path(error);
    auto restoreFolder = [&] {
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::current_path(folder, ignored);
    };

    const std::string chosen = view ? view->AskOpenFile({"(*.bin)|*.bin||", "", ""}) : std::string();
    std::string name;
    // After a cancel the name stays empty, so the name rule refuses it when switched on; otherwise
    // the earlier path is checked again.
    if (!chosen.empty()) {
        hooks.setPath(chosen);
        name = FileNameOf(chosen);
    }
    // Read back through the page, whose member holds either the new choice or the earlier path.
    // Both path hooks are called without a test and must be set; the other three may be empty.
    const std::string path = hooks.path();
    BinCheckResult result;
    if (checkName && !BinFileNameAccepted(variant, name))
        result = Fail(qp::Format("File Name is not correct !!\nMP BIN File: %s", path.c_str()));
    else
        result = CheckBinFile(variant, path, options, marks);

    if (!result.passed) {
        qp::ShowOperatorMessage(result.message);
        // Restored before the page's own steps run, here and on acceptance, so they see the
        // original folder.
        restoreFolder();
        hooks.setPath("");
        if (hooks.refused)
            hooks.refused();
        return false;
    }
    restoreFolder();
    if (hooks.accepted)
        hooks.accepted(result);
    return true;
}

}  // namespace settings
