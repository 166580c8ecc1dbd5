#pragma once
// Settings files with the semantics of the private-profile calls of the
// original platform. Files are named by program path texts (see Path.h).
//
// Reads go to the file at the moment of the call (nothing is cached across a
// change of the file). Section and key names match case-insensitively; blanks
// around names and values are ignored as the platform ignores them. Writes keep
// the rest of the file as it was (comments, order, other keys), are atomic
// (temporary file + rename) and are serialised per file inside the process.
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
//   - Of repeated sections or keys the first one counts.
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

// Reads an integer: the leading decimal digits of the value (an optional sign
// first); a value without digits reads as 0; a missing key gives the default.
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

}  // namespace qp
