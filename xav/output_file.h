// Output that is never left half-written and never replaces what it should
// not. Each file is written under a temporary name beside its own and
// renamed into place once complete; a set of files made by one command is
// put in place only once all are written. Beyond that, every output:
//   - replaces an existing file only when xav wrote it (it carries the mark
//     of mark_check.h), or with `force`; otherwise nothing is written;
//   - written onto a symbolic link writes the file the link leads to (made
//     there when the link dangles) and keeps the link;
//   - gets its folder made when it has none;
//   - keeps the mode (less set-user/group-ID), owner and group of the file
//     it replaces, where the process may set them;
//   - is flushed to the disk before it replaces a file (a new name has no
//     earlier contents to lose); a set is flushed at once before its
//     renames;
//   - into a device or a pipe is written straight into it;
//   - leaves no temporary file behind when SIGINT, SIGTERM or SIGHUP ends
//     the program, which then ends the way the signal does. SIGXFSZ is
//     ignored, so a file-size limit is an ordinary write error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace flipr::xav {

struct OutputOptions {
    // Replace existing files that carry no mark of xav's (--force).
    bool force = false;
};

// Writes `bytes` to `path` through a temporary file in the same directory.
// The error names the file.
bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error,
                    const OutputOptions& options = {});

// The one of `inputs` that `path` names under any alias (the same device and
// inode: another spelling, a link), or an empty string when none.
std::string inputNamedBy(const std::string& path, const std::vector<std::string>& inputs);

// Files written by one command. Each is written under a temporary name
// beside its own; commit puts them all in place once every one is written,
// and a set that goes away uncommitted (a later file failed) removes its
// temporary files and the folders it made, so files of those names from
// before stay as they were.
class OutputSet {
public:
    explicit OutputSet(const OutputOptions& options = {});
    ~OutputSet();
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    bool write(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error);
    bool commit(std::string& error);
    std::size_t count() const { return pending_.size(); }

private:
    struct Pending {
        std::string temporary, path, target;
        bool replaces = false;  // an existing file of that name is replaced
        std::size_t slot = 0;   // its place in the list the signal handler removes
    };
    void discard(Pending& file);
    OutputOptions options_;
    std::vector<Pending> pending_;
    std::vector<std::string> madeFolders_;
};

}  // namespace flipr::xav
