// Station step C: the burner code (the image's PRAM code) into the
// controller's RAM while it runs its boot code, confirmed section by section
// by the controller's CRC, started by a jump; then the info code through the
// running burner code and the system information.
#include <cstring>

#include "device/FixtureSettings.h"
#include "device/SsdDevice.h"
#include "firmware/BinReadOptions.h"
#include "firmware/PramSections.h"
#include "foundation/Globals.h"
#include "platform/Bytes.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/OperatorMessage.h"
#include "transport/SsdCommand.h"

namespace {

constexpr uint32_t kApKeyPauseMs = 300;
constexpr std::size_t kBlock = 512;
constexpr uint32_t kCrcGood = 0x55AA55AA;
constexpr int32_t kDefaultBurnerDelayMs = 1500;
constexpr uint32_t kFromFileJumpPauseMs = 5000;
constexpr int32_t kExpectBurnerCode = 1;
constexpr int32_t kClassifyOnly = 3;

// One run of the load. The station loads report every failure in the
// failure block; the load from a file shows the early failures in a box and
// leaves the later ones as codes or messages only.
class BurnerLoad {
public:
    BurnerLoad(CSsdDevice& device, bool fromFile) : d_(device), fromFile_(fromFile) {}

    bool Run(const BinReadOptions& options) {
        const uint64_t start = qp::TickMs();
        if (!fromFile_) d_.m_StepStart = start;

        uint32_t imageLength = 0;
        if (!d_.LoadBinImage(options, imageLength)) return false;  // reported as the options say
        image_ = d_.m_PageBuffer1.Data();
        block_ = d_.m_DataBuffer.get();

        // A table that points outside the PRAM code or the image is refused
        // before any command.
        if (const int bad = ReadPramSections(image_, imageLength, d_.m_PramCodeSize, sections_); bad >= 0)
            return EarlyFailure("M_Cxx",
                                qp::Format("Section_%d lies outside the PRAM code of the image !!!", bad));
        if (!ApKey()) return EarlyFailure();
        if (!d_.Command().VenderSendSeed(image_ + kPramHeadOffset, kPramHeadBytes / kBlock))
            return EarlyFailure("I_C0A", "issue Vender_Send_Seed command Failed !!");
        if (!LoadSections() || !CheckSections()) return false;
        if (!fromFile_) d_.AddReportLine("Load Code done.", 1);

        if (!Jump()) return false;
        if (!d_.ChkRC(kExpectBurnerCode, false, false, "", nullptr)) {
            if (fromFile_) {
                qp::ShowOperatorMessage(d_.m_ErrorMessage);
                return false;
            }
            return LetterFailure();
        }
        const PramSection& icode = sections_[kPramICodeSection];
        if (icode.length > 0 && (!ProgramICode(icode) || !VerifyICode(icode))) return false;
        if (!d_.GetSystemInfo()) return fromFile_ ? false : LetterFailure();

        if (fromFile_) return true;
        d_.m_StepEnd = qp::TickMs();
        d_.m_StepSeconds = static_cast<double>(d_.m_StepEnd - start) / 1000.0;
        d_.AddReportLine(qp::Format("ISP Program PRAM OK- Total take %2.3f sec.", d_.m_StepSeconds), 0);
        return true;
    }

private:
    // Failures up to the section table: a box for the load from a file.
    bool EarlyFailure() {
        d_.ApplyStepLetter('C');
        if (fromFile_) {
            qp::ShowOperatorMessage(d_.m_ErrorMessage);
            return false;
        }
        d_.WriteErrorReport();
        return false;
    }
    bool EarlyFailure(const char* code, std::string message) {
        d_.m_ErrorCode = code;
        d_.m_ErrorMessage = std::move(message);
        if (fromFile_) {
            qp::ShowOperatorMessage(d_.m_ErrorMessage);
            return false;
        }
        d_.WriteErrorReport();
        return false;
    }
    // A callee's code with the step's letter, reported by the station loads.
    bool LetterFailure() {
        d_.ApplyStepLetter('C');
        if (!fromFile_) d_.WriteErrorReport();
        return false;
    }
    // A code of the step's own, reported by the station loads.
    bool Failure(const char* code, std::string message) {
        d_.m_ErrorCode = code;
        d_.m_ErrorMessage = std::move(message);
        if (!fromFile_) d_.WriteErrorReport();
        return false;
    }
    // The info-code failures of the load from a file set the message only.
    bool ICodeFailure(const char* code, std::string message) {
        if (fromFile_) {
            d_.m_ErrorMessage = std::move(message);
            return false;
        }
        return Failure(code, std::move(message));
    }

    bool ApKey() { return d_.SetApKey(true, kApKeyPauseMs); }

    // The 512-byte parameter block naming the RAM range of the next transfer.
    bool Announce(uint32_t address, uint32_t count) {
        std::memset(block_, 0, kBlock);
        qp::PutLe32(block_, address);
        qp::PutLe32(block_ + 4, count);
        if (d_.Command().DirectWriteSram(block_, 1, 0, 0)) return true;
        return Failure("I_C20", "Issue DirectWriteSRAM cmd. Failed !!");
    }

    bool SendPiece(std::size_t i, const PramSection& s, uint32_t k, uint32_t sectors, bool remainder) {
        if (!ApKey()) return LetterFailure();
        if (!Announce(s.address + k * kPramPieceBytes, sectors * kBlock)) return false;
        if (!ApKey()) return LetterFailure();
        if (d_.Command().IspProgramPram(PieceData(s, k), static_cast<uint8_t>(sectors), true))
            return true;
        if (remainder) return Failure("I_C13", qp::Format("ISPProgramPRAM_lasted failed on Section_%d", int(i)));
        return Failure("I_C13", qp::Format("ISPProgramPRAM failed on Section_%d, Loop_%d", int(i), int(k)));
    }

    // Sections 0..5 piece by piece; the length rule also covers section 6,
    // which is only noted here.
    bool LoadSections() {
        for (std::size_t i = 0; i < kPramSectionCount; ++i) {
            const PramSection& s = sections_[i];
            if (s.length == 0) continue;
            if (s.length % kBlock != 0)
                return EarlyFailure("M_Cxx",
                                    qp::Format("Byte_Length must multiple of 512 bytes._Section_%d !!!", int(i)));
            if (i == kPramICodeSection) continue;
            for (uint32_t k = 0; k < s.FullPieces(); ++k)
                if (!SendPiece(i, s, k, kPramPieceSectors, false)) return false;
            if (s.RemainderSectors() > 0 && !SendPiece(i, s, s.FullPieces(), s.RemainderSectors(), true))
                return false;
        }
        return true;
    }

    bool CheckSections() {
        for (std::size_t i = 0; i < kPramICodeSection; ++i) {
            const PramSection& s = sections_[i];
            if (s.length == 0) continue;
            if (!ApKey()) return LetterFailure();
            if (!Announce(s.address, s.length)) return false;
            if (!ApKey()) return LetterFailure();
            std::memset(block_, 0, kBlock);
            if (!d_.Command().VenderCheckCrc(block_, 1))
                return Failure("I_C0B", qp::Format("Issue Vender_Check_CRC cmd. failed on Section_%d.", int(i)));
            const uint32_t crc = qp::GetLe32(block_ + 8);
            if (crc != kCrcGood)
                return Failure("I_C0Ba", qp::Format("CRC for Section_%d failed (0x%x) !!", int(i), crc));
        }
        return true;
    }

    bool Jump() {
        if (fromFile_) return d_.JumpToBoot(kFromFileJumpPauseMs);  // the 'x' stays
        const int32_t delay =
            fixture::ReadSettingInt("Options", "LoadBCodeDelayTime", kDefaultBurnerDelayMs, ParamIniPath.Get());
        if (d_.JumpToBoot(static_cast<uint32_t>(delay < 0 ? 0 : delay))) return true;
        return LetterFailure();
    }

    // A failed unlock inside the info-code part: 'C' for the station loads,
    // the code as left for the load from a file.
    bool ICodeApKey() {
        if (ApKey()) return true;
        return fromFile_ ? false : LetterFailure();
    }

    uint8_t* PieceData(const PramSection& s, uint32_t k) const {
        return image_ + s.dataOffset + std::size_t(k) * kPramPieceBytes;
    }

    bool ProgramICode(const PramSection& s) {
        const uint32_t full = s.FullPieces(), rest = s.RemainderSectors();
        for (uint32_t k = 0; k < full; ++k) {
            if (!ICodeApKey()) return false;
            const bool last = k + 1 == full && rest == 0;
            if (!d_.Command().IspProgramPramICode(PieceData(s, k), kPramPieceSectors,
                                                  static_cast<uint8_t>(k), last ? 1 : 0))
                return ICodeFailure("I_CA5", qp::Format("Issue ISPProgramPRAM_ICode, Loop_%d Failed !!", int(k)));
        }
        if (rest == 0) return true;
        if (!ICodeApKey()) return false;
        if (!d_.Command().IspProgramPramICode(PieceData(s, full), static_cast<uint8_t>(rest),
                                              static_cast<uint8_t>(full), 1))
            return ICodeFailure("I_CA5", "Issue ISPProgramPRAM_ICode, lasted Failed !!");
        return true;
    }

    bool VerifyICode(const PramSection& s) {
        const uint32_t full = s.FullPieces(), rest = s.RemainderSectors();
        for (uint32_t k = 0; k < full; ++k) {
            if (!ICodeApKey()) return false;
            if (!d_.Command().IspVerifyPramICode(PieceData(s, k), kPramPieceSectors,
                                                 static_cast<uint8_t>(k)))
                return ICodeFailure("I_CA6", qp::Format("Issue ISVerifyPRAM_ICode, Loop_%d Failed !!", int(k)));
        }
        if (rest == 0) return true;
        if (!ICodeApKey()) return false;
        if (!d_.Command().IspVerifyPramICode(PieceData(s, full), static_cast<uint8_t>(rest),
                                             static_cast<uint8_t>(full)))
            return ICodeFailure("I_CA6", "Issue ISPVerifyPRAM_ICode, lasted Failed !!");
        return true;
    }

    CSsdDevice& d_;
    const bool fromFile_;
    uint8_t* image_ = nullptr;
    uint8_t* block_ = nullptr;
    PramSectionTable sections_{};
};

}  // namespace

bool CSsdDevice::IspProgramPram(bool rdt, const std::string& /*flashIdText*/) {
    return BurnerLoad(*this, false).Run(BinReadOptions::IspProgramPram(rdt));
}

bool CSsdDevice::IspProgramPramWithBinType(const std::string& binType) {
    return BurnerLoad(*this, false).Run(BinReadOptions::IspProgramPramWithBinType(binType));
}

bool CSsdDevice::IspProgramPramFromFile(const std::string& path, bool byFlashId) {
    // Going by flash ID needs the drive's flash ID first; without it the bin
    // type stays empty.
    std::string flashIdText;
    if (byFlashId && CompareFlashIDWithIni(false, false)) flashIdText = m_FlashIdText;
    return BurnerLoad(*this, true).Run(BinReadOptions::IspProgramPramFromFile(path, byFlashId, flashIdText));
}

bool CSsdDevice::CheckCodeAndIspPram() {
    if (!ChkRC(kClassifyOnly, false, true, "", nullptr)) return false;
    if (m_BootMode) return IspProgramPram(false, "");
    return true;
}
