#include "platform/host_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

namespace flipr {
namespace {

bool existsOnHost(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool sameIgnoringCase(const char* a, const std::string& b) {
    std::size_t i = 0;
    for (; a[i] != '\0' && i < b.size(); ++i) {
        if (foldCase(a[i]) != foldCase(b[i])) return false;
    }
    return a[i] == '\0' && i == b.size();
}

// The entry of `directory` that equals `component` without regard to case;
// the first in byte order when there are several, empty when none.
std::string matchInDirectory(const std::string& directory, const std::string& component) {
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return {};
    std::string best;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (!sameIgnoringCase(entry->d_name, component)) continue;
        if (!found || std::strcmp(entry->d_name, best.c_str()) < 0) {
            best = entry->d_name;
            found = true;
        }
    }
    ::closedir(dir);
    return best;
}

}  // namespace

char foldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string hostPathFor(const char* name) {
    std::string path(name);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    if (path.empty() || existsOnHost(path)) return path;

    // Walk the components; `resolved` always ends at a component boundary.
    std::string resolved;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string component = path.substr(start, end - start);
        if (!component.empty() && component != "." && component != "..") {
            std::string candidate = resolved + component;
            if (!existsOnHost(candidate)) {
                std::string match = matchInDirectory(resolved, component);
                if (!match.empty()) component = match;
            }
        }
        resolved += component;
        if (end == path.size()) break;
        resolved += '/';
        start = end + 1;
    }
    return resolved;
}

}  // namespace flipr
