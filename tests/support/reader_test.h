// A fixture for the picture readers' tests: a fresh program for every test,
// the file handed to the reader through a real file, and checks that the
// reader gave back everything it took.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pictures/picture.h"
#include "pictures/readers.h"
#include "tests/support/clip_writer.h"
#include "tests/support/harness.h"

namespace flipr::test {

using ReaderFunction = Picture* (*)(FileHandle);

class ReaderTest : public ::testing::Test {
protected:
    ReaderTest(ReaderFunction reader, std::string fileName) : reader_(reader), fileName_(std::move(fileName)) {}

    // A fresh program; the far arena is found before the first mark, so
    // that the marks taken before and after a read compare like with like.
    void SetUp() override { restart(); }
    void restart();

    // Takes the memory marks that expectReleased compares with.
    void mark();

    // Hands the bytes, as a file, to the fixture's reader or to another one.
    Picture* read(const std::vector<std::uint8_t>& file) { return readWith(reader_, file); }
    Picture* readWith(ReaderFunction reader, const std::vector<std::uint8_t>& file);

    // Everything the reader took is back: near heap and far memory as before.
    void expectReleased(const std::string& name);

    void expectRefused(const std::vector<std::uint8_t>& file, std::uint16_t error, const std::string& name);

    // The picture as expected; `palette` is the whole palette block, or
    // empty for none.
    void expectRead(const std::vector<std::uint8_t>& file, const RawPicture& expected, const std::string& name,
                    const std::vector<std::uint8_t>& palette = {});

    ThrowingExit exits_;
    ScratchDir scratch_;
    NearPtr heapBefore_ = 0;
    std::uint16_t farBefore_ = 0;

private:
    ReaderFunction reader_;
    std::string fileName_;
};

}  // namespace flipr::test
