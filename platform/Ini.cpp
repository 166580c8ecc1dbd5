#include "platform/Ini.h"

#include <fcntl.h>
#include <sys/file.h>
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

#include "platform/FileReplace.h"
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

// One line of the file and the line end it had ("" only for a last line
// without one), so a write gives every untouched line back as it was.
struct Line {
    std::string text;
    std::string end;
};

// A settings file as lines with an index over them. Writes edit the lines and
// rebuild the index, so whatever is not touched (comments, blank lines, order,
// spelling of names, line ends) is written back unchanged.
struct Document {
    std::vector<Line> lines;
    std::string eol = "\r\n";  // for new lines: the file's first line end
    std::vector<Section> sections;
    std::unordered_map<std::string, std::size_t> firstSection;  // lower-case name -> section

    const Section* Find(std::string_view name) const {
        const auto it = firstSection.find(Lower(Trim(name)));
        return it == firstSection.end() ? nullptr : &sections[it->second];
    }

    // Inserts a new line before `index`; a line that now stops being the last
    // one gets a line end.
    void Insert(std::size_t index, std::string text) {
        if (index > 0 && lines[index - 1].end.empty()) lines[index - 1].end = eol;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(index), Line{std::move(text), eol});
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
        const std::string_view line = WithoutBom(doc.lines[i].text, i);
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

// Lines end in CR LF, LF or CR alone, as files written on any system (or by
// hand) do; each line keeps its own end.
Document Parse(std::string_view text) {
    Document doc;
    std::size_t start = 0;
    bool eolSeen = false;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            doc.lines.push_back(Line{std::string(text.substr(start)), ""});
            break;
        }
        const std::size_t endLength = (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
        doc.lines.push_back(Line{std::string(text.substr(start, end - start)), std::string(text.substr(end, endLength))});
        if (!eolSeen) doc.eol = doc.lines.back().end;
        eolSeen = true;
        start = end + endLength;
    }
    BuildIndex(doc);
    return doc;
}

std::string Serialize(const Document& doc) {
    std::size_t total = 0;
    for (const auto& line : doc.lines) total += line.text.size() + line.end.size();
    std::string out;
    out.reserve(total);
    for (const auto& line : doc.lines) {
        out += line.text;
        out += line.end;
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

// ---------------------------------------------------------------- locks

// One in-process lock per real file: a folder reached through a link, a link
// to the file and "./a/../x.ini" all name one file and must share its lock.
std::mutex& FileMutex(const std::string& realPath) {
    static std::mutex registryMutex;
    static std::unordered_map<std::string, std::unique_ptr<std::mutex>> registry;
    std::lock_guard lock(registryMutex);
    auto& slot = registry[realPath];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

// The lock across processes: an flock on "<file>.lock" beside the real file.
// The lock file is never removed (a writer holding a lock on a removed file
// would not exclude one that made a new file).
class ProcessLock {
public:
    // `wait` false: a lock that another writer holds fails at once (busy set).
    bool Take(const std::string& realPath, bool wait = true, bool* busy = nullptr) {
        const std::string lockPath = realPath + ".lock";
        fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) return FailWithErrno("open " + lockPath, errno);
        while (::flock(fd_, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK && busy != nullptr) *busy = true;
            if (errno != EINTR) {
                const int error = errno;
                Release();
                return FailWithErrno("lock " + lockPath, error);
            }
        }
        return true;
    }
    void Release() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the flock
        fd_ = -1;
    }
    ~ProcessLock() { Release(); }

private:
    int fd_ = -1;
};

std::atomic<bool> durableWrites{true};

std::shared_mutex hookMutex;
std::function<bool(const std::string&)> beforeRenameHook;

bool RunBeforeRenameHook(const std::string& realPath) {
    std::shared_lock lock(hookMutex);
    return !beforeRenameHook || beforeRenameHook(realPath);
}

// The file as it is now, read past the cache: a writer must start from what
// another process may have written a moment ago. A missing file is empty;
// null when the file is there but cannot be read (it is then never rewritten
// from nothing).
std::shared_ptr<Document> ReadForWrite(const std::string& realPath) {
    const int fd = ::open(realPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::make_shared<Document>();
        FailWithErrno("read " + realPath, errno);
        return nullptr;
    }
    struct stat info {};
    std::string text;
    const bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ReadWhole(fd, text);
    const int error = errno;
    ::close(fd);
    if (!ok) {
        FailWithErrno("read " + realPath, S_ISDIR(info.st_mode) ? EISDIR : error);
        return nullptr;
    }
    return std::make_shared<Document>(Parse(text));
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Names and values that could not be read back as written are refused.
bool WriteRefused(const std::string& sectionName, const std::string& keyName, std::string_view value) {
    return sectionName.empty() || keyName.empty() || HasLineBreak(sectionName) || HasLineBreak(keyName) ||
           HasLineBreak(value) || sectionName.find_first_of("[]=") != std::string::npos ||
           keyName.find('=') != std::string::npos || keyName.front() == ';';
}

// ---------------------------------------------------------------- edits of a document

// Each answers whether the document changed.
bool EditWrite(Document& doc, const std::string& sectionName, const std::string& keyName, std::string_view value) {
    const Section* found = doc.Find(sectionName);
    if (found == nullptr) {
        doc.Insert(doc.lines.size(), "[" + sectionName + "]");
        doc.Insert(doc.lines.size(), keyName + "=" + std::string(value));
        return true;
    }
    if (const Entry* entry = found->Find(keyName)) {
        std::string replaced = entry->key + "=" + std::string(value);
        if (doc.lines[entry->line].text == replaced) return false;
        doc.lines[entry->line].text = std::move(replaced);
        return true;
    }
    const std::size_t after = found->entries.empty() ? found->headerLine : found->entries.back().line;
    doc.Insert(after + 1, keyName + "=" + std::string(value));
    return true;
}

bool EditDeleteKey(Document& doc, std::string_view section, std::string_view key) {
    const std::string wanted = Lower(Trim(key));
    const Section* found = doc.Find(section);
    if (found == nullptr) return false;
    bool changed = false;
    for (auto it = found->entries.rbegin(); it != found->entries.rend(); ++it) {
        if (Lower(it->key) != wanted) continue;
        doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(it->line));
        changed = true;
    }
    return changed;
}

bool EditDeleteSection(Document& doc, std::string_view section) {
    const std::string wanted = Lower(Trim(section));
    bool changed = false;
    for (auto it = doc.sections.rbegin(); it != doc.sections.rend(); ++it) {
        if (Lower(it->name) != wanted) continue;
        doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(it->headerLine),
                        doc.lines.begin() + static_cast<std::ptrdiff_t>(it->endLine));
        changed = true;
    }
    return changed;
}

// ---------------------------------------------------------------- reading a value

// The platform's string read: one pair of matching quotes around the whole
// value is removed.
std::string_view Unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value.remove_prefix(1);
        value.remove_suffix(1);
    }
    return value;
}

std::string_view DefaultText(std::string_view defaultValue) {
    while (!defaultValue.empty() && defaultValue.back() == ' ') defaultValue.remove_suffix(1);
    return defaultValue;
}

// The platform's integer read: leading decimal digits with an optional sign,
// accumulated modulo 2^32 (no clamping), then negated when the sign is '-'.
int32_t ParseLeadingInt(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    }
    if (negative) value = 0u - value;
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

std::string ReadStringFrom(const Document* doc, std::string_view section, std::string_view key,
                           std::string_view defaultValue, std::size_t bufferSize) {
    const Entry* entry = FindEntry(doc, section, key);
    return CutToBuffer(entry ? Unquoted(entry->value) : DefaultText(defaultValue), bufferSize);
}

int32_t ReadIntFrom(const Document* doc, std::string_view section, std::string_view key, int32_t defaultValue) {
    const Entry* entry = FindEntry(doc, section, key);
    if (entry == nullptr) return defaultValue;
    const std::string_view value = Unquoted(entry->value);
    return value.empty() ? defaultValue : ParseLeadingInt(value);
}

}  // namespace

// ---------------------------------------------------------------- the transaction

struct IniTransaction::State {
    std::string spelledPath;  // the mapped path as the caller wrote it (the read cache's key)
    std::string realPath;
    std::unique_lock<std::mutex> threadLock;
    ProcessLock processLock;
    std::shared_ptr<Document> doc;  // null when not open
    bool changed = false;
    std::string error;
    bool busy = false;
};

IniTransaction::IniTransaction(std::string_view file) : IniTransaction(file, LockWait::Block) {}

IniTransaction::IniTransaction(std::string_view file, LockWait wait) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.spelledPath = MapPath(file);
    if (s.spelledPath.empty() || IsDevicePath(file)) {
        s.error = "not a settings file path: " + std::string(file);
        return;
    }
    s.realPath = RealFilePath(s.spelledPath);
    if (wait == LockWait::Block) {
        s.threadLock = std::unique_lock(FileMutex(s.realPath));
    } else {
        s.threadLock = std::unique_lock(FileMutex(s.realPath), std::try_to_lock);
        if (!s.threadLock.owns_lock()) {
            s.busy = true;
            s.error = "in use: " + s.realPath;
            return;
        }
    }
    if (!s.processLock.Take(s.realPath, wait == LockWait::Block, &s.busy)) {
        s.error = LastFileError();
        return;
    }
    s.doc = ReadForWrite(s.realPath);
    if (!s.doc) s.error = LastFileError();
}

IniTransaction::~IniTransaction() = default;

bool IniTransaction::IsOpen() const { return state_ && state_->doc != nullptr; }

const std::string& IniTransaction::Error() const { return state_->error; }

bool IniTransaction::Busy() const { return state_->busy; }

std::string IniTransaction::ReadString(std::string_view section, std::string_view key,
                                       std::string_view defaultValue, std::size_t bufferSize) const {
    return ReadStringFrom(state_->doc.get(), section, key, defaultValue, bufferSize);
}

int32_t IniTransaction::ReadInt(std::string_view section, std::string_view key, int32_t defaultValue) const {
    return ReadIntFrom(state_->doc.get(), section, key, defaultValue);
}

bool IniTransaction::HasKey(std::string_view section, std::string_view key) const {
    return FindEntry(state_->doc.get(), section, key) != nullptr;
}

std::string IniTransaction::Text() const { return IsOpen() ? Serialize(*state_->doc) : std::string(); }

bool IniTransaction::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    if (!IsOpen()) return false;
    const std::string sectionName = Trim(section);
    const std::string keyName = Trim(key);
    if (WriteRefused(sectionName, keyName, value)) {
        SetLastFileError("refused settings write: [" + sectionName + "] " + keyName);
        return false;
    }
    if (EditWrite(*state_->doc, sectionName, keyName, value)) {
        BuildIndex(*state_->doc);
        state_->changed = true;
    }
    return true;
}

bool IniTransaction::DeleteKey(std::string_view section, std::string_view key) {
    if (!IsOpen()) return false;
    if (EditDeleteKey(*state_->doc, section, key)) {
        BuildIndex(*state_->doc);
        state_->changed = true;
    }
    return true;
}

bool IniTransaction::DeleteSection(std::string_view section) {
    if (!IsOpen()) return false;
    if (EditDeleteSection(*state_->doc, section)) {
        BuildIndex(*state_->doc);
        state_->changed = true;
    }
    return true;
}

bool IniTransaction::Commit() {
    if (!IsOpen()) {
        if (!state_->error.empty()) SetLastFileError(state_->error);
        return false;
    }
    State& s = *state_;
    bool ok = true;
    if (s.changed) {
        const std::string realPath = s.realPath;
        ok = ReplaceFileContents(realPath, Serialize(*s.doc), durableWrites.load(),
                                 [&realPath] { return RunBeforeRenameHook(realPath); });
        // The new version is not kept as trusted: another program may rewrite
        // the file in place within the same clock tick as this rename, leaving
        // size and times as they are. The next read parses the file (and
        // trusts it once its times are settled, as for any other version).
        Cache().Forget(s.spelledPath);
        Cache().Forget(s.realPath);
        if (!ok) s.error = LastFileError();
    }
    // The transaction ends: the locks go with the document.
    s.doc.reset();
    if (ok) s.error.clear();
    s.processLock.Release();
    if (s.threadLock.owns_lock()) s.threadLock.unlock();
    return ok;
}

void SetIniBeforeRenameHookForTesting(std::function<bool(const std::string& realPath)> hook) {
    std::unique_lock lock(hookMutex);
    beforeRenameHook = std::move(hook);
}

void SetIniDurableForTesting(bool durable) { durableWrites.store(durable); }

// ---------------------------------------------------------------- the single-key calls

namespace {

// Deleting from a file that is not there leaves it as asked: no lock is
// taken and nothing is made.
bool FileExistsForDelete(std::string_view file) {
    struct stat info {};
    return ::stat(MapPath(file).c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

template <typename Edit>
bool Modify(std::string_view file, Edit edit) {
    IniTransaction transaction(file);
    if (!transaction.IsOpen()) return false;
    if (!edit(transaction)) return false;
    return transaction.Commit();
}

}  // namespace

std::string IniReadString(std::string_view section, std::string_view key,
                          std::string_view defaultValue, std::size_t bufferSize,
                          std::string_view file) {
    const auto doc = Load(MapPath(file));
    return ReadStringFrom(doc.get(), section, key, defaultValue, bufferSize);
}

int32_t IniReadInt(std::string_view section, std::string_view key, int32_t defaultValue,
                   std::string_view file) {
    const auto doc = Load(MapPath(file));
    return ReadIntFrom(doc.get(), section, key, defaultValue);
}

bool IniWriteString(std::string_view section, std::string_view key, std::string_view value,
                    std::string_view file) {
    // Refused before any lock is taken or file made.
    if (WriteRefused(Trim(section), Trim(key), value)) {
        SetLastFileError("refused settings write: [" + Trim(section) + "] " + Trim(key));
        return false;
    }
    return Modify(file, [&](IniTransaction& t) { return t.WriteString(section, key, value); });
}

bool IniDeleteKey(std::string_view section, std::string_view key, std::string_view file) {
    if (!FileExistsForDelete(file)) return true;
    return Modify(file, [&](IniTransaction& t) { return t.DeleteKey(section, key); });
}

bool IniDeleteSection(std::string_view section, std::string_view file) {
    if (!FileExistsForDelete(file)) return true;
    return Modify(file, [&](IniTransaction& t) { return t.DeleteSection(section); });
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
