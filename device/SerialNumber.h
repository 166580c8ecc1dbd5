#pragma once
// The rules of the serial-number generator that need no drive and no file:
// date tokens, the counter advance over the 10-digit split, the InfoBlock
// field. CSsdDevice::GetSerialNumber (device/SerialNumber.cpp) applies them
// inside one settings transaction.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Clock.h"

namespace device::serial {

// The longest number the InfoBlock field (bytes 18..37) holds.
inline constexpr std::size_t kMaxSerialLength = 20;
inline constexpr std::size_t kInfoBlockSerialOffset = 18;

// The two clocks of the date tokens: year, month and day come from UTC, the
// week (and the year of the week tokens) from local time.
struct SerialClock {
    qp::CalendarTime utc;
    qp::CalendarTime local;
};
SerialClock SerialClockNow();
// Tests fix the clock; empty: the system's.
void SetSerialClockForTesting(std::function<SerialClock()> clock);

// Week of the year as "%W" gives it (Monday the first day; "00".."53").
std::string WeekText(const qp::CalendarTime& date);

// The prefix with every occurrence of the type's token replaced (types 0..6;
// others replace nothing).
std::string ApplyDateToken(std::string prefix, int type, const SerialClock& clock);

// The number that follows `current`: its counter (the characters after the
// first `prefixLength`) advanced by one over the 10-digit split, right-aligned
// in zeros to the length of `current`; the prefix untouched. `atEnd` is set
// instead (and the number returned as it is) when the counter equals the end
// number's last characters of the counter's length.
struct Advance {
    std::string next;
    bool atEnd = false;
};
Advance AdvanceSerial(const std::string& current, std::size_t prefixLength, const std::string& endNumber);

// The number in InfoBlock bytes 18.. in ATA order (two characters per word,
// swapped). At most kMaxSerialLength characters are written.
void PutInfoBlockSerial(uint8_t* infoBlock512, const std::string& serial);

}  // namespace device::serial
