// Output that is never left half-written: each file is written under a
// temporary name beside its own and renamed into place once complete; a set
// of files made by one command is put in place only once all are written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace flipr::xav {

// Writes `bytes` to `path` through a temporary file in the same directory.
// The error names the file.
bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error);

// The one of `inputs` that `path` names under any alias (the same device and
// inode: another spelling, a link), or an empty string when none.
std::string inputNamedBy(const std::string& path, const std::vector<std::string>& inputs);

// Files written by one command. Each is written under a temporary name
// beside its own; commit puts them all in place once every one is written,
// and a set that goes away uncommitted (a later file failed) removes its
// temporary files, so files of those names from before stay as they were.
class OutputSet {
public:
    OutputSet() = default;
    ~OutputSet();
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    bool write(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error);
    bool commit(std::string& error);
    std::size_t count() const { return pending_.size(); }

private:
    struct Pending {
        std::string temporary, path;
    };
    std::vector<Pending> pending_;
};

}  // namespace flipr::xav
