#include "platform/dirsearch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "model/command_line.h"
#include "platform/files.h"
#include "platform/host_names.h"

namespace flipr {
namespace {

// The matches of the last FindFirst, sorted, and the next one to report.
std::vector<std::string> matches;
std::size_t nextMatch = 0;
// The directory of the last FindFirst, ending in "/".
std::string searchedDirectory;
// Host path of every file reported so far; a match's `found` is its index + 1.
std::vector<std::string> foundFiles;

// "*" any run of characters (dots included), "?" exactly one; letter case
// does not count.
bool matchesPattern(const char* pattern, const char* name) {
    // Iterative matcher with one backtrack point: linear in practice and
    // never recursive, whatever the pattern.
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern != '\0' && (*pattern == '?' || foldCase(*pattern) == foldCase(*name))) {
            ++pattern;
            ++name;
        } else if (starPattern != nullptr) {
            pattern = starPattern;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

bool nameMatches(const std::string& pattern, const char* name) {
    if (matchesPattern(pattern.c_str(), name)) return true;
    // A trailing ".*" also takes names without any extension, so "*.*"
    // matches every file and "f*.*" matches "f1".
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 && std::strchr(name, '.') == nullptr) {
        return matchesPattern(pattern.substr(0, pattern.size() - 2).c_str(), name);
    }
    return false;
}

std::uint16_t report(DirMatch& match) {
    if (nextMatch >= matches.size()) {
        matches.clear();
        nextMatch = 0;
        return kSysErrorNoMoreFiles;
    }
    const std::string& name = matches[nextMatch++];
    std::memcpy(match.name, name.c_str(), name.size() + 1);
    foundFiles.push_back(searchedDirectory + name);
    match.found = static_cast<std::uint32_t>(foundFiles.size());
    return 0;
}

}  // namespace

std::uint16_t sysFindFirst(const char* pattern, DirMatch& match) {
    matches.clear();
    nextMatch = 0;

    const std::string text(pattern);
    const std::size_t split = model::directoryPartLength(pattern);
    const std::string directoryPart = text.substr(0, split);
    const std::string namePattern = text.substr(split);

    std::string directory = directoryPart.empty() ? std::string(".") : hostPathFor(directoryPart.c_str());
    std::vector<std::string> entries;
    if (!listDirectory(directory, entries)) return kSysErrorPathNotFound;
    if (directory.back() != '/') directory += '/';
    searchedDirectory = directory;
    for (const std::string& entry : entries) {
        const char* name = entry.c_str();
        if (name[0] == '.') continue;  // hidden
        if (entry.size() > static_cast<std::size_t>(kDirMatchNameMax)) continue;
        if (!nameMatches(namePattern, name)) continue;
        struct stat info {};
        if (::stat((directory + entry).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        matches.push_back(entry);
    }
    // Names are compared as the caller will see them, lower-cased, so that
    // "B.PIC" sorts after "a.pic"; equal names fall back to byte order.
    std::sort(matches.begin(), matches.end(), [](const std::string& a, const std::string& b) {
        auto lower = [](char c) { return static_cast<unsigned char>(foldCase(c)); };
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (lower(a[i]) != lower(b[i])) return lower(a[i]) < lower(b[i]);
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return report(match);
}

std::uint16_t sysFindNext(DirMatch& match) { return report(match); }

void sysUseFoundFile(const char* name, std::uint32_t found) {
    if (found == 0 || found > foundFiles.size()) {
        pinHostName("", std::string());
        return;
    }
    pinHostName(name, foundFiles[found - 1]);
}

void resetDirectorySearch() {
    matches.clear();
    nextMatch = 0;
    searchedDirectory.clear();
    foundFiles.clear();
}

}  // namespace flipr
