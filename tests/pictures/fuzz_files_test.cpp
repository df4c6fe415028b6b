// Every fuzz seed and every kept finding against its expected result in
// fuzz/expected_results.txt: the load error and its reason, or the picture's
// size, depth and a CRC-32 of its rows. A reader that starts taking damaged
// files, refusing good ones or refusing them for another reason, or decoding
// differently, fails here, and a file added to either folder without its line
// fails too.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pictures/picture.h"
#include "pictures/readers.h"
#include "runtime/file_layer.h"
#include "tests/support/harness.h"
#include "tests/support/picture_view.h"
#include "tests/support/reader_test.h"

namespace flipr {
namespace {

const std::filesystem::path kFuzzDir = std::filesystem::path(FLIPR_SOURCE_DIR) / "fuzz";
const char kTable[] = "expected_results.txt";

// The clip reader as readPicture hands it a file, and as its harness feeds
// it: with the first 12 bytes read.
Picture* readClipAfterHeader(FileHandle handle) {
    std::uint8_t header[12] = {};
    if (readSome(handle, header, sizeof header) != sizeof header) {
        loadError = kLoadInvalid;
        return nullptr;
    }
    return readClip(handle, header);
}

// The folder of each format under fuzz/corpus and fuzz/regressions, and the
// reader its harness feeds.
const std::map<std::string, test::ReaderFunction> kReaders = {
    {"bsave", readBsave}, {"clp", readClipAfterHeader}, {"gif", readGif}, {"pcx", readPcx}, {"pic", readPic}};

// "corpus/gif/x.gif" -> "error 1 code-above-next-free" or "picture 16x8 8x1 89abcdef".
std::map<std::string, std::string> expectedResults() {
    std::vector<std::string> malformed;
    std::map<std::string, std::string> results = test::goldenResults("", &malformed);
    for (const std::string& line : malformed) ADD_FAILURE() << "line without a result: " << line;
    return results;
}

// Paths from fuzz/ of every file in the format folders, sorted.
std::vector<std::string> fuzzFiles() {
    std::vector<std::string> files;
    for (const char* folder : {"corpus", "regressions"})
        for (const auto& [format, reader] : kReaders) {
            const std::filesystem::path directory = kFuzzDir / folder / format;
            if (!std::filesystem::is_directory(directory)) continue;
            for (const auto& entry : std::filesystem::directory_iterator(directory))
                if (entry.is_regular_file())
                    files.push_back(std::string(folder) + "/" + format + "/" + entry.path().filename().string());
        }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::uint8_t> contentsOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string describe(const Picture& picture) {
    const test::RawPicture rows = test::viewPicture(picture);
    const uLong crc = crc32(crc32(0, nullptr, 0), rows.data.data(), static_cast<uInt>(rows.data.size()));
    char text[64];
    std::snprintf(text, sizeof text, "picture %ux%u %ux%u %08lx", unsigned{picture.width}, unsigned{picture.height},
                  unsigned{picture.bitsPerPixel}, picture.lastPlane + 1u, static_cast<unsigned long>(crc));
    return text;
}

class FuzzFiles : public test::ReaderTest {
protected:
    FuzzFiles() : ReaderTest(readPic, "fuzz.bin") {}

    // What the format's reader makes of the file; the program state is fresh
    // for every file, and a read gives back every block it took.
    std::string resultOf(const std::string& path) {
        restart();
        const std::string format = path.substr(path.find('/') + 1, path.rfind('/') - path.find('/') - 1);
        std::string result;
        try {
            Picture* picture = readWith(kReaders.at(format), contentsOf(kFuzzDir / path));
            if (picture == nullptr) {
                result = "error " + std::to_string(loadError) + " " + reasonCode(loadReason);
            } else {
                EXPECT_EQ(loadError, kLoadOk) << path;
                result = describe(*picture);
            }
            freePicture(picture);
        } catch (const test::ProgramExit& exit) {
            // An overflow report ends the program; the system takes the blocks.
            return "ends " + std::to_string(exit.code);
        }
        expectReleased(path);
        return result;
    }
};

TEST_F(FuzzFiles, EveryKeptFileGivesItsExpectedResult) {
    const std::map<std::string, std::string> expected = expectedResults();
    ASSERT_FALSE(expected.empty()) << "fuzz/" << kTable << " is missing or empty";
    const std::vector<std::string> files = fuzzFiles();
    for (const std::string& path : files) {
        const auto entry = expected.find(path);
        const std::string actual = resultOf(path);
        if (entry == expected.end()) {
            ADD_FAILURE() << path << " has no line in fuzz/" << kTable << "; it reads as:\n" << path << "  " << actual;
            continue;
        }
        EXPECT_EQ(actual, entry->second) << path;
    }
    // Lines of the other harnesses' folders are held by their own tests.
    for (const auto& [path, result] : expected) {
        const std::string format = path.substr(path.find('/') + 1, path.rfind('/') - path.find('/') - 1);
        if (kReaders.count(format) == 0) continue;
        EXPECT_TRUE(std::binary_search(files.begin(), files.end(), path)) << "no file for the line of " << path;
    }
}

}  // namespace
}  // namespace flipr
