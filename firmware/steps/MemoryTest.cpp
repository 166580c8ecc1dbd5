// The DRAM test on boot code: one random 64 KiB pattern written over the
// whole DRAM window through the in-system-programming commands, then every
// piece read back and compared.
#include <cstring>
#include <ctime>

#include "device/FixtureSettings.h"
#include "device/SsdDevice.h"
#include "firmware/PramSections.h"
#include "foundation/Globals.h"
#include "platform/Bytes.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "transport/SsdCommand.h"

namespace {

constexpr uint32_t kApKeyPauseMs = 300;
constexpr std::size_t kBlock = 512;
constexpr uint32_t kDramWindow = 0x60000000;
constexpr int32_t kDefaultDdrSizeMb = 32;
// With 64 KiB pieces this is 16 per MB, so the default size of 32 MB takes 512 pieces in each
// pass.
constexpr uint32_t kPiecesPerMb = (1u << 20) / kPramPieceBytes;
// The window ends where the controller's 32-bit addresses end.
constexpr uint32_t kMaxDdrSizeMb = (0xFFFFFFFFu - kDramWindow + 1) >> 20;

}  // namespace

// Returns true after a good compare and also when the configured size is 0. Every failure passes
// through fail, which writes the report before false is returned. The contents of m_PageBuffer1
// (pattern), m_PageBuffer2 (data read back) and m_DataBuffer (address block) are overwritten.
bool CSsdDevice::TestSdramOnBootCode(int32_t& progressPosition, int32_t progressSpan) {
    const int32_t limit = progressPosition + progressSpan;
    const int32_t step = progressSpan / 2;
    const uint64_t start = qp::TickMs();
    m_StepStart = start;
    auto advance = [&] {
        // The comparison is strict: with a span of 10 the first call moves the position by 5 and
        // the second leaves it there, so the limit itself is not reached from here.
        if (progressPosition + step < limit) {
            progressPosition += step;
            ShowProgressPosition(progressPosition);
        }
    };
    auto fail = [&](const char* code, std::string message) {
        // A null code means the called helper has already set its own error; only the step letter
        // is applied to it.
        if (code) {
            m_ErrorCode = code;
            m_ErrorMessage = std::move(message);
        } else {
            ApplyStepLetter('C');
        }
        WriteErrorReport();
        return false;
    };

    const int32_t sizeMb = fixture::ReadSettingInt("Options", "DDRSize", kDefaultDdrSizeMb, ParamIniPath.Get());
    // A negative setting becomes 0 and so skips the test; a plain cast would turn it into a huge
    // size.
    m_DDRSize = sizeMb < 0 ? 0 : static_cast<uint32_t>(sizeMb);
    if (m_DDRSize == 0) {
        AddReportLine("     Get SDR size=0 on INI file.", 1);
        return true;
    }
    // A size past the end of the address space would wrap onto other memory.
    if (m_DDRSize > kMaxDdrSizeMb)
        return fail("I_C13", qp::Format("DDRSize=%u MB is beyond the DRAM window !!", m_DDRSize));
    if (!RequirePageBuffer(m_PageBuffer1, "I_C13") || !RequirePageBuffer(m_PageBuffer2, "I_C13"))
        return fail(nullptr, "");

    uint8_t* pattern = m_PageBuffer1.Data();
    uint8_t* readBack = m_PageBuffer2.Data();
    uint8_t* block = m_DataBuffer.get();
    // A preset seed makes the pattern repeatable; otherwise the current time in seconds varies it
    // between runs.
    FillSdramPattern(pattern, kPramPieceBytes,
                     m_SdramPatternSeed ? *m_SdramPatternSeed : static_cast<uint32_t>(std::time(nullptr)));
    const uint32_t pieces = m_DDRSize * kPiecesPerMb;

    // Unlock and name the piece's 64 KiB; false with the failure reported.
    auto announce = [&](uint32_t k) {
        if (!SetApKey(true, kApKeyPauseMs)) return fail(nullptr, "");
        std::memset(block, 0, kBlock);
        // Start address, then length, both little-endian. Piece 1 starts at 0x60010000; at the
        // largest accepted size, 2560 MB, the last piece is 40959 at 0xFFFF0000, so the sum cannot
        // wrap.
        qp::PutLe32(block, kDramWindow + k * kPramPieceBytes);
        qp::PutLe32(block + 4, kPramPieceBytes);
        if (!m_pCommand->DirectWriteSram(block, 1, 0, 0)) return fail("I_C20", "Issue DirectWriteSRAM cmd. Failed !!");
        // The transfer that follows needs an unlock of its own, after the one spent on naming the
        // address.
        if (!SetApKey(true, kApKeyPauseMs)) return fail(nullptr, "");
        return true;
    };

    for (uint32_t k = 0; k < pieces; ++k) {
        if (!announce(k)) return false;
        if (!m_pCommand->IspProgramPram(pattern, kPramPieceSectors, false))
            return fail("I_C13", qp::Format("ISPProgramPRAM_DDR Write_loop:%d failed !!", int(k)));
    }
    AddReportLine("     Write SDR done, on Boot Code.", 1);
    advance();

    // Reading starts only when the whole window is written, so each piece must keep its data while
    // the later ones are programmed.
    for (uint32_t k = 0; k < pieces; ++k) {
        if (!announce(k)) return false;
        if (!m_pCommand->IspReadPram(readBack, kPramPieceSectors, 1))
            return fail("I_C13", qp::Format("ISPProgramPRAM_DDR Read_loop:%d failed !!", int(k)));
        if (std::memcmp(readBack, pattern, kPramPieceBytes) != 0)
            return fail("I_C13", qp::Format("Compare SDR Data Failed_loop=%d", int(k)));
    }
    AddReportLine("     Read/Compare SDR done, on Boot Code.", 1);
    advance();

    m_StepEnd = qp::TickMs();
    m_StepSeconds = static_cast<double>(m_StepEnd - start) / 1000.0;
    AddReportLine(qp::Format("Write-Read SDR on Boot Code Done- Total take %.3f sec.", m_StepSeconds), 0);
    return true;
}
