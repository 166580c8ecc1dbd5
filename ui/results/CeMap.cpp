/*
 * Runs one fixed sequence of talks with a drive and turns the answers into display texts. It
 * checks the link and the chip, reads the marks where it can, scans the flash IDs and last reads
 * the CE map, from which the disabled CEs follow as scanned but not mapped. The first step that
 * fails ends the sequence, and the texts filled so far are kept.
 */
#include "ui/results/CeMap.h"

#include <cstring>
#include <memory>

#include "badblock/BbtRecords.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "platform/Format.h"
#include "platform/Text.h"

namespace results {

namespace {

// The lowest CE comes first, the reverse of binary notation: mask 0x0005 gives "1 0 1 0 0 0 0 0 ",
// with a blank at the end.
std::string Half(uint16_t mask, int first)
{
    std::string digits;
    for (int c = first; c < first + 8; ++c)
        digits += (mask >> c) & 1 ? "1 " : "0 ";
    return digits;
}

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

std::string CeMapDigits(uint16_t mask)
{
    return qp::Format("%s  %s", Half(mask, 0).c_str(), Half(mask, 8).c_str());
}

std::string CeMapDisabledText(uint16_t scanMask, uint16_t ceMap, uint16_t markMask, bool marksAvailable)
{
    std::string text;
    for (int c = 0; c < 16; ++c) {
        // Scan 0x000F, map 0x000D and marks 0x0002 leave CE 1 alone and give "CE 1(RBB), ".
        if (!((scanMask >> c) & 1) || ((ceMap >> c) & 1))
            continue;
        if (marksAvailable)
            text += qp::Format("CE %d%s, ", c, (markMask >> c) & 1 ? "(RBB)" : "(OBB)");
        else
            text += qp::Format("CE %d, ", c);
    }
    return text;
}

CeMapTexts RunCeMapStartup(int deviceIndex, const std::string& mpBinName)
{
    CeMapTexts texts;
    auto device = std::make_unique<CSsdDevice>(deviceIndex, 11, mpBinName, 0);
    // Releases the device before the result goes back to the caller.
    const auto fail = [&](const char* text) {
        device.reset();
        texts.disableText = text;
        texts.failed = true;
        return texts;
    };
    if (!UsbBridgeMode && !device->CheckIOState(1))
        return fail("Tester Failed!!!");
    if (!device->CheckICVersion())
        return fail("IC ver error!!");
    if (!device->ChkRC(3, false, true, "", nullptr))
        return fail("Check identify fail!!");
    const bool romMode = device->m_ROMMode != 0;
    const bool loadFirmware = device->m_BootMode != 0 || romMode;

    uint16_t markMask = 0xFFFF;
    bool marksAvailable = false;
    if (romMode) {
        uint8_t record[64] = {};
        uint8_t info[CSsdDevice::kInfoBlockSize] = {};
        if (!device->m_RdtFirmware) {
            if (!device->AccessInfoBlockRaw(info, false, 0))
                return fail("Read Info block fail!!");
            std::memcpy(record, info + 401, sizeof record);
            markMask = Le16(record + 44);
            // 0xFFFF stands for no marks; then, as when this read is skipped, the CEs are listed
            // without a suffix.
            marksAvailable = markMask != 0xFFFF;
        }
        if (!device->ForceToBootCode())
            return fail("Force to boot fail!!");
    }
    if (!device->CompareFlashIDWithIni(false, false))
        return fail("Device Get Info Failed!!!");
    uint8_t ids[512] = {};
    if (!device->ScanAllFlashID(ids))
        return fail("Device Get Info Failed!!!");

    uint16_t scanMask = 0;
    for (int i = 0; i < 16; ++i) {
        const uint8_t* e = ids + 8 * i;
        texts.flashIds[std::size_t(i)] =
            qp::Format("%02X %02X %02X %02X %02X %02X %02X", e[0], e[1], e[2], e[3], e[4], e[5], e[6]);
        if (!qp::EqualsNoCase(texts.flashIds[std::size_t(i)], "00 00 00 00 00 00 00"))
            scanMask = uint16_t(scanMask | 1u << i);
    }
    texts.idsScanned = true;
    texts.scanText = CeMapDigits(scanMask);

    if (loadFirmware && !device->IspProgramPram(false, ""))
        return fail("Load fw fail!!");

    uint8_t record[64] = {};
    // A failed read counts as map 0 and is not reported as a failure. With 0 the two default texts
    // stay, since a comparison would list every scanned CE as disabled.
    const uint16_t ceMap = device->ReadRdtInfo(record, nullptr) ? Le16(record + bbt::mpinfo::kCeBitMap) : 0;
    if (ceMap != 0) {
        texts.mapText = CeMapDigits(ceMap);
        texts.disableText = CeMapDisabledText(scanMask, ceMap, markMask, marksAvailable);
    }
    return texts;
}

}  // namespace results
