// The shared reading steps of the firmware readers: the BIN file from disk to
// a checked image in a device buffer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "device/SsdDevice.h"
#include "firmware/BinFile.h"
#include "firmware/BinReadOptions.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/OperatorMessage.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "platform/WinError.h"

namespace {

// IniReadInt and IniReadString take this relative, backslashed form, while
// FlashDbFileInProgramFolder builds its own path from the program folder. A change of location has
// to be made in both places.
constexpr const char* kFlashDbPath = ".\\Configuration\\System\\FlashInfo.ini";

// No product BIN file comes near this; a larger file is refused before any
// allocation instead of exhausting memory.
constexpr off_t kMaxBinFileSize = 256 * 1024 * 1024;

// Trailing blanks go first, so a text of blanks alone is already empty before the leading pass.
// Only spaces and tabs count as blanks; with any choice but None the end is trimmed, and leading
// blanks stay unless Both is asked for.
std::string TrimBlanks(std::string text, BinPathTrim trim) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    if (trim == BinPathTrim::None) return text;
    while (!text.empty() && blank(text.back())) text.pop_back();
    if (trim == BinPathTrim::Both) {
        std::size_t n = 0;
        while (n < text.size() && blank(text[n])) ++n;
        text.erase(0, n);
    }
    return text;
}

// A file descriptor closed on every way out.
class BinFileHandle {
public:
    BinFileHandle() = default;
    ~BinFileHandle() { Close(); }
    // A copy would close the same descriptor number twice, and by the second close that number may
    // belong to another open file.
    BinFileHandle(const BinFileHandle&) = delete;
    BinFileHandle& operator=(const BinFileHandle&) = delete;

    // Opens an existing regular file for reading only (other readers and
    // writers are not locked out). A folder or device is refused as the
    // original platform refuses to open one as a file.
    bool Open(const std::string& programPath, uint32_t& error) {
        // Dropping the earlier descriptor first avoids a leak on reuse and leaves fd_ at -1 if
        // this attempt fails, which is what ReadBinFile tests through Fd().
        Close();
        const std::string path = qp::MapPath(programPath);
        if (programPath.empty() || path.empty()) {
            error = qp::kErrorPathNotFound;
            return false;
        }
        // O_NONBLOCK matters for a path that names a FIFO: a plain read-only open would hang until
        // a writer appears. Here it returns at once and the S_ISREG test below turns it away.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            error = qp::WinErrorFromErrno(errno);
            return false;
        }
        struct stat st {};
        // The type is tested on the open descriptor, not on the path, so the answer holds for the
        // very file that will be read even if the path is replaced meanwhile.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            error = qp::kErrorAccessDenied;
            return false;
        }
        fd_ = fd;
        return true;
    }
    int Fd() const { return fd_; }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// The code with the reader's letter in place, reported as the reader reports.
bool ReportBinFailure(CSsdDevice& device, const BinReadOptions& options) {
    // The letter goes in before either report, so both work with the finished code. The constant
    // false lets callers return this call directly.
    device.ApplyStepLetter(options.stepLetter);
    if (options.failureReport == BinFailureReport::ErrorReport) {
        device.WriteErrorReport();
    } else {
        qp::ShowOperatorMessage(device.m_ErrorMessage);
    }
    return false;
}

// Code and message are stored before the report because ReportBinFailure works on the device's
// members, not on arguments.
bool FailBinRead(CSsdDevice& device, const BinReadOptions& options, const char* code, std::string message) {
    device.m_ErrorCode = code;
    device.m_ErrorMessage = std::move(message);
    return ReportBinFailure(device, options);
}

bool FlashDbFileInProgramFolder() {
    std::ifstream in(GetExeDirectory() + "/Configuration/System/FlashInfo.ini");
    return in.good();
}

}  // namespace

// IsBinWrapped compares against these two members, so they have to be set before a wrapped file is
// read.
void CSsdDevice::InitBinWrapperMarks() {
    m_FwWrapperFirst = 0x22;
    m_FwWrapperLast = 0x58;
}

// A wrapped file is first mark, code, content, the same code, last mark. With the marks 0x22 and
// 0x58, the six bytes 22 07 AA BB 07 58 pass and carry the content AA BB. A short read fails at
// once, since the last two bytes would not have come from the file.
bool CSsdDevice::IsBinWrapped(const uint8_t* raw, std::size_t fileSize, std::size_t bytesRead) {
    if (bytesRead != fileSize || fileSize < 2) return false;
    if (raw[0] != m_FwWrapperFirst || raw[fileSize - 1] != m_FwWrapperLast) return false;
    // The code is kept as soon as both marks match, even if the repeated code then differs and the
    // answer is false. When the marks do not match, the member keeps its earlier value.
    m_BinWrapperCode = raw[1];
    // The content needs its 4 bytes of frame; a 2- or 3-byte file cannot be unwrapped.
    return fileSize >= 4 && raw[1] == raw[fileSize - 2];
}

uint16_t CSsdDevice::ByteSum16(const uint8_t* bytes, std::size_t count) const {
    // The leading :: picks the free function; without it the member would call itself without end.
    return ::ByteSum16(bytes, count);
}

// Returns true only when the whole file was read and at least one content byte is left. Failures
// leave through FailBinRead, so code, message and report are already done when the caller sees
// false.
bool CSsdDevice::ReadBinFile(const BinReadOptions& options, BinBytes& plain) {
    plain.Clear();
    const std::string param = ParamIniPath.Get();

    // 1. The path and the alternative path in the working folder.
    std::string path = options.givenPath;
    if (options.file != BinFileChoice::GivenPath) {
        path = qp::IniReadString("Device Info",
                                 options.file == BinFileChoice::Rdt ? "ISP_RDTBINCode" : "ISP_MPBINCode", "",
                                 255, param);
    }
    path = TrimBlanks(std::move(path), options.trim);
    if (options.reportPath) AddReportLine(path, 1);
    // Only a backslash separates folders here. For "D:\Bin\MP.bin" the last one is at index 6, so
    // the alternative is the working folder prefix plus "MP.bin"; a path without a backslash is
    // appended whole.
    const std::size_t slash = path.rfind('\\');
    const std::string alternative = WorkDirPrefix.Get() + (slash == std::string::npos ? path : path.substr(slash + 1));

    // 2. Open: each round tries the path, then the alternative path.
    BinFileHandle file;
    uint32_t lastError = 0;
    // Zero or negative attempts still give one round.
    const int rounds = options.openAttempts < 1 ? 1 : options.openAttempts;
    m_BinFileRead.clear();
    for (int round = 0; round < rounds && file.Fd() < 0; ++round) {
        if (file.Open(path, lastError)) {
            m_BinFileRead = path;
            break;
        }
        // A failure here overwrites lastError, so the final message carries the error of the last
        // path tried.
        if (options.useAlternativePath && file.Open(alternative, lastError)) {
            m_BinFileRead = alternative;
            break;
        }
        // Written after each failed round, the last one included: three failed attempts give three
        // lines. There is no pause between rounds.
        if (!options.retryLine.empty()) AddReportLine(options.retryLine, 1);
    }
    if (file.Fd() < 0) {
        if (options.openMessage == BinOpenMessage::Short)
            return FailBinRead(*this, options, "S_x01", "Create MP BIN File handle Failed: INVALID_HANDLE_VALUE.");
        return FailBinRead(*this, options, "S_x01",
                           qp::Format("Create MP BIN File handle Failed: INVALID_HANDLE_VALUE. ErrorCode : %d "
                                      "\r\n     %s\r\n     %s",
                                      static_cast<int>(lastError), path.c_str(), alternative.c_str()));
    }

    // 3. To the start.
    if (::lseek(file.Fd(), 0, SEEK_SET) != 0)
        return FailBinRead(*this, options, "S_x01", "Set MP BIN File Pointer Failed: INVALID_SET_FILE_POINTER");

    // 4. The whole file in one read.
    struct stat st {};
    if (::fstat(file.Fd(), &st) != 0) return FailBinRead(*this, options, "S_x04", "Read MP BIN File Error!!!");
    // The limit is tested on the signed off_t, before the conversion to size_t and before Allocate
    // asks for memory.
    if (st.st_size > kMaxBinFileSize)
        return FailBinRead(*this, options, "S_x04",
                           qp::Format("MP BIN File of %lld bytes is over the %lld-byte limit !!!",
                                      static_cast<long long>(st.st_size), static_cast<long long>(kMaxBinFileSize)));
    std::size_t size = static_cast<std::size_t>(st.st_size);
    if (!plain.Allocate(size)) return FailBinRead(*this, options, "S_x04", "Read MP BIN File Error!!!");
    std::size_t count = 0;
    // One read may deliver fewer bytes than asked, so the loop goes on from count. An interrupted
    // call is repeated, and an early end of file leaves count below size for step 7 to report.
    while (count < size) {
        const ssize_t n = ::read(file.Fd(), plain.Data() + count, size - count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            plain.Clear();
            return FailBinRead(*this, options, "S_x04", "Read MP BIN File Error!!!");
        }
        if (n == 0) break;
        count += static_cast<std::size_t>(n);
    }

    // 5. The wrapper, tested on the raw bytes.
    if (IsBinWrapped(plain.Data(), size, count)) {
        // Both numbers shrink by the four frame bytes, so the comparison in step 7 still holds:
        // 1028 bytes become 1024, starting at offset 2. A wrapped file of exactly four bytes ends
        // with count 0 and is refused there.
        size -= 4;
        count -= 4;
        plain.Narrow(2, size);
    }

    // 6. Unscramble and the checksum digits, unless the content is stored plain.
    if (count > 0 && qp::IniReadInt("Device Info", "STR_Bin_En", 0, param) == 0) {
        if (count < kBinSumHeaderSize) {
            plain.Clear();
            return FailBinRead(*this, options, "S_x06",
                               qp::Format("MP BIN File content of %zu bytes is shorter than its %zu-byte "
                                          "checksum header !!!",
                                          count, kBinSumHeaderSize));
        }
        if (!UnscrambleAndCheckBinSumDigits(plain.Data(), count)) {
            plain.Clear();
            // This box comes in addition to the report FailBinRead makes, so with box reporting
            // the operator sees two in a row.
            if (options.checksumBoxFirst) qp::ShowOperatorMessage("MP Bin Code Fail");
            return FailBinRead(*this, options, "S_x05", options.checksumMessage);
        }
    }

    // 7. The read count.
    if (count == 0) {
        plain.Clear();
        return FailBinRead(*this, options, "S_x04", "Read MP BIN File fail: Byte=0.");
    }
    if (count != size) {
        plain.Clear();
        return FailBinRead(*this, options, "S_x04",
                           qp::Format("Read MP BIN File fail: Read Byte(%ld) != filesize", static_cast<long>(count)));
    }
    return true;
}

bool CSsdDevice::BINHeaderCheck(const uint8_t* image, std::size_t length, int selector, bool rdtRequired) {
    BinCodeSizes sizes;
    std::string message = CheckBinImageHeader(image, length, selector, rdtRequired, sizes);
    // The sizes are stored whenever the header could be read, even if the check then fails. The
    // burner load later bounds its PRAM sections with m_PramCodeSize.
    if (sizes.read) {
        m_PramCodeSize = sizes.pram;
        m_NormalCodeSize = sizes.normal;
    }
    if (message.empty()) return true;
    return Fail("S_x06", std::move(message));
}

// Sections Flh_0 to Flh_(total-1) are tried in order and the first match wins; no match gives an
// empty type. The caller skips the lookup for an empty ID, which could otherwise match a section
// that has no Flh_ID.
std::string CSsdDevice::LookupBinTypeInFlashDb(std::string flashIdText) {
    const int32_t total = qp::IniReadInt("General Info", "TotalCount", 0, kFlashDbPath);
    for (int32_t i = 0; i < total; ++i) {
        const std::string section = qp::Format("Flh_%d", i);
        const std::string id = qp::Trim(qp::IniReadString(section, "Flh_ID", "", 260, kFlashDbPath));
        if (qp::EqualsNoCase(id, flashIdText))
            return qp::Trim(qp::IniReadString(section, "Flh_MPBinType", "", 260, kFlashDbPath));
    }
    return {};
}

bool CSsdDevice::LoadBinImage(const BinReadOptions& options, uint32_t& imageLength) {
    imageLength = 0;
    if (!RequirePageBuffer(m_PageBuffer1, "S_x04")) return ReportBinFailure(*this, options);
    return LoadBinImageInto(options, m_PageBuffer1.Data(), m_PageBuffer1.Size(), imageLength);
}

// The destination is lent to plain as working storage and is also where the selected image goes,
// so its content is not usable after a failure. The inner block ends the life of plain before the
// header check looks at the result.
bool CSsdDevice::LoadBinImageInto(const BinReadOptions& options, uint8_t* destination,
                                  std::size_t destinationSize, uint32_t& imageLength) {
    imageLength = 0;
    std::size_t selected = 0;
    {
        BinBytes plain;
        plain.Lend(destination, destinationSize);
        if (!ReadBinFile(options, plain)) return false;

        std::string binType;
        // Only a container needs a bin type; for any other file it stays empty and SelectBinImage
        // is still called.
        const bool container = IsBinContainer(plain.Data(), plain.Size());
        if (container) {
            switch (options.binTypeSource) {
            case BinTypeSource::Setting:
                binType = options.binType.empty() ? ReadBinTypeSetting(options.rdtBinType, m_CENumber)
                                                  : options.binType;
                break;
            case BinTypeSource::MpSettingOnly: {
                binType = qp::IniReadString("Flash Info", "Flh_MPBinType", "", 260, ParamFdbIniPath.Get());
                while (!binType.empty() && (binType.back() == ' ' || binType.back() == '\t')) binType.pop_back();
                break;
            }
            case BinTypeSource::Caller:
                binType = options.binType;
                break;
            case BinTypeSource::ByFlashId:
                if (options.flashIdText.empty()) break;
                // The database is used only if the file is present and the setting is on;
                // otherwise the type comes from the flash records inside the BIN file itself.
                if (FlashDbFileInProgramFolder() &&
                    qp::IniReadInt("General Info", "UseFlashDBFile", 0, kToolSettingPath) != 0) {
                    binType = LookupBinTypeInFlashDb(options.flashIdText);
                } else {
                    binType = BinTypeFromFlashRecords(plain.Data(), plain.Size(), options.flashIdText);
                }
                break;
            }
            if (options.reportNewBinType) AddReportLine(qp::Format("New Bin Type = %s", binType.c_str()), 1);
        }

        std::string error;
        const BinSelect result = SelectBinImage(plain.Data(), plain.Size(), binType, options.lastMatch,
                                                destination, destinationSize, selected, error);
        if (result == BinSelect::OutOfBounds || result == BinSelect::TooLarge)
            return FailBinRead(*this, options, "S_x06", std::move(error));
        // The header check would only see an empty image: say what is missing where.
        if (result == BinSelect::NoMatch)
            return FailBinRead(*this, options, "S_x06",
                               qp::Format("BINHeaderCheck: bin type \"%s\" is not in %s !!!", binType.c_str(),
                                          m_BinFileRead.c_str()));
    }
    // BINHeaderCheck has set its own code and message through Fail, so only the letter and the
    // report are left to do.
    if (!BINHeaderCheck(destination, selected, options.sumSelector, options.rdtRequired))
        return ReportBinFailure(*this, options);
    // Set last, so a caller sees a length other than 0 only for an image that passed the header
    // check.
    imageLength = static_cast<uint32_t>(selected);
    return true;
}
