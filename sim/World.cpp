/*
 * Builds a set of simulated disks from an INI world file and runs SCSI and ATA requests against
 * them, with faults injected on the way. A request passes Enter, which checks that the disk is on
 * the host, then FireLinkFault, then the SAT layer, tester board or plain disk, and last AfterRun
 * and AfterRequest, which apply time-outs and renames. Each slot's io lock serialises its
 * requests, while mutex_ guards presence, names and the generation count. Where both are needed,
 * io is taken first. The sysfs tree is rewritten only after mutex_ has been released.
 */
#include "sim/World.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/Clock.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "sim/SatLayer.h"
#include "sim/SimDrive.h"
#include "sim/Targets.h"
#include "sim/Topology.h"

namespace sim {

using qp::storage::AtaRequest;
using qp::storage::AtaResult;
using qp::storage::ScsiRequest;
using qp::storage::ScsiResult;

// One disk and what stands behind it. The kind decides which pointers are set: bridges and SATA
// ports have drive and sat, testers have drive and board, and plain disks have none of the three,
// so code that handles all kinds must test them.
struct World::DiskSlot {
    DiskInfo info;
    std::shared_ptr<SimDrive> drive;
    std::unique_ptr<TesterBoard> board;
    std::unique_ptr<SatLayer> sat;   // bridges and SATA ports
    std::vector<Fault> linkFaults;   // faults of the link, not of the drive (IsLinkFault)
    // Zero means that no return is pending; each slot with another value is counted once in
    // dropsPending_.
    uint64_t dropReturnAt = 0;       // a dropped-off disk comes back at this tick
    bool attached = true;            // the disk itself is on the host
    bool disabled = false;           // the host gave up on it after a time-out: the disk is gone
                                     // until its drive is plugged in again
    uint32_t resetsSeen = 0;         // drive resets the layer has revalidated
    std::string identity;            // IDENTIFY's model, serial, capacity at the last probe
    std::mutex io;                   // one request at a time, as a device takes them
};

namespace {

constexpr const char* kDefaultWorldPath = ".\\Configuration\\Simulator\\World.ini";
constexpr uint32_t kMaxDiskNumber = 255;

// Decides where a fault is kept: link faults stay in the slot and are tried by FireLinkFault, the
// others are handed to the SimDrive.
bool IsLinkFault(FaultKind k) {
    switch (k) {
        case FaultKind::NoOpen: case FaultKind::GenFailure: case FaultKind::Timeout: case FaultKind::ScsiStatus:
        case FaultKind::Slow: case FaultKind::TimeoutExecuted: case FaultKind::LinkReset: case FaultKind::DropOff:
        case FaultKind::NotReady: case FaultKind::Unplug:
            return true;
        default:
            return false;
    }
}

// Faults that need a drive behind the link.
bool NeedsDrive(FaultKind k) {
    // NoOpen, GenFailure, Timeout and ScsiStatus are the link faults left out here, so a plain
    // disk can carry them. LinkReset and DropOff must be listed, because AnswerLinkFault uses the
    // drive for them without testing the pointer.
    return !IsLinkFault(k) || k == FaultKind::TimeoutExecuted || k == FaultKind::LinkReset || k == FaultKind::DropOff ||
           k == FaultKind::NotReady || k == FaultKind::Slow || k == FaultKind::Unplug;
}

// The whole text must be the number: "12x", a sign, a "0x" prefix and a value beyond 64 bits all
// give nullopt. Callers strip a prefix themselves.
std::optional<uint64_t> ParseNumber(std::string_view text, int base = 10) {
    uint64_t v = 0;
    if (text.empty()) return std::nullopt;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    return v;
}

std::string Read(std::string_view file, std::string_view section, std::string_view key, std::string_view def = "") {
    return qp::Trim(qp::IniReadString(section, key, def, 1024, file));
}

// Scrambles a 64-bit value so that neighbouring inputs such as seed + 1 and seed + 2 end up far
// apart. The unsigned arithmetic is meant to wrap, and each step can be reversed, so different
// inputs never give the same result.
uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

std::optional<DiskKind> ParseKind(std::string_view text) {
    if (qp::EqualsNoCase(text, "Bridge")) return DiskKind::Bridge;
    if (qp::EqualsNoCase(text, "SataPort")) return DiskKind::SataPort;
    if (qp::EqualsNoCase(text, "Tester")) return DiskKind::Tester;
    if (qp::EqualsNoCase(text, "Plain")) return DiskKind::Plain;
    return std::nullopt;
}

// The serial depends only on the arguments, so the same world gets the same serials on each run.
// Disk 7 gets "SIM", eight hex digits and "0007"; even a ten-digit number would fit the buffer.
std::string DefaultSerial(uint64_t seed, uint32_t number) {
    char text[24];
    std::snprintf(text, sizeof text, "SIM%08X%04u", unsigned(Mix(seed) & 0xFFFFFFFF), unsigned(number));
    return text;
}

// "CardStatus = 50*1 D0:ABCD*3 51*ApKey": status (two hex digits), an
// optional ":LLCC" for record bytes 12/13, then "*N" reads or "*ApKey".
bool ParseCardStatus(std::string_view text, std::vector<CardStatusStep>& steps) {
    std::string items(text);
    // Commas become blanks so that the stream splits items written with either separator.
    for (char& c : items)
        if (c == ',') c = ' ';
    std::istringstream in(items);
    std::string item;
    while (in >> item) {
        CardStatusStep step;
        std::string_view v(item);
        const auto star = v.find('*');
        std::string_view head = v.substr(0, star);
        if (star != std::string_view::npos) {
            std::string_view count = v.substr(star + 1);
            if (qp::EqualsNoCase(count, "ApKey")) {
                step.untilApKey = true;
            } else {
                auto n = ParseNumber(count);
                // Zero reads are refused, since such a step would never be seen.
                if (!n || *n == 0 || *n > 100000000) return false;
                step.reads = uint32_t(*n);
            }
        }
        // "D0:ABCD*3" arrives here as head "D0:ABCD" with reads already 3. It gives status 0xD0,
        // lbaLow 0xAB and count 0xCD.
        const auto colon = head.find(':');
        auto status = ParseNumber(head.substr(0, colon), 16);
        // The length test keeps the digits honest: "5" would parse as a number but is refused,
        // because a status is written with two digits.
        if (!status || *status > 0xFF || head.substr(0, colon).size() != 2) return false;
        step.status = uint8_t(*status);
        if (colon != std::string_view::npos) {
            auto regs = ParseNumber(head.substr(colon + 1), 16);
            if (!regs || head.size() - colon - 1 != 4) return false;
            step.registers = true;
            step.lbaLow = uint8_t(*regs >> 8);
            step.count = uint8_t(*regs);
        }
        steps.push_back(step);
    }
    // A text of separators alone yields no step and counts as malformed.
    return !steps.empty();
}

// Tester keys of a disk section.
bool LoadTester(std::string_view file, std::string_view section, TesterSettings& t, std::string& error) {
    // Reads one numeric key, decimal or with a lower-case "0x" prefix. A missing or empty key
    // succeeds and leaves the field as it was, which is how the defaults in TesterSettings
    // survive. The caller's max must fit the field's type, because the value is cast to it
    // afterwards.
    auto number = [&](std::string_view key, uint64_t max, auto& field) {
        std::string v = Read(file, section, key);
        if (v.empty()) return true;
        auto n = v.starts_with("0x") ? ParseNumber(std::string_view(v).substr(2), 16) : ParseNumber(v);
        if (!n || *n > max) {
            error = "[" + std::string(section) + "] " + std::string(key) + ": bad value \"" + v + "\"";
            return false;
        }
        field = static_cast<std::remove_reference_t<decltype(field)>>(*n);
        return true;
    };
    // The two flags start from the current settings, so an absent key writes the old value back.
    // Calibration starts from 0 instead and needs a second look at the file to tell an absent key
    // from a written 0.
    bool g5 = t.groundShort5V, g3 = t.groundShort3V3;
    uint32_t cal = 0;
    // The chain stops at the first bad key, so error names that one. Fields before it have already
    // been written to t, so the caller must discard t on failure.
    bool ok = number("TesterNumber", 0xFF, t.number) && number("TesterType", 0xFF, t.type) &&
              number("OutputVoltage", 0xFF, t.outputVoltage) && number("CurrentRaw", 0xFFFF, t.currentRaw) &&
              number("MaxCurrentRaw", 0xFFFF, t.maxCurrentRaw) && number("Calibration", 0xFFFF, cal) &&
              number("GroundShort5V", 1, g5) && number("GroundShort3V3", 1, g3) &&
              number("DelayUnitMs", 100000, t.delayUnitMs) && number("SataPowerOn", 0xFF, t.sataPowerOn) &&
              number("UsbGeneration", 0xFF, t.usbGeneration) && number("SataGeneration", 0xFF, t.sataGeneration);
    uint32_t timedOut = 0, shortReadings = 0;
    ok = number("DetectPollingReads", 1000000, t.detectPollingReads) && number("DetectTimedOut", 1, timedOut) &&
         number("GroundShortReadings", 1000000, shortReadings);
    if (!ok) return false;
    t.detectTimedOut = timedOut != 0;
    // Set only when the key is there, so that a written 0 is kept as a value and an absent key
    // leaves the default.
    if (!Read(file, section, "GroundShortReadings").empty()) t.groundShortReadings = int32_t(shortReadings);
    if (std::string status = Read(file, section, "CardStatus");
        !status.empty() && !ParseCardStatus(status, t.cardStatus)) {
        error = "[" + std::string(section) + "] CardStatus: bad value \"" + status + "\"";
        return false;
    }
    t.groundShort5V = g5;
    t.groundShort3V3 = g3;
    if (!Read(file, section, "Calibration").empty()) t.calibration = uint16_t(cal);
    std::string product = Read(file, section, "Product");
    // Longer texts are cut without an error: 16 characters for the product and 6 for the
    // signature.
    if (!product.empty()) t.product = product.substr(0, 16);
    std::string signature = Read(file, section, "Signature");
    if (!signature.empty()) t.signature = signature.substr(0, 6);
    std::string version = Read(file, section, "Version");   // "3.09": major decimal, minor hex digits
    if (!version.empty()) {
        // "3.1A" gives major 3 and minor 26. Without a dot minor stays empty, so "3" is refused.
        auto dot = version.find('.');
        auto major = ParseNumber(std::string_view(version).substr(0, dot));
        auto minor = dot == std::string::npos ? std::nullopt : ParseNumber(std::string_view(version).substr(dot + 1), 16);
        if (!major || !minor || *major > 0xFF || *minor > 0xFF) {
            error = "[" + std::string(section) + "] Version: bad value \"" + version + "\"";
            return false;
        }
        t.versionMajor = uint8_t(*major);
        t.versionMinor = uint8_t(*minor);
    }
    return true;
}

}  // namespace

// Counts in letters without a zero digit, which is why n is lowered before each division. Disk 0
// is "sda", 25 is "sdz", 26 is "sdaa" and 255 is "sdiv".
std::string DeviceName(uint32_t number) {
    std::string letters;
    uint32_t n = number + 1;
    while (n > 0) {
        --n;
        letters.insert(letters.begin(), char('a' + n % 26));
        n /= 26;
    }
    return "sd" + letters;
}

// Constructor and destructor are defined here because DiskSlot is complete only in this file, and
// destroying the slots' unique_ptrs needs the full type.
World::World() = default;
World::~World() = default;

// Takes no lock, so it can be called with or without mutex_ held. That works because Default and
// Load fill the list before they return the world, and later calls change the slots but not the
// list.
World::DiskSlot* World::Find(uint32_t number) const {
    for (const auto& d : disks_)
        if (d->info.number == number) return d.get();
    return nullptr;
}

// The world used when no file describes one: plain disk 0 and 24 bridges, each with a drive
// plugged in.
std::shared_ptr<World> World::Default() {
    auto w = std::shared_ptr<World>(new World());
    auto system = std::make_unique<DiskSlot>();
    system->info.number = 0;
    system->info.kind = DiskKind::Plain;
    w->disks_.push_back(std::move(system));
    for (uint32_t n = 1; n <= 24; ++n) {
        auto d = std::make_unique<DiskSlot>();
        d->info.number = n;
        d->info.kind = DiskKind::Bridge;
        // Four disks share each hub: disk 1 is on "2-1.1", disk 5 on "2-2.1" and disk 24 on
        // "2-6.4".
        d->info.port = "2-" + std::to_string((n - 1) / 4 + 1) + "." + std::to_string((n - 1) % 4 + 1);
        d->info.usbSpeed = 3;
        d->info.drivePresent = true;
        DriveProfile p;
        p.serial = DefaultSerial(w->seed_ + n, n);
        d->drive = std::make_shared<SimDrive>(p, w->apKey_, Mix(w->seed_ + n), std::vector<Fault>{});
        d->sat = std::make_unique<SatLayer>(SatProfile::Bridge(), true);
        w->disks_.push_back(std::move(d));
    }
    w->NameDisks();
    return w;
}

// Builds a world or returns nullptr with a message in error. A file that doesn't exist is no
// failure and gives the default world; the error_code overload keeps the existence test from
// throwing.
std::shared_ptr<World> World::Load(std::string_view file, std::string& error) {
    std::error_code ec;
    if (!std::filesystem::exists(qp::MapPath(file), ec)) return Default();
    auto w = std::shared_ptr<World>(new World());
    const std::string section = "World";
    if (auto seed = Read(file, section, "Seed"); !seed.empty()) {
        auto n = ParseNumber(seed);
        if (!n) {
            error = "[World] Seed: bad value \"" + seed + "\"";
            return nullptr;
        }
        w->seed_ = *n;
    }
    std::string key = Read(file, section, "APKeySignature", "4D565180A0");
    if (key.size() != 10) {
        error = "[World] APKeySignature: needs 10 hex digits";
        return nullptr;
    }
    for (int i = 0; i < 5; ++i) {
        // The length was checked above, so the five pairs of digits lie within the string. Parsing
        // them one by one also catches a stray character in either half.
        auto b = ParseNumber(std::string_view(key).substr(2 * i, 2), 16);
        if (!b) {
            error = "[World] APKeySignature: needs 10 hex digits";
            return nullptr;
        }
        w->apKey_[i] = uint8_t(*b);
    }
    std::string defaultProfile = Read(file, section, "Profile", "Default");

    // The sections are collected before a disk is built, so that duplicates are caught early and a
    // file without disks can fall back to the default layout.
    std::vector<std::pair<uint32_t, std::string>> diskSections;
    for (const auto& name : qp::IniSectionNames(file)) {
        std::string_view s = name;
        if (s.size() > 5 && qp::EqualsNoCase(s.substr(0, 5), "Disk ")) {
            auto n = ParseNumber(qp::Trim(s.substr(5)));
            if (!n || *n > kMaxDiskNumber) {
                error = "[" + name + "]: disk numbers run from 0 to 255";
                return nullptr;
            }
            // Compares the parsed numbers, not the names, so "[Disk 7]" and "[Disk 07]" count as
            // the same disk.
            if (std::any_of(diskSections.begin(), diskSections.end(), [&](auto& e) { return e.first == *n; })) {
                error = "[" + name + "]: disk " + std::to_string(*n) + " appears twice";
                return nullptr;
            }
            diskSections.emplace_back(uint32_t(*n), name);
        }
    }
    // A file that names no disk still sets the seed, key, drive profile and volumes; only the
    // layout comes from Default.
    if (diskSections.empty()) {
        auto def = Default();
        def->seed_ = w->seed_;
        def->apKey_ = w->apKey_;
        // Rebuild the drives with this world's seed and key.
        for (auto& d : def->disks_)
            if (d->drive) {
                DriveProfile p;
                std::vector<std::string> errors;
                LoadProfile(file, "Profile " + defaultProfile, p, errors);
                if (!errors.empty()) {
                    error = errors.front();
                    return nullptr;
                }
                // Only an empty serial is replaced by one derived from the disk number. A serial
                // set in the profile is used for all of these drives alike.
                if (p.serial.empty()) p.serial = DefaultSerial(def->seed_ + d->info.number, d->info.number);
                d->drive = std::make_shared<SimDrive>(p, def->apKey_, Mix(def->seed_ + d->info.number),
                                                      std::vector<Fault>{});
            }
        // Names were given once inside Default, but the drives have been replaced since. The
        // second pass takes identity and reset count from the new drives and attaches the SAT
        // layers to them.
        def->NameDisks();
        if (!def->volumes_->Load(file, error)) return nullptr;
        return def;
    }
    // Sorts by disk number, so the order of sections in the file affects neither the disk list nor
    // which disk is blamed for a shared port.
    std::sort(diskSections.begin(), diskSections.end());
    for (const auto& [number, name] : diskSections) {
        auto d = std::make_unique<DiskSlot>();
        d->info.number = number;
        auto kind = ParseKind(Read(file, name, "Kind", "Bridge"));
        if (!kind) {
            error = "[" + name + "] Kind: Bridge, SataPort, Tester or Plain";
            return nullptr;
        }
        d->info.kind = *kind;
        d->info.port = Read(file, name, "Port");
        if (*kind == DiskKind::Bridge) {
            if (d->info.port.empty()) d->info.port = "1-" + std::to_string(number);
            std::string why;
            if (!ValidUsbPortPath(d->info.port, why)) {
                error = "[" + name + "] Port: " + why;
                return nullptr;
            }
        }
        if (*kind == DiskKind::SataPort) {
            if (d->info.port.empty()) d->info.port = "ata" + std::to_string(number);
            // The min keeps substr from throwing when the port is shorter than three characters.
            // "ata3" leaves "3"; "ata0" and "at" are refused below.
            std::string_view digits = std::string_view(d->info.port).substr(std::min<std::size_t>(3, d->info.port.size()));
            auto k = ParseNumber(digits);
            if (!d->info.port.starts_with("ata") || !k || *k == 0) {
                error = "[" + name + "] Port: \"ata<k>\" expected";
                return nullptr;
            }
        }
        // Ports must be unique among bridges and among SATA ports. A default can clash too: disk 2
        // without a port takes "1-2", so a later disk that names "1-2" is refused.
        if ((*kind == DiskKind::Bridge || *kind == DiskKind::SataPort) &&
            std::any_of(w->disks_.begin(), w->disks_.end(), [&](const auto& other) {
                return other->info.kind == *kind && other->info.port == d->info.port;
            })) {
            error = "[" + name + "] Port: " + d->info.port + " is taken by another disk";
            return nullptr;
        }
        std::string speed = Read(file, name, "UsbSpeed", "3");
        if (speed != "2" && speed != "3") {
            error = "[" + name + "] UsbSpeed: 2 or 3";
            return nullptr;
        }
        d->info.usbSpeed = speed == "2" ? 2 : 3;
        std::string present = Read(file, name, "Drive", "1");
        if (present != "0" && present != "1") {
            error = "[" + name + "] Drive: 0 or 1";
            return nullptr;
        }
        // A plain disk counts as having no drive, whatever the key says; Disks and Resolve let it
        // open all the same.
        d->info.drivePresent = *kind != DiskKind::Plain && present == "1";
        std::vector<Fault> driveFaults;
        for (const auto& k : qp::IniKeyNames(name, file)) {
            // Any key that begins with "Fault" counts, in any case and with any ending, so a disk
            // can carry several.
            if (k.size() < 5 || !qp::EqualsNoCase(std::string_view(k).substr(0, 5), "Fault")) continue;
            std::string why;
            auto f = ParseFault(Read(file, name, k), why);
            if (!f) {
                error = "[" + name + "] " + k + ": " + why;
                return nullptr;
            }
            if (NeedsDrive(f->kind) && *kind == DiskKind::Plain) {
                error = "[" + name + "] " + k + ": a plain disk holds no drive";
                return nullptr;
            }
            (IsLinkFault(f->kind) ? d->linkFaults : driveFaults).push_back(*f);
        }
        if (*kind == DiskKind::Bridge || *kind == DiskKind::SataPort) {
            // Without a key, a bridge takes the layer profile "Default" and a SATA port takes
            // "libata".
            std::string bridge = Read(file, name, "Bridge", *kind == DiskKind::Bridge ? "Default" : "libata");
            SatProfile sp;
            if (!LoadSatProfile(file, bridge, sp, error)) {
                error = "[" + name + "] Bridge: " + error;
                return nullptr;
            }
            d->sat = std::make_unique<SatLayer>(sp, *kind == DiskKind::Bridge);
        }
        if (*kind == DiskKind::Tester) {
            TesterSettings t;
            // The tester's number follows the disk's unless TesterNumber overrides it, so it has
            // to be set before LoadTester runs.
            t.number = number;
            if (!LoadTester(file, name, t, error)) return nullptr;
            d->info.testerNumber = t.number;
            d->board = std::make_unique<TesterBoard>(t);
        }
        if (*kind != DiskKind::Plain) {
            DriveProfile p;
            std::vector<std::string> errors;
            std::string profile = Read(file, name, "Profile", defaultProfile);
            // The order matters: the shared profile is read first and the disk's own section
            // second, so that the disk's keys win. Both collect into one error list, of which the
            // first entry is reported.
            LoadProfile(file, "Profile " + profile, p, errors);
            LoadProfile(file, name, p, errors);   // per-disk overrides (Serial, ...)
            if (!errors.empty()) {
                error = errors.front();
                return nullptr;
            }
            if (p.serial.empty()) p.serial = DefaultSerial(w->seed_ + number, number);
            d->drive = std::make_shared<SimDrive>(p, w->apKey_, Mix(w->seed_ + number), std::move(driveFaults));
            // A drive that is not plugged in still exists, switched off, so that SetDrivePresent
            // can bring it in later.
            if (!d->info.drivePresent) d->drive->SetPower(false);
        }
        w->disks_.push_back(std::move(d));
    }
    w->NameDisks();
    if (!w->volumes_->Load(file, error)) return nullptr;
    return w;
}

// Gives each disk its first name and host number: disk 3 becomes "sdd" on host 5. The two counters
// are moved past the highest number used, so Rename and a returning bridge get fresh ones. It may
// run twice, since max never moves a counter back.
void World::NameDisks() {
    for (auto& d : disks_) {
        d->info.deviceName = DeviceName(d->info.number);
        d->info.host = d->info.number + 2;
        nextName_ = std::max(nextName_, d->info.number + 1);
        nextHost_ = std::max(nextHost_, d->info.number + 3);
        if (d->drive) {
            d->identity = d->drive->Identity();
            d->resetsSeen = d->drive->Resets();
            if (d->sat) d->sat->Attached(*d->drive);   // the kernel's scan at start-up
        }
    }
}

// An unset variable and an empty one both lead to the default path.
std::shared_ptr<World> World::LoadFromEnvironment(std::string& error) {
    const char* env = std::getenv("QUILLON_SIM_WORLD");
    return Load(env && *env ? env : kDefaultWorldPath, error);
}

// Returns copies, so the caller can read them without a lock. Drop-offs that are due are settled
// first, which may change names and presence even though the method is const.
std::vector<DiskInfo> World::Disks() const {
    std::lock_guard lock(mutex_);
    std::vector<DiskInfo> out;
    SettleDropOffs();
    for (const auto& d : disks_) {
        DiskInfo info = d->info;
        info.attached = d->attached && !d->disabled;
        // Whether an open would succeed, by the same rules as Resolve; a change to one must be
        // made in the other. Testers and plain disks open without a drive, bridges and SATA ports
        // don't.
        info.opens = std::none_of(d->linkFaults.begin(), d->linkFaults.end(),
                                  [](const Fault& f) { return f.kind == FaultKind::NoOpen; }) &&
                     info.attached &&
                     (info.drivePresent || info.kind == DiskKind::Tester || info.kind == DiskKind::Plain);
        out.push_back(info);
    }
    return out;
}

// Goes through Disks so that attached and opens are worked out here too, not just copied from the
// slot.
std::optional<DiskInfo> World::Disk(uint32_t number) const {
    for (const auto& d : Disks())
        if (d.number == number) return d;
    return std::nullopt;
}

// Null for an unknown disk and for a plain one. The shared pointer keeps the drive alive even if
// the caller outlives the world.
std::shared_ptr<SimDrive> World::Drive(uint32_t number) const {
    DiskSlot* d = Find(number);
    return d ? d->drive : nullptr;
}

std::optional<SatProfile> World::LayerProfile(uint32_t number) const {
    DiskSlot* d = Find(number);
    if (!d || !d->sat) return std::nullopt;
    return d->sat->Profile();
}

// Rises when presence, attachment or a name changes. One event can raise it by two, as when a
// bridge returns and is renamed, so callers should test for a difference and not count steps.
uint64_t World::Generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

// Plugs a drive in or pulls it. It returns false only if the disk is unknown or can hold no drive;
// a call that changes nothing succeeds.
bool World::SetDrivePresent(uint32_t number, bool present) {
    DiskSlot* d = Find(number);
    if (!d || !d->drive) return false;
    std::string folder;
    {
        // Waits for the request in progress to finish. A thread that already holds this disk's io
        // must release it before calling.
        std::lock_guard io(d->io);
        std::lock_guard lock(mutex_);
        // A disabled disk still has drivePresent set, so a call with true ends here. It has to be
        // pulled with false first; the next true then brings it back under a new name.
        if (d->info.drivePresent == present) return true;
        d->info.drivePresent = present;
        ++generation_;
        // A bridge or SATA port powers the drive with its connection; a tester
        // powers an inserted card only when told to.
        if (!present || d->info.kind != DiskKind::Tester) d->drive->SetPower(present);
        if (present && d->disabled) {
            // Plugged in again, the port is probed afresh: a new disk.
            d->disabled = false;
            Rename(*d);
        }
        // Comes after SetPower, so the layer meets a drive that is already on.
        if (present && d->sat) d->sat->Attached(*d->drive);
        // The folder is copied under the lock and used after both locks are gone. WriteSysfsTree
        // gets the whole world, and a method of it that takes mutex_ would block if this thread
        // still held it.
        folder = sysfsFolder_;
    }
    std::string error;
    if (!folder.empty()) WriteSysfsTree(*this, folder, error);
    return true;
}

// Moves the whole device on or off the host, whereas SetDrivePresent moves only the drive in it.
// The drivePresent flag is left alone, so a bridge that comes back powers its drive only if one is
// still plugged in.
bool World::SetAttached(uint32_t number, bool attached) {
    DiskSlot* d = Find(number);
    if (!d) return false;
    std::string folder;
    {
        std::lock_guard io(d->io);
        std::lock_guard lock(mutex_);
        if (d->attached == attached) return true;
        d->attached = attached;
        ++generation_;
        if (d->drive && d->info.kind != DiskKind::Tester) d->drive->SetPower(attached && d->info.drivePresent);
        // Detaching a tester cuts the card's power, but attaching it doesn't restore it.
        if (d->drive && d->info.kind == DiskKind::Tester && !attached) d->drive->SetPower(false);
        if (attached && d->sat && d->drive) d->sat->Attached(*d->drive);
        folder = sysfsFolder_;
    }
    std::string error;
    if (!folder.empty()) WriteSysfsTree(*this, folder, error);
    return true;
}

// Remembers the folder, so that later changes of presence or names rewrite the tree, and writes it
// once now. An empty folder ends the upkeep and succeeds.
bool World::KeepSysfsTree(const std::string& folder, std::string& error) {
    {
        std::lock_guard lock(mutex_);
        sysfsFolder_ = folder;
    }
    return folder.empty() || WriteSysfsTree(*this, folder, error);
}

// Reads all the Drive keys before changing a disk, so one bad value leaves the world untouched. A
// missing key means that the drive is in.
bool World::ReloadPresence(std::string_view file, std::string& error) {
    std::vector<std::pair<uint32_t, bool>> wanted;
    for (const auto& d : disks_) {
        if (!d->drive) continue;
        std::string section = "Disk " + std::to_string(d->info.number);
        std::string value = Read(file, section, "Drive", "1");
        if (value != "0" && value != "1") {
            error = "[" + section + "] Drive: 0 or 1";
            return false;
        }
        wanted.emplace_back(d->info.number, value == "1");
    }
    for (auto [number, present] : wanted) SetDrivePresent(number, present);
    return true;
}

// Parses the line as Load does and adds the fault to a running world. Holding io means that no
// request on this disk is halfway through its fault list.
bool World::AddFault(uint32_t number, std::string_view line, std::string& error) {
    DiskSlot* d = Find(number);
    if (!d) {
        error = "no disk " + std::to_string(number);
        return false;
    }
    auto f = ParseFault(line, error);
    if (!f) return false;
    std::lock_guard io(d->io);
    if (NeedsDrive(f->kind) && !d->drive) {
        error = "disk " + std::to_string(number) + " holds no drive";
        return false;
    }
    if (IsLinkFault(f->kind)) {
        // Disks and Resolve read this list under mutex_ alone, without io, so growing it needs
        // that lock as well.
        std::lock_guard lock(mutex_);
        d->linkFaults.push_back(*f);
    } else {
        d->drive->AddFault(*f);
    }
    return true;
}

// Turns a path into a disk number and says whether it would open. A PhysicalDrive number stays
// with its disk, whereas a /dev name can move when the disk is renamed. The output number is
// written only on success.
uint32_t World::Resolve(std::string_view path, uint32_t& number) const {
    std::optional<uint64_t> n;
    constexpr std::string_view kPhysical = "\\\\.\\PhysicalDrive";
    if (path.size() > kPhysical.size() && qp::EqualsNoCase(path.substr(0, kPhysical.size()), kPhysical)) {
        n = ParseNumber(path.substr(kPhysical.size()));
    } else if (path.starts_with("/dev/sd")) {
        // Every command opens its disk anew, from every slot's thread: the
        // world's lock is held for a plain name comparison, nothing built.
        const std::string_view name = path.substr(5);
        std::lock_guard lock(mutex_);
        SettleDropOffs();   // a disk back from a drop-off may have a new name
        for (const auto& d : disks_)
            if (d->info.deviceName == name) n = d->info.number;
    } else if (path.starts_with("/sys/")) {
        // The port mapping's link: the SCSI device of the disk as the topology
        // writes it, below its USB port or ata port. A bridge back from a
        // drop-off has a new host number, so the match is made under the
        // world's lock (links are resolved rarely, unlike device names).
        std::lock_guard lock(mutex_);
        SettleDropOffs();
        for (const auto& d : disks_) {
            // With disk 7 of the default world, on port "2-2.3" and host 9, the path is
            // /sys/bus/usb/devices/2-2.3/2-2.3:1.0/host9/target9:0:0/9:0:0:0.
            const std::string h = std::to_string(d->info.host);
            const std::string lun = "/host" + h + "/target" + h + ":0:0/" + h + ":0:0:0";
            const std::string usb = "/sys/bus/usb/devices/" + d->info.port + "/" + d->info.port + ":1.0" + lun;
            const std::string ata = "/sys/class/ata_port/" + d->info.port + "/device" + lun;
            if ((d->info.kind == DiskKind::Bridge && path == usb) ||
                (d->info.kind == DiskKind::SataPort && path == ata))
                n = d->info.number;
        }
    }
    // The range is tested before the cast: 4294967297 would otherwise wrap round to disk 1.
    DiskSlot* d = n && *n <= kMaxDiskNumber ? Find(uint32_t(*n)) : nullptr;
    if (!d) return qp::kErrorFileNotFound;
    // The guards in the branches above ended with their blocks, so locking again can't block on
    // this thread's own lock.
    std::lock_guard lock(mutex_);
    // Needed for the PhysicalDrive form, which has not settled anything yet.
    SettleDropOff(*d);
    if (!d->attached || d->disabled) return qp::kErrorFileNotFound;
    for (const auto& f : d->linkFaults)
        if (f.kind == FaultKind::NoOpen) return qp::kErrorAccessDenied;
    if ((d->info.kind == DiskKind::Bridge || d->info.kind == DiskKind::SataPort) && !d->info.drivePresent)
        return qp::kErrorFileNotFound;   // the disk left with its drive
    number = d->info.number;
    return qp::kErrorSuccess;
}

// No timer brings a disk back: its return takes effect when a later call looks. The pending count
// spares the usual call a walk over the disks. The caller must hold mutex_.
void World::SettleDropOffs() const {
    if (dropsPending_ == 0) return;
    for (const auto& d : disks_) SettleDropOff(*d);
}

void World::SettleDropOff(DiskSlot& d) const {
    // A disk dropped at tick 1000 for 5000 ms returns with the first call at tick 6000 or later.
    if (d.dropReturnAt == 0 || qp::TickMs() < d.dropReturnAt) return;
    // Cleared together with the count, so that one drop-off is settled only once.
    d.dropReturnAt = 0;
    --dropsPending_;
    d.info.drivePresent = true;
    ++generation_;
    d.drive->SetPower(true);
    if (d.sat) d.sat->Attached(*d.drive);
    if (d.info.kind == DiskKind::Bridge) {
        // usb-storage gives a bridge that enumerates again a new SCSI host,
        // and its disk a new name (the old node was still held when it left).
        d.info.host = nextHost_++;
        Rename(d);
    } else if (d.sat && d.sat->Profile().revalidateAfterReset) {
        // The old node was still held when the disk left: it comes back under
        // another name where the layer re-probes.
        Rename(d);
    }
}

// Gives the disk the next unused name; names are not handed out again. With disks 0 to 24 the
// first rename gives "sdz" and the second "sdaa". Taking identity and reset count afresh keeps
// Revalidate from renaming it again for the same change. The caller holds mutex_, and the slot
// must have a drive.
void World::Rename(DiskSlot& d) const {
    d.info.deviceName = DeviceName(nextName_++);
    d.identity = d.drive->Identity();
    d.resetsSeen = d.drive->Resets();
    ++generation_;
}

// Looks for a drive that has reset and now reports another identity, as after a capacity change,
// and renames the disk if so. It runs with the disk's io held but without mutex_, which it takes
// itself.
void World::Revalidate(DiskSlot& d) {
    if (!d.sat || !d.drive || !d.sat->Profile().revalidateAfterReset) return;
    uint32_t resets = d.drive->Resets();
    if (resets == d.resetsSeen) return;
    std::string identity = d.drive->Identity();
    std::string folder;
    {
        std::lock_guard lock(mutex_);
        // Stored even if the identity is unchanged, so the same reset isn't examined after each
        // later request.
        d.resetsSeen = resets;
        if (identity == d.identity) return;
        Rename(d);
        folder = sysfsFolder_;
    }
    std::string error;
    if (!folder.empty()) WriteSysfsTree(*this, folder, error);
}

// The time-out is dealt with first, as it can wait for the drive or disable the disk; the identity
// check then sees the state that is left.
void World::AfterRequest(DiskSlot& d, uint32_t osError) {
    if (osError == qp::kErrorSemTimeout) AfterTimeout(d);
    Revalidate(d);
}

// Plays the host's recovery after a time-out. Testers and plain disks have no SAT layer and return
// at once. The caller holds io but not mutex_, so the waits below hold up this disk without
// stopping the others.
void World::AfterTimeout(DiskSlot& d) {
    if (!d.sat || !d.drive) return;
    // The reset that followed the time-out was the host's: its error
    // handler's TEST UNIT READY took the unit attention.
    d.sat->Attached(*d.drive);
    if (!d.sat->Profile().disableStillBusy) return;
    // libata after a time-out: soft, then hard resets whose deadlines add up
    // to about a minute (10 s, 10 s, 35 s, 5 s); the drive must clear BSY
    // within them, else it is disabled and its disk removed.
    constexpr uint64_t kResetDeadlinesMs = 60'000;
    const uint64_t now = qp::TickMs();
    const uint64_t ready = d.drive->ReadyAt();
    if (ready <= now) return;
    // A drive ready in 20 s costs a 20 s wait and keeps its disk. One that needs 90 s costs the
    // full 60 s and is then disabled.
    if (ready - now <= kResetDeadlinesMs) {
        qp::SleepMs(uint32_t(ready - now));
        return;
    }
    qp::SleepMs(uint32_t(kResetDeadlinesMs));
    std::string folder;
    {
        std::lock_guard lock(mutex_);
        d.disabled = true;
        ++generation_;
        folder = sysfsFolder_;
    }
    std::string error;
    if (!folder.empty()) WriteSysfsTree(*this, folder, error);
}

// Returns a copy of the first fault in the list that fires, so an earlier fault hides a later one
// for that request. The copy can be used after mutex_ is released. For command and scsiOpcode, -1
// means that the request has none.
std::optional<Fault> World::FireLinkFault(DiskSlot& d, int command, uint8_t features, int scsiOpcode, bool scsi,
                                         const uint8_t* cdb) {
    // Link faults are added only under the disk's I/O lock, which the caller
    // holds: a disk without any (the common case) needs no world lock here.
    if (d.linkFaults.empty()) return std::nullopt;
    std::lock_guard lock(mutex_);
    for (auto& f : d.linkFaults) {
        // NoOpen acts on opening, in Resolve and Disks, not on requests.
        if (f.kind == FaultKind::NoOpen) continue;
        // An ATA request has no SCSI result to put a status in; AnswerLinkFault relies on this
        // when it writes through its scsi pointer.
        if ((f.kind == FaultKind::ScsiStatus) && !scsi) continue;
        // A bay that reads empty still tells who it is.
        if (f.kind == FaultKind::NotReady && scsi && scsiOpcode == 0x12) continue;
        // Only a drive that is in can be pulled.
        if (f.kind == FaultKind::Unplug && !d.info.drivePresent) continue;
        if (f.Fire(command, features, scsiOpcode, cdb)) return f;
    }
    return std::nullopt;
}

// A link fault that answers before the drive is reached; true when it did.
bool World::AnswerLinkFault(DiskSlot& d, const Fault& f, uint32_t timeoutSeconds, ScsiResult* scsi, uint32_t& osError) {
    // Each case answers in the form its host would see: an OS error, or a SCSI status with osError
    // left alone. The scsi pointer is null for ATA requests.
    switch (f.kind) {
        case FaultKind::GenFailure:
            osError = qp::kErrorGenFailure;
            return true;
        case FaultKind::Timeout:
            // The request never reaches the drive; the host waits it out and
            // resets the link.
            if (d.drive) {
                target::ExpireTimeout(*d.drive, target::DeadlineOf(timeoutSeconds));
            } else {
                // Without a drive there is nothing to expire, so the wait is made here; a time-out
                // of 0 counts as 30 seconds.
                uint64_t wait = uint64_t(timeoutSeconds ? timeoutSeconds : 30) * 1000;
                qp::SleepMs(uint32_t(wait));
            }
            osError = qp::kErrorSemTimeout;
            return true;
        case FaultKind::ScsiStatus:
            // Only a check condition carries sense data: the fault's own three values, or a
            // hardware error if it names none. Other statuses go back bare.
            if (f.value == kScsiCheckCondition) {
                if (f.sense)
                    SetCheckCondition(*scsi, (*f.sense)[0], (*f.sense)[1], (*f.sense)[2]);
                else
                    SetCheckCondition(*scsi, kSenseHardware, 0x44, 0x00);
            }
            scsi->scsiStatus = uint8_t(f.value);
            return true;
        case FaultKind::LinkReset:
            d.drive->LinkReset();
            if (d.sat) d.sat->Attached(*d.drive);   // the host's recovery met its unit attention
            osError = qp::kErrorGenFailure;   // the request died in the reset
            return true;
        case FaultKind::DropOff: {
            std::string folder;
            {
                std::lock_guard lock(mutex_);
                d.info.drivePresent = false;
                // A drive plugged in by hand during a drop-off can drop again before the first
                // return was settled. It is still one pending return, so it is counted once and
                // only its time moves.
                if (d.dropReturnAt == 0) ++dropsPending_;
                d.dropReturnAt = qp::TickMs() + f.value;
                ++generation_;
                d.drive->SetPower(false);
                folder = sysfsFolder_;
            }
            std::string error;
            if (!folder.empty()) WriteSysfsTree(*this, folder, error);   // the disk is gone from the topology
            osError = qp::kErrorDevNotExist;
            return true;
        }
        case FaultKind::NotReady:
            // SCSI hosts get sense 3A/00, medium not present; ATA hosts have no sense data here
            // and get an OS error.
            if (scsi)
                *scsi = target::NotReady(0x3A, 0x00);
            else
                osError = qp::kErrorNotReady;
            return true;
        // Slow and TimeoutExecuted let the request run first, and AfterRun completes them.
        default:
            return false;
    }
}

// Link faults that act after the drive ran the command.
void World::AfterRun(DiskSlot& d, const std::optional<Fault>& f, uint64_t deadline, uint32_t& osError) {
    if (!f || !d.drive) return;
    if (f->kind == FaultKind::TimeoutExecuted) {
        target::ExpireTimeout(*d.drive, deadline);
        osError = qp::kErrorSemTimeout;
    } else if (f->kind == FaultKind::Slow) {
        // The deadline was set before the drive ran, so its own time counts too. With a 10 s
        // time-out, a command done after 2 s and slowed by 9000 ms ends as a time-out; slowed by
        // 5000 ms it just answers late.
        if (qp::TickMs() + f->value > deadline) {
            target::ExpireTimeout(*d.drive, deadline);
            osError = qp::kErrorSemTimeout;
        } else {
            qp::SleepMs(f->value);
        }
    }
}

// The gate both request paths go through. A null result means that osError is already set: file
// not found for an unknown number, device gone for a disk that has left. A tester with an empty
// slot gets through with present false, because the board itself can still answer.
World::DiskSlot* World::Enter(uint32_t number, uint32_t& osError, bool& present) const {
    DiskSlot* d = Find(number);
    if (!d) {
        osError = qp::kErrorFileNotFound;
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    SettleDropOff(*d);
    present = d->info.drivePresent;
    if (!d->attached || d->disabled) {
        osError = qp::kErrorDevNotExist;   // the disk is off the host, or the host gave up on it
        return nullptr;
    }
    if ((d->info.kind == DiskKind::Bridge || d->info.kind == DiskKind::SataPort) && !present) {
        osError = qp::kErrorDevNotExist;   // the disk left with its drive
        return nullptr;
    }
    return d;
}

// Runs one SCSI request from the checks to the host's recovery. The inner block exists so that io
// is released before the pause at the end.
ScsiResult World::Scsi(uint32_t number, const ScsiRequest& req) {
    ScsiResult r;
    bool present = false;
    DiskSlot* d = Enter(number, r.osError, present);
    if (!d) return r;
    {
    std::unique_lock io(d->io);
    // Taken once io is held, so time spent waiting behind another request doesn't eat into this
    // one's time-out.
    const uint64_t deadline = target::DeadlineOf(req.timeoutSeconds);
    uint8_t features = 0;
    int command = target::CarriedCommand(req, features);
    // A request that carries an ATA command is matched by that command and its features, any other
    // by its SCSI opcode.
    auto fault = FireLinkFault(*d, command, features, command < 0 ? req.cdb[0] : -1, true, req.cdb);
    if (fault && fault->kind == FaultKind::Unplug) {
        // Pulled as the control call pulls it (outside the disk's I/O lock,
        // which it takes); the request then meets the empty bay or tester slot.
        io.unlock();
        SetDrivePresent(number, false);
        // The repeat can't loop on the same fault: with the drive out, FireLinkFault skips Unplug,
        // and a bridge or SATA port is already turned away in Enter.
        return Scsi(number, req);
    }
    if (fault && AnswerLinkFault(*d, *fault, req.timeoutSeconds, &r, r.osError)) {
        AfterRequest(*d, r.osError);
        return r;
    }
    switch (d->info.kind) {
        case DiskKind::Bridge:
        case DiskKind::SataPort: r = d->sat->Scsi(*d->drive, req); break;
        case DiskKind::Tester: r = d->board->Scsi(present ? d->drive.get() : nullptr, req); break;
        // Returns straight away: a plain disk has no drive, so neither AfterRun nor the recovery
        // would do anything.
        case DiskKind::Plain: return target::PlainDisk(req);
    }
    uint32_t osError = r.osError;
    AfterRun(*d, fault, deadline, osError);
    AfterRequest(*d, osError);
    // A changed error means that the time-out struck after the drive had answered. The reply is
    // replaced by an empty one, so the caller gets no data from a request that failed.
    if (osError != r.osError) {
        r = ScsiResult{};
        r.osError = osError;
    }
    }
    // Each card-detect reply costs the board a millisecond of program time, so
    // a host that polls it without pause still sees time pass. Outside the
    // locks: other threads go on meanwhile.
    if (d->info.kind == DiskKind::Tester && req.cdb[0] == 0x08 && req.cdb[1] == 0xF2 && req.cdb[2] == 0x50 &&
        req.cdb[3] == 0x00)
        qp::SleepMs(1);
    return r;
}

// Follows the same path as Scsi. The command register is always known here, so faults are matched
// without an opcode or CDB, and AnswerLinkFault gets a null SCSI result.
AtaResult World::Ata(uint32_t number, const AtaRequest& req) {
    AtaResult r;
    bool present = false;
    DiskSlot* d = Enter(number, r.osError, present);
    if (!d) return r;
    std::unique_lock io(d->io);
    const uint64_t deadline = target::DeadlineOf(req.timeoutSeconds);
    auto fault = FireLinkFault(*d, req.current.command, req.current.features, -1, false, nullptr);
    if (fault && fault->kind == FaultKind::Unplug) {
        // SetDrivePresent locks the same io, so holding on to it here would block this thread for
        // good.
        io.unlock();
        SetDrivePresent(number, false);
        return Ata(number, req);
    }
    if (fault && AnswerLinkFault(*d, *fault, req.timeoutSeconds, nullptr, r.osError)) {
        AfterRequest(*d, r.osError);
        return r;
    }
    switch (d->info.kind) {
        case DiskKind::Bridge:
        case DiskKind::SataPort: r = d->sat->Ata(*d->drive, req); break;
        case DiskKind::Tester: r = d->board->Ata(present ? d->drive.get() : nullptr, req); break;
        case DiskKind::Plain: return target::PlainDiskAta(req);
    }
    uint32_t osError = r.osError;
    AfterRun(*d, fault, deadline, osError);
    AfterRequest(*d, osError);
    if (osError != r.osError) {
        r = AtaResult{};
        r.osError = osError;
    }
    return r;
}

// A plain disk has a fixed size. For the rest, 0 stands for an unknown disk as well as a drive
// without power, such as an unplugged one or a tester's card that isn't switched on.
uint64_t World::DiskSectors(uint32_t number) const {
    DiskSlot* d = Find(number);
    if (!d) return 0;
    if (d->info.kind == DiskKind::Plain) return 976773168;
    return d->drive && d->drive->Powered() ? d->drive->CapacitySectors() : 0;
}

}  // namespace sim
