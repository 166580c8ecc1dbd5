/*
 * Reads a connected drive step by step and shows each finding to the operator. ReadOutDrive takes
 * over the device object and works through running mode, flash ID, firmware version, info block
 * and CE table in that order. Failing to read the flash ID, write the info block or scan the CEs
 * ends the run; other failures are only shown. Each exit resets the device, so callers find the
 * pointer empty afterwards, while ReadDetectFlashId keeps it alive on success.
 */
#include "ui/settings/FlashDetection.h"

#include <algorithm>
#include <cstring>

#include "device/SsdDevice.h"
#include "foundation/ProgramHelpers.h"
#include "foundation/Station.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/OperatorMessage.h"
#include "platform/Text.h"

namespace settings {

namespace {

void Show(const std::string& text) { qp::ShowOperatorMessage(text); }

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A settings number as atoi reads it (sign, digits), held wide enough that
// no text wraps into the byte range.
int64_t LeadingNumber(const std::string& text)
{
    // Leading blanks are not skipped, so callers trim the text first.
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    // Capping at 2^40 on each digit keeps the next multiplication far from overflow, and the
    // result still fails the callers' 0 to 255 test.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{1} << 40);
    return negative ? -value : value;
}

}  // namespace

int FlashClockCode(int value)
{
    // The codes do not rise with the clock: 133 gives 9 while 266 gives 8. An unlisted number such
    // as 7 passes through as a code.
    switch (value) {
    case 266: return 8;
    case 200: return 7;
    case 166: return 6;
    case 133: return 9;
    case 100: return 5;
    case 83: return 4;
    case 50: return 3;
    case 40: return 2;
    case 10: return 1;
    default: return value;
    }
}

std::optional<std::string> ReadDetectFlashId(std::unique_ptr<CSsdDevice>& device,
                                             const std::function<void(const std::string&)>& addMessage)
{
    if (device->CompareFlashIDWithIni(false, false))
        return device->m_FlashIdText;
    // The message belongs to the device, so it must be handed on before the reset.
    if (addMessage)
        addMessage(device->m_ErrorMessage);
    device.reset();
    Show("Device Get Info Failed!!!");
    return std::nullopt;
}

DetectIdOutcome ReadOutDrive(std::unique_ptr<CSsdDevice>& device, int station, const std::string& paramIniPath,
                             const DetectIdHooks& hooks)
{
    DetectIdOutcome outcome;
    CSsdDevice& d = *device;
    const std::string controller = qp::Trim(qp::IniReadString("Device Info", "ControllerType", "", 20, paramIniPath));
    // Only the first six characters of the type count, in either case, so longer names starting
    // with them also set the flag.
    d.m_ProductionRun = qp::EqualsNoCase(std::string_view(controller).substr(0, 6), "MV5180") ? 1 : 0;

    // Only the code flags the check sets are used, not its result.
    d.ChkRC(3, false, true, std::string(), nullptr);
    if (d.m_ROMMode) {
        Show("m_ROMMode");
        if (!d.m_RdtFirmware) {
            // Zeroed buffers make a failed read harmless to the search below: entries with a first
            // byte of 0 are skipped.
            uint8_t smart[512] = {};
            uint8_t entries[512] = {};
            if (!d.ReadSmartData(smart))
                Show("Get SMART ID fail!!");
            if (!d.ReadSmartEntry(entries))
                Show("Get SMART ID fail!!");
            for (int k = 0; k < 30; ++k) {
                const uint8_t* e = entries + 16 * k;
                // Entries are 16 bytes apart, with a little-endian word at offset 8. The index
                // found also selects the 12-byte SMART row: k = 2 shows smart[31].
                if (e[0] != 0 && (e[8] | (e[9] << 8)) == 0x0702) {
                    Show(qp::Format("%s = %d", "Protect Mode", smart[2 + 12 * k + 5]));
                    break;
                }
            }
        }
    }
    if (d.m_BootMode)
        Show("m_BootMode");
    if (d.m_mCodeMode)
        Show("mCodeMode");

    // On failure the device is already deleted and d dangles, so the only thing left to do is
    // return.
    const std::optional<std::string> id = ReadDetectFlashId(device, hooks.addMessage);
    if (!id)
        return outcome;
    outcome.flashIdText = *id;

    if (!d.GetSystemInfo()) {
        Show("GetSystemInfo failed!!");
    } else {
        const uint8_t* s = d.m_SystemInfoBuffer;
        // The version characters are swapped within each byte pair, hence 349 before 348; the date
        // is stored in plain order.
        Show(qp::Format(" FW ver: %c%c%c%c\r\n FW Date: %c%c%c%c%c%c%c%c%c", s[349], s[348], s[351], s[350], s[352],
                        s[353], s[354], s[355], s[356], s[357], s[358], s[359], s[360]));
    }
    if (!d.m_RdtFirmware) {
        uint8_t scratch[64] = {};
        d.ReadRdtInfo(scratch, nullptr);
    }

    uint8_t info[CSsdDevice::kInfoBlockSize] = {};
    if (!d.AccessInfoBlockRaw(info, false, 0)) {
        Show("Read InfoBlock failed!!");
    } else {
        // The edits below go into the device's own image, which is also the buffer written back.
        std::memcpy(d.m_InfoBlockImage.get(), info, sizeof info);
        uint8_t* block = d.m_InfoBlockImage.get();
        const uint32_t v = Le32(block + 416);
        // Bit 3 switches the write clock on and the low three bits count from 3: 0x0A gives 2 + 3
        // = 5, and 0x02 gives 0.
        const int writeClock = (v & 8) ? static_cast<int>(v & 7) + 3 : 0;
        Show(qp::Format("Org - Info Block: interface=%d, clock=%d, Write Clock=%d", block[107], block[108], writeClock));

        const std::string section = GetStationFolderName(station);
        bool changed = false;
        const std::string clock = qp::Trim(qp::IniReadString(section, "Flash Clock", "", 10, paramIniPath));
        if (!clock.empty() && clock != "0") {
            // A clock of the table gives its code; any other number must fit the byte itself.
            const int64_t mhz = LeadingNumber(clock);
            // 200 becomes code 7 and 12 stays 12, while 300 and -5 pass through unchanged and are
            // refused by the range test.
            const int64_t code = mhz >= 0 && mhz <= 266 ? FlashClockCode(static_cast<int>(mhz)) : mhz;
            if (code >= 0 && code <= 255) {
                block[108] = static_cast<uint8_t>(code);
                changed = true;
            } else {
                Show(qp::Format("[%s] Flash Clock = %s is outside 0 to 255: the info block keeps clock %d",
                                section.c_str(), clock.c_str(), block[108]));
            }
        }
        const std::string interface = qp::Trim(qp::IniReadString(section, "Flash Interface", "", 10, paramIniPath));
        if (!interface.empty() && interface != "0") {
            const int64_t n = LeadingNumber(interface);
            if (n >= 0 && n <= 255) {
                block[107] = static_cast<uint8_t>(n);
                changed = true;
            } else {
                Show(qp::Format("[%s] Flash Interface = %s is outside 0 to 255: the info block keeps interface %d",
                                section.c_str(), interface.c_str(), block[107]));
            }
        }
        // Without the setting, the new values stay in memory and the drive is not written.
        if (changed && qp::IniReadInt("General Info", "MPUpdateClkEnable", 0, kToolSettingPath) == 1) {
            if (!d.AccessInfoBlockRaw(block, true, 0)) {
                Show("WriteReadInfoBlock failed!!");
                device.reset();
                return outcome;
            }
            Show(qp::Format("New - Info Block: interface=%d, clock=%d", block[107], block[108]));
        }
    }

    uint8_t ids[512] = {};
    if (!d.ScanAllFlashID(ids)) {
        if (hooks.addMessage)
            hooks.addMessage(d.m_ErrorMessage);
        device.reset();
        Show("Device Get Info Failed!!!");
        return outcome;
    }
    // The scan's ID text replaces the one read earlier.
    outcome.flashIdText = d.m_FlashIdText;
    std::string text = qp::Format("ID:%s\r\n", outcome.flashIdText.c_str());
    // Position 0 means no candidate. When match is set, partNumber and makerName must be set too,
    // since they are called unchecked.
    const int p = hooks.match ? hooks.match(outcome.flashIdText) : 0;
    if (p != 0) {
        text += qp::Format("PartNo:%s\r\n", hooks.partNumber(p).c_str());
        text += hooks.makerName(p);
        text += qp::Format("Index:%d\r\n", p);
    } else {
        text += "PartNo:Unknown\r\n";
    }
    text += "\r\n";
    // Each CE takes eight bytes, so the 16 rows use the first 128 of the buffer.
    for (int c = 0; c < 16; ++c) {
        const uint8_t* b = ids + 8 * c;
        text += qp::Format("CE_%02d: %02x_%02x_%02x_%02x_%02x_%02x_%02x_%02x\r\n", c, b[0], b[1], b[2], b[3], b[4],
                           b[5], b[6], b[7]);
    }
    Show(text);
    device.reset();
    outcome.completed = true;
    return outcome;
}

}  // namespace settings
