// Serial numbers: the shared counter of the serial-number settings file, the
// per-slot bar codes, and the PC-based numbers of GetSerialNumberLocked.
//
// Reading the counter, choosing the number, advancing the counter and writing
// it back are one settings transaction on the settings file (both locks of
// the file, one durable replacement), so no two slots, programs or restarts
// after a kill hand out one number: a kill before the replacement costs the
// number that was being drawn, never a number twice. The number reaches the
// InfoBlock image (and so the drive) only after the advance is on the disk.
#include "device/SerialNumber.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <random>

#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "foundation/Station.h"
#include "platform/Clock.h"
#include "platform/FileReplace.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Text.h"

namespace device::serial {
namespace {

std::mutex clockMutex;
std::function<SerialClock()> clockOverride;

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Day of the year (0-based) and day of the week (0 = Sunday) of a date.
int DayOfYear(const qp::CalendarTime& date) {
    static constexpr int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const int month = date.month < 1 ? 1 : date.month > 12 ? 12 : date.month;
    return kBefore[month - 1] + (month > 2 && IsLeap(date.year) ? 1 : 0) + date.day - 1;
}

int DayOfWeek(const qp::CalendarTime& date) {
    // Sakamoto's rule.
    static constexpr int kOffset[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    const int month = date.month < 1 ? 1 : date.month > 12 ? 12 : date.month;
    const int year = date.year - (month < 3 ? 1 : 0);
    return (year + year / 4 - year / 100 + year / 400 + kOffset[month - 1] + date.day) % 7;
}

// The leading decimal digits of a text as a number; no digits reads 0.
uint64_t LeadingNumber(const std::string& text) {
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

std::string LastChars(const std::string& text, std::size_t count) {
    return text.size() <= count ? text : text.substr(text.size() - count);
}

// The high and low parts of a counter of `digits` characters taken from the
// end of `text`.
struct CounterParts {
    uint64_t high = 0;
    uint64_t low = 0;
};
CounterParts SplitCounter(const std::string& text, std::size_t digits) {
    const std::string counter = LastChars(text, digits);
    CounterParts parts;
    if (digits > 10) {
        const std::size_t lowStart = counter.size() > 10 ? counter.size() - 10 : 0;
        parts.low = LeadingNumber(counter.substr(lowStart));
        parts.high = LeadingNumber(counter.substr(0, lowStart));
    } else {
        parts.low = LeadingNumber(counter);
    }
    return parts;
}

}  // namespace

SerialClock SerialClockNow() {
    {
        std::lock_guard lock(clockMutex);
        if (clockOverride) return clockOverride();
    }
    return SerialClock{qp::UtcTimeNow(), qp::LocalTimeNow()};
}

void SetSerialClockForTesting(std::function<SerialClock()> clock) {
    std::lock_guard lock(clockMutex);
    clockOverride = std::move(clock);
}

std::string WeekText(const qp::CalendarTime& date) {
    const int yday = DayOfYear(date);
    const int wday = DayOfWeek(date);
    return qp::Format("%02d", (yday + 7 - (wday + 6) % 7) / 7);
}

std::string ApplyDateToken(std::string prefix, int type, const SerialClock& clock) {
    static constexpr const char* kMonthDigits = "0123456789ABCDEF";
    const qp::CalendarTime& utc = clock.utc;
    const qp::CalendarTime& local = clock.local;
    std::string token;
    std::string text;
    switch (type) {
        case 0: token = "YYYYMMDD"; text = qp::Format("%04d%02d%02d", utc.year, utc.month, utc.day); break;
        case 1: token = "YYMMDD"; text = qp::Format("%02d%02d%02d", utc.year - 2000, utc.month, utc.day); break;
        case 2:
            token = "YMDD";
            text = qp::Format("%d%c%02d", utc.year % 10, kMonthDigits[utc.month & 0x0F], utc.day);
            break;
        case 3: token = "YYYYMM"; text = qp::Format("%04d%02d", utc.year, utc.month); break;
        case 4: token = "YYMM"; text = qp::Format("%d%02d", utc.year - 2000, utc.month); break;
        // The week is the local one, so its year is too: early on 1 January
        // the UTC year may still be the old one.
        case 5: token = "YYYYWW"; text = qp::Format("%04d%s", local.year, WeekText(local).c_str()); break;
        case 6: token = "YYWW"; text = qp::Format("%02d%s", local.year - 2000, WeekText(local).c_str()); break;
        default: return prefix;
    }
    for (std::size_t at = prefix.find(token); at != std::string::npos; at = prefix.find(token, at + text.size())) {
        prefix.replace(at, token.size(), text);
    }
    return prefix;
}

Advance AdvanceSerial(const std::string& current, std::size_t prefixLength, const std::string& endNumber) {
    Advance result;
    result.next = current;
    const std::size_t digits = current.size() > prefixLength ? current.size() - prefixLength : 0;
    const CounterParts now = SplitCounter(current, digits);
    const CounterParts end = SplitCounter(endNumber, digits);
    if (now.high == end.high && now.low == end.low) {
        result.atEnd = true;
        return result;
    }
    uint64_t low = now.low + 1;
    uint64_t high = now.high;
    std::string counter;
    if (qp::Format("%llu", static_cast<unsigned long long>(low)).size() > 10) {
        low %= 10000000000ull;
        ++high;
        counter = qp::Format("%llu%010llu", static_cast<unsigned long long>(high), static_cast<unsigned long long>(low));
    } else if (high != 0) {
        counter = qp::Format("%llu%010llu", static_cast<unsigned long long>(high), static_cast<unsigned long long>(low));
    } else {
        counter = qp::Format("%llu", static_cast<unsigned long long>(low));
    }
    // Right-aligned in zeros to the number's length; only the counter's
    // positions are copied, the prefix stays.
    const std::size_t width = current.size();
    std::string aligned = counter.size() >= width ? LastChars(counter, width)
                                                  : std::string(width - counter.size(), '0') + counter;
    for (std::size_t i = prefixLength; i < width; ++i) result.next[i] = aligned[i];
    return result;
}

void PutInfoBlockSerial(uint8_t* infoBlock512, const std::string& serial) {
    const std::size_t length = std::min(serial.size(), kMaxSerialLength);
    for (std::size_t i = 0; i < length; i += 2) {
        if (i + 1 < length) infoBlock512[kInfoBlockSerialOffset + i] = static_cast<uint8_t>(serial[i + 1]);
        infoBlock512[kInfoBlockSerialOffset + i + 1] = static_cast<uint8_t>(serial[i]);
    }
}

}  // namespace device::serial

namespace {

using device::serial::kMaxSerialLength;

constexpr const char* kFirstSerial = "00000000000000000001";
constexpr const char* kSerialOverflowCode = "M_T60";
constexpr const char* kSerialOverflowText = "SerialNumber out of range!";
constexpr const char* kSerialEmptyCode = "S_x21";
constexpr const char* kSerialEmptyText = "Serial Number is empty !!!";
constexpr const char* kSettingsWriteCode = "A_x08";
constexpr const char* kLockCode = "M_x33";
constexpr const char* kLockText = "Tried to Lock file but it was already in use";
constexpr int kLockTries = 40;
constexpr uint32_t kLockPauseMs = 250;

bool AdvancingRunMode(int32_t runMode) { return runMode == 1 || runMode == 10 || runMode == 11; }

// The order of the draws of this program, taken while the settings file is
// locked: the run's records of the counter are written after the
// serial-number lock is left, so slots may come to them in another order.
std::atomic<uint64_t> drawCount{0};

// Writes `next` as the record's last number unless a later draw's number is
// on the disk there already (an earlier number never goes back over it).
bool WriteCounterRecord(const std::string& file, const std::string& next, uint64_t drawOrder) {
    static std::mutex writtenMutex;
    static std::map<std::string, uint64_t> written;  // file -> order of the number it holds
    // The record's own lock, held from the check to the replacement, keeps
    // the check true while this writes.
    qp::IniTransaction record(file);
    if (!record.IsOpen()) {
        qp::SetLastFileError(record.Error());
        return false;
    }
    {
        std::lock_guard lock(writtenMutex);
        const auto found = written.find(file);
        if (found != written.end() && found->second > drawOrder) return true;
    }
    record.WriteString("Serial Number", "Last Serial Number", next);
    if (!record.Commit()) return false;
    std::lock_guard lock(writtenMutex);
    uint64_t& order = written[file];
    order = std::max(order, drawOrder);
    return true;
}

}  // namespace

std::string CSsdDevice::SerialSettingsFile() const {
    // "UseLocalSN" not 0, as the rule editor and the production page read it:
    // the rule set and the numbers drawn stay in one file.
    return UsesLocalSnFile() ? std::string(kToolSettingPath) : m_SnSettingFile;
}

bool CSsdDevice::GetSerialNumber(bool /*unused*/) {
    const std::string file = SerialSettingsFile();
    const std::string param = ParamIniPath.Get();
    qp::IniTransaction settings(file);
    if (!settings.IsOpen()) {
        return Fail(kSettingsWriteCode, qp::Format("Serial number settings not readable: %s (%s)",
                                                         file.c_str(), settings.Error().c_str()));
    }
    if (settings.ReadInt("General Info", "SN_Overflow", 0) == 1) {
        return Fail(kSerialOverflowCode, kSerialOverflowText);
    }
    m_SerialNumberWork = qp::Trim(settings.ReadString("General Info", "SerialNum", "", kMaxSerialLength + 1));
    if (m_SerialNumberWork.empty()) {
        m_SerialNumberWork = kFirstSerial;
        settings.WriteString("General Info", "SerialNum", m_SerialNumberWork);
    }

    const bool advance = qp::IniReadInt("Options", "AutoIncreseSerialNum", 1, param) != 0;
    std::string serial;
    std::size_t prefixLength = 0;
    bool barCode = false;
    if (!advance) {
        serial = m_SerialNumberWork;
    } else {
        const std::string lastSn = qp::Trim(settings.ReadString("Global_Setting", "Last SN", "", kMaxSerialLength + 1));
        barCode = settings.ReadInt("Options", "UseBarCode", 0) != 0 && !AutoRunActive.load();
        if (barCode) {
            serial = settings.ReadString("General Info", qp::Format("Port_No%d", m_SlotNo), "", 260);
        } else {
            if (!lastSn.empty() && lastSn != "0") m_SerialNumberWork = lastSn;
            const std::string mask = settings.ReadString("General Info", "SerialNumMask", "####################", 255);
            const int32_t length = static_cast<int32_t>(
                std::strtol(settings.ReadString("General Info", "SerialNumLength", "20", 255).c_str(), nullptr, 10));
            const bool addDate = settings.ReadString("General Info", "SerialNumAddDate", "0", 255) != "0";
            const int dateType = static_cast<int>(
                std::strtol(settings.ReadString("General Info", "SerialNumDateType", "0", 255).c_str(), nullptr, 10));
            const std::size_t wanted = length > 0 ? static_cast<std::size_t>(length) : 0;
            std::string prefix = mask.substr(0, std::min(mask.find('#'), wanted));
            if (addDate) prefix = device::serial::ApplyDateToken(prefix, dateType, device::serial::SerialClockNow());
            prefixLength = prefix.size();
            const std::size_t counterLength = wanted > prefixLength ? wanted - prefixLength : 0;
            const std::string counter = m_SerialNumberWork.size() <= counterLength
                                            ? m_SerialNumberWork
                                            : m_SerialNumberWork.substr(m_SerialNumberWork.size() - counterLength);
            m_SerialNumberWork = prefix + counter;
            serial = m_SerialNumberWork;
        }
    }
    // The InfoBlock field holds 20 characters; a longer number would run into
    // the model name. A drive must not leave without a number either.
    if (serial.size() > kMaxSerialLength) {
        return Fail(kSerialOverflowCode, qp::Format("%s Length=%zu (at most %zu)", kSerialOverflowText,
                                                          serial.size(), kMaxSerialLength));
    }
    if (serial.empty()) return Fail(kSerialEmptyCode, kSerialEmptyText);

    std::string next;
    if (advance && AdvancingRunMode(m_RunMode)) {
        const std::string end = qp::Trim(settings.ReadString("General Info", "SerialNumEnd", "99999999999999999999", 255));
        const device::serial::Advance step = device::serial::AdvanceSerial(serial, prefixLength, end);
        if (step.atEnd) settings.WriteString("General Info", "SN_Overflow", "1");
        if (!barCode) {
            next = step.next;
            settings.WriteString("Global_Setting", "Last SN", next);
            settings.WriteString("General Info", "SerialNum", next);
        }
    }
    const uint64_t drawOrder = ++drawCount;
    if (!settings.Commit()) {
        // The counter did not move: the number would come again, so it is not used.
        return Fail(kSettingsWriteCode, qp::Format("Serial number settings not written: %s (%s)", file.c_str(),
                                                         settings.Error().c_str()));
    }

    if (!barCode && advance) std::memset(m_InfoBlockImage.get() + device::serial::kInfoBlockSerialOffset, ' ', kMaxSerialLength);
    device::serial::PutInfoBlockSerial(m_InfoBlockImage.get(), serial);
    m_SerialNumber = serial;
    if (!advance) return true;

    const bool tempNumber =
        qp::IniReadInt(GetStationFolderName(m_TestStation), "Check_RDT_Table", 0, param) == 1 &&
        qp::IniReadInt("BardCode Setting", "GetSN_From_SelfBNLog", 0, param) != 0;
    AddReportLine(qp::Format(tempNumber ? "Temp Serial Number: %s" : "Serial Number write to infoblock: %s",
                             m_SerialNumber.c_str()),
                  1);
    if (!next.empty()) WriteLastSerialRecords(next, drawOrder);
    return true;
}

void CSsdDevice::WriteLastSerialRecords(const std::string& next, uint64_t drawOrder) {
    // Under the serial-number lock the records wait for its end: the one
    // durable write there is the settings transaction above.
    if (m_SerialLockDepth > 0) {
        m_SerialRecordWaiting = next;
        m_SerialRecordOrder = drawOrder;
        return;
    }
    // The run's own records of the counter; the settings file already holds it.
    for (const std::string* file : {&m_TotalLogFile, &m_RecordSnFile}) {
        if (file->empty()) continue;
        CheckWrite(WriteCounterRecord(*file, next, drawOrder), *file);
    }
}

bool CSsdDevice::GetSerialNumberLocked() {
    // The lock is the settings transaction's: another holder (thread or
    // program) makes each try fail at once.
    std::unique_ptr<qp::IniTransaction> settings;
    for (int attempt = 0; attempt < kLockTries; ++attempt) {
        if (attempt != 0) qp::SleepMs(kLockPauseMs);
        settings = std::make_unique<qp::IniTransaction>(m_SnSettingFile, qp::IniTransaction::LockWait::TryOnce);
        if (settings->IsOpen() || !settings->Busy()) break;
    }
    if (!settings->IsOpen()) return Fail(kLockCode, kLockText);

    std::string counter = qp::Trim(qp::IniReadString("Serial Number", "Last Serial Number", "", 21, m_RecordSnFile));
    if (counter.empty() || counter == "0") {
        const std::string start = qp::Trim(qp::IniReadString("General Info", "SerialNum", "", 21, ParamIniPath.Get()));
        counter = start.size() > 7 ? start.substr(start.size() - 8) : std::string(8 - start.size(), '0') + start;
    } else {
        counter = counter.size() > 8 ? counter.substr(counter.size() - 8) : std::string(8 - counter.size(), '0') + counter;
    }
    if (counter.find_first_not_of("0123456789") != std::string::npos) counter = "00000001";

    const std::string pcText = settings->ReadString("Global_Setting", "PC_Number", "", 3);
    unsigned pcNumber = 0;
    if (pcText.empty()) {
        std::mt19937 generator(static_cast<uint32_t>(std::time(nullptr)));
        pcNumber = generator() % 256;
        settings->WriteString("Global_Setting", "PC_Number", qp::Format("%02x", pcNumber));
    } else if (std::sscanf(pcText.c_str(), "%02x", &pcNumber) != 1) {
        pcNumber = 0;
    }

    std::string mac = qp::Trim(qp::IniReadString("PC Info", "MAC_Address", "", 20, kPcInfoFile));
    mac = mac.size() > 8 ? mac.substr(8, 4) : std::string();
    mac.resize(4, ' ');
    const qp::CalendarTime local = device::serial::SerialClockNow().local;
    const std::string serial = qp::Format("%s07%d%X%02X%02X%s", mac.c_str(), local.year % 10, local.month & 0x0F,
                                          local.day, pcNumber & 0xFF, counter.c_str());
    const unsigned long value = std::strtoul(counter.c_str(), nullptr, 10);
    const std::string next = serial.substr(0, 12) + qp::Format("%08lu", (value + 1) % 100000000ul);

    // The next number is on the disk before the lock goes, so the next holder
    // continues after it.
    for (const std::string* file : {&m_TotalLogFile, &m_RecordSnFile}) {
        if (!qp::IniWriteString("Serial Number", "Last Serial Number", next, *file)) {
            return Fail(kSettingsWriteCode, qp::Format("Serial number record not written: %s (%s)", file->c_str(),
                                                             qp::LastFileError().c_str()));
        }
    }
    if (!settings->Commit()) {
        return Fail(kSettingsWriteCode, qp::Format("Serial number settings not written: %s (%s)",
                                                         m_SnSettingFile.c_str(), settings->Error().c_str()));
    }
    m_SerialNumber = serial;
    return true;
}
