#pragma once
// The Set Param page's flash candidates as the tests give them: one record
// beside "Unknown", put in after the page's start-up (which reads the data
// base anew) and before its activation.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "ui/settings/SetParam.h"

namespace setparamtest {

// 4 x Hynix TLC 8K, 128 GB: the flash of the parameter-file fixtures.
inline constexpr std::array<uint8_t, 7> kHynixId = {0xad, 0xde, 0x14, 0xa7, 0x42, 0x4a, 0x00};
// 4 x Micron TLC 16K, 256 GB: the simulated drives' flash.
inline constexpr std::array<uint8_t, 7> kMicronId = {0x2c, 0xa4, 0x64, 0x32, 0xaa, 0x04, 0x00};

inline void SetCandidate(settings::CThirdPropertyPage& page, uint8_t typeIndex, uint8_t makerIndex,
                         uint8_t capacityCode, const std::array<uint8_t, 7>& id, const std::string& text)
{
    settings::FlashCandidateRecord record;
    record.typeIndex = typeIndex;
    record.makerIndex = makerIndex;
    record.capacityCode = capacityCode;
    record.flashCount = 4;
    std::copy(id.begin(), id.end(), record.flashId);
    settings::FlashCandidateList.resize(1);
    settings::FlashCandidateList.push_back(record);
    page.Control(settings::CThirdPropertyPage::kFlash).items = {"Unknown", text};
}
inline void SetHynixCandidate(settings::CThirdPropertyPage& page)
{
    SetCandidate(page, 1, 4, 5, kHynixId, "Hynix-TLC_8K-128GB");
}
inline void SetMicronCandidate(settings::CThirdPropertyPage& page)
{
    SetCandidate(page, 0, 8, 8, kMicronId, "Micron-TLC_16K-256GB");
}

}  // namespace setparamtest
