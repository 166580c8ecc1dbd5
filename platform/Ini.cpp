#include "platform/Ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <memory>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "platform/Path.h"
#include "platform/Text.h"

namespace qp {

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// ---------------------------------------------------------------- the document

struct Entry {
    std::string key;    // as it stands in the file, trimmed
    std::string value;  // trimmed
    std::size_t line;
};

struct Section {
    std::string name;
    std::size_t headerLine;
    std::size_t endLine;  // one past the section's last line
    std::vector<Entry> entries;
    std::unordered_map<std::string, std::size_t> firstEntry;  // lower-case key -> entry

    const Entry* Find(std::string_view key) const {
        const auto it = firstEntry.find(Lower(Trim(key)));
        return it == firstEntry.end() ? nullptr : &entries[it->second];
    }
};

// A settings file as lines (terminators removed) with an index over them.
// Writes edit the lines and rebuild the index, so whatever is not touched
// (comments, blank lines, order, spelling of names) is written back unchanged.
struct Document {
    std::vector<std::string> lines;
    std::string eol = "\r\n";
    bool finalEol = true;
    std::vector<Section> sections;
    std::unordered_map<std::string, std::size_t> firstSection;  // lower-case name -> section

    const Section* Find(std::string_view name) const {
        const auto it = firstSection.find(Lower(Trim(name)));
        return it == firstSection.end() ? nullptr : &sections[it->second];
    }
};

std::string_view WithoutBom(std::string_view line, std::size_t index) {
    if (index == 0 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    return line;
}

// The section-header rule (see Ini.h): "[name]" alone on its line, no '='.
std::optional<std::string> SectionHeaderName(std::string_view rawLine) {
    const std::string line = Trim(rawLine);
    if (line.size() < 2 || line.front() != '[') return std::nullopt;
    if (line.find(']') != line.size() - 1) return std::nullopt;
    if (line.find('=') != std::string::npos) return std::nullopt;
    return Trim(std::string_view(line).substr(1, line.size() - 2));
}

void BuildIndex(Document& doc) {
    doc.sections.clear();
    doc.firstSection.clear();
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        const std::string_view line = WithoutBom(doc.lines[i], i);
        if (auto name = SectionHeaderName(line)) {
            if (!doc.sections.empty()) doc.sections.back().endLine = i;
            doc.firstSection.emplace(Lower(*name), doc.sections.size());
            doc.sections.push_back(Section{std::move(*name), i, doc.lines.size(), {}, {}});
            continue;
        }
        if (doc.sections.empty()) continue;  // lines before the first section belong to none
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == ';') continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        Section& section = doc.sections.back();
        Entry entry{Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)), i};
        if (entry.key.empty()) continue;
        section.firstEntry.emplace(Lower(entry.key), section.entries.size());
        section.entries.push_back(std::move(entry));
    }
}

Document Parse(std::string_view text) {
    Document doc;
    const std::size_t firstLf = text.find('\n');
    doc.eol = (firstLf != std::string_view::npos && firstLf > 0 && text[firstLf - 1] == '\r') ? "\r\n"
              : firstLf != std::string_view::npos                                            ? "\n"
                                                                                              : "\r\n";
    doc.finalEol = text.empty() || text.back() == '\n';
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        doc.lines.emplace_back(line);
        start = end + 1;
    }
    BuildIndex(doc);
    return doc;
}

std::string Serialize(const Document& doc) {
    std::string out;
    std::size_t total = 0;
    for (const auto& line : doc.lines) total += line.size() + doc.eol.size();
    out.reserve(total);
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        out += doc.lines[i];
        if (i + 1 < doc.lines.size() || doc.finalEol) out += doc.eol;
    }
    return out;
}

// ---------------------------------------------------------------- reading, with a cache

// Identity of one version of a file. Our writes replace the file by rename, so
// each of them gives a new inode; an editor rewriting in place changes size or
// times.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t mtimeNs = 0;
    int64_t ctimeNs = 0;
    bool operator==(const FileId&) const = default;
};

int64_t Ns(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

FileId IdOf(const struct stat& info) {
    return FileId{info.st_dev, info.st_ino, info.st_size, Ns(info.st_mtim), Ns(info.st_ctim)};
}

int64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return Ns(now);
}

// File times are coarse (the kernel's tick, a few ms). A version read while
// its times are that fresh could be rewritten in place with the same size and
// times, so it is trusted only when its times are clearly older than the read:
// the same rule version-control tools use for "racily clean" files.
constexpr int64_t kTimestampMarginNs = 100'000'000;

struct CachedFile {
    FileId id;
    bool trusted = false;
    std::shared_ptr<const Document> doc;
};

class FileCache {
public:
    std::shared_ptr<const Document> Lookup(const std::string& path, const FileId& id) const {
        std::shared_lock lock(mutex_);
        const auto it = files_.find(path);
        if (it == files_.end() || !it->second.trusted || !(it->second.id == id)) return nullptr;
        return it->second.doc;
    }

    // An entry is only ever used for the exact version it was parsed from, so
    // the latest parse simply replaces what was there.
    void Store(const std::string& path, CachedFile file) {
        std::unique_lock lock(mutex_);
        const auto it = files_.find(path);
        if (it != files_.end()) {
            it->second = std::move(file);
            return;
        }
        if (files_.size() >= kMaxFiles) files_.clear();
        files_.emplace(path, std::move(file));
    }

    void Forget(const std::string& path) {
        std::unique_lock lock(mutex_);
        files_.erase(path);
    }

private:
    static constexpr std::size_t kMaxFiles = 256;
    mutable std::shared_mutex mutex_;
    std::unordered_map<std::string, CachedFile> files_;
};

FileCache& Cache() {
    static FileCache cache;
    return cache;
}

bool ReadWhole(int fd, std::string& out) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out.append(buffer, static_cast<std::size_t>(got));
    }
}

// The current contents of a mapped path; null when the file is missing or
// cannot be read (reads then give their defaults).
std::shared_ptr<const Document> Load(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    if (auto doc = Cache().Lookup(path, IdOf(info))) return doc;

    const int64_t readStartNs = NowNs();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::string text;
    const bool ok = ::fstat(fd, &info) == 0 && ReadWhole(fd, text);
    ::close(fd);
    if (!ok) return nullptr;

    auto doc = std::make_shared<const Document>(Parse(text));
    const FileId id = IdOf(info);
    const bool trusted = std::max(id.mtimeNs, id.ctimeNs) + kTimestampMarginNs < readStartNs;
    Cache().Store(path, CachedFile{id, trusted, doc});
    return doc;
}

// ---------------------------------------------------------------- writing

// One lock per file, whatever spelling of its path the writer used
// ("./a/../x.ini" and "x.ini" are one file).
std::mutex& FileMutex(const std::string& path) {
    static std::mutex registryMutex;
    static std::unordered_map<std::string, std::unique_ptr<std::mutex>> registry;
    std::error_code ec;
    std::filesystem::path key = std::filesystem::absolute(path, ec);
    if (ec) key = path;
    std::lock_guard lock(registryMutex);
    auto& slot = registry[key.lexically_normal().string()];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t put = ::write(fd, data.data(), data.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// Replaces the file with the document: a temporary file beside it, renamed
// over it, so a reader sees the old or the new file and never a part.
bool Store(const std::string& path, const std::shared_ptr<Document>& doc) {
    static std::atomic<uint64_t> counter{0};
    const std::string temp = path + ".~" + std::to_string(::getpid()) + "-" +
                             std::to_string(counter.fetch_add(1)) + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
    const bool written = WriteAll(fd, Serialize(*doc));
    const bool closed = ::close(fd) == 0;
    // The new version is not kept as trusted: another program may rewrite the
    // file in place within the same clock tick as this rename, leaving size and
    // times as they are. The next read parses the file (and trusts it once its
    // times are settled, as for any other version).
    Cache().Forget(path);
    if (!closed || !written || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// Runs one edit under the file's lock. `edit` changes the lines of a copy of
// the document and answers whether anything changed; a missing file starts
// empty. Without a change nothing is written.
template <typename Edit>
bool Modify(std::string_view file, Edit edit) {
    const std::string path = MapPath(file);
    std::lock_guard lock(FileMutex(path));
    const auto current = Load(path);
    struct stat info {};
    // A file that is there but cannot be read is not rewritten from nothing.
    if (!current && !(::lstat(path.c_str(), &info) != 0 && errno == ENOENT)) return false;
    auto next = std::make_shared<Document>();
    if (current) {
        next->lines = current->lines;
        next->eol = current->eol;
        next->finalEol = current->finalEol;
        BuildIndex(*next);
    }
    if (!edit(*next)) return true;
    BuildIndex(*next);
    return Store(path, next);
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

int32_t ParseLeadingInt(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<int64_t>(INT32_MAX) + 1) break;  // saturates below
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

std::string CutToBuffer(std::string_view text, std::size_t bufferSize) {
    if (bufferSize == 0) return {};
    return std::string(text.substr(0, bufferSize - 1));
}

const Entry* FindEntry(const Document* doc, std::string_view section, std::string_view key) {
    if (doc == nullptr) return nullptr;
    const Section* found = doc->Find(section);
    return found ? found->Find(key) : nullptr;
}

}  // namespace

std::string IniReadString(std::string_view section, std::string_view key,
                          std::string_view defaultValue, std::size_t bufferSize,
                          std::string_view file) {
    const auto doc = Load(MapPath(file));
    const Entry* entry = FindEntry(doc.get(), section, key);
    return CutToBuffer(entry ? std::string_view(entry->value) : defaultValue, bufferSize);
}

int32_t IniReadInt(std::string_view section, std::string_view key, int32_t defaultValue,
                   std::string_view file) {
    const auto doc = Load(MapPath(file));
    const Entry* entry = FindEntry(doc.get(), section, key);
    return entry ? ParseLeadingInt(entry->value) : defaultValue;
}

bool IniWriteString(std::string_view section, std::string_view key, std::string_view value,
                    std::string_view file) {
    const std::string sectionName = Trim(section);
    const std::string keyName = Trim(key);
    // Names and values that could not be read back as written are refused.
    if (sectionName.empty() || keyName.empty() || HasLineBreak(sectionName) || HasLineBreak(keyName) ||
        HasLineBreak(value) || sectionName.find_first_of("[]=") != std::string::npos ||
        keyName.find('=') != std::string::npos || keyName.front() == ';') {
        return false;
    }
    const std::string line = keyName + "=" + std::string(value);
    return Modify(file, [&](Document& doc) {
        const Section* found = doc.Find(sectionName);
        if (found == nullptr) {
            doc.lines.push_back("[" + sectionName + "]");
            doc.lines.push_back(line);
            doc.finalEol = true;
            return true;
        }
        if (const Entry* entry = found->Find(keyName)) {
            std::string replaced = entry->key + "=" + std::string(value);
            if (doc.lines[entry->line] == replaced) return false;
            doc.lines[entry->line] = std::move(replaced);
            return true;
        }
        const std::size_t after = found->entries.empty() ? found->headerLine : found->entries.back().line;
        doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(after + 1), line);
        if (after + 2 == doc.lines.size()) doc.finalEol = true;
        return true;
    });
}

bool IniDeleteKey(std::string_view section, std::string_view key, std::string_view file) {
    const std::string wanted = Lower(Trim(key));
    return Modify(file, [&](Document& doc) {
        const Section* found = doc.Find(section);
        if (found == nullptr) return false;
        bool changed = false;
        for (auto it = found->entries.rbegin(); it != found->entries.rend(); ++it) {
            if (Lower(it->key) != wanted) continue;
            doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(it->line));
            changed = true;
        }
        return changed;
    });
}

bool IniDeleteSection(std::string_view section, std::string_view file) {
    const std::string wanted = Lower(Trim(section));
    return Modify(file, [&](Document& doc) {
        bool changed = false;
        for (auto it = doc.sections.rbegin(); it != doc.sections.rend(); ++it) {
            if (Lower(it->name) != wanted) continue;
            doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(it->headerLine),
                            doc.lines.begin() + static_cast<std::ptrdiff_t>(it->endLine));
            changed = true;
        }
        return changed;
    });
}

std::vector<std::string> IniSectionNames(std::string_view file) {
    std::vector<std::string> names;
    const auto doc = Load(MapPath(file));
    if (!doc) return names;
    for (const Section& section : doc->sections) {
        if (&doc->sections[doc->firstSection.at(Lower(section.name))] == &section) names.push_back(section.name);
    }
    return names;
}

std::vector<std::string> IniKeyNames(std::string_view section, std::string_view file) {
    std::vector<std::string> names;
    const auto doc = Load(MapPath(file));
    const Section* found = doc ? doc->Find(section) : nullptr;
    if (found == nullptr) return names;
    for (const Entry& entry : found->entries) {
        if (&found->entries[found->firstEntry.at(Lower(entry.key))] == &entry) names.push_back(entry.key);
    }
    return names;
}

}  // namespace qp
