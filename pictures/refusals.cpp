// The readers' one way to fail, and the names of their reasons.
#include "pictures/readers.h"
#include "runtime/far_memory.h"
#include "runtime/near_pool.h"

namespace flipr {

LoadReason loadReason = LoadReason::None;

namespace {

struct ReasonName {
    LoadReason reason;
    const char* code;
    const char* text;
};

// clang-format off
constexpr ReasonName kReasons[] = {
    {LoadReason::None,                 "none",                     "no fault"},
    {LoadReason::CutHeader,            "cut-header",               "the file ends inside the header"},
    {LoadReason::BadSignature,         "bad-signature",            "the header's signature is not the format's"},
    {LoadReason::ZeroBitsPerPixel,     "zero-bits-per-pixel",      "0 bits per pixel"},
    {LoadReason::BitsPerPixel,         "bits-per-pixel",           "more bits per pixel than the format has"},
    {LoadReason::TooLarge,             "too-large",                "too large for the 16-bit picture sizes"},
    {LoadReason::CutImageData,         "cut-image-data",           "the file ends inside the image data"},
    {LoadReason::CutColourTable,       "cut-colour-table",         "the file ends inside a colour table"},
    {LoadReason::CutExtension,         "cut-extension",            "the file ends inside an extension"},
    {LoadReason::NoImage,              "no-image",                 "the file ends before an image"},
    {LoadReason::EmptyImage,           "empty-image",              "the image has no pixels"},
    {LoadReason::ImageLargerThanPlane, "image-larger-than-plane",  "the image is larger than the picture's plane"},
    {LoadReason::MinCodeSize,          "min-code-size",            "LZW minimum code size outside 2-9"},
    {LoadReason::TableCodeAfterClear,  "table-code-after-clear",   "a table code where the table is empty"},
    {LoadReason::CodeAboveNextFree,    "code-above-next-free",     "code above the next free entry"},
    {LoadReason::ImageDataEndsEarly,   "image-data-ends-early",    "the image data ends before the last row"},
    {LoadReason::NoMemoryForWorkArea,  "no-memory-for-work-area",  "no memory for the decoder's work area"},
    {LoadReason::Limits,               "limits",                   "the picture's limits are reversed or span no pixels"},
    {LoadReason::LineBelowRow,         "line-below-row",           "bytes per line fewer than a row of pixels takes"},
    {LoadReason::LineTooLong,          "line-too-long",            "scan line too long for the read buffer"},
    {LoadReason::CutPalette,           "cut-palette",              "the file ends inside the palette after the image"},
    {LoadReason::CutExtraInformation,  "cut-extra-information",    "the file ends inside the extra information"},
    {LoadReason::NoMemoryForPalette,   "no-memory-for-palette",    "no memory for the palette block"},
    {LoadReason::TooFewBlocks,         "too-few-blocks",           "the packed blocks end before the last plane"},
    {LoadReason::TooManyBlocks,        "too-many-blocks",          "more packed blocks than the planes take"},
    {LoadReason::CutBlock,             "cut-block",                "the file ends inside a packed block"},
    {LoadReason::BlockLength,          "block-length",             "a packed block's length is outside 5-65,520"},
    {LoadReason::BlockPastBuffer,      "block-past-buffer",        "a packed block unpacks past the end of its buffer"},
    {LoadReason::DamagedBlock,         "damaged-block",            "a packed block's items are cut off or run past its length"},
    {LoadReason::BlockShort,           "block-short",              "a packed block unpacks to fewer bytes than it declares"},
    {LoadReason::NoMemoryForBlock,     "no-memory-for-block",      "no memory for a packed block"},
    {LoadReason::EmptyScreen,          "empty-screen",             "the screen image has no bytes"},
    {LoadReason::NoMemoryForScreen,    "no-memory-for-screen",     "no memory for the screen buffer"},
    {LoadReason::ScreenSize,           "screen-size",              "the image's size fits no screen"},
    {LoadReason::ClipSize,             "clip-size",                "the header's size does not fit the picture"},
    {LoadReason::PackedDataShort,      "packed-data-short",        "the packed data ends before the last plane"},
};
// clang-format on

const ReasonName& nameOf(LoadReason reason) {
    for (const ReasonName& name : kReasons)
        if (name.reason == reason) return name;
    return kReasons[0];
}

std::uint16_t errorOf(LoadReason reason) {
    switch (reason) {
        case LoadReason::None: return kLoadOk;
        case LoadReason::NoMemoryForScreen: return kLoadNoScreenBuffer;
        case LoadReason::NoMemoryForWorkArea:
        case LoadReason::NoMemoryForPalette:
        case LoadReason::NoMemoryForBlock: return kLoadNoMemory;
        default: return kLoadInvalid;
    }
}

}  // namespace

const char* reasonCode(LoadReason reason) { return nameOf(reason).code; }
const char* reasonText(LoadReason reason) { return nameOf(reason).text; }

Picture* refuse(LoadReason reason) {
    loadReason = reason;
    loadError = errorOf(reason);
    return nullptr;
}

Picture* ReaderHold::fail(LoadReason reason) {
    for (int k = 1; k >= 0; --k) farRelease(buffers[k]);
    freePicture(picture);
    nearRelease(palette);
    return refuse(reason);
}

Picture* ReaderHold::done() {
    for (int k = 1; k >= 0; --k) farRelease(buffers[k]);
    Picture* result = picture;
    picture = nullptr;
    return result;
}

}  // namespace flipr
