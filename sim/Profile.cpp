/*
 * Fills a DriveProfile from one section of an ini file. LoadProfile pairs each key with a parser:
 * small factories return parsers bound by reference to a profile field, and lambdas handle the
 * keys that have a form of their own. A key found in the section goes through its parser, which
 * checks the text and stores the value or returns false. A missing key leaves the field as the
 * caller set it, and a bad value adds a message to errors without stopping the load. The bad-block
 * table settings are read last, by LoadBbtProfile.
 */
#include "sim/Profile.h"

#include <charconv>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "platform/Ini.h"
#include "platform/Text.h"
#include "sim/BbtTable.h"

namespace sim {
namespace {

// Takes decimal or 0x hex and must use up the whole text; signs, blanks and values above 64 bits
// are refused. out may already be changed when this returns false, as with "12ab", so callers must
// test the return before using it.
bool ParseUnsigned(std::string_view text, uint64_t& out) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) return false;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return ec == std::errc() && p == text.data() + text.size();
}

// Makes a parser for a number field. The field is held by reference, so the parser must not
// outlive it. max has to fit T: it is the only guard before the cast, and a larger one would let
// high bits be cut off without an error.
template <typename T>
std::function<bool(std::string_view)> Number(T& field, uint64_t max) {
    return [&field, max](std::string_view v) {
        uint64_t n = 0;
        if (!ParseUnsigned(v, n) || n > max) return false;
        field = T(n);
        return true;
    };
}

// Exactly "0" or "1"; words such as "true" and an empty value are refused.
std::function<bool(std::string_view)> Flag(bool& field) {
    return [&field](std::string_view v) {
        if (v != "0" && v != "1") return false;
        field = v == "1";
        return true;
    };
}

// max counts bytes. A text that is too long is refused, not cut; an empty one is accepted and
// clears the field.
std::function<bool(std::string_view)> Text(std::string& field, std::size_t max) {
    return [&field, max](std::string_view v) {
        if (v.size() > max) return false;
        field = std::string(v);
        return true;
    };
}

// A burn-in log fixture file: whole records of `record` bytes, at most
// 16 MiB (the drive reports its sizes in 32-bit fields).
std::function<bool(std::string_view)> LogFile(std::vector<uint8_t>& field, std::size_t record) {
    // The path is opened as given, so a relative one counts from the working directory of the
    // process. An empty file passes both size tests and gives an empty log. record is a divisor
    // and must not be 0.
    return [&field, record](std::string_view v) {
        std::ifstream in(std::string(v), std::ios::binary);
        if (!in) return false;
        // The extra parentheses keep this line from being read as a function declaration.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() % record != 0 || bytes.size() > (16u << 20)) return false;
        field = std::move(bytes);
        return true;
    };
}

// Hex bytes separated by blanks ("2C A4 64 32 AA 04 00").
template <std::size_t N>
std::function<bool(std::string_view)> HexBytes(std::array<uint8_t, N>& field) {
    // Bytes not given stay 0: "2C A4" into an array of eight gives 2C, A4 and six zeros. At least
    // one byte is needed. The bytes are gathered in a local array, so a refused value leaves the
    // field as it was.
    return [&field](std::string_view v) {
        std::array<uint8_t, N> bytes{};
        std::size_t n = 0;
        while (!v.empty()) {
            while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
            if (v.empty()) break;
            auto end = v.find(' ');
            std::string_view item = v.substr(0, end);
            unsigned value = 0;
            auto [p, ec] = std::from_chars(item.data(), item.data() + item.size(), value, 16);
            // The n >= N test stands before the write below, so one byte too many fails the value
            // instead of running past the array.
            if (ec != std::errc() || p != item.data() + item.size() || value > 0xFF || n >= N) return false;
            bytes[n++] = uint8_t(value);
            v = end == std::string_view::npos ? std::string_view{} : v.substr(end);
        }
        if (n == 0) return false;
        field = bytes;
        return true;
    };
}

// Returns a part of the same storage without copying, so the result is valid only as long as the
// text behind t.
std::string_view TrimView(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
}

// Scan-result overrides: "duty,bank,die: v0 .. v7; ..." with "*" for any
// selector and "-" for a value kept; numbers decimal or 0x hex.
std::function<bool(std::string_view)> ScanResults(std::vector<ScanOverride>& field) {
    // The list is built aside and moved in at the end, so one bad entry keeps the old overrides.
    // "1,*,0: 100 - 0x20 - - - - -" sets duty 1 and die 0, leaves bank at its default, and stores
    // values[0] = 100 and values[2] = 32. An empty value clears the overrides.
    return [&field](std::string_view v) {
        std::vector<ScanOverride> list;
        auto number = [](std::string_view t, uint64_t max, int32_t& out) {
            t = TrimView(t);
            uint64_t n = 0;
            if (!ParseUnsigned(t, n) || n > max) return false;
            out = int32_t(n);
            return true;
        };
        while (!v.empty()) {
            const auto semi = v.find(';');
            std::string_view entry = TrimView(v.substr(0, semi));
            v = semi == std::string_view::npos ? std::string_view{} : v.substr(semi + 1);
            // Skipping empty entries allows a semicolon at the end.
            if (entry.empty()) continue;
            const auto colon = entry.find(':');
            if (colon == std::string_view::npos) return false;
            ScanOverride o;
            std::string_view sel = entry.substr(0, colon);
            int* targets[3] = {&o.duty, &o.bank, &o.die};
            for (int i = 0; i < 3; ++i) {
                const auto comma = sel.find(',');
                // The first two selectors must be followed by a comma and the third must not, so
                // "1,2" and "1,2,3,4" both fail.
                if ((comma == std::string_view::npos) != (i == 2)) return false;
                std::string_view item = TrimView(sel.substr(0, comma));
                sel = comma == std::string_view::npos ? std::string_view{} : sel.substr(comma + 1);
                if (item != "*" && !number(item, 255, *targets[i])) return false;
            }
            std::string_view rest = entry.substr(colon + 1);
            for (int i = 0; i < 8; ++i) {
                rest = TrimView(rest);
                // An entry with fewer than eight values runs out and fails here; a ninth value is
                // caught after the loop.
                if (rest.empty()) return false;
                const auto blank = rest.find(' ');
                std::string_view item = rest.substr(0, blank);
                rest = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank);
                if (item != "-" && !number(item, 0xFFFF, o.values[i])) return false;
            }
            if (!TrimView(rest).empty()) return false;
            list.push_back(o);
        }
        field = std::move(list);
        return true;
    };
}

// Needs exactly four numbers. With too few, the view runs empty and ParseUnsigned refuses the
// empty text; with too many, the test after the loop finds the leftover. The field changes only
// when all four are good.
std::function<bool(std::string_view)> FourNumbers(std::array<uint16_t, 4>& field) {
    return [&field](std::string_view v) {
        std::array<uint16_t, 4> out{};
        for (auto& n : out) {
            v = TrimView(v);
            const auto blank = v.find(' ');
            uint64_t value = 0;
            if (!ParseUnsigned(v.substr(0, blank), value) || value > 0xFFFF) return false;
            n = uint16_t(value);
            v = blank == std::string_view::npos ? std::string_view{} : v.substr(blank);
        }
        if (!TrimView(v).empty()) return false;
        field = out;
        return true;
    };
}

}  // namespace

// LoadProfile compares the RunningCode key with these same words, so changing one also changes
// what a profile may contain. A value outside the four named ones gives an empty text.
std::string_view RunningCodeText(RunningCode code) {
    switch (code) {
        case RunningCode::Boot: return "Boot";
        case RunningCode::Burner: return "Burner";
        case RunningCode::Flash: return "Flash";
        case RunningCode::BurnIn: return "BurnIn";
    }
    return "";
}

// p must come in with its defaults set, because absent keys are not touched. The parsers hold
// references into p and are gone when the call returns.
void LoadProfile(std::string_view file, std::string_view section, DriveProfile& p, std::vector<std::string>& errors) {
    auto code = [&p](std::string_view v) {
        for (auto c : {RunningCode::Boot, RunningCode::Burner, RunningCode::Flash, RunningCode::BurnIn})
            if (qp::EqualsNoCase(v, RunningCodeText(c))) {
                p.initialCode = c;
                return true;
            }
        return false;
    };
    auto image = [&p](std::string_view v) {
        if (qp::EqualsNoCase(v, "None")) p.flashImage = FlashImage::None;
        else if (qp::EqualsNoCase(v, "Normal")) p.flashImage = FlashImage::Normal;
        else if (qp::EqualsNoCase(v, "BurnIn")) p.flashImage = FlashImage::BurnIn;
        else return false;
        return true;
    };
    // Input may be in either case, but the stored text is upper case: "tlc" becomes "TLC".
    auto cell = [&p](std::string_view v) {
        std::string u = qp::ToUpper(v);
        if (u != "SLC" && u != "MLC" && u != "TLC") return false;
        p.cell = u;
        return true;
    };
    // The number of bytes allowed follows from the size of channelCeMask; a shorter list leaves
    // the rest 0.
    auto masks = [&p](std::string_view v) { return HexBytes(p.channelCeMask)(v); };
    // "229:18 0:41": decimal offset below 512, hexadecimal byte.
    auto rawBytes = [&p](std::string_view v) {
        std::istringstream in{std::string(v)};
        std::string item;
        // Entries go straight into the profile, so the list is emptied first. A value refused
        // halfway leaves the entries read before the bad one.
        p.systemInfoBytes.clear();
        while (in >> item) {
            const auto colon = item.find(':');
            unsigned at = 0, value = 0;
            if (colon == std::string::npos) return false;
            // The end pointers must land on the colon and on the end of the item: "229:18" gives
            // offset 229 and byte 18h (24), while "229:" and "2x9:18" fail.
            auto [pa, ea] = std::from_chars(item.data(), item.data() + colon, at, 10);
            auto [pv, ev] = std::from_chars(item.data() + colon + 1, item.data() + item.size(), value, 16);
            if (ea != std::errc() || pa != item.data() + colon || ev != std::errc() ||
                pv != item.data() + item.size() || at >= 512 || value > 0xFF)
                return false;
            p.systemInfoBytes.emplace_back(uint16_t(at), uint8_t(value));
        }
        return !p.systemInfoBytes.empty();
    };
    // "1,3": CE numbers below 64.
    auto ceList = [&p](std::string_view v) {
        std::string text(v);
        for (char& c : text)
            if (c == ',') c = ' ';
        std::istringstream in(text);
        unsigned ce = 0;
        // The mask is built up from 0 in the profile itself: "1,3" sets bits 1 and 3 and gives
        // 0Ah. A CE named twice changes nothing.
        p.noFlashCes = 0;
        while (in >> ce) {
            // Must come before the shift, since shifting a 64-bit value by 64 or more is
            // undefined.
            if (ce >= 64) return false;
            p.noFlashCes |= uint64_t{1} << ce;
        }
        // The loop ends at the end of the text but also at something that is not a number. eof
        // tells the two apart: "1;3" stops at the semicolon with text left and is refused. A zero
        // mask means that no CE was read.
        return in.eof() && p.noFlashCes != 0;
    };
    // Decimal only, without the 0x form that ParseUnsigned takes.
    auto failCe = [&p](std::string_view v) {
        unsigned ce = 0;
        auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), ce, 10);
        if (ec != std::errc() || ptr != v.data() + v.size() || ce >= 64) return false;
        p.uniqueIdFailCe = int32_t(ce);
        return true;
    };
    // "40 45 50": one to six sensor temperatures in degrees C (0..120).
    auto temperatures = [&p](std::string_view v) {
        std::vector<uint8_t> list;
        std::istringstream in{std::string(v)};
        std::string word;
        while (in >> word) {
            uint64_t n = 0;
            if (!ParseUnsigned(word, n) || n > 120) return false;
            list.push_back(uint8_t(n));
        }
        // An empty value or a seventh temperature fails the key, and the old list stays.
        if (list.empty() || list.size() > 6) return false;
        p.burnInTemperatures = std::move(list);
        return true;
    };
    auto resultCode = [&p](std::string_view v) {
        uint64_t n = 0;
        // A plain number is decimal, so "0x13" and "19" store the same code, while "13" lies below
        // 11h (17) and is refused.
        if (!ParseUnsigned(v, n) || (n != 0 && (n < 0x11 || n > 0x15))) return false;
        p.burnInResultCode = uint8_t(n);
        return true;
    };
    // "ce:channel,ce:channel" (CE 0..31, channel 0..3).
    auto specialFailures = [&p](std::string_view v) {
        std::vector<std::pair<uint8_t, uint8_t>> list;
        // Blanks around the numbers are allowed: "2:1, 5:3" gives (2,1) and (5,3). A comma at the
        // end is accepted because no text is left after it. An empty value skips the loop and
        // clears the list.
        while (!v.empty()) {
            const auto comma = v.find(',');
            const std::string_view item = v.substr(0, comma);
            const auto colon = item.find(':');
            uint64_t ce = 0, channel = 0;
            if (colon == std::string_view::npos || !ParseUnsigned(qp::Trim(item.substr(0, colon)), ce) ||
                !ParseUnsigned(qp::Trim(item.substr(colon + 1)), channel) || ce > 31 || channel > 3)
                return false;
            list.emplace_back(uint8_t(ce), uint8_t(channel));
            if (comma == std::string_view::npos) break;
            v.remove_prefix(comma + 1);
        }
        p.burnInSpecialFailures = std::move(list);
        return true;
    };
    // "ce:block,ce:block" (logical CE 0..31, block 0..65535).
    auto slcBlocks = [&p](std::string_view v) {
        // Read in the same way as the special failures; the old list is replaced only after every
        // pair has passed.
        std::vector<std::pair<uint32_t, uint32_t>> list;
        while (!v.empty()) {
            const auto comma = v.find(',');
            const std::string_view item = v.substr(0, comma);
            const auto colon = item.find(':');
            uint64_t ce = 0, block = 0;
            if (colon == std::string_view::npos || !ParseUnsigned(qp::Trim(item.substr(0, colon)), ce) ||
                !ParseUnsigned(qp::Trim(item.substr(colon + 1)), block) || ce > 31 || block > 0xFFFF)
                return false;
            list.emplace_back(uint32_t(ce), uint32_t(block));
            if (comma == std::string_view::npos) break;
            v.remove_prefix(comma + 1);
        }
        p.burnInSlcBlocks = std::move(list);
        return true;
    };
    auto sdrRows = [&p](std::string_view v) {
        // The position in this array is the value stored: "Failed" gives 1 and "Empty" gives 3, so
        // the order of the names must stay.
        static const char* const kNames[] = {"Pass", "Failed", "Unknown", "Empty"};
        for (uint8_t i = 0; i < 4; ++i)
            if (qp::EqualsNoCase(qp::Trim(v), kNames[i])) {
                p.burnInSdr = i;
                return true;
            }
        return false;
    };
    // Words: UnknownType, RecordsAfterEnd.
    auto logExtras = [&p](std::string_view v) {
        std::istringstream in{std::string(v)};
        std::string word;
        // Both flags are cleared first, so the value names the full set: "UnknownType" alone turns
        // the other flag off, and an empty value turns off both.
        p.burnInUnknownType = p.burnInRecordsAfterEnd = false;
        while (in >> word) {
            if (qp::EqualsNoCase(word, "UnknownType"))
                p.burnInUnknownType = true;
            else if (qp::EqualsNoCase(word, "RecordsAfterEnd"))
                p.burnInRecordsAfterEnd = true;
            else
                return false;
        }
        return true;
    };
    // Number deduces its type from the field it is given, so the limit in a row must suit that
    // field. Rows are applied in this order, which is also the order of the messages. A new
    // setting needs a row here, or its key in the file is never asked for.
    const std::pair<const char*, std::function<bool(std::string_view)>> keys[] = {
        {"Model", Text(p.model, 40)},
        {"Serial", Text(p.serial, 20)},
        {"BlankSerial", Flag(p.blankSerial)},
        {"CapacitySectors", Number(p.capacitySectors, 0xFFFFFFFFFFFFull)},
        {"SataCapabilities", Number(p.sataCapabilities, 0xFF)},
        {"SataCurrentSpeed", Number(p.sataCurrentSpeed, 0xFFFF)},
        {"DevSlpSupported", Flag(p.devSlpSupported)},
        {"SecurityEraseUnits", Number(p.securityEraseUnits, 0xFFFF)},
        {"SecurityFrozen", Flag(p.securityFrozen)},
        {"SecurityLocked", Flag(p.securityLocked)},
        {"SecurityCountExpired", Flag(p.securityCountExpired)},
        {"RunningCode", code},
        {"FlashImage", image},
        {"BootName", Text(p.bootName, 8)},
        {"BurnerName", Text(p.burnerName, 8)},
        {"FirmwareName", Text(p.firmwareName, 8)},
        {"BurnInName", Text(p.burnInName, 8)},
        {"CeCount", Number(p.ceCount, 64)},
        {"Channels", Number(p.channels, 0xFF)},
        {"DdrSizeCode", Number(p.ddrSizeCode, 12)},
        {"DiesPerCe", Number(p.diesPerCe, 0xFF)},
        {"PageSectors", Number(p.pageSectors, 0xFFFFFFFF)},
        {"BlocksPerCe", Number(p.blocksPerCe, 0xFFFFFFFF)},
        {"BlocksPerPlane", Number(p.blocksPerPlane, 0xFFFFFFFF)},
        {"SizeFactor", Number(p.sizeFactor, 0xFFFFFFFF)},
        {"Planes", Number(p.planes, 4)},
        {"Cell", cell},
        {"PageKB", Number(p.pageKb, 16)},
        {"DashVersion", Text(p.dashVersion, 2)},
        {"ErrorId", Number(p.errorId, 0xFFFF)},
        {"ErrorInfo", Number(p.errorInfo, 0xFFFFFFFF)},
        {"ChannelCeMask", masks},
        {"DdrTestSectors", Number(p.ddrTestSectors, 0xFFFFFFFF)},
        {"FlashId", HexBytes(p.flashId)},
        {"InterfaceFlagA", Flag(p.interfaceFlagA)},
        {"InterfaceFlagB", Flag(p.interfaceFlagB)},
        {"B0KB", Flag(p.b0kb)},
        {"FlashNotSupported", Flag(p.flashNotSupported)},
        {"DpsTable", Flag(p.dpsTable)},
        {"SysInfo16", Number(p.sysInfo16, 0xFFFFFFFF)},
        {"SysInfo204", Number(p.sysInfo204, 0xFFFF)},
        {"SecondSizeBlocks", Number(p.secondSizeBlocks, 0xFFFFFFFF)},
        {"SysInfo310", Number(p.sysInfo310, 0xFF)},
        {"ForeignBbtParam2", Number(p.foreignBbtParam2, 0xFFFFFFFF)},
        {"DieSizeCode", Number(p.dieSizeCode, 0xFF)},
        {"ForeignBbt", Number(p.foreignBbt, 0xFF)},
        {"RdtLoops", Number(p.rdtLoops, 0xFF)},
        {"RdtFastPageLoops", Number(p.rdtFastPageLoops, 0xFF)},
        {"StlLogSize", Number(p.stlLogSize, 0xFFFF)},
        {"BurnInStatus", Number(p.burnInStatus, 0xFF)},
        {"BurnInMs", Number(p.burnInMs, 36000000)},
        {"BurnInTemperatures", temperatures},
        {"EccTypical", Number(p.eccTypical, 0xFFFE)},
        {"EccWorst", Number(p.eccWorst, 0xFFFE)},
        {"BurnInResultCode", resultCode},
        {"BurnInSpecialFailures", specialFailures},
        {"BurnInSlcBlocks", slcBlocks},
        {"BurnInSdr", sdrRows},
        {"BurnInLogExtras", logExtras},
        {"RdtTemperatureLog", LogFile(p.rdtTemperatureLog, 8)},
        {"RdtSpecialLog", LogFile(p.rdtSpecialLog, 32)},
        {"RdtBadBlockLog", LogFile(p.rdtBadBlockLog, 32)},
        {"RdtSdrLog", LogFile(p.rdtSdrLog, 8)},
        {"SystemInfoBytes", rawBytes},
        {"NoFlashCes", ceList},
        {"ScanAllByChannel", Flag(p.scanAllByChannel)},
        {"UniqueIdFailCe", failCe},
        {"IcVariant", Number(p.icVariant, 3)},
        {"CtlVersion", Number(p.ctlVersion, 0xFF)},
        {"TrimGoodDie", Flag(p.trimGoodDie)},
        {"UartDisabled", Flag(p.uartDisabled)},
        {"JtagDisabled", Flag(p.jtagDisabled)},
        {"DieY", Number(p.dieId[0], 63)},
        {"DieX", Number(p.dieId[1], 127)},
        {"WaferId", Number(p.dieId[2], 31)},
        {"LotId4", Number(p.dieId[3], 63)},
        {"LotId3", Number(p.dieId[4], 63)},
        {"LotId2", Number(p.dieId[5], 63)},
        {"LotId1", Number(p.dieId[6], 63)},
        {"TemperatureC", Number(p.temperatureC, 0xFF)},
        {"TemperatureEntries", Number(p.temperatureEntries, 2)},
        {"SecondTemperatureC", Number(p.secondTemperatureC, 0xFF)},
        {"SmartProtectModeEntry", Number(p.smartProtectModeEntry, 29)},
        {"ThermalSensorPosition", Number(p.thermalSensorPosition, 15)},
        {"DdrFlipSector", Number(p.ddrFlipSector, 0xFFFFFFFF)},
        {"SecurityEraseEndStatus", Number(p.securityEraseEndStatus, 0xFF)},
        {"ResetSmartEndStatus", Number(p.resetSmartEndStatus, 0xFF)},
        {"PowerOnReadyMs", Number(p.powerOnReadyMs, 3600000)},
        {"JumpReadyMs", Number(p.jumpReadyMs, 3600000)},
        {"EraseMs", Number(p.eraseMs, 36000000)},
        {"EraseEndStatus", Number(p.eraseEndStatus, 0xFF)},
        {"ScanResults", ScanResults(p.scanResults)},
        {"ScanCurrent", FourNumbers(p.scanCurrent)},
        {"SdllFailCes", Number(p.sdllFailCes, 0xFFFFFFFF)},
        {"ProgramFlashMs", Number(p.programFlashMs, 3600000)},
        {"SecurityEraseMs", Number(p.securityEraseMs, 36000000)},
        {"ResetSmartMs", Number(p.resetSmartMs, 3600000)},
        {"PreFormatMs", Number(p.preFormatMs, 3600000)},
        {"PagesPerBlock", Number(p.pagesPerBlock, 65536)},
        {"CommandMs", Number(p.commandMs, 3600000)},
        {"EnforceRunningCode", Flag(p.enforceRunningCode)},
        {"SectorCostUs", Number(p.sectorCostUs, 1000000)},
    };
    // Only the keys in the table are looked up, so a misspelt key in the file brings no message
    // from this loop and its field keeps the old value.
    for (const auto& [key, apply] : keys) {
        // The character 01h is the fallback for a missing key and sets it apart from a key with an
        // empty value. The empty value still goes to its parser, where Text accepts it and Number
        // refuses it.
        std::string value = qp::Trim(qp::IniReadString(section, key, "\x01", 512, file));
        if (value == "\x01") continue;
        // The loop goes on after a bad value, so one load reports all of them. In a section named
        // Disk0, a CeCount of 65 is above the limit of 64 and gives: [Disk0] CeCount: bad value
        // "65".
        if (!apply(value)) errors.push_back("[" + std::string(section) + "] " + key + ": bad value \"" + value + "\"");
    }
    // Reads from the same section and is handed the same error list, so the caller has one place
    // to look.
    LoadBbtProfile(file, section, p.bbt, errors);
}

}  // namespace sim
