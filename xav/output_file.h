// Output that is never left half-written: each file is written under a
// temporary name beside its own and renamed into place once complete; a set
// of files made by one command is removed again when the command fails.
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

// Files written by one command; unless kept, they are removed when the set
// goes away (a later file of the set failed).
class OutputSet {
public:
    OutputSet() = default;
    ~OutputSet();
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    bool write(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error);
    void keep() { kept_ = true; }
    std::size_t count() const { return written_.size(); }

private:
    std::vector<std::string> written_;
    bool kept_ = false;
};

}  // namespace flipr::xav
