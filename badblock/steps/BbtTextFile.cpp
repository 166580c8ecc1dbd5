// The bad-block table as a text file (badblock/BbtTextFile.h): saved from
// m_BbtMap and the two records, loaded into a caller's map.
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "badblock/BbtPositions.h"
#include "badblock/BbtRecords.h"
#include "badblock/BbtTextFile.h"
#include "device/SsdDevice.h"
#include "platform/FileReplace.h"
#include "platform/Format.h"
#include "platform/OperatorMessage.h"
#include "platform/Path.h"
#include "platform/WinError.h"

namespace {

// The whole file, or false when it cannot be opened.
bool ReadWholeFile(const std::string& path, std::string& content) {
    std::ifstream in(qp::MapPath(path), std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    content = s.str();
    return true;
}

}  // namespace

std::string CSsdDevice::FormatHexRows(const std::string& line, int32_t width, int32_t indent) {
    if (width < 0 || indent < 0) return line + "\r\n";
    return bbt::FormatHexRows(line, std::size_t(width), std::size_t(indent));
}

bool CSsdDevice::SaveBbtTextFile(const std::string& path, int32_t ceCount, const uint8_t* parameter64,
                                 const uint8_t* mpInfo64) {
    std::string text;
    for (const bbt::TextSection& section : bbt::kTextSections) {
        text += section.header;
        text += "\r\n";
        for (int32_t i = 0; i < ceCount && i < 64; ++i) {
            if (m_CEMap != 0 && (i >= 16 || !(m_CEMap & (1u << i)))) continue;
            for (uint32_t d = 0; d < m_DiePerFlash; ++d) {
                if (m_SparseCeNumbering != 0 && !(m_CePresentMask & (uint64_t(1) << i))) continue;
                std::vector<uint32_t> blocks;
                int32_t count = 0;
                CollectBbtBlocksForText(blocks, count, i, int32_t(d), parameter64, section.category, section.cause);
                text += bbt::FormatHexRows(bbt::FormatEntryLine(uint32_t(i), d, blocks, count), bbt::kEntryWidth,
                                           bbt::kEntryIndent);
            }
        }
    }
    text += std::string(bbt::kRdtInfoHeader) + "\r\n" + bbt::FormatRawRows(mpInfo64);
    text += std::string(bbt::kParameterHeader) + "\r\n" + bbt::FormatRawRows(parameter64);
    text += std::string(bbt::kTextDone) + "\r\n";

    // The whole file is replaced (temporary file, flushed, renamed over the
    // old one): a shorter table keeps no tail of an earlier, longer file, and
    // a failed save leaves the earlier table rather than a cut one.
    const std::string real = qp::MapPath(path);
    errno = 0;
    if (!real.empty() && qp::ReplaceFileContents(qp::RealFilePath(real), text, true)) return true;
    const int error = errno != 0 ? errno : EIO;
    m_ErrorCode = "A_x08";
    m_ErrorMessage = qp::Format("Open save file Failed.%u", qp::WinErrorFromErrno(error));
    qp::ShowOperatorMessage(m_ErrorMessage);
    return false;
}

void CSsdDevice::ParseBbtTextEntry(std::span<uint8_t> map, const std::string& text, int32_t ce, int32_t die,
                                   const uint8_t* parameter64, uint8_t category, uint8_t cause) {
    if (ce < 0 || die < 0) return;
    const std::vector<uint32_t> numbers = bbt::ParseEntryNumbers(text);
    if (numbers.empty()) return;
    const bbt::BbtLayout layout = bbt::DecodeLayout(parameter64);
    // A record that cannot describe its map (a file's or a drive's, garbled)
    // places nothing: its rows could ask for more positions than memory holds.
    if (!bbt::CheckLayout(layout, m_ChannelCount, 0).empty()) return;
    // Only the bytes the record lays out are touched, however large the map.
    if (map.size() > layout.MapBytes()) map = map.first(layout.MapBytes());
    bbt::OrListedBlocksLiteral(map, layout, m_ChannelCount, uint32_t(ce), uint32_t(die), numbers,
                               uint8_t(category | cause));
}

bool CSsdDevice::LoadBbtTextFile(const std::string& path, std::span<uint8_t> map, const uint8_t* parameter64) {
    std::string content;
    if (!ReadWholeFile(path, content)) return true;
    for (const bbt::TextEntry& e : bbt::ReadTextEntries(content)) {
        if (e.ce > 0x7FFFFFFF || e.die > 0x7FFFFFFF) continue;
        ParseBbtTextEntry(map, e.text, int32_t(e.ce), int32_t(e.die), parameter64, e.category, e.cause);
    }
    return true;
}

bool CSsdDevice::LoadRdtInfoRaw(const std::string& path, uint8_t* out64) {
    std::string content;
    if (ReadWholeFile(path, content)) bbt::ReadRawRow(content, bbt::kRdtInfoHeader, out64);
    return true;
}

bool CSsdDevice::LoadBbtParameterRaw(const std::string& path, uint8_t* out64) {
    std::string content;
    if (ReadWholeFile(path, content)) bbt::ReadRawRow(content, bbt::kParameterHeader, out64);
    return true;
}
