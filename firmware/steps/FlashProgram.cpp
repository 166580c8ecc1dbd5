// Station step F: the normal code of a firmware image programmed into flash
// through the running burner code and read back piece by piece, then the jump
// into the new firmware; and the read-back half alone for the QC station.
//
// The normal code is handled in 512-byte sectors: its first 32 sectors (the
// head) go as the seed, the rest (the body) in pieces of 128 sectors, piece i
// at image offset 512 + PRAM size + 16 KiB + i x 64 KiB, then a remainder
// whose index is the number of full pieces.
#include <cstring>

#include "device/FixtureSettings.h"
#include "device/SsdDevice.h"
#include "firmware/BinReadOptions.h"
#include "foundation/Globals.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "transport/SsdCommand.h"

namespace {

constexpr uint32_t kApKeyPauseMs = 300;
constexpr std::size_t kSector = 512;
constexpr uint32_t kHeadSectors = 32;
constexpr uint32_t kPieceSectors = 128;
constexpr std::size_t kPieceBytes = kPieceSectors * kSector;
constexpr uint8_t kBodyCrcGood = 0xBB;          // LBA high after a body the controller took whole
constexpr std::size_t kCardStateLbaHigh = 14;   // its byte in the card-state record
constexpr double kProgramReadySeconds = 30.0;
constexpr int32_t kDefaultJumpDelayMs = 1500;
constexpr int kApKeyTriesAfterJump = 3;
constexpr uint32_t kApKeyPauseAfterJumpMs = 100;
constexpr int32_t kExpectFlashCode = 2;
constexpr uint8_t kProgramHeaderSectors = 8;
constexpr uint8_t kVerifyHeaderSectors = 32;

// The normal code of a checked image, cut into head, full pieces and remainder.
struct NormalCodeLayout {
    uint8_t* head = nullptr;
    uint8_t* body = nullptr;
    uint32_t fullPieces = 0;
    uint32_t remainderSectors = 0;

    uint8_t* Piece(uint32_t i) const { return body + std::size_t(i) * kPieceBytes; }
};

// One run of programming or verifying on one device.
class FlashSession {
public:
    explicit FlashSession(CSsdDevice& device) : d_(device) {}

    // Loads and checks the image and cuts its normal code; false after the
    // failure block. A code under 32 sectors or not in whole sectors is
    // refused here, before any command.
    bool Load(const BinReadOptions& options) {
        uint32_t imageLength = 0;
        if (!d_.LoadBinImage(options, imageLength)) return false;  // reported with the letter 'F'
        const uint32_t normal = d_.m_NormalCodeSize;
        if (normal < kHeadSectors * kSector)
            return Failure("S_F06", qp::Format("Normal code of %u bytes is shorter than its %u-byte head !!!",
                                               normal, unsigned(kHeadSectors * kSector)));
        if (normal % kSector != 0)
            return Failure("S_F06",
                           qp::Format("Normal code of %u bytes is not a whole number of 512-byte sectors !!!",
                                      normal));
        uint8_t* image = d_.m_PageBuffer1.Data();
        layout_.head = image + kSector + d_.m_PramCodeSize;
        layout_.body = layout_.head + kHeadSectors * kSector;
        const uint32_t bodySectors = normal / kSector - kHeadSectors;
        layout_.fullPieces = bodySectors / kPieceSectors;
        layout_.remainderSectors = bodySectors % kPieceSectors;
        if (!d_.RequirePageBuffer(d_.m_PageBuffer2, "S_F04")) {
            d_.WriteErrorReport();
            return false;
        }
        readBack_ = d_.m_PageBuffer2.Data();
        return true;
    }

    bool SendSeed() {
        if (!ApKey()) return false;
        if (!d_.Command().VenderSendSeed(layout_.head, kHeadSectors))
            return Failure("I_F0A", "issue Vender_Send_Seed command Failed !!");
        return true;
    }

    bool SendBody() {
        for (uint32_t i = 0; i < layout_.fullPieces; ++i) {
            if (!ApKey()) return false;
            if (!d_.Command().VenderSendBinfile(layout_.Piece(i), kPieceSectors,
                                                static_cast<uint8_t>(i), true))
                return Failure("I_F0C", qp::Format("issue Vender_Send_Binfile_loop:%d Failed !!", int(i)));
        }
        if (layout_.remainderSectors != 0) {
            if (!ApKey()) return false;
            if (!d_.Command().VenderSendBinfile(layout_.Piece(layout_.fullPieces),
                                                static_cast<uint8_t>(layout_.remainderSectors),
                                                static_cast<uint8_t>(layout_.fullPieces), true))
                return Failure("I_F0C", "issue Vender_Send_Binfile_remainder Failed !!");
        }
        // The controller's CRC of the body shows in LBA high (tester mode only).
        uint8_t lbaHigh = 0;
        if (!ReadLbaHigh(lbaHigh)) return false;
        if (!UsbBridgeMode && lbaHigh != kBodyCrcGood)
            return Failure("I_F0C", qp::Format("CRC fail after Send_Binfile (LBA Hi=0x%x) !!", unsigned(lbaHigh)));
        return true;
    }

    bool Program() {
        if (!ApKey()) return false;
        if (!d_.Command().IspProgramFlash()) return Failure("I_F28", "Issue ISPProgramFlash Command failed !!");
        uint8_t state = 0;
        // The drive commits the image now: no power cycle while it does.
        switch (d_.WaitDeviceReady(state, kProgramReadySeconds, false)) {
        case 1: return true;
        case 2:
            return Failure("I_F87",
                           qp::Format("After issue ISPProgramFlash, polling Device status(%02x) TimeOut(30sec) !!",
                                      unsigned(state)));
        default:
            return Failure("I_F24",
                           qp::Format("After issue ISPProgramFlash, Device status(%02x) failed !!", unsigned(state)));
        }
    }

    // The head read back: the controller compares it with the seed and shows
    // the outcome in LBA high; the host does not compare the data.
    bool ReadBackHeader(uint8_t sectors) {
        if (!ApKey()) return false;
        if (!d_.Command().IspVerifyFlash(readBack_, sectors, 0, 0))
            return Failure("I_F29", "issue ISPVerifyFlash_Header failed !!!");
        uint8_t lbaHigh = 0;
        if (!ReadLbaHigh(lbaHigh)) return false;
        if (!UsbBridgeMode && lbaHigh != kBodyCrcGood)
            return Failure("I_F29", qp::Format("ISPVerifyFlash_compare Header Failed (0x%02x)!!", unsigned(lbaHigh)));
        return true;
    }

    // Every piece read back into the first 64 KiB of the read-back buffer and
    // compared with the image at once.
    bool CompareBody() {
        for (uint32_t i = 0; i < layout_.fullPieces; ++i) {
            if (!ApKey()) return false;
            std::memset(readBack_, 0, kPieceBytes);
            if (!d_.Command().IspVerifyFlash(readBack_, kPieceSectors, static_cast<uint8_t>(i), 1))
                return Failure("I_F29", qp::Format("issue ISPVerifyFlash_loop:%d Failed !!", int(i)));
            if (std::memcmp(readBack_, layout_.Piece(i), kPieceBytes) != 0)
                return Failure("I_F29", qp::Format("Compare Flash Code_loop:%d Failed !", int(i)));
        }
        if (layout_.remainderSectors != 0) {
            const std::size_t bytes = std::size_t(layout_.remainderSectors) * kSector;
            if (!ApKey()) return false;
            std::memset(readBack_, 0, bytes);
            if (!d_.Command().IspVerifyFlash(readBack_, static_cast<uint8_t>(layout_.remainderSectors),
                                             static_cast<uint8_t>(layout_.fullPieces), 1))
                return Failure("I_F29", "issue ISPVerifyFlash_remainder Failed !!");
            if (std::memcmp(readBack_, layout_.Piece(layout_.fullPieces), bytes) != 0)
                return Failure("I_F29", "Compare Flash Code_remainder Failed !");
        }
        return true;
    }

    // The jump into the new firmware and the unlock tries that follow it.
    bool JumpAndUnlock() {
        const int32_t delay =
            fixture::ReadSettingInt("Options", "LoadFCodeDelayTime", kDefaultJumpDelayMs, ParamIniPath.Get());
        if (!d_.JumpToBoot(static_cast<uint32_t>(delay < 0 ? 0 : delay))) return LetterFailure();
        for (int attempt = 0; attempt < kApKeyTriesAfterJump; ++attempt) {
            if (d_.SetApKey(true, kApKeyPauseMs)) return true;
            qp::SleepMs(kApKeyPauseAfterJumpMs);  // also after the last try
        }
        d_.ApplyStepLetter('F');
        d_.m_ErrorMessage = "ISP-Flash, after ISPJump, AP-Key Failed !!";
        d_.WriteErrorReport();
        return false;
    }

    bool CheckFlashCodeRuns() {
        if (!d_.ChkRC(kExpectFlashCode, false, false, "", nullptr)) return LetterFailure();
        return ApKey();
    }

    // A callee's code with the step's letter, then the failure block.
    bool LetterFailure() {
        d_.ApplyStepLetter('F');
        d_.WriteErrorReport();
        return false;
    }

private:
    bool ApKey() { return d_.SetApKey(true, kApKeyPauseMs) || LetterFailure(); }

    bool Failure(const char* code, std::string message) {
        d_.Fail(code, std::move(message));
        d_.WriteErrorReport();
        return false;
    }

    bool ReadLbaHigh(uint8_t& lbaHigh) {
        uint8_t state = 0;
        uint32_t cylinders = 0;
        if (!d_.ReadCardState(state, cylinders, true)) return LetterFailure();
        lbaHigh = d_.m_CardState[kCardStateLbaHigh];
        return true;
    }

    CSsdDevice& d_;
    NormalCodeLayout layout_;
    uint8_t* readBack_ = nullptr;
};

}  // namespace

bool CSsdDevice::IspProgramFlash(bool rdt, bool shortCheck, std::string binTypeOverride) {
    const uint64_t start = qp::TickMs();
    FlashSession session(*this);
    if (!session.Load(BinReadOptions::IspProgramFlash(rdt, std::move(binTypeOverride)))) return false;
    if (!session.SendSeed() || !session.SendBody() || !session.Program() ||
        !session.ReadBackHeader(kProgramHeaderSectors) || !session.CompareBody() || !session.JumpAndUnlock())
        return false;
    if (shortCheck) {
        AddReportLine("Short, skip check running code!!", 1);
    } else if (!session.CheckFlashCodeRuns()) {
        return false;
    }
    m_StepSeconds = static_cast<double>(qp::TickMs() - start) / 1000.0;
    AddReportLine(rdt ? qp::Format("ISP RDT Firmware OK- Total take %.3f sec.", m_StepSeconds)
                      : qp::Format("ISP Normal Firmware OK- Total take %.3f sec.", m_StepSeconds),
                  0);
    return true;
}

bool CSsdDevice::VerifyFlashFirmware() {
    const uint64_t start = qp::TickMs();
    FlashSession session(*this);
    if (!session.Load(BinReadOptions::VerifyFlashFirmware())) return false;
    if (!session.SendSeed() || !session.ReadBackHeader(kVerifyHeaderSectors) || !session.CompareBody())
        return false;
    m_StepSeconds = static_cast<double>(qp::TickMs() - start) / 1000.0;
    AddReportLine(qp::Format("Verify Firmware code on Flash OK- Total take %.3f sec.", m_StepSeconds), 0);
    return true;
}
