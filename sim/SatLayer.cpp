#include "sim/SatLayer.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "platform/Ini.h"
#include "platform/Text.h"
#include "sim/SimDrive.h"
#include "sim/Targets.h"

namespace sim {
namespace {

using qp::storage::AtaRequest;
using qp::storage::AtaResult;
using qp::storage::DataDirection;
using qp::storage::ScsiRequest;
using qp::storage::ScsiResult;

// Data phase of an ATA command, as its protocol or its opcode says.
enum class AtaClass : uint8_t { Unknown, NonData, PioIn, PioOut, Dma };

AtaClass ClassOfProtocol(uint8_t protocol) {
    switch (protocol) {
        case 3: return AtaClass::NonData;
        case 4: return AtaClass::PioIn;
        case 5: return AtaClass::PioOut;
        case 6: case 10: case 11: return AtaClass::Dma;
        default: return AtaClass::Unknown;
    }
}

// The opcodes whose class the layer knows (the drive's own queries and any
// opcode not listed are taken as the host sends them).
AtaClass ClassOfCommand(uint8_t command, uint8_t features) {
    // The bad-block table's read and write move their data by PIO in the
    // controller's own block and by DMA through ATA pass-through: the
    // controller takes either, so the layer has no class to hold them to.
    if ((command == 0x21 && features == 0x7F) || (command == 0x31 && features == 0x81)) return AtaClass::Unknown;
    switch (command) {
        case 0xEC: case 0x20: case 0x24: case 0x21: case 0x2F: case 0xE4:
            return AtaClass::PioIn;
        case 0x30: case 0x34: case 0x31: case 0xF1: case 0xF2: case 0xF4: case 0xF6: case 0x92: case 0xE8:
            return AtaClass::PioOut;
        case 0xC8: case 0x25: case 0xCA: case 0x35: case 0x93:
            return AtaClass::Dma;
        case 0xE7: case 0xEA: case 0xE0: case 0xE1: case 0xE5: case 0xF3: case 0xF5: case 0xEF: case 0x40: case 0x42:
            return AtaClass::NonData;
        case 0xB0:   // SMART: READ DATA and READ LOG read, WRITE LOG writes, the rest carry no data
            if (features == 0xD0 || features == 0xD1 || features == 0xD5) return AtaClass::PioIn;
            if (features == 0xD6) return AtaClass::PioOut;
            return AtaClass::NonData;
        default:
            return AtaClass::Unknown;
    }
}

bool ProtocolDefined(const SatProfile& p, uint8_t protocol) {
    switch (protocol) {
        case 3: case 4: case 5: case 6: return true;
        case 10: case 11: return p.udma;
        case 15: return p.protocol15;
        default: return false;   // resets, diagnostics, queued, FPDMA, reserved
    }
}

std::optional<uint32_t> ParseCount(std::string_view v) {
    uint32_t n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n, 10);
    if (v.empty() || ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
    return n;
}

bool ParseFlag(std::string_view v, bool& out) {
    if (v != "0" && v != "1") return false;
    out = v == "1";
    return true;
}

}  // namespace

SatProfile SatProfile::Bridge() { return SatProfile{}; }

SatProfile SatProfile::Libata() {
    SatProfile p;
    p.name = "libata";
    p.vendorBlocks = false;
    p.protocol15 = false;
    p.descriptorSense = false;
    p.abortSense = AbortSense::Aborted;
    p.abortAscq = 0x00;
    p.modeSelectDSense = true;
    p.revalidateAfterReset = true;
    // libata reports no unit attention of its own resets and answers TEST
    // UNIT READY itself; its error handler gives up on a drive that stays busy.
    p.unitAttention = false;
    p.readyReflectsBusy = false;
    p.disableStillBusy = true;
    return p;
}

bool LoadSatProfile(std::string_view file, std::string_view name, SatProfile& p, std::string& error) {
    const std::string section = "Bridge " + std::string(name);
    const auto sections = qp::IniSectionNames(file);
    bool inFile = std::any_of(sections.begin(), sections.end(),
                              [&](const std::string& s) { return qp::EqualsNoCase(qp::Trim(s), section); });
    auto read = [&](std::string_view key) { return qp::Trim(qp::IniReadString(section, key, "\x01", 256, file)); };
    std::string base = inFile ? read("Base") : "\x01";
    std::string_view baseName = base == "\x01" ? name : std::string_view(base);
    if (qp::EqualsNoCase(baseName, "libata"))
        p = SatProfile::Libata();
    else if (qp::EqualsNoCase(baseName, "Default"))
        p = SatProfile::Bridge();
    else if (!inFile || base != "\x01") {
        error = "bridge profile \"" + std::string(baseName) + "\" is neither built in nor in the file";
        return false;
    } else {
        p = SatProfile::Bridge();
    }
    p.name = std::string(name);
    if (!inFile) return true;

    auto choice = [](auto& field, std::initializer_list<std::pair<const char*, std::decay_t<decltype(field)>>> list) {
        // A copy: the list's array lives only as long as the call.
        std::vector<std::pair<const char*, std::decay_t<decltype(field)>>> names(list);
        return [&field, names](std::string_view v) {
            for (const auto& [text, value] : names)
                if (qp::EqualsNoCase(v, text)) {
                    field = value;
                    return true;
                }
            return false;
        };
    };
    auto flag = [](bool& field) { return [&field](std::string_view v) { return ParseFlag(v, field); }; };
    bool fixedSense = !p.descriptorSense;
    const std::pair<const char*, std::function<bool(std::string_view)>> keys[] = {
        {"VendorBlocks", flag(p.vendorBlocks)},
        {"Protocol15", flag(p.protocol15)},
        {"CkCond", choice(p.ckCond, {{"Honoured", CkCondMode::Honoured}, {"Ignored", CkCondMode::Ignored},
                                     {"Empty", CkCondMode::Empty}})},
        {"FixedSense", flag(fixedSense)},
        {"MaxTransferSectors",
         [&p](std::string_view v) {
             auto n = ParseCount(v);
             if (!n || *n < 1 || *n > 65536) return false;
             p.maxTransferSectors = uint32_t(*n);
             return true;
         }},
        {"PassThrough12", flag(p.passThrough12)},
        {"Udma", flag(p.udma)},
        {"AbortSense", choice(p.abortSense, {{"Aborted", AbortSense::Aborted}, {"Illegal", AbortSense::Illegal}})},
        {"Malformed", choice(p.hangOnMalformed, {{"Refuse", false}, {"Hang", true}})},
        {"ModeSelectDSense", flag(p.modeSelectDSense)},
        {"Revalidate", flag(p.revalidateAfterReset)},
        {"UnitAttention", flag(p.unitAttention)},
        {"ReadyReflectsBusy", flag(p.readyReflectsBusy)},
        {"DisableStillBusy", flag(p.disableStillBusy)},
        {"CommandTimerSeconds",
         [&p](std::string_view v) {
             auto n = ParseCount(v);
             if (!n || *n > 86'400) return false;
             p.commandTimerSeconds = uint32_t(*n);
             return true;
         }},
    };
    for (const auto& [key, apply] : keys) {
        std::string v = read(key);
        if (v == "\x01") continue;
        if (!apply(v)) {
            error = "[" + section + "] " + key + ": bad value \"" + v + "\"";
            return false;
        }
    }
    p.descriptorSense = !fixedSense;
    return true;
}

SatVerdict CheckPassThrough(const SatProfile& p, const CarriedAta& ata, const ScsiRequest& req) {
    const uint8_t* cdb = req.cdb;
    if (cdb[0] == 0xA1 && !p.passThrough12) return SatVerdict::Unsupported;
    if (!ProtocolDefined(p, ata.protocol)) return SatVerdict::Malformed;
    if (ata.protocol == 15) return SatVerdict::Ok;   // the other fields are not looked at
    const bool hasData = req.direction != DataDirection::None && req.length > 0 && req.buffer;
    const uint8_t tLength = cdb[2] & 0x03;
    const bool tDirIn = cdb[2] & 0x08;
    const bool bytBlok = cdb[2] & 0x04;
    const AtaClass protocolClass = ClassOfProtocol(ata.protocol);
    if (hasData != (tLength != 0)) return SatVerdict::Malformed;
    if (protocolClass == AtaClass::NonData && hasData) return SatVerdict::Malformed;
    if (protocolClass != AtaClass::NonData && !hasData) return SatVerdict::Malformed;
    if (hasData) {
        if (tDirIn != (req.direction == DataDirection::In)) return SatVerdict::Malformed;
        const bool protocolIn = ata.protocol == 4 || ata.protocol == 10;
        const bool protocolOut = ata.protocol == 5 || ata.protocol == 11;
        if ((protocolIn && !tDirIn) || (protocolOut && tDirIn)) return SatVerdict::Malformed;
        if (tLength != 3) {
            // The length field as the drive counts it: 0 in the sector count
            // is 256 (28-bit) or 65536 (48-bit) sectors.
            uint64_t field = tLength == 1 ? ata.in.features : ata.in.count;
            if (tLength == 2 && field == 0) field = ata.in.ext ? 65536 : 256;
            uint64_t expected = bytBlok ? field * 512 : field;
            if (expected != req.length) return SatVerdict::Malformed;
        }
    }
    const AtaClass commandClass = ClassOfCommand(ata.in.command, uint8_t(ata.in.features));
    if (commandClass != AtaClass::Unknown && commandClass != protocolClass) return SatVerdict::Malformed;
    return SatVerdict::Ok;
}

void SatLayer::Check(ScsiResult& r, uint8_t key, uint8_t asc, uint8_t ascq) const {
    SetCheckCondition(r, key, asc, ascq);
    if (DescriptorSense()) return;
    std::memset(r.sense, 0, sizeof r.sense);
    r.sense[0] = 0x70;
    r.sense[2] = key;
    r.sense[7] = 10;
    r.sense[12] = asc;
    r.sense[13] = ascq;
    r.senseLength = 18;
}

void SatLayer::Outcome(ScsiResult& r, const AtaOutput& out, bool checkCondition) const {
    const bool failed = out.status & 0x21;   // ERR or DF
    uint8_t key = kSenseRecovered, asc = 0x00, ascq = 0x1D;
    if (!failed) {
        if (!checkCondition || profile_.ckCond == CkCondMode::Ignored) {
            r.scsiStatus = kScsiGood;
            return;
        }
        if (profile_.ckCond == CkCondMode::Empty) {
            r.scsiStatus = kScsiCheckCondition;
            r.senseLength = 0;
            return;
        }
    } else {
        // The error register as the host's translation table reads it.
        const uint8_t e = out.error;
        if ((e & (kErrorInterfaceCrc | kErrorAbort)) == (kErrorInterfaceCrc | kErrorAbort))
            key = kSenseAborted, asc = 0x47, ascq = 0x00;
        else if (e & kErrorIdNotFound)
            key = kSenseIllegal, asc = 0x21, ascq = 0x00;
        else if (e & (kErrorUncorrectable | kErrorInterfaceCrc))
            key = kSenseMedium, asc = 0x11, ascq = 0x04;
        else if ((e & kErrorAbort) && profile_.abortSense == AbortSense::Illegal)
            key = kSenseIllegal, asc = 0x21, ascq = 0x04;
        else if (e & kErrorAbort)
            key = kSenseAborted, asc = 0x00, ascq = profile_.abortAscq;
        else
            key = kSenseAborted, asc = 0x00, ascq = 0x00;
    }
    if (DescriptorSense()) {
        SetCheckCondition(r, key, asc, ascq);
        r.sense[7] = 14;
        PutReturnDescriptor(out, r.sense + 8);
        r.senseLength = 22;
        return;
    }
    // Fixed format: the registers in the information and command-specific fields.
    r.scsiStatus = kScsiCheckCondition;
    std::memset(r.sense, 0, sizeof r.sense);
    r.sense[0] = 0x70;
    r.sense[2] = key;
    r.sense[3] = out.error;
    r.sense[4] = out.status;
    r.sense[5] = out.device;
    r.sense[6] = uint8_t(out.count);
    r.sense[7] = 10;
    r.sense[8] = uint8_t((out.ext ? 0x80 : 0) | ((out.count >> 8) ? 0x40 : 0) | ((out.lba >> 24) ? 0x20 : 0));
    r.sense[9] = out.LbaLow();
    r.sense[10] = out.LbaMid();
    r.sense[11] = out.LbaHigh();
    r.sense[12] = asc;
    r.sense[13] = ascq;
    r.senseLength = 18;
}

ScsiResult SatLayer::PassThrough(SimDrive& drive, const CarriedAta& ata, const ScsiRequest& req) {
    ScsiResult r;
    if (req.length > uint64_t(profile_.maxTransferSectors) * 512) {
        r.osError = qp::kErrorInvalidParameter;   // the host refuses to build such a request
        return r;
    }
    switch (CheckPassThrough(profile_, ata, req)) {
        case SatVerdict::Ok: break;
        case SatVerdict::Unsupported:
            Check(r, kSenseIllegal, 0x20, 0x00);
            return r;
        case SatVerdict::Malformed:
            if (profile_.hangOnMalformed) {
                target::ExpireTimeout(drive, target::DeadlineOf(req.timeoutSeconds));
                r.osError = qp::kErrorSemTimeout;
                return r;
            }
            Check(r, kSenseIllegal, 0x24, 0x00);
            return r;
    }
    if (ata.protocol == 15) return target::CarryAta(drive, ata, req, target::kSataHost);
    target::LinkOutcome run =
        target::RunOnLink(drive, ata.in, ata.phase, req.length ? req.buffer : nullptr, req.length, req.timeoutSeconds,
                          target::kSataHost);
    if (run.osError != qp::kErrorSuccess) {
        r.osError = run.osError;
        return r;
    }
    if (run.out.status == 0x00) {
        Check(r, kSenseNotReady, 0x04, 0x00);
        return r;
    }
    r.transferred = run.out.moved;
    Outcome(r, run.out, ata.checkCondition);
    return r;
}

// The controller's own blocks, as a bridge that knows them takes them.
ScsiResult SatLayer::ControllerBlock(SimDrive& drive, const ScsiRequest& req) {
    ScsiResult r;
    if (auto ata = DecodeVendorBlock(req.cdb)) return target::CarryAta(drive, *ata, req, target::kSataHost);
    if (req.cdb[1] == 0xF2 && req.cdb[2] == 0x50) {
        uint8_t query = req.cdb[3];
        if (query == 0x00) {   // card detect: the registers as a return descriptor
            uint8_t descriptor[14];
            PutReturnDescriptor(drive.Registers(), descriptor);
            target::ReturnData(req, r, descriptor, sizeof descriptor);
            return r;
        }
        if (query == 0x05 || query == 0x06 || query == 0x60) {
            // Status polls: answered at once, busy or not.
            CarriedAta ata;
            ata.in.command = query;
            ata.in.count = req.cdb[4];
            ata.in.ext = true;
            ata.phase = query == 0x60 ? DataPhase::In : DataPhase::None;
            return target::CarryAta(drive, ata, req, target::Link{false, false});
        }
    }
    Check(r, kSenseIllegal, 0x20, 0x00);   // tester-board commands: a bridge has no such functions
    return r;
}

// READ(6): what 08h is to a layer that does not know the controller's blocks.
ScsiResult SatLayer::Read6(SimDrive& drive, const ScsiRequest& req) {
    ScsiResult r;
    const uint8_t* cdb = req.cdb;
    uint32_t sectors = cdb[4] ? cdb[4] : 256;
    if (req.direction != DataDirection::In || !req.buffer || req.length < sectors * 512) {
        Check(r, kSenseIllegal, 0x24, 0x00);
        return r;
    }
    AtaInput in;
    in.command = 0xC8;
    in.count = uint16_t(sectors & 0xFF);
    in.lba = uint64_t(cdb[1] & 0x1F) << 16 | uint64_t(cdb[2]) << 8 | cdb[3];
    in.device = 0x40;
    target::LinkOutcome run =
        target::RunOnLink(drive, in, DataPhase::In, req.buffer, sectors * 512, req.timeoutSeconds, target::kSataHost);
    if (run.osError != qp::kErrorSuccess) {
        r.osError = run.osError;
        return r;
    }
    r.transferred = run.out.moved;
    if (run.out.status & 0x01) Outcome(r, run.out, false);
    return r;
}

// MODE SELECT(10) with the control mode page: the host's choice of
// descriptor-format sense (D_SENSE).
ScsiResult SatLayer::ModeSelect10(const ScsiRequest& req) {
    ScsiResult r;
    const uint32_t listLength = uint32_t(req.cdb[7]) << 8 | req.cdb[8];
    if (listLength == 0) return r;
    if (req.direction != DataDirection::Out || !req.buffer || req.length < listLength || listLength < 8) {
        Check(r, kSenseIllegal, 0x24, 0x00);
        return r;
    }
    const uint8_t* d = req.buffer;
    const uint32_t page = 8 + (uint32_t(d[6]) << 8 | d[7]);
    if (page + 12 > listLength || (d[page] & 0x3F) != 0x0A || d[page + 1] != 0x0A) {
        Check(r, kSenseIllegal, 0x26, 0x00);   // invalid field in parameter list
        return r;
    }
    dSense_ = d[page + 2] & 0x04;
    r.transferred = listLength;
    return r;
}

// MODE SENSE(10) of the control mode page (0Ah): header without block
// descriptors, then the page with D_SENSE as the host last set it.
ScsiResult SatLayer::ModeSense10(const ScsiRequest& req) {
    ScsiResult r;
    if ((req.cdb[2] & 0x3F) != 0x0A || (req.cdb[2] >> 6) == 1) {
        Check(r, kSenseIllegal, 0x24, 0x00);
        return r;
    }
    uint8_t data[20] = {};
    data[1] = sizeof data - 2;   // mode data length
    data[8] = 0x0A;
    data[9] = 0x0A;
    data[10] = DescriptorSense() ? 0x04 : 0x00;
    const uint32_t n = std::min<uint32_t>({req.length, uint32_t(req.cdb[7]) << 8 | req.cdb[8], sizeof data});
    if (req.direction == DataDirection::In && req.buffer) std::memcpy(req.buffer, data, n);
    r.transferred = n;
    return r;
}

template <class Run>
ScsiResult SatLayer::Timed(const ScsiRequest& req, Run run) {
    const uint32_t host = req.timeoutSeconds ? req.timeoutSeconds : 30;
    if (profile_.commandTimerSeconds == 0 || profile_.commandTimerSeconds >= host) return run(req);
    // The bridge gives up first: it aborts the command and resets its link to
    // the drive (the time-out path below does that), and answers the host.
    ScsiRequest timed = req;
    timed.timeoutSeconds = profile_.commandTimerSeconds;
    ScsiResult r = run(timed);
    if (r.osError != qp::kErrorSemTimeout) return r;
    r = ScsiResult{};
    Check(r, kSenseAborted, 0x00, 0x00);
    return r;
}

void SatLayer::Attached(const SimDrive& drive) { resetsSeen_ = drive.Resets(); }

bool SatLayer::UnitAttention(const SimDrive& drive, const ScsiRequest& req, ScsiResult& r) {
    const uint32_t resets = drive.Resets();
    if (!resetsSeen_) resetsSeen_ = resets;   // the kernel's scan at attach took the first one
    if (!profile_.unitAttention || resets == *resetsSeen_) return false;
    if (req.cdb[0] == 0x12) return false;     // INQUIRY neither reports nor clears it
    resetsSeen_ = resets;
    if (req.cdb[0] == 0x03) {                 // REQUEST SENSE hands it over as data
        uint8_t data[18] = {0x70, 0, 0x06, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x29, 0x00};
        target::ReturnData(req, r, data, std::min<std::size_t>(sizeof data, req.cdb[4]));
        return true;
    }
    Check(r, kSenseUnitAttention, 0x29, 0x00);   // power on, reset or bus device reset: not run
    return true;
}

ScsiResult SatLayer::Scsi(SimDrive& drive, const ScsiRequest& req) {
    ScsiResult r;
    if (UnitAttention(drive, req, r)) return r;
    if (req.cdb[0] == 0x00 && profile_.readyReflectsBusy && drive.Busy()) {
        Check(r, kSenseNotReady, 0x04, 0x01);    // becoming ready: the drive is at work
        return r;
    }
    std::string model = drive.Profile().model;
    std::string name = drive.RunningName();
    bool basics = usbBridge_
        ? target::ScsiBasics(req, r, "SIMUSB", "USB3 SATA BRIDGE", "0100", drive.CapacitySectors())
        : target::ScsiBasics(req, r, "ATA", model.substr(0, 16), name.size() > 4 ? name.substr(name.size() - 4) : name,
                             drive.CapacitySectors());
    if (basics) return r;
    if (auto ata = DecodeSat(req.cdb)) {
        if (ata->protocol == 15) return PassThrough(drive, *ata, req);
        return Timed(req, [&](const ScsiRequest& timed) { return PassThrough(drive, *ata, timed); });
    }
    if (req.cdb[0] == 0x55 && profile_.modeSelectDSense) return ModeSelect10(req);
    if (req.cdb[0] == 0x5A && profile_.modeSelectDSense) return ModeSense10(req);
    if (req.cdb[0] == 0x08 && profile_.vendorBlocks) {
        if (!DecodeVendorBlock(req.cdb)) return ControllerBlock(drive, req);   // status polls: at once
        return Timed(req, [&](const ScsiRequest& timed) { return ControllerBlock(drive, timed); });
    }
    if (req.cdb[0] == 0x08) return Read6(drive, req);
    Check(r, kSenseIllegal, 0x20, 0x00);
    return r;
}

AtaResult SatLayer::Ata(SimDrive& drive, const AtaRequest& req) {
    // The platform's task-file path takes a unit attention itself.
    Attached(drive);
    return target::RunTaskFile(drive, req, target::kSataHost);
}

}  // namespace sim
