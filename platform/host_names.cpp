#include "platform/host_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <map>
#include <unordered_map>
#include <utility>

namespace flipr {
namespace {

// The stored names of one folded name, in byte order: almost always just
// one, so the first is kept apart and costs no allocation of its own.
struct StoredNames {
    std::string first;
    std::vector<std::string> more;
};

// One directory as last read: its entries by folded name, and the
// modification time it had then, so that a change made by someone else is
// noticed by one stat() rather than by reading it all again.
struct DirectoryTable {
    timespec modified{};
    std::unordered_map<std::string, StoredNames> byFoldedName;
};

using DirectoryKey = std::pair<dev_t, ino_t>;
std::map<DirectoryKey, DirectoryTable> tables;
std::uint32_t readCount = 0;

// The current directory's key, once it was looked at: the program never
// changes its directory.
bool currentKnown = false;
DirectoryKey currentKey{};

void learnKey(const std::string& path, const struct stat& info) {
    if (path != ".") return;
    currentKnown = true;
    currentKey = DirectoryKey{info.st_dev, info.st_ino};
}

std::string pinnedName;
std::string pinnedPath;

std::string folded(const std::string& name) {
    std::string out(name);
    for (char& c : out) c = foldCase(c);
    return out;
}

bool existsOnHost(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Adds a stored name once, keeping byte order.
void addStored(StoredNames& stored, const char* name) {
    if (stored.first.empty()) {
        stored.first = name;
        return;
    }
    std::vector<std::string> all{stored.first};
    all.insert(all.end(), stored.more.begin(), stored.more.end());
    auto at = std::lower_bound(all.begin(), all.end(), name);
    if (at != all.end() && *at == name) return;
    all.insert(at, name);
    stored.first = all.front();
    stored.more.assign(all.begin() + 1, all.end());
}

// False when no stored name is left.
bool removeStored(StoredNames& stored, const std::string& name) {
    if (stored.first == name) {
        if (stored.more.empty()) return false;
        stored.first = stored.more.front();
        stored.more.erase(stored.more.begin());
        return true;
    }
    stored.more.erase(std::remove(stored.more.begin(), stored.more.end(), name), stored.more.end());
    return true;
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The table of `directory` ("" or "." for the current one) if it is still
// true: read before and the directory's modification time unchanged since.
// Null otherwise, or when it is no directory.
DirectoryTable* freshTableOf(const std::string& path, struct stat& info) {
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return nullptr;
    learnKey(path, info);
    auto found = tables.find(DirectoryKey{info.st_dev, info.st_ino});
    if (found != tables.end() && sameTime(found->second.modified, info.st_mtim)) return &found->second;
    return nullptr;
}

// Reads the directory whose stat() gave `info` into a new table.
DirectoryTable* readTable(const std::string& path, const struct stat& info) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return nullptr;
    ++readCount;
    DirectoryTable table;
    table.modified = info.st_mtim;
    std::string foldedName;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        foldedName.assign(name);
        for (char& c : foldedName) c = foldCase(c);
        addStored(table.byFoldedName[foldedName], name);
    }
    ::closedir(dir);
    return &(tables[DirectoryKey{info.st_dev, info.st_ino}] = std::move(table));
}

std::string directoryPath(const std::string& directory) { return directory.empty() ? std::string(".") : directory; }

// The table of `directory`, read now if it was never read or has changed
// since; null when it cannot be read.
DirectoryTable* tableOf(const std::string& directory) {
    const std::string path = directoryPath(directory);
    struct stat info {};
    if (DirectoryTable* table = freshTableOf(path, info)) return table;
    if (!S_ISDIR(info.st_mode)) return nullptr;
    return readTable(path, info);
}

// The directory part of a host path (ending in "/") and the last component.
std::pair<std::string, std::string> splitPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {std::string(), path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// Applies one change of this program to a table of the directory, if there
// is one.
void applyChange(DirectoryTable& table, const std::string& name, bool added) {
    if (name.empty() || name == "." || name == "..") return;
    const std::string key = folded(name);
    if (added) {
        addStored(table.byFoldedName[key], name.c_str());
    } else if (auto entry = table.byFoldedName.find(key); entry != table.byFoldedName.end()) {
        if (!removeStored(entry->second, name)) table.byFoldedName.erase(entry);
    }
}

// Applies this program's changes in one directory to its table, if it has
// one, and takes the directory's new time as the table's own: one stat()
// for all of them.
void noteChanges(const std::string& directory, std::initializer_list<std::pair<const std::string*, bool>> changes) {
    struct stat info {};
    if (::stat(directoryPath(directory).c_str(), &info) != 0) return;
    learnKey(directoryPath(directory), info);
    auto found = tables.find(DirectoryKey{info.st_dev, info.st_ino});
    if (found == tables.end()) return;
    for (const auto& [name, added] : changes) applyChange(found->second, *name, added);
    found->second.modified = info.st_mtim;
}

void noteChange(const std::string& path, bool added) {
    auto [directory, name] = splitPath(path);
    if (name.empty() || name == "." || name == "..") return;
    noteChanges(directory, {{&name, added}});
}

// The entry of `directory` that equals `component` without regard to case;
// the first in byte order when there are several, empty when none.
std::string matchInDirectory(const std::string& directory, const std::string& component) {
    const std::string path = directoryPath(directory);
    struct stat info {};
    const DirectoryTable* table = freshTableOf(path, info);
    if (table == nullptr) {
        if (!S_ISDIR(info.st_mode)) return {};
        // Capitals sort before small letters, so the name in capitals, when
        // it exists, is the first match in byte order: names stored in
        // capitals, as the modelled system stored them, need no directory
        // read at all.
        std::string capitals(component);
        for (char& c : capitals) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        if (capitals != component && existsOnHost(directory + capitals)) return capitals;
        table = readTable(path, info);
        if (table == nullptr) return {};
    }
    auto found = table->byFoldedName.find(folded(component));
    if (found == table->byFoldedName.end()) return {};
    return found->second.first;
}

}  // namespace

std::string hostPathAsWritten(const char* name) {
    if (!pinnedPath.empty() && pinnedName == name) return pinnedPath;
    std::string path(name);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

HostPath resolveHostPath(const char* name) {
    HostPath result;
    if (!pinnedPath.empty() && pinnedName == name) {
        result.path = pinnedPath;
        return result;
    }
    const std::string path = hostPathAsWritten(name);
    if (path.empty()) {
        result.path = path;
        return result;
    }
    result.probed = true;
    if (::lstat(path.c_str(), &result.info) == 0) {
        result.path = path;
        return result;
    }
    result.error = errno;

    // Walk the components; `resolved` always ends at a component boundary.
    // While it is still the name as written, the last component's candidate
    // is the whole path, already looked at above.
    std::string resolved;
    bool asWritten = true;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string component = path.substr(start, end - start);
        if (!component.empty() && component != "." && component != "..") {
            const bool whole = end == path.size() && asWritten;
            if (whole || !existsOnHost(resolved + component)) {
                std::string match = matchInDirectory(resolved, component);
                if (!match.empty() && match != component) {
                    component = match;
                    asWritten = false;
                }
            }
        }
        resolved += component;
        if (end == path.size()) break;
        resolved += '/';
        start = end + 1;
    }
    // A component replaced by its match leads to another path, not looked at.
    result.probed = asWritten;
    result.path = std::move(resolved);
    return result;
}

std::string hostPathFor(const char* name) { return resolveHostPath(name).path; }

bool listDirectory(const std::string& directory, std::vector<std::string>& names) {
    names.clear();
    const DirectoryTable* table = tableOf(directory);
    if (table == nullptr) return false;
    for (const auto& [key, stored] : table->byFoldedName) {
        names.push_back(stored.first);
        names.insert(names.end(), stored.more.begin(), stored.more.end());
    }
    std::sort(names.begin(), names.end());
    return true;
}

void noteEntryAdded(const std::string& path) { noteChange(path, true); }
void noteEntryRemoved(const std::string& path) { noteChange(path, false); }

void noteEntryMoved(const std::string& from, const std::string& to) {
    auto [fromDirectory, fromName] = splitPath(from);
    auto [toDirectory, toName] = splitPath(to);
    if (fromDirectory != toDirectory) {
        noteEntryRemoved(from);
        noteEntryAdded(to);
        return;
    }
    noteChanges(fromDirectory, {{&fromName, false}, {&toName, true}});
}

void noteOwnChangeUnseen(const std::string& name, bool added) {
    if (!currentKnown) return;
    auto found = tables.find(currentKey);
    if (found == tables.end()) return;
    applyChange(found->second, name, added);
    // No directory has this time: the next use reads it again.
    found->second.modified = timespec{-1, -1};
}

void pinHostName(const char* name, const std::string& hostPath) {
    pinnedName = name;
    pinnedPath = hostPath;
}

std::uint32_t directoryReads() { return readCount; }

void resetHostNames() {
    tables.clear();
    currentKnown = false;
    readCount = 0;
    pinnedName.clear();
    pinnedPath.clear();
}

}  // namespace flipr
