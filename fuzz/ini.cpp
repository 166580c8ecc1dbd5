// Settings files: arbitrary file bytes, then writes, deletes and reads with
// names and values from the input. Checks the promises of platform/Ini.h:
// a write that is not refused reads back (trimmed, one pair of quotes around
// the whole value removed, as the platform's read does), a refused one changes
// nothing, deletes remove what they name, and every other key keeps its value.
#include "fuzz/DataProvider.h"

#include <string>
#include <tuple>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/Ini.h"
#include "platform/Text.h"

namespace {

using Snapshot = std::vector<std::tuple<std::string, std::string, std::string>>;  // section, key, value

// Far more than a value here can need: the file starts with at most 4096 bytes and a step writes
// at most 48 characters of value, so these reads are not cut short.
constexpr std::size_t kWholeValue = 1 << 20;
// Given as the default of a read, so that an absent key can be told from one that is present with
// an empty value.
constexpr const char* kMissing = "\x01missing";

// Built through the same listing and read calls that are under test, so two snapshots compare what
// a caller would see, not the file's bytes.
Snapshot Take(const std::string& file) {
    Snapshot all;
    for (const auto& section : qp::IniSectionNames(file)) {
        for (const auto& key : qp::IniKeyNames(section, file)) {
            all.emplace_back(section, key, qp::IniReadString(section, key, kMissing, kWholeValue, file));
        }
    }
    return all;
}

// Every key of `before` except those the operation was allowed to touch
// still reads as it did.
template <typename Touched>
void CheckOthersSurvive(const Snapshot& before, const std::string& file, Touched touched) {
    // Walks the old snapshot, so keys added since are not looked at. The predicate gets names as
    // the file spells them, which is why the callers compare without regard to case.
    for (const auto& [section, key, value] : before) {
        if (touched(section, key)) continue;
        const std::string now = qp::IniReadString(section, key, kMissing, kWholeValue, file);
        qfuzz::Check(now == value, "another key changed:", "[" + section + "] " + key + ": \"" + value + "\" -> \"" + now + "\"");
    }
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// The refusal rule of Ini.h, written out independently.
bool Refused(std::string_view section, std::string_view key, std::string_view value) {
    // The names are judged after trimming but the value as given, so a line break refuses the
    // write even at the very end of the value.
    const std::string s = qp::Trim(section);
    const std::string k = qp::Trim(key);
    // The test for an empty key must stay ahead of k.front(), which is undefined on an empty
    // string.
    return s.empty() || k.empty() || HasLineBreak(s) || HasLineBreak(k) || HasLineBreak(value) ||
           s.find_first_of("[]=") != std::string::npos || k.find('=') != std::string::npos || k.front() == ';';
}

// The platform's read of a value written as `value`.
std::string ReadBackOf(std::string_view value) {
    std::string text = qp::Trim(value);
    // The length test keeps a lone quote as it is. Trimming comes first and is not repeated, so
    // blanks inside the quotes survive, and of two nested pairs the inner one stays: "'a'" gives
    // 'a'.
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front()) {
        text = text.substr(1, text.size() - 2);
    }
    return text;
}

// A name from the input, or (to reach existing entries) one of the file's own.
std::string PickName(qfuzz::DataProvider& in, const std::vector<std::string>& existing) {
    // With no existing names the flag is not drawn at all, so the same input bytes then go
    // straight into the new name.
    if (!existing.empty() && in.ConsumeBool()) {
        std::string name = existing[in.ConsumeIntegralInRange<std::size_t>(0, existing.size() - 1)];
        if (in.ConsumeBool()) name = " " + qp::ToUpper(name) + "\t";  // another spelling of the same name
        return name;
    }
    // May come out empty or hold brackets, equals signs or line breaks, which is how the refusals
    // get exercised.
    return in.ConsumeRandomLengthString(24);
}

}  // namespace

// One input is a starting file plus up to eight operations on it. The path is made once per
// process, but the file is rewritten for each input, so no state passes from one input to the
// next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    qfuzz::DataProvider in(data, size);
    static const std::string file = qfuzz::ScratchFolder() + "/fuzz.ini";
    // Takes two bytes from the input's end, modulo 4097: a last byte 0x10 preceded by 0x05 gives
    // 4101, so 4 bytes of file. The content then comes from the front, and what lies between
    // drives the steps.
    const std::size_t fileSize = in.ConsumeIntegralInRange<std::size_t>(0, 4096);
    qfuzz::WriteFile(file, in.ConsumeBytesAsString(fileSize));

    for (int step = 0; step < 8 && in.remaining_bytes() > 0; ++step) {
        // Taken afresh in each step, because the step before may have changed the file.
        const Snapshot before = Take(file);
        const std::vector<std::string> sections = qp::IniSectionNames(file);
        const std::string section = PickName(in, sections);
        const std::string sectionName = qp::Trim(section);
        // Each draw uses up input, so reordering the draws or adding a case changes what the
        // stored seeds do.
        switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: {
            const std::string key = PickName(in, qp::IniKeyNames(section, file));
            const std::string value = in.ConsumeRandomLengthString(48);
            const std::string keyName = qp::Trim(key);
            // Raw bytes rather than a snapshot: a refused write must also leave comments, spacing
            // and unparsed lines alone.
            const std::string bytesBefore = qfuzz::ReadFile(file);
            const bool ok = qp::IniWriteString(section, key, value, file);
            if (Refused(section, key, value)) {
                qfuzz::Check(!ok, "a write that cannot read back was accepted:", "[" + section + "] " + key);
                qfuzz::Check(qfuzz::ReadFile(file) == bytesBefore, "a refused write changed the file");
                break;
            }
            qfuzz::Check(ok, "a write into a writable folder failed:", "[" + section + "] " + key);
            const std::string back = qp::IniReadString(section, key, kMissing, kWholeValue, file);
            qfuzz::Check(back == ReadBackOf(value), "a written key does not read back:",
                         "[" + section + "] " + key + " wrote \"" + value + "\" read \"" + back + "\"");
            // Exempts the written key in whatever spelling the file lists it, including repeated
            // entries.
            CheckOthersSurvive(before, file, [&](const std::string& s, const std::string& k) {
                return qp::EqualsNoCase(s, sectionName) && qp::EqualsNoCase(k, keyName);
            });
            break;
        }
        case 1: {
            const std::string key = PickName(in, qp::IniKeyNames(section, file));
            const std::string keyName = qp::Trim(key);
            // Must succeed even when the key or section is not there, since the name may be a
            // random one.
            qfuzz::Check(qp::IniDeleteKey(section, key, file), "deleting a key failed");
            if (!keyName.empty()) {
                // Also catches a second entry of the same key that would surface once the first is
                // gone.
                qfuzz::Check(qp::IniReadString(section, key, kMissing, kWholeValue, file) == kMissing,
                             "a deleted key still reads:", "[" + section + "] " + key);
            }
            CheckOthersSurvive(before, file, [&](const std::string& s, const std::string& k) {
                return qp::EqualsNoCase(s, sectionName) && qp::EqualsNoCase(k, keyName);
            });
            break;
        }
        case 2: {
            qfuzz::Check(qp::IniDeleteSection(section, file), "deleting a section failed");
            qfuzz::Check(qp::IniKeyNames(section, file).empty(), "a deleted section still has keys:", section);
            // The key list alone would not show a header left behind with nothing under it, so the
            // section names are checked too.
            for (const auto& name : qp::IniSectionNames(file)) {
                qfuzz::Check(!qp::EqualsNoCase(name, sectionName), "a deleted section is still listed:", section);
            }
            CheckOthersSurvive(before, file, [&](const std::string& s, const std::string&) {
                return qp::EqualsNoCase(s, sectionName);
            });
            break;
        }
        default: {
            const std::string key = PickName(in, qp::IniKeyNames(section, file));
            const std::size_t buffer = in.ConsumeIntegralInRange<std::size_t>(0, 64);
            const std::string cut = qp::IniReadString(section, key, "default", buffer, file);
            // Room is kept for a terminating NUL: a buffer of 10 allows 9 characters. Size 0 is
            // treated as 1, so the result must be empty.
            qfuzz::Check(cut.size() + 1 <= std::max<std::size_t>(buffer, 1), "a read overflows its buffer size");
            (void)qp::IniReadInt(section, key, -7, file);
            // Covers both reads above, the string and the integer one.
            qfuzz::Check(Take(file) == before, "reading changed the file");
            break;
        }
        }
    }
    return 0;
}
