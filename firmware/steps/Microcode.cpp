// The firmware upgrade of a drive that runs its flash firmware: the whole MP
// image (header, PRAM code, normal code) by the standard DOWNLOAD MICROCODE
// command in pieces of 128 sectors, then on a tester board a power cycle that
// lets the drive install it.
#include <algorithm>
#include <vector>

#include "device/SsdDevice.h"
#include "firmware/BinReadOptions.h"
#include "foundation/Globals.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "transport/SsdCommand.h"

namespace {

constexpr std::size_t kSector = 512;
constexpr uint32_t kPieceSectors = 128;
// The image must fit the same 2 MiB as the flash programming's image buffer.
constexpr std::size_t kImageBufferBytes = 2 * 1024 * 1024;

}  // namespace

bool CSsdDevice::DownLoadMicroCode() {
    const uint64_t start = qp::TickMs();
    uint32_t imageLength = 0;
    {
        // The image in a buffer of its own, padded with zeros to whole sectors.
        std::vector<uint8_t> image(kImageBufferBytes);
        if (!LoadBinImageInto(BinReadOptions::DownLoadMicroCode(), image.data(), image.size(), imageLength))
            return false;  // reported with the letter 'F'
        const uint32_t sectors = static_cast<uint32_t>((imageLength + kSector - 1) / kSector);
        image.resize(std::size_t(sectors) * kSector);
        std::fill(image.begin() + imageLength, image.end(), uint8_t(0));

        const uint32_t fullPieces = sectors / kPieceSectors;
        const uint32_t remainder = sectors % kPieceSectors;
        for (uint32_t i = 0; i < fullPieces; ++i) {
            if (!Command().DownloadMicrocode(image.data() + std::size_t(i) * kPieceSectors * kSector,
                                             kPieceSectors, static_cast<uint16_t>(i * kPieceSectors))) {
                Fail("I_F42", qp::Format("DownLoadMicroCode Failed, loop-%d !!", int(i)));
                WriteErrorReport();
                return false;
            }
        }
        if (remainder != 0 &&
            !Command().DownloadMicrocode(image.data() + std::size_t(fullPieces) * kPieceSectors * kSector,
                                         static_cast<uint16_t>(remainder),
                                         static_cast<uint16_t>(fullPieces * kPieceSectors))) {
            Fail("I_F42", "DownLoadMicroCode Failed !!");
            WriteErrorReport();
            return false;
        }
    }
    // The power cycle lets the drive install the new code; SetPower reports
    // its own failures and the step goes on either way.
    if (!UsbBridgeMode) {
        SetPower(0, true, 0, m_DevSlpControl != 0);
        SetPower(1, true, 0, m_DevSlpControl != 0);
    }
    m_StepSeconds = static_cast<double>(qp::TickMs() - start) / 1000.0;
    AddReportLine(qp::Format("DownLoadMicroCode OK- Total take %.3f sec.", m_StepSeconds), 0);
    return true;
}
