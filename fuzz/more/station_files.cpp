// Files of the station folder as the device steps read them: Key.cfg, the
// bad-block text file with its raw rows, a stored firmware BIN file (scrambled, wrapped,
// a container or one image) through the readers' shared steps, the flash
// database FlashInfo.ini, and the values read out of param.ini and
// paramFDB.ini by the record builders (pre-format payload, burn-in settings
// record, InfoBlock, flash-ID mask, bin types). No drive is needed for any
// of them. (The copy-compare pattern file is not parsed: its bytes are the
// data written, read whole with a size check inside the drive test.)
// Checks: no crash, no write past the map the text file is read onto;
// Key.cfg reads as present; an image read from a BIN file fits the page
// buffer.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "badblock/BbtRecords.h"
#include "device/OperatorServices.h"
#include "device/SsdDevice.h"
#include "firmware/BinFile.h"
#include "firmware/BinReadOptions.h"
#include "foundation/Globals.h"
#include "fuzz/DataProvider.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Clock.h"

namespace {

const std::string& Station() {
    static const std::string folder = [] {
        const std::string f = qfuzz::ScratchFolder() + "/station";
        std::filesystem::create_directories(f + "/Configuration/System");
        std::filesystem::create_directories(f + "/fw");
        std::filesystem::create_directories(f + "/Report/04_MP/D_Reports");
        if (::chdir(f.c_str()) != 0) std::abort();
        return f;
    }();
    return folder;
}

void Put(const std::string& relative, std::string_view bytes) { qfuzz::WriteFile(Station() + "/" + relative, bytes); }

std::unique_ptr<CSsdDevice> Device() { return std::make_unique<CSsdDevice>(1, 1, 3, ".\\Report\\04_MP", nullptr); }

const char* const kBinTypes[] = {"B16A", "b16a", "83.2", "8312", ""};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qp::SetTimeScaleForTesting(0);
    (void)Station();
    ParamIniPath.Set(".\\param.ini");
    ParamFdbIniPath.Set(".\\paramFDB.ini");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    qfuzz::DataProvider in(data, size);
    const int mode = in.ConsumeIntegralInRange<int>(0, 4);
    const uint8_t flags = in.ConsumeIntegral<uint8_t>();
    switch (mode) {
    case 0: {
        Put("Configuration/System/Key.cfg", in.ConsumeRemainingBytesAsString());
        const int32_t marker = Device()->ReadKeyCfgMarker();
        qfuzz::Check(marker == 1 || marker == 2, "a Key.cfg that is there reads as missing");
        break;
    }
    case 1: {
        // The bad-block text file through the device's reader, onto a map
        // of the record's size or smaller (the reader must stay inside the
        // map it is given).
        std::unique_ptr<uint8_t[]> parameter(new uint8_t[64]());
        const std::vector<uint8_t> record = in.ConsumeBytes<uint8_t>(64);
        if (!record.empty()) std::memcpy(parameter.get(), record.data(), record.size());
        Put("table.txt", in.ConsumeRemainingBytesAsString());
        const bbt::BbtLayout layout = bbt::DecodeLayout(parameter.get());
#ifdef QFUZZ_SKIP_FLAT_ROWS   // local runs only, while a fix of such records is pending
        if (layout.cePerRow == 0 || layout.planeNum == 0) break;
#endif
        const std::size_t mapBytes = std::min<std::size_t>(layout.MapBytes(), 1 << 20);
        std::vector<uint8_t> map((flags & 1) ? mapBytes : mapBytes / 2);
        (void)Device()->LoadBbtTextFile(".\\table.txt", map, parameter.get());
        uint8_t raw[64];
        (void)Device()->LoadRdtInfoRaw(".\\table.txt", raw);
        (void)Device()->LoadBbtParameterRaw(".\\table.txt", raw);
        break;
    }
    case 2: {
        const std::string binType = kBinTypes[flags % std::size(kBinTypes)];
        Put("param.ini", "[Device Info]\r\nISP_MPBINCode=.\\fw\\mp.bin\r\nISP_RDTBINCode=.\\fw\\mp.bin\r\nSTR_Bin_En=" +
                             std::to_string((flags >> 3) & 1) + "\r\n");
        Put("paramFDB.ini", "[Flash Info]\r\nFlh_MPBinType=" + binType + "\r\nFlh_RDTBinType=" + binType + "\r\n");
        Put("fw/mp.bin", in.ConsumeRemainingBytesAsString());
        auto device = Device();
        uint32_t length = 0;
        BinReadOptions options = (flags & 0x10) ? BinReadOptions::DownLoadMicroCode()
                                                : BinReadOptions::IspProgramPram(flags & 0x20);
        if (device->LoadBinImage(options, length))
            qfuzz::Check(length <= CSsdDevice::kPageBuffer1Size, "an image longer than the page buffer");
        break;
    }
    case 3: {
        const std::string flashId = in.ConsumeRandomLengthString(32);
        Put("Configuration/System/FlashInfo.ini", in.ConsumeRemainingBytesAsString());
        (void)Device()->LookupBinTypeInFlashDb(flashId);
        break;
    }
    default: {
        Put("param.ini", in.ConsumeRandomLengthString());
        Put("paramFDB.ini", in.ConsumeRemainingBytesAsString());
        auto device = Device();
        (void)device::GetFlashIdMask();
        (void)ReadBinTypeSetting(flags & 1, flags >> 1);
        (void)device->BuildPreFormatPayload();
        std::unique_ptr<uint8_t[]> record(new uint8_t[512]());
        (void)device->BuildRdtSettingsRecord(record.get(), flags & 1, static_cast<uint16_t>(flags * 257));
        (void)device->BuildInfoBlock(flags & 2, flags & 4, nullptr, false);
        break;
    }
    }
    return 0;
}
