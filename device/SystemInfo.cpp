// The controller's system-information sector: CE count, flash geometry and
// type, planes, DDR size, the physical size and the firmware's own error
// report, decoded into the device members the later steps read.
#include <bit>
#include <cstring>
#include <string>

#include "device/FixtureSettings.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "transport/SsdCommand.h"

namespace {

// Little-endian fields of the sector (the shared byte-order header of the
// records is not in this branch yet; these two are all the sector needs).
uint32_t Le16(const uint8_t* b, std::size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }
// Joins two 16-bit halves, low half first: the bytes 10 20 30 40 (hex) give 0x40302010. It reads
// up to at + 3.
uint32_t Le32(const uint8_t* b, std::size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }
// Bit 0 is the lowest bit of the byte: with the byte 0x82, bits 1 and 7 are true.
bool Bit(const uint8_t* b, std::size_t at, int bit) { return (b[at] >> bit) & 1; }

// The firmware's error texts (five leading blanks belong to them).
std::string FirmwareErrorText(uint32_t id, uint32_t info) {
    switch (id) {
        case 1: return "     Code block program with out error, but read empty.";
        case 2: return "     Code block miss.";
        case 3: return "     ID page read uncorrectable.";
        case 4: return "     HW_SET_FLASH_OVERDRIVE_FAIL.";
        case 5: return "     ID page spare mismatch.";
        case 7: return "     Firmware revision incorrect.";
        case 8: return "     ID page CRC error.";
        case 11: return "     Code block read abnormal.";
        case 0x10: return "     HW_INIT_ERR_PLL_NOT_LOCK";
        case 0x20: return "     HW_INIT_ERR_FLASH_IO_POWER_FAIL";
        case 0x100: return "     HW_INIT_ERR_FLASH_READY_BUSY";
        case 0x200: return "     HW_INIT_ERR_CE0_NOT_EXIST";
        case 0x400: return "     HW_INIT_ERR_FLASH_NOT_SUPPORT";
        case 0x1001: return "     Erase operation time out.";
        case 0x1002: return "     Program operation time out.";
        case 0x1004: return "     Read operation time out.";
        case 0x4000: return "     HW_INIT_ERR_DDR_COMPARE_FAIL";
        case 0x4001:
            // info is compared as a whole number, not bit by bit: 3 matches none of the zones and
            // gets the general text.
            switch (info) {
                case 1: return "     DDR ECC/CRC/UNC error.-ZONE1_DDR_ECC";
                case 2: return "     DDR ECC/CRC/UNC error.-ZONE2_DDR_ECC";
                case 4: return "     DDR ECC/CRC/UNC error.-ZONE3_DDR_ECC";
                case 8: return "     DDR ECC/CRC/UNC error.-ZONE3_INVALID";
                default: return "     DDR ECC/CRC/UNC error.";
            }
        case 0x8000:
            switch (info) {
                case 1: return "     DDR_SIZE_NO_SUPPORT";
                case 2: return "     DDR_WRITE_TEST_FAIL";
                case 0xFF: return "     DDR_TEST_TIME_OUT";
                default: return "     HW_INIT_ERR_DDR_INIT_FAIL.";
            }
        default: return "Have Error happened, check Error_ID & Error_Info. !!!";
    }
}

// Errors of the whole controller name no failing CE.
bool ListsFailingCes(uint32_t id) {
    switch (id) {
        case 0x4001: case 0x10: case 0x20: case 0x100: case 0x200: case 0x400: case 0x4000: case 0x8000:
            return false;
        default:
            return true;
    }
}

// The raw size rounded to the power of two it lies within 20 % of (2 MB to
// 2 TB); a size near none stays as it is.
uint64_t RoundToPowerOfTwo(uint64_t size) {
    for (uint64_t n = 2; n <= (uint64_t{1} << 21); n <<= 1) {
        // Both limits are exclusive. For n = 1024 the window runs from 819.2 to 1228.8, so 976
        // becomes 1024, while 1300 lies below the window of 2048 (from 1638.4) and stays 1300.
        // Neighbouring windows do not overlap, so at most one n fits.
        if (0.8 * double(n) < double(size) && double(size) < 1.2 * double(n)) return n;
    }
    return size;
}

// A value too large for 32 bits becomes UINT32_MAX instead of wrapping to a small, believable
// size.
uint32_t Clamp32(uint64_t value) { return value > UINT32_MAX ? UINT32_MAX : uint32_t(value); }

}  // namespace

// Sets the AP key, reads the sector, checks the firmware's error report and then decodes. The
// geometry members are filled after the error check, so on a firmware error they keep their
// earlier values, apart from a CE count taken from the map.
bool CSsdDevice::GetSystemInfo() {
    std::memset(m_SystemInfoBuffer, 0, sizeof m_SystemInfoBuffer);
    if (!SetApKey(true, 300)) return false;
    if (!m_pCommand->GetSystemInfo(m_SystemInfoBuffer, 1)) {
        return Fail("I_x08", "Issue GetSystemInfo Command Failed.");
    }
    const uint8_t* s = m_SystemInfoBuffer;
    const std::string fdb = ParamFdbIniPath.Get();

    const int32_t dynamicCe = fixture::ReadSettingInt("Options", "AutoCapacity_DynamicCE_En", 0, fdb);
    // Any non-zero setting together with a non-empty map makes the map the source of the CE count:
    // a map of 0x0F gives 4.
    const bool ceFromMap = dynamicCe != 0 && m_CEMap != 0;
    if (ceFromMap) m_CENumber = std::popcount(m_CEMap);

    m_ErrorInfo = Le32(s, 252);
    m_ErrorID = Le16(s, 256);
    // An error counts only if its info shares a bit with the CE map. With the map 0x0F, an info of
    // 0x10 is passed over and decoding goes on.
    if (m_ErrorID != 0 && (m_ErrorInfo & m_CEMap) != 0) {
        AddReportLine(qp::Format("ErrorID=0x%02x, ErrorInfo=0x%04x", m_ErrorID, m_ErrorInfo), 1);
        m_ErrorCode = "I_x08";
        m_ErrorMessage = FirmwareErrorText(m_ErrorID, m_ErrorInfo);
        std::string failCes = "     Fail CE: ";
        if (ListsFailingCes(m_ErrorID)) {
            // Lists the set bits as CE numbers: an info of 0x05 adds "0,2," to the text.
            for (int bit = 0; bit < 32; ++bit)
                if ((m_ErrorInfo >> bit) & 1) failCes += qp::Format("%d,", bit);
            AddReportLine(failCes, 1);
        }
        m_FailLabelFlag = 0;
        m_FailLabelText.clear();
        // Error 4 also supplies the text for the fail label. The leading blanks of the report line
        // are cut off, which leaves for example "Fail CE: 0,2,".
        if (m_ErrorID == 4 && m_ErrorInfo != 0) {
            m_FailLabelFlag = 1;
            m_FailLabelText = failCes.substr(failCes.find_first_not_of(' '));
        }
        return false;
    }

    // Geometry.
    m_CENumber = s[0];
    // The sector's count has just replaced the one set before the error check, so the map's count
    // is applied again. This must happen before m_TotalBlocks multiplies by it.
    if (ceFromMap) m_CENumber = std::popcount(m_CEMap);
    m_FlashKind = s[2];
    m_DDRSize = s[3] < 32 ? 1u << s[3] : 0;  // a garbled exponent gives no size rather than a wrapped one
    m_DiePerFlash = s[6];
    m_SysInfo16 = Le32(s, 16);
    m_BlocksPerCE = Le32(s, 28);
    m_TotalBlocks = m_BlocksPerCE * static_cast<uint32_t>(m_CENumber);
    m_PageSectors = Le32(s, 40);
    m_SysInfo204 = Le16(s, 204);
    m_BlocksPerPlane = Le32(s, 208);
    m_SizeFactor = Le32(s, 212);
    m_TwoPlane = Bit(s, 228, 1);
    m_FourPlane = Bit(s, 232, 7);
    // The four-plane bit wins when both bits are set; with neither set the flash counts as one
    // plane.
    m_PlaneNumber = m_FourPlane ? 4 : m_TwoPlane ? 2 : 1;
    m_EccLogPlaneNumber = m_PlaneNumber;

    // Flags (all cleared first). Decoded before the size: its B0KB rule
    // reads the flag of this sector, not of the previous one.
    m_Page2K = Bit(s, 229, 6);
    m_Page4K = Bit(s, 228, 2);
    m_Page8K = Bit(s, 228, 3);
    m_Page16K = Bit(s, 231, 5);
    m_CellSLC = Bit(s, 229, 3);
    // SLC goes before MLC and MLC before TLC, so at most one cell flag is set even if the sector
    // marks several.
    m_CellMLC = !m_CellSLC && Bit(s, 229, 4);
    m_CellTLC = !m_CellSLC && !m_CellMLC && Bit(s, 229, 5);
    m_InterfaceFlagB = m_InterfaceFlagB2 = Bit(s, 225, 7);
    m_InterfaceFlagA = !m_InterfaceFlagB && !Bit(s, 221, 2) && Bit(s, 222, 2);
    m_B0KBFlag = !Bit(s, 226, 2) && !Bit(s, 226, 4) && Bit(s, 226, 6);
    m_FlashNotSupported = Bit(s, 230, 4);
    m_DpsTableFlag = Bit(s, 233, 0);
    uint8_t* types[] = {&m_SLC, &m_SLC_2K, &m_SLC_4K, &m_SLC_8K, &m_SLC_16K, &m_MLC,
                        &m_MLC_2K, &m_MLC_4K, &m_MLC_8K, &m_MLC_16K, &m_TLC_8K, &m_TLC_16K};
    // The type flags are cleared first, so that a card read earlier does not leave its type set
    // beside the new one.
    for (uint8_t* flag : types) *flag = 0;
    // Sets exactly one flag of a cell type. The largest marked page size wins, and the plain flag
    // is used when no size is marked.
    auto pick = [&](uint8_t& k16, uint8_t& k8, uint8_t& k4, uint8_t& k2, uint8_t& plain) {
        (m_Page16K ? k16 : m_Page8K ? k8 : m_Page4K ? k4 : m_Page2K ? k2 : plain) = 1;
    };
    if (m_CellSLC) pick(m_SLC_16K, m_SLC_8K, m_SLC_4K, m_SLC_2K, m_SLC);
    if (m_CellMLC) pick(m_MLC_16K, m_MLC_8K, m_MLC_4K, m_MLC_2K, m_MLC);
    if (m_CellTLC) {
        // TLC has flags for 8K and 16K pages only; with a smaller page both stay 0.
        if (m_Page16K) m_TLC_16K = 1;
        else if (m_Page8K) m_TLC_8K = 1;
    }

    // Physical size in MB, computed in 64 bits: a 2 TB drive's product does
    // not fit 32.
    if (m_B0KBFlag) {
        // From 512 blocks up, the count is cut down to a multiple of 512: 1100 becomes 1024.
        // Smaller counts are kept, as the cut would make them 0.
        const uint64_t blocks = m_BlocksPerPlane >= 512 ? m_BlocksPerPlane / 512 * 512 : m_BlocksPerPlane;
        m_PhysicalSize = Clamp32(blocks * m_SizeFactor >> 11);
    } else {
        // The product is formed before the shift, which divides by 2048. With 1000 blocks and a
        // factor of 2000 this gives 976 MB, which RoundToPowerOfTwo lifts to 1024.
        m_PhysicalSize = Clamp32(RoundToPowerOfTwo(uint64_t(m_BlocksPerPlane) * m_SizeFactor >> 11));
    }
    // This branch wants exactly 1, while the CE count above accepts any non-zero setting. It
    // replaces the size computed so far by CE count times capacity per CE: 4 CEs of 32 give 128.
    // Missing or non-numeric text reads as 0 and makes the size 0.
    if (dynamicCe == 1) {
        const std::string perCe = qp::IniReadString("Flash Info", "Flh_SingleCE_Capacity", "", 40, fdb);
        m_PhysicalSize = Clamp32(uint64_t(m_CENumber) * uint64_t(std::strtoul(perCe.c_str(), nullptr, 10)));
    }
    // Uses the same scaling to MB as the physical size, but without rounding.
    m_SecondSize = Clamp32(uint64_t(Le32(s, 216)) * m_SizeFactor >> 11);

    // The rest of the table.
    const auto digit = [](uint8_t c) { return c >= '0' && c <= '9' ? c - '0' : -1; };
    m_DashVersion = 0;
    // One or two ASCII digits form the number: "12" gives 12 and "7x" gives 7. If the first
    // character is no digit the result stays 0, whatever follows.
    if (digit(s[201]) >= 0) m_DashVersion = digit(s[201]);
    if (digit(s[201]) >= 0 && digit(s[202]) >= 0) m_DashVersion = m_DashVersion * 10 + digit(s[202]);
    m_SysInfo310Clear = !Bit(s, 310, 0);
    m_SysInfo312 = Le32(s, 312);
    m_ForeignBbtParam1 = Le32(s, 328);
    m_ForeignBbtParam2 = Le32(s, 332);
    m_DieSizeCode = s[361];
    m_ForeignBbt = s[362];
    m_RDT_Loops = s[365];
    m_RDTFastPageLoops = s[366];
    m_RdtTotalLoops = m_RDT_Loops + m_RDTFastPageLoops;
    m_StlLogSize = Le16(s, 464);

    if (fixture::ReadSettingInt("Options", "DownLoadInfo", 0, ParamIniPath.Get()) == 1) {
        // The length is given explicitly because the sector holds zero bytes, at which a plain C
        // string would end.
        const std::string dump(reinterpret_cast<const char*>(m_SystemInfoBuffer), 512);
        // The dump goes to the working folder, one file per slot. If it cannot be written the
        // method fails, although the members are already decoded.
        if (m_TextWriter.WriteTextFile(qp::Format(".\\SystemInfo-%d.bin", m_SlotNo), dump) != 0) {
            return Fail("A_x08", "Open SystemInfo Save File Failed !!");
        }
    }
    return true;
}
