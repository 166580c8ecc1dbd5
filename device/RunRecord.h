#pragma once
// Records in the run files that every slot of a run shares (the Error log,
// SATA_RecordSN.ini, the run totals): one time-stamped key per record,
// written with the settings calls.
#include <string>
#include <string_view>

namespace qp {
class IniTransaction;
}

namespace device {

// Writes one record. When the key is already there (a second record of the
// same kind within one second) the first one stays and the new one goes under
// "<key> (2)", "<key> (3)", ...; the look for a free key and the write are one
// settings transaction, so no other thread or process can take the same key
// in between. The key is made fit for a settings line (KeyText), the value
// keeps its own text except for CR, LF and NUL (ValueText). True when the
// record is on the disk; otherwise qp::LastFileError() says why.
bool WriteRunRecord(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value);

// The same record inside a transaction the caller commits (with other writes
// of the same file).
bool WriteRunRecordIn(qp::IniTransaction& transaction, const std::string& section, const std::string& key,
                      const std::string& value);

// A text from a drive or an operator inside a stored value: only CR, LF and
// NUL, which would break the file's lines, become blanks.
std::string ValueText(std::string_view text);
// The same inside a key; '=' (which would end the key) becomes '_' too.
std::string KeyText(std::string_view text);

}  // namespace device
