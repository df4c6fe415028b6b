#include "player/picture_checks.h"

#include <algorithm>

#include "model/command_line.h"
#include "model/work_areas.h"
#include "platform/files.h"
#include "player/picture_run.h"

namespace flipr::player {
namespace {

// Limits of the builder's command line and name buffers.
constexpr std::size_t kMaxWords = model::kMaxWords;
constexpr std::size_t kMaxNameLength = model::kMaxNameChars;

std::string geometryText(std::uint16_t width, std::uint16_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string depthText(unsigned bits, unsigned planes) {
    return std::to_string(bits) + " bits x " + std::to_string(planes) + (planes == 1 ? " plane" : " planes");
}

bool isOption(const std::string& word) {
    return word.size() == 2 && (word[0] == '/' || word[0] == '-') && word[1] == '2';
}

std::uint64_t roundToParagraphs(std::uint64_t bytes) { return (bytes + 15) / 16 * 16; }

// The first `most` bytes of a file, found as flipr finds it (without
// regard to case); empty when it cannot be read.
std::vector<std::uint8_t> fileBytes(const std::string& name, std::size_t most) {
    std::vector<std::uint8_t> bytes;
    const int handle = sysOpen(name.c_str(), SysAccess::Read);
    if (handle < 0) return bytes;
    std::uint8_t buffer[0x8000];
    while (bytes.size() < most) {
        const std::int32_t got =
            sysRead(static_cast<FileHandle>(handle), buffer,
                    static_cast<std::uint16_t>(std::min<std::size_t>(sizeof buffer, most - bytes.size())));
        if (got <= 0) break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    sysClose(static_cast<FileHandle>(handle));
    return bytes;
}

// The most of a GIF read to count its images.
constexpr std::size_t kGifCountBytes = std::size_t{64} << 20;
// Pictures named in the list that goes with the colour-table note.
constexpr std::size_t kListedPictures = 5;

// "a, b, c and 4 more": at most `most` of names[from...].
std::string shortList(const std::vector<std::string>& names, std::size_t from, std::size_t most) {
    std::string list;
    for (std::size_t i = from; i < names.size() && i < from + most; ++i) list += (i == from ? "" : ", ") + names[i];
    if (names.size() - from > most) list += " and " + std::to_string(names.size() - from - most) + " more";
    return list;
}

}  // namespace

MemoryEstimate estimateBuildMemory(PictureFormat format, std::uint16_t width, std::uint16_t height,
                                   std::uint8_t bitsPerPixel, unsigned planes, std::uint32_t free) {
    const std::uint64_t rowBytes = (std::uint64_t{width} * bitsPerPixel + 7) / 8;
    const std::uint64_t planeBytes = roundToParagraphs(rowBytes * height);
    const std::uint64_t block = model::farBlockFootprint(planeBytes * planes);
    const std::uint64_t encode = model::farBlockFootprint((3 * rowBytes + 1) / 2 * height * planes);
    // A PCX scan line holds every plane's row (its stored line length is not
    // listed: the rows, which it is at least).
    const std::uint64_t work = model::readerWorkFootprint(format, static_cast<std::uint32_t>(rowBytes * planes));
    const std::uint64_t needed = 2 * block + std::max(work, encode);
    // Slow mode spills each picture once read, so only the picture being
    // read must fit (a frame that changes much needs its encode buffer too).
    const std::uint64_t neededSlow = block + work;
    MemoryEstimate estimate;
    estimate.needed = static_cast<std::uint32_t>(std::min<std::uint64_t>(needed, 0xFFFFFFFFu));
    estimate.neededSlow = static_cast<std::uint32_t>(std::min<std::uint64_t>(neededSlow, 0xFFFFFFFFu));
    // A frame's buffer is made for its own rectangle: one that changes a
    // little needs next to nothing beside the reader's work area.
    estimate.neededLeast = static_cast<std::uint32_t>(std::min<std::uint64_t>(2 * block + work, 0xFFFFFFFFu));
    estimate.free = free;
    return estimate;
}

int compareNatural(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && digit(a[ie])) ++ie;
            while (je < b.size() && digit(b[je])) ++je;
            // Compare the runs' values: leading zeros aside, the longer run is
            // the larger number.
            std::size_t is = i, js = j;
            while (is + 1 < ie && a[is] == '0') ++is;
            while (js + 1 < je && b[js] == '0') ++js;
            if (ie - is != je - js) return ie - is < je - js ? -1 : 1;
            for (; is < ie; ++is, ++js)
                if (a[is] != b[js]) return a[is] < b[js] ? -1 : 1;
            i = ie;
            j = je;
            continue;
        }
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

PictureCheckReport checkPictures(const std::vector<std::string>& arguments) {
    PictureCheckReport report;
    std::vector<std::string> words = arguments;
    if (!words.empty() && isOption(words.front())) {
        report.everyOther = true;
        words.erase(words.begin());
    }
    // The build's command line adds its output name to these words.
    if (arguments.size() + 1 > kMaxWords)
        report.flags.push_back("the command line has " + std::to_string(arguments.size() + 1) +
                               " words with the output name; flipr takes at most " + std::to_string(kMaxWords) +
                               " (quote patterns so that it expands them itself)");

    PictureRun run;
    std::vector<std::string> names;
    std::string error;
    if (!run.expand(words, names, error)) {
        report.flags.push_back(error);
        return report;
    }
    report.namesExpanded = names.size();
    if (names.size() < 2) {
        report.flags.push_back(names.empty() ? std::string("no pictures: the arguments expand to no names")
                                             : "only one picture (" + names[0] + "): a build needs at least two");
        if (names.empty()) return report;
    }

    // The builder's selection: all pictures, or with "/2" p0, p1, p3, p5, ...
    std::vector<std::string> used;
    const std::size_t frames = model::frameCount(names.size(), report.everyOther);
    for (std::size_t k = 0; k <= frames; ++k) used.push_back(names[model::selectedPicture(k, report.everyOther)]);
    report.frames = static_cast<unsigned>(frames);
    if (report.frames == 0 && names.size() >= 2)
        report.flags.push_back("with /2, " + std::to_string(names.size()) + " pictures make no frame");

    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        // A name sort put "frame10" before "frame2": the expansion's order
        // and the pictures' numbers disagree.
        if (names[i] < names[i + 1] && compareNatural(names[i], names[i + 1]) > 0)
            report.flags.push_back(names[i] + " comes before " + names[i + 1] +
                                   ": name order is not number order (give the numbers leading zeros)");
    }

    // The pictures of each foreign format, in run order.
    std::vector<std::string> foreignNames[5];
    for (const std::string& expandedName : used) {
        PictureListing listing;
        listing.name = withDefaultExtension(expandedName);
        if (listing.name.size() > kMaxNameLength) {
            listing.error = "name longer than " + std::to_string(kMaxNameLength) + " characters, which flipr refuses";
            report.flags.push_back(listing.name + ": " + listing.error);
            report.pictures.push_back(listing);
            continue;
        }
        LoadedPicture loaded;
        if (!run.read(listing.name, loaded, listing.error)) {
            // A PNG or JPEG beside the frames gets the way to turn it into
            // what flipr reads, not only "not a valid picture".
            const std::vector<std::uint8_t> first = fileBytes(listing.name, 16);
            const ForeignFormat foreign = detectForeign(first.data(), first.size());
            if (foreign != ForeignFormat::None) {
                listing.error = std::string(foreignName(foreign)) + " picture, which flipr does not read";
                std::vector<std::string>& same = foreignNames[static_cast<std::size_t>(foreign)];
                // The first of a kind gets the note; the rest are listed.
                if (same.empty()) report.flags.push_back(foreignPictureNote(listing.name, foreign));
                same.push_back(listing.name);
            } else {
                report.flags.push_back(listing.name + ": " + listing.error);
            }
            report.pictures.push_back(listing);
            continue;
        }
        if (loaded.format == PictureFormat::Gif) {
            const std::vector<std::uint8_t> bytes = fileBytes(listing.name, kGifCountBytes);
            const unsigned images = gifImageCount(bytes.data(), bytes.size());
            if (images > 1) report.flags.push_back(animatedGifNote(listing.name, images));
        }
        listing.readable = true;
        listing.format = loaded.format;
        listing.width = loaded.state.width;
        listing.height = loaded.state.height;
        listing.bitsPerPixel = loaded.state.bitsPerPixel;
        listing.planes = loaded.state.planes;
        listing.tableDigest = tableDigest(loaded.colours);
        listing.tableSource = loaded.colours.source;
        report.pictures.push_back(listing);
    }

    for (std::size_t kind = 0; kind < 5; ++kind) {
        const std::vector<std::string>& same = foreignNames[kind];
        if (same.size() < 2) continue;
        report.flags.push_back(std::to_string(same.size() - 1) + " more " +
                               foreignName(static_cast<ForeignFormat>(kind)) +
                               " pictures: " + shortList(same, 1, kListedPictures));
    }

    const PictureListing& first = report.pictures.front();
    if (first.readable) {
        std::vector<std::string> otherTables;
        std::size_t compared = 1;  // pictures whose tables were compared, the first included
        for (std::size_t i = 1; i < report.pictures.size(); ++i) {
            const PictureListing& p = report.pictures[i];
            if (!p.readable) continue;
            if (p.width != first.width || p.height != first.height) {
                report.flags.push_back(p.name + ": " + geometryText(p.width, p.height) + ", the first picture is " +
                                       geometryText(first.width, first.height) + ": flipr stops here");
            } else if (p.bitsPerPixel != first.bitsPerPixel || p.planes != first.planes) {
                report.flags.push_back(p.name + ": " + depthText(p.bitsPerPixel, p.planes) +
                                       ", the first picture has " + depthText(first.bitsPerPixel, first.planes) +
                                       ": flipr stops here");
            } else {
                ++compared;
                if (p.tableDigest != first.tableDigest) otherTables.push_back(p.name);
            }
        }
        // One note for all of them, however many: sequences from most
        // exporters give every picture its own table.
        if (!otherTables.empty()) {
            report.otherTables = otherTables;
            report.flags.push_back(colourTableNote(otherTables.size(), compared));
            report.flags.push_back("another colour table than " + first.name + " (" + first.tableSource +
                                   "): " + shortList(otherTables, 0, kListedPictures));
        }
        const MemoryEstimate estimate = estimateBuildMemory(first.format, first.width, first.height, first.bitsPerPixel,
                                                            first.planes, run.room().farBytes);
        report.memoryNeeded = estimate.needed;
        report.memoryNeededSlow = estimate.neededSlow;
        report.memoryFree = estimate.free;
        report.fitsWithoutSlowMode = estimate.fitsWithoutSlowMode();
        report.fitsWithSlowMode = estimate.fitsWithSlowMode();
        if (!report.fitsWithSlowMode)
            report.flags.push_back(
                "even with /s, one picture needs about " + std::to_string(report.memoryNeededSlow / 1024) +
                " KB of memory, the modelled "
                "machine has " +
                std::to_string(report.memoryFree / 1024) + " KB free: make the pictures smaller (xav prepare --size)");
        else if (!report.fitsWithoutSlowMode && estimate.smallFramesFit()) {
            report.slowModeOnlyForLargeFrames = true;
            report.flags.push_back("two pictures and a frame that changes the whole picture need about " +
                                   std::to_string(report.memoryNeeded / 1024) +
                                   " KB of memory, the modelled machine has " +
                                   std::to_string(report.memoryFree / 1024) +
                                   " KB free: may need /s (a frame that changes most of the picture would not fit)");
        } else if (!report.fitsWithoutSlowMode)
            report.flags.push_back("two pictures and a frame need about " + std::to_string(report.memoryNeeded / 1024) +
                                   " KB of memory, the modelled machine has " +
                                   std::to_string(report.memoryFree / 1024) + " KB free: build with /s");
    }
    return report;
}

}  // namespace flipr::player
