// The drive's bin label from its size and the bin capacities of param.ini.
#include "badblock/BinGrade.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "platform/Format.h"
#include "platform/Ini.h"

std::string CSsdDevice::GetBinLabel(const std::string& text, uint32_t sizeMB) {
    const std::string param = ParamIniPath.Get();
    if (qp::IniReadInt("Options", "ShowBinLevel", 0, param) == 0) return {};
    std::array<uint32_t, bbt::kBinCount> capacityGb{};
    for (int k = 1; k <= bbt::kBinCount; ++k)
        capacityGb[k - 1] = uint32_t(qp::IniReadInt("Options", qp::Format("SetBin%dCap", k), 0, param));
    return bbt::BinLabel(capacityGb, text, sizeMB);
}
