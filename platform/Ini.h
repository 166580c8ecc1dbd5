#pragma once
// Settings files with the semantics of the private-profile calls of the
// original platform. Files are named by program path texts (see Path.h).
//
// Reads go to the file at the moment of the call (nothing is cached across a
// change of the file). Section and key names match case-insensitively; blanks
// around names and values are ignored as the platform ignores them. Writes keep
// the rest of the file as it was (comments, order, other keys, each line's own
// line end).
//
// Writes are durable and locked:
//   - the new file is written beside the old one, flushed to the disk,
//     renamed over it, and the folder is flushed; a write answers true only
//     when all of that worked, so an acknowledged write survives a power cut;
//   - from the fresh read to the rename a writer holds the file's lock in
//     this process (one per real file, whatever spelling of the path) and an
//     flock on the sibling "<file>.lock" across processes (a lock on the file
//     itself would die with each replacement). Other programs that share a
//     file (AutoMapping.ini, SATA_Setting.ini) lose no write of ours;
//   - a path that is a symbolic link to a file writes beside the target and
//     replaces the target; the link stays;
//   - temporary files ("<file>.~<pid>-<n>.tmp") left by writers that died
//     are removed by the next write to the file.
// The text of the last failure is qp::LastFileError() (FileReplace.h).
//
// Reading a line:
//   - A line is a section header only when, blanks trimmed, it is "[name]":
//     it begins with '[', its first ']' is its last character and it holds no
//     '='. So the run logs' keys that begin with a time stamp
//     ("[2024-05-01 10:00:00]   SlotNo:01   SN:X=..." or "[2024-05-01 10:00:00]=...")
//     are keys, never headers.
//   - Inside a section, a line holding '=' is a key line: the key is the text
//     before the first '=', the value the text after it, both trimmed. Lines
//     beginning with ';', lines without '=' and lines before the first section
//     are kept in the file but are not keys.
//   - Lines end in CR LF, LF or CR alone; all read the same.
//   - Of repeated sections or keys the first one counts.
//   - As the platform's string read does: one pair of matching quotes (' or ")
//     around a whole value is removed, and trailing blanks of a default are
//     removed.
// A write always puts "key=value" on one line, so every key written is found
// again. Names and values that could not be (a line break anywhere, '=' in a
// key or a key beginning with ';', '[', ']' or '=' in a section name (a
// header holding '=' reads as a key line), an empty name) are refused with false.
//
// To keep reads cheap the parsed file is kept in memory and reused while the
// file's inode, size and times are unchanged (and its times are not so fresh
// that a same-size rewrite in place could hide behind them). Files that
// existed but cannot be read are never overwritten by a write.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qp {

// Reads a text value. The result is cut to bufferSize-1 characters, as a
// fixed buffer of bufferSize bytes would hold it (bufferSize 0 gives "").
// A missing file, section or key gives the default (cut the same way).
std::string IniReadString(std::string_view section, std::string_view key,
                          std::string_view defaultValue, std::size_t bufferSize,
                          std::string_view file);

// Reads an integer as the platform's integer read does: the leading decimal
// digits of the value (an optional sign first), wrapping modulo 2^32; a value
// without digits reads as 0; a missing key or an empty value gives the default.
int32_t IniReadInt(std::string_view section, std::string_view key, int32_t defaultValue,
                   std::string_view file);

// Writes one key, creating the file and the section when missing and replacing
// an existing key's value in place. Keys may begin with "[". False when the
// file cannot be written.
bool IniWriteString(std::string_view section, std::string_view key, std::string_view value,
                    std::string_view file);

// Deletes one key / one whole section. True when the file is as asked afterwards.
bool IniDeleteKey(std::string_view section, std::string_view key, std::string_view file);
bool IniDeleteSection(std::string_view section, std::string_view file);

// Section names in file order; key names of one section in file order.
std::vector<std::string> IniSectionNames(std::string_view file);
std::vector<std::string> IniKeyNames(std::string_view section, std::string_view file);

// Several reads and writes of one settings file as one step: read keys,
// decide, write keys, and have all writes land in one replacement of the
// file, with no other writer (thread or process) in between. The serial-number
// counter draws its numbers this way, so two writers never hand out one
// number and a counter is never advanced without its record.
//
//   qp::IniTransaction t(".\SATA_Setting.ini");
//   const int32_t next = t.ReadInt("SN", "SerialNum", 1) + 1;
//   t.WriteString("SN", "SerialNum", std::to_string(next));
//   if (!t.Commit()) ... nothing was written; t.Error() says why
//
// The constructor takes both locks of the file (see above) and reads it fresh;
// reads of the transaction see its own writes. Commit writes everything in
// one durable replacement and releases the locks; an object destroyed without
// Commit writes nothing. A transaction belongs to the thread that made it,
// and that thread must not write the same file by the single-key calls while
// it is open (they would wait for its lock).
class IniTransaction {
public:
    explicit IniTransaction(std::string_view file);
    // TryOnce: when another writer (thread or process) holds the file, the
    // transaction does not wait but is not open, with Busy() set; callers that
    // give up after a number of tries use this.
    enum class LockWait { Block, TryOnce };
    IniTransaction(std::string_view file, LockWait wait);
    ~IniTransaction();
    IniTransaction(const IniTransaction&) = delete;
    IniTransaction& operator=(const IniTransaction&) = delete;

    // False when the locks could not be taken or the file exists but cannot be
    // read; every later call then fails (reads give their defaults).
    bool IsOpen() const;
    // Why opening or committing failed.
    const std::string& Error() const;
    // True when opening failed only because another writer held the file.
    bool Busy() const;

    std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue,
                           std::size_t bufferSize) const;
    int32_t ReadInt(std::string_view section, std::string_view key, int32_t defaultValue) const;
    bool HasKey(std::string_view section, std::string_view key) const;

    // The file's text as Commit would write it now (empty when not open).
    std::string Text() const;

    // Staged until Commit; the same refusals as the single-key calls.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    bool DeleteKey(std::string_view section, std::string_view key);
    bool DeleteSection(std::string_view section);

    // One replacement with every staged change (nothing is written when
    // nothing changed). True when it is on the disk. Ends the transaction.
    bool Commit();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Runs in every settings write after the new file is flushed and before it
// replaces the old one, with the real path of the file; false abandons the
// write. For tests that kill or fail a writer at that moment. Empty: none.
void SetIniBeforeRenameHookForTesting(std::function<bool(const std::string& realPath)> hook);
// Writes without flushing to the disk (for the benchmark that measures what
// durability costs). Default: durable.
void SetIniDurableForTesting(bool durable);

}  // namespace qp
