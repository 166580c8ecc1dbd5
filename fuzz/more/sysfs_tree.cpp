// The port-mapping walk over small sysfs-like trees built from the input in a
// scratch folder (at most 48 entries, attribute texts up to 5000 bytes), for
// both builds, plus the attribute reader, the number parser and the node
// names on their own. Checks: no crash, every text field of the ROOT_Device
// NUL-terminated inside its width and zero-padded, counts within the arrays.
#include "fuzz/DataProvider.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fuzz/FuzzSupport.h"

#include "portmap/CtrlDevice.h"
#include "portmap/RootDevice.h"
#include "portmap/SysfsTree.h"

namespace fs = std::filesystem;

namespace {

// Both prefixes must stay relative: fs::path's operator/ drops its left side when the right side
// is absolute, so a leading slash would put the tree outside the scratch root.
const std::string kDev = "sys/bus/usb/devices/";
const std::string kAta = "sys/class/ata_port/";

// One path component: no separator, no NUL, never "." or "..", at most 255 bytes.
std::string Component(std::string text) {
    std::string out;
    for (char c : text)
        if (c != '/' && c != '\0') out += c;
    // The dot names are tested after the filtering, because dropping characters can create them:
    // "./." becomes ".." once its slash is gone.
    if (out.empty() || out == "." || out == "..") out = "x";
    if (out.size() > 255) out.resize(255);
    return out;
}

// A relative link target that stays below the link's folder.
std::string LinkTarget(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    // The <= lets an empty text or a trailing slash yield one last empty part, and start = end + 1
    // then ends the loop. "a//../b" splits into "a", "", ".." and "b" and comes out as "a/b".
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        part.erase(std::remove(part.begin(), part.end(), '\0'), part.end());
        if (!part.empty() && part != "." && part != "..") out += (out.empty() ? "" : "/") + part.substr(0, 255);
        start = end + 1;
    }
    return out.empty() ? "x" : out;
}

// One branch returns a short fixed value, so the walk often meets attributes it can use; the other
// returns up to 5000 input bytes.
std::string Text(qfuzz::DataProvider& in) {
    static const char* const kCommon[] = {"09", "08", "50", "62", "2.00", "3.00", "1.10", "0", "1", "4", "255", "\n"};
    if (in.ConsumeBool()) return kCommon[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kCommon) - 1)];
    return in.ConsumeRandomLengthString(5000);
}

// Yields shapes such as "usb2", "2-3" and "2-3.4", or an arbitrary component. The small bus and
// port ranges make separate entries hit the same names, so that files gather in one device folder
// and children find their parents.
std::string DevName(qfuzz::DataProvider& in) {
    const int bus = in.ConsumeIntegralInRange<int>(1, 4);
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return "usb" + std::to_string(bus);
    case 1: return std::to_string(bus) + "-" + std::to_string(in.ConsumeIntegralInRange<int>(1, 8));
    case 2:
        return std::to_string(bus) + "-" + std::to_string(in.ConsumeIntegralInRange<int>(1, 8)) + "." +
               std::to_string(in.ConsumeIntegralInRange<int>(1, 8));
    default: return Component(in.ConsumeRandomLengthString(300));
    }
}

// Names the hub's interface folder: "usb2" gives "2-0:1.0", while "2-3" gives "2-3:1.0". Only the
// prefix is tested, so an arbitrary name that starts with "usb" takes the first form too.
std::string HubIf(const std::string& hub) {
    return hub.rfind("usb", 0) == 0 ? hub.substr(3) + "-0:1.0" : hub + ":1.0";
}

// With host 5 and a last draw of 2 the path is "host5/target5:0:0/5:0:2:0". The callers append
// "/block/" and a disk name, or an attribute file.
std::string ScsiDevice(qfuzz::DataProvider& in) {
    const std::string h = std::to_string(in.ConsumeIntegralInRange<int>(0, 12));
    return "host" + h + "/target" + h + ":0:0/" + h + ":0:" + std::to_string(in.ConsumeIntegralInRange<int>(0, 2)) +
           ":0";
}

// Failures are ignored here and in the two helpers below: an entry may need a folder where an
// earlier one left a file, and is then simply missing from the tree. An existing file is
// overwritten. The temporary stream closes at the end of its statement, so the content is on disk
// on return.
void WriteFile(const std::string& root, const std::string& rel, const std::string& content) {
    std::error_code error;
    const fs::path p = fs::path(root) / rel;
    fs::create_directories(p.parent_path(), error);
    std::ofstream(p, std::ios::binary) << content;
}

void MakeFolder(const std::string& root, const std::string& rel) {
    std::error_code error;
    fs::create_directories(fs::path(root) / rel, error);
}

// create_symlink does not replace what is already at the path, so the first entry wins. The target
// is stored as text and resolved from the link's own folder; it need not exist.
void MakeLink(const std::string& root, const std::string& rel, const std::string& target) {
    std::error_code error;
    const fs::path p = fs::path(root) / rel;
    fs::create_directories(p.parent_path(), error);
    fs::create_symlink(target, p, error);
}

// Entries pile up in one tree, so later ones can extend, overwrite or clash with earlier ones. The
// loop also ends when the input runs out, which keeps short inputs from adding entries made of
// default values.
void BuildTree(qfuzz::DataProvider& in, const std::string& root) {
    const int entries = in.ConsumeIntegralInRange<int>(0, 48);
    for (int i = 0; i < entries && in.remaining_bytes() > 0; ++i) {
        const int ata = in.ConsumeIntegralInRange<int>(1, 24);
        const std::string ataDir = kAta + "ata" + std::to_string(ata);
        switch (in.ConsumeIntegralInRange<int>(0, 13)) {
        case 0: WriteFile(root, kDev + DevName(in) + "/version", Text(in)); break;
        case 1: WriteFile(root, kDev + DevName(in) + "/maxchild", Text(in)); break;
        case 2: MakeFolder(root, kDev + DevName(in)); break;
        case 3: WriteFile(root, kDev + DevName(in) + "/bDeviceClass", Text(in)); break;
        case 4: {
            // The name is drawn once and used twice, because the interface folder must repeat its
            // device's name; two draws could differ.
            const std::string dev = DevName(in);
            WriteFile(root, kDev + dev + "/" + dev + ":1.0/bInterfaceClass", Text(in));
            break;
        }
        case 5: {
            const std::string dev = DevName(in);
            WriteFile(root, kDev + dev + "/" + dev + ":1.0/bInterfaceProtocol", Text(in));
            break;
        }
        case 6: WriteFile(root, kDev + DevName(in) + "/product", Text(in)); break;
        case 7: {
            const std::string dev = DevName(in);
            const std::string scsi = ScsiDevice(in);
            MakeFolder(root, kDev + dev + "/" + dev + ":1.0/" + scsi + "/block/" +
                                 Component(in.ConsumeRandomLengthString(300)));
            break;
        }
        case 8: {
            // For "usb2" and port 3 the path below kDev is "usb2/2-0:1.0/usb2-port3/peer". The
            // entry becomes either a link or a plain file, so the walk meets both kinds.
            const std::string hub = DevName(in);
            const std::string rel = kDev + hub + "/" + HubIf(hub) + "/" + hub + "-port" +
                                    std::to_string(in.ConsumeIntegralInRange<int>(1, 8)) + "/peer";
            const std::string text = in.ConsumeRandomLengthString(400);
            if (in.ConsumeBool())
                MakeLink(root, rel, LinkTarget(text));
            else
                WriteFile(root, rel, text);
            break;
        }
        case 9: WriteFile(root, ataDir + "/port_no", Text(in)); break;
        case 10: {
            const std::string scsi = ScsiDevice(in);
            MakeFolder(root, ataDir + "/device/" + scsi + "/block/" + Component(in.ConsumeRandomLengthString(300)));
            break;
        }
        case 11: {
            const std::string scsi = ScsiDevice(in);
            WriteFile(root, ataDir + "/device/" + scsi + (in.ConsumeBool() ? "/vendor" : "/model"), Text(in));
            break;
        }
        // The target is resolved from sys/class/ata_port, so "../../devices" is sys/devices and
        // stays inside the scratch root. It bypasses LinkTarget, which would strip the ".." parts.
        case 12:
            // As on a live system: the class entry is a link into the controller's folder.
            MakeLink(root, ataDir,
                     "../../devices/" + Component(in.ConsumeRandomLengthString(64)) + "/ata" + std::to_string(ata) +
                         "/ata_port/ata" + std::to_string(ata));
            break;
        default: {
            // Builds 1 to 8 levels below sys, the last being the file. A name such as "bus" can
            // block a folder that later entries need.
            std::string rel = "sys";
            const int depth = in.ConsumeIntegralInRange<int>(1, 8);
            for (int d = 0; d < depth; ++d) rel += "/" + Component(in.ConsumeRandomLengthString(40));
            WriteFile(root, rel, Text(in));
            break;
        }
        }
    }
}

// The search is bounded by width, so an unterminated field is reported without reading past it.
// From the first NUL on, each byte must be zero, which exposes remains of the 0xA5 fill.
void CheckField(const char* field, std::size_t width, const char* what) {
    const void* nul = std::memchr(field, '\0', width);
    if (!nul) qfuzz::Fail(what);
    const std::size_t at = static_cast<const char*>(nul) - field;
    for (std::size_t i = at; i < width; ++i)
        if (field[i] != '\0') qfuzz::Fail("a text field is not zero-padded");
}

// The loops run to the array maxima rather than to the counts, so unused entries must be
// terminated and padded as well. LogEnable must end as 0 whatever value the caller put in.
void CheckRecord(const ROOT_Device& rec) {
    if (rec.LogEnable != 0) qfuzz::Fail("LogEnable not cleared");
    if (rec.TotalPort > ROOT_PORT_MAX) qfuzz::Fail("TotalPort past the port array");
    if (rec.TotalMapping < 0 || rec.TotalMapping > static_cast<int32_t>(ROOT_MAPPING_MAX))
        qfuzz::Fail("TotalMapping past the mapping array");
    if (rec.TotalLinked < 0 || rec.TotalLinked > rec.TotalMapping) qfuzz::Fail("TotalLinked out of range");
    for (std::size_t i = 0; i < ROOT_PORT_MAX; ++i) {
        CheckField(rec.Port[i].NodeName, ROOT_TEXT_MAX, "Port NodeName without its NUL");
        CheckField(rec.Port[i].SymbolicLink, ROOT_TEXT_MAX, "Port SymbolicLink without its NUL");
        if (i >= rec.TotalPort && (rec.Port[i].NodeName[0] || rec.Port[i].IsHub || rec.Port[i].IsMassStorage))
            qfuzz::Fail("a port entry past TotalPort is filled");
    }
    for (std::size_t i = 0; i < ROOT_MAPPING_MAX; ++i) {
        CheckField(rec.Mapping[i].NodeName, ROOT_TEXT_MAX, "Mapping NodeName without its NUL");
        CheckField(rec.Mapping[i].SymbolicLink, ROOT_TEXT_MAX, "Mapping SymbolicLink without its NUL");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    qfuzz::DataProvider in(data, size);

    // Parsers and names on their own.
    {
        const std::string text = in.ConsumeRandomLengthString(64);
        for (int base : {10, 16}) {
            const auto n = tallis::ParseNumber(text, base);
            if (n && *n < 0) qfuzz::Fail("negative number parsed");
        }
        const std::string other = in.ConsumeRandomLengthString(64);
        // An order must never put a name before itself, nor two names each before the other;
        // std::sort relies on both.
        if (tallis::LessByTrailingNumber(text, text)) qfuzz::Fail("name less than itself");
        if (tallis::LessByTrailingNumber(text, other) && tallis::LessByTrailingNumber(other, text))
            qfuzz::Fail("names each less than the other");
        const int depth = in.ConsumeIntegralInRange<int>(0, tallis::HUB_DEPTH_MAX);
        const int port = in.ConsumeIntegralInRange<int>(1, 255);
        const std::string next = tallis::NextNodeName(text, depth, port);
        // The limit is two added characters for port 255 just as for port 1.
        if (next.size() > text.size() + 2) qfuzz::Fail("a node name grew by more than one port");
        const std::string controller = tallis::ControllerNodeName(in.ConsumeIntegralInRange<int>(0, tallis::USB_DEVICE_HCD_MAX - 1));
        if (controller.size() != 1) qfuzz::Fail("controller name not one character");
        tallis::IsMassStorageDescription(text);
    }

    const std::string& scratch = qfuzz::ScratchFolder();
    const std::string root = scratch + "/root";
    const std::string work = scratch + "/work";
    std::error_code error;
    // The last run's tree is removed first, so the result depends on this input alone; work is
    // kept between runs.
    fs::remove_all(root, error);
    fs::create_directories(root, error);
    fs::create_directories(work + "/Configuration/System", error);

    // The attribute reader over one file.
    {
        const std::string content = in.ConsumeRandomLengthString(6000);
        WriteFile(root, "attr", content);
        // Even empty content must give a value, as a missing one would mean the file could not be
        // read.
        const auto value = tallis::SysfsTree(root).ReadAttribute("attr");
        if (!value) qfuzz::Fail("a regular file was not read");
        if (value->size() > tallis::SysfsTree::kAttributeMax) qfuzz::Fail("attribute longer than one page");
        if (value->find('\n') != std::string::npos) qfuzz::Fail("attribute holds a line end");
    }

    // Drawn ahead of BuildTree, which takes a varying share of the input.
    const uint8_t logEnable = in.ConsumeIntegral<uint8_t>();
    BuildTree(in, root);
    const tallis::SysfsTree tree(root);
    auto rec = std::make_unique<ROOT_Device>();
    for (tallis::PortBus bus : {tallis::PortBus::Usb, tallis::PortBus::Sata}) {
        std::memset(rec.get(), 0xA5, sizeof *rec);  // the caller's record may hold anything
        // Must follow the memset, which would overwrite it. Refilling the record for each bus also
        // keeps results of the USB pass from hiding fields the SATA pass leaves unset.
        rec->LogEnable = logEnable;
        tallis::ListMvDevice(rec.get(), bus, tree, work);
        CheckRecord(*rec);
    }
    return 0;
}
