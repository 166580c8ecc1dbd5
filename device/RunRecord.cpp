/*
 * Adds records to shared settings files without overwriting earlier ones. WriteRunRecord opens a
 * transaction, lets WriteRunRecordIn clean the texts, find a free key and write, then commits.
 */
#include "device/RunRecord.h"

#include "platform/FileReplace.h"
#include "platform/Format.h"
#include "platform/Ini.h"

namespace device {

std::string ValueText(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    }
    return out;
}

std::string KeyText(std::string_view text) {
    std::string out = ValueText(text);
    for (char& c : out) {
        if (c == '=') c = '_';
    }
    return out;
}

bool WriteRunRecordIn(qp::IniTransaction& transaction, const std::string& section, const std::string& key,
                      const std::string& value) {
    const std::string safeKey = KeyText(key);
    std::string freeKey = safeKey;
    // The search uses the cleaned key, the one that is stored. With "K" and "K (2)" taken it
    // writes "K (3)"; the last suffix tried is 9999.
    for (int n = 2; transaction.HasKey(section, freeKey); ++n) {
        if (n > 9999) {
            qp::SetLastFileError("no free record key for " + safeKey);
            return false;
        }
        freeKey = qp::Format("%s (%d)", safeKey.c_str(), n);
    }
    return transaction.WriteString(section, freeKey, ValueText(value));
}

bool WriteRunRecord(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value) {
    qp::IniTransaction transaction(file);
    if (!transaction.IsOpen()) return false;
    // A failed write skips Commit, so the transaction is left uncommitted.
    return WriteRunRecordIn(transaction, section, key, value) && transaction.Commit();
}

}  // namespace device
