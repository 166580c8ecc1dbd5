/*
 * Turns one line of fault text into a Fault and decides, command by command, whether that fault
 * strikes. ParseFault takes the kind first, since some keys are read differently for each kind,
 * then works through the key=value words and ends with checks that need the finished Fault. At the
 * first bad word the half-filled Fault is dropped and a message is left for the caller. Afterwards
 * Fire is called for each request: it asks one of the two selector matchers and counts the matches
 * in seen, so a Fault carries state from one command to the next.
 */
#include "sim/Fault.h"

#include "sim/BbtTable.h"

#include <charconv>
#include <sstream>

#include "platform/Text.h"

namespace sim {
namespace {

struct KindName {
    const char* name;
    FaultKind kind;
};
// ParseFault looks up the first word of a line here, ignoring case; a FaultKind without a row
// cannot be asked for in a fault line.
constexpr KindName kKinds[] = {
    {"NoOpen", FaultKind::NoOpen},           {"GenFailure", FaultKind::GenFailure},
    {"Timeout", FaultKind::Timeout},         {"ScsiStatus", FaultKind::ScsiStatus},
    {"AtaStatus51", FaultKind::AtaStatus51}, {"VendorReadMark", FaultKind::VendorReadMark},
    {"WrongFlashId", FaultKind::WrongFlashId}, {"StuckBusy", FaultKind::StuckBusy},
    {"BadBlocks", FaultKind::BadBlocks},     {"EraseFail", FaultKind::EraseFail},
    {"SmartThreshold", FaultKind::SmartThreshold}, {"SelfBurnIn", FaultKind::SelfBurnIn},
    {"Slow", FaultKind::Slow},               {"TimeoutExecuted", FaultKind::TimeoutExecuted},
    {"LinkReset", FaultKind::LinkReset},     {"DropOff", FaultKind::DropOff},
    {"NotReady", FaultKind::NotReady},       {"Unc", FaultKind::Unc},
    {"PramSpoil", FaultKind::PramSpoil},     {"ICodeWrong", FaultKind::ICodeWrong},
    {"DramWrong", FaultKind::DramWrong},     {"JumpStatus51", FaultKind::JumpStatus51},
    {"FlipByte", FaultKind::FlipByte},       {"StandbyFail", FaultKind::StandbyFail},
    {"NoEffect", FaultKind::NoEffect},       {"PreFormatResult", FaultKind::PreFormatResult},
    {"Unplug", FaultKind::Unplug},           {"TableWriteFlip", FaultKind::TableWriteFlip},
    {"FlashReadFlip", FaultKind::FlashReadFlip}, {"BodyCrcSpoil", FaultKind::BodyCrcSpoil},
};

// The whole text must be digits of the given base: from_chars stops at the first other character
// and the end check then refuses it, so "12k" fails. No sign and no 0x prefix are taken; callers
// that allow the prefix strip it first. Empty text and values above 32 bits give nullopt.
std::optional<uint32_t> ParseNumber(std::string_view text, int base) {
    uint32_t v = 0;
    if (text.empty()) return std::nullopt;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    return v;
}

// Reads the value of cmd=. "21/13" gives command 21h with op 13h, while "EC" alone sets no op, so
// in a fresh selector the features byte does not matter. On false the caller drops the whole
// Fault, so a half-written selector is not used.
bool ParseSelector(std::string_view text, CommandSelector& sel) {
    if (text == "*") {
        // Assigning a default selector also puts board back to -1; with a board still set, Matches
        // would refuse every command.
        sel = {};
        return true;
    }
    if (text.size() > 5 && qp::EqualsNoCase(text.substr(0, 5), "scsi:")) {
        auto op = ParseNumber(text.substr(5), 16);
        if (!op || *op > 0xFF) return false;
        sel = {};
        sel.any = false;
        sel.scsi = uint8_t(*op);
        return true;
    }
    auto slash = text.find('/');
    auto cmd = ParseNumber(text.substr(0, slash), 16);
    if (!cmd || *cmd > 0xFF) return false;
    sel.any = false;
    sel.command = uint8_t(*cmd);
    if (slash != std::string_view::npos) {
        auto op = ParseNumber(text.substr(slash + 1), 16);
        if (!op || *op > 0xFF) return false;
        sel.op = uint8_t(*op);
    }
    return true;
}

// Appends decimal ce:block pairs: "0:12,3:7" gives (0,12) and (3,7). A comma at the very end is
// accepted because no text is left after it, but an empty item between two commas has no colon and
// fails. A second blocks= on the same line adds to the first.
bool ParseBlocks(std::string_view text, std::vector<std::pair<uint32_t, uint32_t>>& out) {
    while (!text.empty()) {
        auto comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        auto colon = item.find(':');
        if (colon == std::string_view::npos) return false;
        auto ce = ParseNumber(item.substr(0, colon), 10);
        auto blk = ParseNumber(item.substr(colon + 1), 10);
        if (!ce || !blk) return false;
        out.emplace_back(*ce, *blk);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return !out.empty();
}

}  // namespace

// Board selectors are left to MatchesBoard. The scsi test must come before the ATA test, because
// it wants a negative cmd, which the ATA test throws out. With op unset, command 31h matches 31/26
// and 31/81 alike.
bool CommandSelector::Matches(int cmd, uint8_t features, int scsiOpcode) const {
    if (board >= 0) return false;
    if (any) return true;
    if (scsi) return cmd < 0 && scsiOpcode >= 0 && uint8_t(scsiOpcode) == *scsi;
    if (cmd < 0 || uint8_t(cmd) != command) return false;
    return !op || *op == features;
}

// Byte 3 is compared only when a query was given. A cdb that is not null must have at least four
// readable bytes.
bool CommandSelector::MatchesBoard(const uint8_t* cdb) const {
    if (board < 0 || !cdb || cdb[0] != 0x08 || cdb[1] != 0xF2 || cdb[2] != board) return false;
    return boardQuery < 0 || cdb[3] == boardQuery;
}

// Each matching command moves seen, whether or not the fault fires. With after=2 and times=1,
// matches 0 and 1 pass, match 2 fires (2 - 2 < 1) and match 3 passes again (3 - 2 = 1). Call it
// once per command, since a second call uses up another match. With times=0 it counts but never
// fires.
bool Fault::Fire(int command, uint8_t features, int scsiOpcode, const uint8_t* cdb) {
    if (selector.board >= 0 ? !selector.MatchesBoard(cdb) : !selector.Matches(command, features, scsiOpcode))
        return false;
    int index = seen++;
    if (index < after) return false;
    return times < 0 || index - after < times;
}

std::optional<Fault> ParseFault(std::string_view line, std::string& error) {
    std::istringstream in{std::string(line)};
    std::string word;
    if (!(in >> word)) {
        error = "empty fault line";
        return std::nullopt;
    }
    Fault f;
    bool known = false;
    for (const auto& k : kKinds)
        if (qp::EqualsNoCase(word, k.name)) {
            f.kind = k.kind;
            known = true;
        }
    if (!known) {
        error = "unknown fault kind \"" + word + "\"";
        return std::nullopt;
    }
    // Set before the keys are read, so result=0 can still override it. The defaults after the loop
    // work the other way and take 0 as not given.
    if (f.kind == FaultKind::EraseFail) f.value = 1;
    while (in >> word) {
        auto eq = word.find('=');
        std::string key = eq == std::string::npos ? word : word.substr(0, eq);
        // The view points into word and holds only until the next word is read. A word without "="
        // gets an empty value, which the number parsers refuse.
        std::string_view value = eq == std::string::npos ? std::string_view{} : std::string_view(word).substr(eq + 1);
        bool ok = false;
        if (qp::EqualsNoCase(key, "cmd")) {
            ok = ParseSelector(value, f.selector);
        } else if (qp::EqualsNoCase(key, "board")) {
            // Both parts are hex: "50/30" stores board 50h and query 30h, while "84" leaves
            // boardQuery at -1, which matches any query byte.
            const auto slash = value.find('/');
            auto block = ParseNumber(value.substr(0, slash), 16);
            ok = block && *block <= 0xFF;
            if (ok) {
                f.selector.any = false;
                f.selector.board = int(*block);
            }
            if (ok && slash != std::string_view::npos) {
                auto query = ParseNumber(value.substr(slash + 1), 16);
                ok = query && *query <= 0xFF;
                if (ok) f.selector.boardQuery = int(*query);
            }
        } else if (qp::EqualsNoCase(key, "times") || qp::EqualsNoCase(key, "after")) {
            // No sign is accepted, so the endless -1 comes only from leaving times= out.
            auto n = ParseNumber(value, 10);
            ok = n.has_value() && *n < 1000000;
            if (ok) (qp::EqualsNoCase(key, "times") ? f.times : f.after) = int(*n);
        } else if (qp::EqualsNoCase(key, "status") || qp::EqualsNoCase(key, "result")) {
            // Decimal unless written with 0x, whereas error= is hex either way: status=10 stores
            // 10, error=10 stores 16.
            auto n = value.starts_with("0x") ? ParseNumber(value.substr(2), 16) : ParseNumber(value, 10);
            ok = n.has_value() && *n <= 0xFF;
            if (ok) f.value = *n;
        } else if (qp::EqualsNoCase(key, "ce")) {
            if (qp::EqualsNoCase(value, "all")) {
                f.ce = -1;
                ok = true;
            } else if (auto n = ParseNumber(value, 10); n && *n < 64) {
                f.ce = int(*n);
                ok = true;
            }
        } else if (qp::EqualsNoCase(key, "section") || qp::EqualsNoCase(key, "piece")) {
            auto n = ParseNumber(value, 10);
            ok = n.has_value() && *n < 65536;
            if (ok) f.part = uint32_t(*n);
        } else if (qp::EqualsNoCase(key, "offset") && f.kind == FaultKind::FlipByte) {
            auto n = ParseNumber(value, 10);
            ok = n.has_value() && *n < 512;
            if (ok) f.value = *n;
        } else if (qp::EqualsNoCase(key, "offset") && f.kind == FaultKind::TableWriteFlip) {
            auto n = ParseNumber(value, 10);
            ok = n.has_value() && *n < 65536;
            if (ok) f.value = *n;
        } else if (qp::EqualsNoCase(key, "area") && f.kind == FaultKind::TableWriteFlip) {
            ok = qp::EqualsNoCase(value, "map") || qp::EqualsNoCase(value, "record");
            if (ok) f.part = qp::EqualsNoCase(value, "record") ? 1 : 0;
        } else if (qp::EqualsNoCase(key, "cemask")) {
            auto n = ParseNumber(value.starts_with("0x") ? value.substr(2) : value, 16);
            ok = n.has_value() && *n <= 0xFFFF;
            if (ok) f.ceMask = uint16_t(*n);
        } else if (qp::EqualsNoCase(key, "addr0") || qp::EqualsNoCase(key, "addr1")) {
            auto n = ParseNumber(value.starts_with("0x") ? value.substr(2) : value, 16);
            ok = n.has_value();
            if (ok) f.addresses[key.back() == '1' ? 1 : 0] = *n;
        } else if (qp::EqualsNoCase(key, "widths")) {
            std::string_view rest = value;
            ok = true;
            // Exactly four parts: the first three need a slash after them and the last must have
            // none, so "3/1/11" and "3/1/11/8/2" both fail. "3/1/11/8" fills widths with 3, 1, 11
            // and 8.
            for (int i = 0; i < 4 && ok; ++i) {
                auto slash = rest.find('/');
                if ((i < 3) != (slash != std::string_view::npos)) ok = false;
                auto n = ok ? ParseNumber(rest.substr(0, slash), 10) : std::nullopt;
                if (!n || *n > 32) ok = false;
                if (ok) f.widths[i] = uint8_t(*n);
                if (slash != std::string_view::npos) rest.remove_prefix(slash + 1);
            }
        } else if (qp::EqualsNoCase(key, "blocks")) {
            ok = ParseBlocks(value, f.blocks);
        } else if (qp::EqualsNoCase(key, "error")) {
            auto n = ParseNumber(value.starts_with("0x") ? value.substr(2) : value, 16);
            ok = n.has_value() && *n <= 0xFF && *n != 0;
            if (ok) f.value = *n;
        } else if (qp::EqualsNoCase(key, "ms") || qp::EqualsNoCase(key, "back")) {
            auto n = ParseNumber(value, 10);
            ok = n.has_value() && *n <= 3600000;
            if (ok) f.value = *n;
        } else if (qp::EqualsNoCase(key, "lba")) {
            uint64_t v = 0;
            // Parsed here because ParseNumber ends at 32 bits, while an LBA may use 48.
            auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), v, 10);
            ok = !value.empty() && ec == std::errc() && p == value.data() + value.size() && v < (uint64_t(1) << 48);
            if (ok) f.lba = v;
        } else if (qp::EqualsNoCase(key, "sense")) {
            std::array<uint8_t, 3> kcq{};
            std::string_view rest = value;
            ok = true;
            // Slashes are checked as for widths, with three hex parts: "3/11/0" becomes 03h, 11h,
            // 00h. The sense key is a four-bit field, hence the limit of 0Fh on the first part.
            for (int i = 0; i < 3 && ok; ++i) {
                auto slash = rest.find('/');
                if ((i < 2) != (slash != std::string_view::npos)) ok = false;
                auto n = ok ? ParseNumber(rest.substr(0, slash), 16) : std::nullopt;
                if (!n || *n > 0xFF || (i == 0 && *n > 0x0F)) ok = false;
                if (ok) kcq[i] = uint8_t(*n);
                if (slash != std::string_view::npos) rest.remove_prefix(slash + 1);
            }
            if (ok) f.sense = kcq;
        } else {
            // Keys not taken above end up here, including offset= and area= on kinds that do not
            // use them; a return other than 1 makes the word a bad argument.
            ok = ParseBadBlockMark(key, value, f.bbtCategory, f.bbtCause) == 1;
        }
        if (!ok) {
            error = "bad fault argument \"" + word + "\"";
            return std::nullopt;
        }
    }
    if (f.kind == FaultKind::ScsiStatus && f.value == 0) {
        error = "ScsiStatus needs status=N (non-zero)";
        return std::nullopt;
    }
    // area=map stores part 0, which is also the default, so only the text of the line shows
    // whether an area was given.
    if (f.kind == FaultKind::TableWriteFlip && line.find("area=") == std::string_view::npos) {
        error = "TableWriteFlip needs area=map or area=record";
        return std::nullopt;
    }
    // LBA 0 is a valid sector, so f.lba cannot tell a missing lba= from lba=0. The Unc check below
    // searches the text for the same reason.
    if (f.kind == FaultKind::FlipByte && line.find("lba=") == std::string_view::npos) {
        error = "FlipByte needs lba=N";
        return std::nullopt;
    }
    // Since 0 counts as not given, back=0 also becomes 1000 ms.
    if (f.kind == FaultKind::DropOff && f.value == 0) f.value = 1000;
    // A drive is pulled once; a test that plugs it back has it back for good.
    if (f.kind == FaultKind::Unplug && line.find("times=") == std::string_view::npos) f.times = 1;
    if (f.kind == FaultKind::AtaStatus51 && f.value == 0) f.value = 0x04;   // ABRT
    if (f.kind == FaultKind::Slow && f.value == 0) {
        error = "Slow needs ms=N";
        return std::nullopt;
    }
    if (f.sense && f.kind != FaultKind::ScsiStatus) {
        error = "sense= belongs to ScsiStatus";
        return std::nullopt;
    }
    if (f.kind == FaultKind::Unc && line.find("lba=") == std::string_view::npos) {
        error = "Unc needs lba=N";
        return std::nullopt;
    }
    if (f.kind == FaultKind::PreFormatResult && line.find("result=") == std::string_view::npos) {
        error = "PreFormatResult needs result=N";
        return std::nullopt;
    }
    if (f.kind == FaultKind::BadBlocks && f.blocks.empty()) {
        error = "BadBlocks needs blocks=ce:block,...";
        return std::nullopt;
    }
    return f;
}

}  // namespace sim
