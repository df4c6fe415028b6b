// Every seed and kept finding of the XAV writers' harness against its line
// in fuzz/expected_results.txt: what the file plays and writes as through
// the GIF, PNG and HTML writers, as fuzz/xav_writers_run.h renders it. A
// writer that starts writing other bytes, or breaks a promise the harness
// checks, fails here; so does a file without its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/xav_writers_run.h"
#include "tests/support/harness.h"

namespace flipr::test {
namespace {

const std::filesystem::path kFuzzDir = std::filesystem::path(FLIPR_SOURCE_DIR) / "fuzz";
const std::string kHarness = "xav_writers";

TEST(XavWritersFuzzFiles, EveryKeptFileGivesItsExpectedResult) {
    const std::map<std::string, std::string> expected = goldenResults(kHarness);
    std::vector<std::string> files;
    for (const char* folder : {"corpus", "regressions"}) {
        const std::filesystem::path directory = kFuzzDir / folder / kHarness;
        if (!std::filesystem::is_directory(directory)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(directory))
            if (entry.is_regular_file())
                files.push_back(std::string(folder) + "/" + kHarness + "/" + entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (const std::string& path : files) {
        std::ifstream in(kFuzzDir / path, std::ios::binary);
        const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
        const std::string actual = fuzz::renderThroughWriters(bytes.data(), bytes.size());
        const auto entry = expected.find(path);
        if (entry == expected.end()) {
            ADD_FAILURE() << path << " has no line in fuzz/expected_results.txt; it renders as:\n"
                          << path << "  " << actual;
            continue;
        }
        EXPECT_EQ(actual, entry->second) << path;
    }
    for (const auto& [path, result] : expected)
        EXPECT_TRUE(std::binary_search(files.begin(), files.end(), path)) << "no file for the line of " << path;
}

}  // namespace
}  // namespace flipr::test
