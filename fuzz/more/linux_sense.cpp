// The linux backend's reply decoding over arbitrary SG_IO answers: any
// host/driver/SCSI status, sense length and sense bytes, given through the
// fake system-call seam. Checks: no crash, no read past the sense buffer (the
// sanitizers see the drive's own 32-byte buffer and exact-size copies), and a
// success only when the reply itself says success.
#include "fuzz/DataProvider.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/storage/LinuxBackend.h"

namespace qs = qp::storage;

namespace {

struct Reply {
    int ioctlResult = 0;
    uint16_t host = 0, driver = 0;
    uint8_t status = 0, senseWritten = 0;
    int resid = 0;
    std::vector<uint8_t> sense;
};

class FakeCalls final : public qs::SystemCalls {
public:
    int Open(const std::string&, int) override { return 7; }
    void Close(int) override {}
    int SgIo(int, sg_io_hdr& header) override {
        // The kernel writes at most mx_sb_len bytes; sb_len_wr may claim more
        // in a garbled reply.
        if (!reply.sense.empty())
            std::memcpy(header.sbp, reply.sense.data(), std::min<std::size_t>(reply.sense.size(), header.mx_sb_len));
        header.sb_len_wr = reply.senseWritten;
        header.status = reply.status;
        header.masked_status = reply.status >> 1;
        header.host_status = reply.host;
        header.driver_status = reply.driver;
        header.resid = reply.resid;
        return reply.ioctlResult;
    }
    int BlockDeviceSize(int, uint64_t&, uint32_t&) override { return -EIO; }
    int WriteZeros(int, uint64_t, uint32_t) override { return -EIO; }
    int RereadPartitions(int) override { return -EIO; }
    // Just enough of sysfs for the open path to know the disk: its device
    // number (the device link resolves to itself through the default RealPath).
    std::optional<std::string> ReadText(const std::string& path) override {
        if (path == "/sys/block/sda/dev") return std::string("8:0\n");
        return std::nullopt;
    }
    std::vector<std::string> ListFolder(const std::string& path) override {
        if (path == "/sys/block") return {"sda"};
        return {};
    }
    Reply reply;
};

[[noreturn]] void Fail(const char* what, const Reply* reply = nullptr) {
    std::fprintf(stderr, "property failed: %s\n", what);
    if (reply) {
        std::fprintf(stderr, "ioctl %d host %#x driver %#x status %#x sb_len_wr %u sense:", reply->ioctlResult,
                     reply->host, reply->driver, reply->status, reply->senseWritten);
        for (std::size_t i = 0; i < reply->sense.size() && i < 32; ++i) std::fprintf(stderr, " %02x", reply->sense[i]);
        std::fprintf(stderr, "\n");
    }
    std::abort();
}

// The sense key as the reply states it, read leniently: any key the reply
// could mean counts, so only a success the reply cannot mean is flagged.
int SenseKey(const uint8_t* sense, std::size_t length) {
    if (length < 2) return -1;
    const uint8_t response = sense[0] & 0x7F;
    if (response == 0x72 || response == 0x73) return sense[1] & 0x0F;
    if ((response == 0x70 || response == 0x71) && length >= 3) return sense[2] & 0x0F;
    return -1;
}

bool TransportOk(const Reply& r) {
    const int driver = r.driver & 0x0F;
    return r.ioctlResult == 0 && r.host == 0 && (driver == 0 || driver == 0x08);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    qfuzz::DataProvider in(data, size);
    Reply reply;
    const uint8_t mode = in.ConsumeIntegral<uint8_t>();
    reply.ioctlResult = (mode & 0x80) ? -in.ConsumeIntegralInRange<int>(1, 200) : 0;
    // Mostly the statuses a real path sends, sometimes anything.
    reply.host = (mode & 0x40) ? in.ConsumeIntegral<uint16_t>() : in.ConsumeIntegralInRange<uint16_t>(0, 0x0E);
    reply.driver = in.ConsumeIntegral<uint16_t>();
    reply.status = in.ConsumeIntegral<uint8_t>();
    reply.senseWritten = in.ConsumeIntegral<uint8_t>();
    reply.resid = in.ConsumeIntegral<int>();
    reply.sense = in.ConsumeRemainingBytes<uint8_t>();

    // The decoders on their own, over exact-size buffers.
    {
        std::unique_ptr<uint8_t[]> exact(new uint8_t[reply.sense.size() + 1]);
        if (!reply.sense.empty()) std::memcpy(exact.get(), reply.sense.data(), reply.sense.size());
        qs::AtaResult registers;
        qs::sgio::DecodeAtaRegisters(exact.get(), reply.sense.size(), registers);
        qs::sgio::DecodeSenseCode(exact.get(), reply.sense.size());
    }

    auto calls = std::make_shared<FakeCalls>();
    calls->reply = reply;
    qs::LinuxBackendOptions options;
    qs::LinuxBackend backend(options, calls);
    uint32_t osError = 0;
    auto drive = backend.Open("/dev/sda", osError);
    if (!drive) Fail("the fake disk does not open");

    const std::size_t written = std::min<std::size_t>(reply.senseWritten, qs::sgio::kSenseBufferLength);
    std::vector<uint8_t> seen(qs::sgio::kSenseBufferLength, 0);
    if (!reply.sense.empty()) std::memcpy(seen.data(), reply.sense.data(), std::min(reply.sense.size(), seen.size()));
    const int key = SenseKey(seen.data(), written);

    uint8_t buffer[512] = {};
    if (mode & 0x01) {
        qs::AtaRequest request;
        request.flags = static_cast<uint16_t>(((mode & 0x02) ? qs::kAtaFlags48BitCommand : 0) |
                                              ((mode & 0x04) ? qs::kAtaFlagsDataIn : 0));
        request.buffer = (mode & 0x04) ? buffer : nullptr;
        request.length = (mode & 0x04) ? sizeof buffer : 0;
        const qs::AtaResult result = drive->Ata(request);
        const uint8_t ataStatus = result.current.command;
        const bool success = result.osError == qp::kErrorSuccess && (ataStatus & 0xA1) == 0;
        const bool says = TransportOk(reply) &&
                          (reply.status == 0x00 || (reply.status == 0x02 && (key == 0x00 || key == 0x01)));
        if (success && !says) Fail("ATA success from a reply that does not say success", &reply);
    } else {
        qs::ScsiRequest request;
        request.cdb[0] = 0x12;
        request.cdbLength = 6;
        request.buffer = buffer;
        request.length = (mode & 0x04) ? sizeof buffer : 36;
        request.direction = qs::DataDirection::In;
        const qs::ScsiResult result = drive->Scsi(request);
        if (result.senseLength > sizeof result.sense) Fail("sense length past the sense field");
        if (result.transferred > request.length) Fail("more transferred than asked for");
        const bool success = result.osError == qp::kErrorSuccess && result.scsiStatus == 0;
        const bool says = TransportOk(reply) && (reply.status == 0x00 || (reply.status == 0x02 && key == 0x01));
        if (success && !says) Fail("SCSI success from a reply that does not say success", &reply);
    }
    return 0;
}
