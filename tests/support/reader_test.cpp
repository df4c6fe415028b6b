#include "tests/support/reader_test.h"
#include "runtime/inspect.h"

#include "runtime/far_memory.h"
#include "runtime/file_layer.h"
#include "runtime/near_pool.h"
#include "shell/startup.h"
#include "tests/support/picture_view.h"

namespace flipr::test {

void ReaderTest::restart() {
    ASSERT_TRUE(resetProgramState());
    Paragraph probe = farAlloc(1);
    ASSERT_NE(probe, 0);
    farRelease(probe);
    mark();
}

void ReaderTest::mark() {
    heapBefore_ = heapTop();
    farBefore_ = farLargestFree();
}

Picture* ReaderTest::readWith(ReaderFunction reader, const std::vector<std::uint8_t>& file) {
    scratch_.write(fileName_, file);
    const FileHandle handle = openFile(fileName_.c_str(), "rb");
    EXPECT_NE(handle, 0);
    Picture* picture = reader(handle);
    closeFile(handle);
    return picture;
}

void ReaderTest::expectReleased(const std::string& name) {
    EXPECT_EQ(heapTop(), heapBefore_) << name << ": near block kept";
    EXPECT_EQ(freeListFirst(), 0) << name << ": near block kept";
    EXPECT_EQ(farLargestFree(), farBefore_) << name << ": far block kept";
}

void ReaderTest::expectRefused(const std::vector<std::uint8_t>& file, std::uint16_t error, const std::string& name) {
    Picture* picture = read(file);
    EXPECT_EQ(picture, nullptr) << name;
    freePicture(picture);
    EXPECT_EQ(loadError, error) << name;
    expectReleased(name);
}

void ReaderTest::expectRead(const std::vector<std::uint8_t>& file, const RawPicture& expected, const std::string& name,
                            const std::vector<std::uint8_t>& palette) {
    Picture* picture = read(file);
    ASSERT_NE(picture, nullptr) << name << ", loadError " << loadError;
    EXPECT_EQ(loadError, kLoadOk) << name;
    EXPECT_TRUE(picturesMatch(*picture, expected)) << name;
    if (palette.empty()) {
        EXPECT_EQ(picture->palette, 0) << name;
    } else {
        EXPECT_EQ(paletteBytes(*picture, palette.size()), palette) << name;
    }
    freePicture(picture);
    expectReleased(name);
}

}  // namespace flipr::test
