// The simulator's command decoding and dispatch: arbitrary command blocks,
// task files, directions and lengths sent to disks of a world through the
// `sim` storage backend, as a caller of qp::storage would. The data buffer is
// exactly the length asked, so any write past it is caught; the answer must
// stay within its own fields.
#include "fuzz/DataProvider.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/Clock.h"
#include "platform/storage/Storage.h"
#include "sim/World.h"

namespace {

using namespace qp::storage;

// 131072 bytes, or 256 sectors of 512 bytes; the upper limit of both the SCSI and the ATA lengths.
constexpr uint32_t kMaxLength = 1 << 17;

// Every kind of disk the world knows, besides the default bridges.
constexpr const char* kMixedWorld =
    "[Disk 0]\nKind=Plain\n"
    "[Disk 1]\nKind=Bridge\nPort=2-1.1\n"
    "[Disk 2]\nKind=SataPort\nPort=ata2\n"
    "[Disk 3]\nKind=Tester\nTesterNumber=0x12\nCalibration=0x0100\n"
    "[Disk 4]\nKind=Tester\nTesterNumber=4\nTesterType=2\nProduct=SATA TESTER-S\n"
    "[Disk 5]\nKind=Bridge\nPort=2-1.2\nFault1=AtaStatus51 cmd=EC times=1\nFault2=EraseFail result=2\n"
    "[Disk 6]\nKind=Tester\nTesterNumber=6\nDrive=0\n";

// Built on the first call and then shared, so the initializer that writes the file and the inputs
// that load it use the same path.
std::string& MixedWorldFile() {
    static std::string file = qfuzz::ScratchFolder() + "/Mixed.ini";
    return file;
}

// Only data going to the drive is taken from the input. Where the input yields fewer than `length`
// bytes, the rest keeps the 0xCC fill, so the buffer has its full size either way.
std::vector<uint8_t> Buffer(qfuzz::DataProvider& in, uint32_t length, bool toDrive) {
    std::vector<uint8_t> buffer(length, 0xCC);
    if (toDrive) {
        const auto bytes = in.ConsumeBytes<uint8_t>(length);
        std::copy(bytes.begin(), bytes.end(), buffer.begin());
    }
    return buffer;
}

// A buffer of exactly `length` bytes on the heap, so that the sanitizer sees
// one byte too many.
struct ExactBuffer {
    // Members are initialized in the order they are declared, so `size` must stay above `data`,
    // whose initializer reads it. A length of zero gives a null pointer and skips the copy.
    explicit ExactBuffer(const std::vector<uint8_t>& bytes)
        : size(bytes.size()), data(size ? static_cast<uint8_t*>(std::malloc(size)) : nullptr) {
        if (size) std::memcpy(data, bytes.data(), size);
    }
    ~ExactBuffer() { std::free(data); }
    // A copy would hold the same pointer, and the block would be freed twice.
    ExactBuffer(const ExactBuffer&) = delete;
    ExactBuffer& operator=(const ExactBuffer&) = delete;
    std::size_t size;
    uint8_t* data;
};

// Sends one command with its block, block length, direction and data length drawn independently,
// so they may contradict each other; the drive has to answer such a request too.
void SendScsi(Drive& drive, qfuzz::DataProvider& in) {
    ScsiRequest request;
    const auto cdb = in.ConsumeBytes<uint8_t>(16);
    std::copy(cdb.begin(), cdb.end(), request.cdb);
    request.cdbLength = in.ConsumeIntegralInRange<uint8_t>(0, 16);
    request.direction = static_cast<DataDirection>(in.ConsumeIntegralInRange<uint8_t>(0, 2));
    // An Out transfer draws up to `length` bytes from the input, so a long one leaves less for the
    // later steps; the short range keeps more commands in one run.
    request.length = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 1024)
                                      : in.ConsumeIntegralInRange<uint32_t>(0, kMaxLength);
    // The request holds only a raw pointer, so this object must outlive the call to the drive.
    ExactBuffer buffer(Buffer(in, request.length, request.direction == DataDirection::Out));
    request.buffer = buffer.data;
    const ScsiResult result = drive.Scsi(request);
    qfuzz::Check(result.senseLength <= sizeof result.sense, "sense longer than its field");
    qfuzz::Check(result.transferred <= request.length, "more transferred than the buffer holds");
}

// Here the result is dropped: the call is tested by running it over a buffer of exact size, not by
// checks on the answer.
void SendAta(Drive& drive, qfuzz::DataProvider& in) {
    AtaRequest request;
    request.flags = in.ConsumeIntegral<uint16_t>();
    // The order of these reads decides which input byte lands in which register; changing it gives
    // saved inputs another meaning.
    auto taskFile = [&in](TaskFile& t) {
        t.features = in.ConsumeIntegral<uint8_t>();
        t.count = in.ConsumeIntegral<uint8_t>();
        t.lbaLow = in.ConsumeIntegral<uint8_t>();
        t.lbaMid = in.ConsumeIntegral<uint8_t>();
        t.lbaHigh = in.ConsumeIntegral<uint8_t>();
        t.device = in.ConsumeIntegral<uint8_t>();
        t.command = in.ConsumeIntegral<uint8_t>();
    };
    taskFile(request.current);
    // The second task file draws input bytes only for a 48-bit command; otherwise it stays as the
    // request was constructed.
    if (request.flags & kAtaFlags48BitCommand) taskFile(request.previous);
    request.length = in.ConsumeIntegralInRange<uint32_t>(0, kMaxLength);
    ExactBuffer buffer(Buffer(in, request.length, request.flags & kAtaFlagsDataOut));
    request.buffer = buffer.data;
    (void)drive.Ata(request);
}

}  // namespace

// libFuzzer calls this once before the first input. Scale 0 makes waits advance a virtual clock
// instead of sleeping, and the mixed world is written here because the inputs only read it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qp::SetTimeScaleForTesting(0);
    qfuzz::WriteFile(MixedWorldFile(), kMixedWorld);
    return 0;
}

// The first choice picks the world, then up to 24 steps act on it in turn. World and backend are
// made anew for each input, but the virtual clock runs on from one input to the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    qfuzz::DataProvider in(data, size);
    std::shared_ptr<sim::World> world;
    switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0: world = sim::World::Default(); break;
    case 1: {
        std::string error;
        world = sim::World::Load(MixedWorldFile(), error);
        // This text is fixed, so a failed load is a finding here, unlike in the profile case
        // below.
        qfuzz::Check(world != nullptr, "the mixed world does not load:", error);
        break;
    }
    default: {
        // Drives of any profile the world file accepts (a profile that does
        // not load ends the input).
        static const std::string file = qfuzz::ScratchFolder() + "/Profile.ini";
        // The random text follows the section header, so it starts inside the default profile. The
        // file is rewritten for each input that comes here.
        qfuzz::WriteFile(file, std::string(kMixedWorld) + "[Profile Default]\n" + in.ConsumeRandomLengthString(512));
        std::string error;
        world = sim::World::Load(file, error);
        if (!world) return 0;
        break;
    }
    }
    // The backend is built on the same world that the steps change directly below.
    const auto backend = sim::MakeBackend(world);

    for (int step = 0; step < 24 && in.remaining_bytes() > 0; ++step) {
        // The mixed text lists disks 0 to 6, so 7 and 8 also try numbers it does not name.
        const uint32_t disk = in.ConsumeIntegralInRange<uint32_t>(0, 8);
        // Of the ten values, 0 to 5 send a SCSI command, 6 asks for geometry and device number, 7
        // sends an ATA command, 8 changes a drive's presence and 9 waits.
        const int what = in.ConsumeIntegralInRange(0, 9);
        if (what == 9) {
            qp::SleepMs(in.ConsumeIntegralInRange<uint32_t>(0, 5000));  // lets busy drives finish
            continue;
        }
        if (what == 8) {
            // The change lasts into the following steps, so a later open may meet a drive that has
            // gone or come back.
            world->SetDrivePresent(disk, in.ConsumeBool());
            continue;
        }
        uint32_t osError = 0;
        // Either spelling names the same disk number: the Windows form for disk 3 is
        // \\.\PhysicalDrive3, the other is built from the simulator's device name.
        const std::string path = in.ConsumeBool() ? "\\\\.\\PhysicalDrive" + std::to_string(disk)
                                                  : "/dev/" + sim::DeviceName(disk);
        const auto drive = backend->Open(path, osError);
        if (!drive) {
            // The code was set to 0 just before the open, so a nonzero value here comes from this
            // attempt.
            qfuzz::Check(osError != 0, "an open failed without an error");
            continue;
        }
        if (what == 7) {
            SendAta(*drive, in);
        } else if (what == 6) {
            uint8_t geometry[40];
            DeviceNumber number;
            (void)drive->GetGeometryEx(geometry);
            (void)drive->GetDeviceNumber(number);
        } else {
            SendScsi(*drive, in);
        }
    }
    return 0;
}
