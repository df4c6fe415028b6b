// xav prepare: any frames to a numbered sequence of GIF or PCX pictures
// that share one colour table, ready for flipr.
//
// The frames are decoded twice, so that memory stays at two frames and the
// histogram however many there are: the first pass collects the colours
// (and checks every frame), the table is chosen, the second pass maps and
// writes. Nothing is put in place until every picture is written.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>

#include "player/json_text.h"
#include "player/picture_checks.h"
#include "player/picture_run.h"
#include "prepare/pipeline.h"
#include "prepare/prepare.h"
#include "runtime/near_pool.h"
#include "xav/commands.h"
#include "xav/frame_decoders.h"
#include "xav/name_pattern.h"
#include "xav/output_file.h"
#include "xav/resize.h"

namespace flipr::xav {
namespace {

// Limits of flipr's command line: words with the output name and options,
// and the characters of one name.
constexpr std::size_t kMaxWords = 30;
constexpr std::size_t kMaxNameLength = 63;
// The near data the driver takes after the expansion, beside the frame
// directory: two pictures' records and 256-colour palettes, the header
// record, the name buffers and their block headers, rounded up.
constexpr std::uint32_t kDriverNearBytes = 2048;
constexpr std::uint32_t kDirectoryEntryBytes = 16;
// The name the suggested command line gives the animation.
constexpr const char* kAnimationName = "anim";

bool endsWith(const std::string& text, const std::string& tail) {
    if (text.size() < tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - tail.size() + i])) != tail[i]) return false;
    return true;
}

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string sizeText(std::uint32_t width, std::uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// 12345 as "12,345".
std::string grouped(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

std::string plural(std::uint64_t count, const char* one, const char* many) {
    return grouped(count) + " " + (count == 1 ? one : many);
}

bool parseBackground(const std::string& text, std::uint8_t (&rgb)[3]) {
    const std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    if (hex.size() != 6 ||
        !std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return false;
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * c, 2), nullptr, 16));
    return true;
}

bool parseSize(const std::string& text, std::uint32_t& width, std::uint32_t& height) {
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos || x == 0 || x + 1 >= text.size() || x > 5 || text.size() - x - 1 > 5) return false;
    const auto digits = [](const std::string& part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const std::string w = text.substr(0, x), h = text.substr(x + 1);
    if (!digits(w) || !digits(h)) return false;
    width = static_cast<std::uint32_t>(std::stoul(w));
    height = static_cast<std::uint32_t>(std::stoul(h));
    return width >= 1 && height >= 1 && width <= 65535 && height <= 65535;
}

// Everything the options decide, checked before any file is read.
struct Settings {
    NamePattern pattern;
    bool pcx = false;
    prepare::PictureKind kind = prepare::PictureKind::Gif;
    prepare::Dither dither = prepare::Dither::None;
    prepare::PaletteOptions palette;
    std::string paletteLabel;  // how the summary names a fixed table
    bool paletteFile = false;  // the table is read from --palette's file
    bool resize = false;
    ResizeSettings resizing;
    std::uint8_t background[3] = {0, 0, 0};
};

// A fixed table from a file: a GIMP or JASC text palette, or the table of a
// GIF, PCX or PNG picture.
bool readPaletteFile(const std::string& path, prepare::Palette& palette, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // The decoders name the system's reason.
        std::vector<std::uint8_t> ignored;
        if (readPictureTable(path, ignored, error)) error = "cannot read it";
        return false;
    }
    char head[12] = {};
    in.read(head, sizeof head);
    const std::string start(head, static_cast<std::size_t>(in.gcount()));
    if (start.rfind("GIMP Palette", 0) == 0 || start.rfind("JASC-PAL", 0) == 0) {
        in.clear();
        in.seekg(0);
        // Palette texts are small; a huge one is not a palette.
        std::string text;
        text.resize(1 << 20);
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        if (in.gcount() == static_cast<std::streamsize>(text.size())) {
            error = "a palette text longer than 1 MB";
            return false;
        }
        text.resize(static_cast<std::size_t>(in.gcount()));
        return prepare::parsePaletteText(text, palette, error);
    }
    std::vector<std::uint8_t> rgb;
    if (!readPictureTable(path, rgb, error)) return false;
    if (rgb.empty() || rgb.size() > 3 * 256) {
        error = "its colour table has " + std::to_string(rgb.size() / 3) + " entries; a table holds 1 to 256";
        return false;
    }
    palette.rgb = rgb;
    return true;
}

// The options to settings; the exit code of a usage error, or -1.
int settle(const PrepareOptions& o, Settings& s) {
    auto usage = [](const std::string& text) {
        complain(text);
        return kExitUsage;
    };
    std::string error;
    if (!parsePattern(o.out, s.pattern, error)) return usage(error);
    if (endsWith(o.out, ".pcx")) s.pcx = true;
    else if (!endsWith(o.out, ".gif"))
        return usage("the output " + o.out + " must end in .gif or .pcx: the ending picks the kind of picture");
    if (s.pattern.name(0).empty() || s.pattern.name(0).back() == '/')
        return usage("the output " + o.out + " names a folder; give the pictures' names, as in frames/f%03d.gif");
    if (!parseBackground(o.background, s.background))
        return usage("--background " + o.background + ": give the colour as six hex digits RRGGBB, as in ffffff");
    std::copy_n(s.background, 3, s.resizing.background);

    if (!o.size.empty()) {
        if (!parseSize(o.size, s.resizing.width, s.resizing.height))
            return usage("--size " + o.size +
                         ": give the width and height in pixels as WxH, as in 320x200, "
                         "each 1 to 65535");
        if (std::uint64_t{s.resizing.width} * s.resizing.height > kMostFramePixels)
            return usage("--size " + o.size + ": at most " + std::to_string(kMostFramePixels / 1000000) +
                         " million pixels");
        s.resize = true;
    }
    if (o.fit == "crop") s.resizing.fit = Fit::Crop;
    else if (o.fit == "pad")
        s.resizing.fit = Fit::Pad;
    else if (o.fit != "scale")
        return usage("--fit " + o.fit + ": scale, crop or pad");
    if (o.filter == "area") s.resizing.filter = Filter::Area;
    else if (o.filter == "nearest")
        s.resizing.filter = Filter::Nearest;
    else if (!o.filter.empty())
        return usage("--filter " + o.filter + ": area or nearest");
    if (!prepare::ditherNamed(o.dither, s.dither)) return usage("--dither " + o.dither + ": none, ordered or diffuse");

    // The table: fixed, or made from the frames.
    prepare::BuiltinPalette builtin{};
    const bool named = !o.palette.empty() && prepare::builtinPaletteNamed(o.palette, builtin);
    if (!o.palette.empty() && o.colours != 0)
        return usage("--colors and --palette exclude each other: --palette gives the table, colours and all");
    if (o.planar && !s.pcx) return usage("--planar makes PCX pictures of 4 planes; the output " + o.out + " is GIF");
    if (o.planar && named && builtin == prepare::BuiltinPalette::Cga4)
        return usage("--planar and --palette cga exclude each other: CGA pictures are 2 bits x 1 plane");
    if (s.pcx) {
        if (named && builtin == prepare::BuiltinPalette::Cga4) s.kind = prepare::PictureKind::Pcx2;
        else if (o.planar || (named && builtin == prepare::BuiltinPalette::Ega16))
            s.kind = prepare::PictureKind::Pcx4;
        else
            s.kind = prepare::PictureKind::Pcx8;
    }
    const unsigned most = static_cast<unsigned>(prepare::pictureColours(s.kind));
    s.palette.colours = o.colours == 0 ? std::min(most, 256u) : o.colours;
    if (s.palette.colours < 1 || s.palette.colours > most)
        return usage("--colors " + std::to_string(o.colours) + ": " +
                     (s.kind == prepare::PictureKind::Pcx4 ? std::string("planar pictures hold 1 to 16 colours")
                                                           : std::string("1 to 256")));
    if (named) {
        s.palette.fixed = prepare::builtinPalette(builtin);
        s.paletteLabel = "--palette " + o.palette;
    } else if (!o.palette.empty()) {
        prepare::Palette fixed;
        if (!readPaletteFile(o.palette, fixed, error)) {
            complain("--palette " + o.palette + ": " + error);
            return kExitProblems;
        }
        s.palette.fixed = fixed;
        s.paletteLabel = "the table of " + o.palette;
        s.paletteFile = true;
    }
    if (s.palette.fixed && s.palette.fixed->entries() > most)
        return usage((o.palette.empty() ? std::string("the palette") : "--palette " + o.palette) + " has " +
                     std::to_string(s.palette.fixed->entries()) + " colours; " +
                     (s.kind == prepare::PictureKind::Pcx4 ? "planar pictures hold 16"
                                                           : "the pictures hold " + std::to_string(most)));
    return -1;
}

// Progress on standard error, one line rewritten in place, only when a
// person is watching.
class Progress {
public:
    Progress() : shown_(::isatty(2) == 1) {}
    ~Progress() { clear(); }
    void show(const std::string& text) {
        if (!shown_) return;
        const std::string shown = player::shownName(text);
        std::string line = "\r" + shown;
        if (shown.size() < width_) line += std::string(width_ - shown.size(), ' ');
        width_ = std::max(width_, shown.size());
        std::cerr << line << std::flush;
    }
    void clear() {
        if (!shown_ || width_ == 0) return;
        std::cerr << '\r' << std::string(width_, ' ') << '\r' << std::flush;
        width_ = 0;
    }

private:
    bool shown_;
    std::size_t width_ = 0;
};

// Every frame of the inputs in turn, brought to the run's size: `use`
// receives the frame, the input it came from and its place in the run. The
// first frame's size is the run's unless --size gives one.
template <class Use>
bool eachFrame(const std::vector<std::string>& inputs, const Settings& s, Progress& progress, Use use) {
    // A message starts on a line of its own.
    const auto complain = [&](const std::string& text) {
        progress.clear();
        xav::complain(text);
    };
    std::uint32_t width = s.resizing.width, height = s.resizing.height;
    std::string firstFile;
    std::uint64_t index = 0;
    for (const std::string& input : inputs) {
        std::string error;
        const std::unique_ptr<FrameDecoder> frames = openFrames(input, s.background, error);
        if (!frames) {
            complain(input + ": " + error + "; nothing was written");
            return false;
        }
        DecodedFrame decoded;
        unsigned inFile = 0;
        while (frames->next(decoded, error)) {
            ++inFile;
            if (s.resize) {
                resizeFrame(decoded.width, decoded.height, decoded.rgb, s.resizing);
            } else if (index == 0) {
                width = decoded.width;
                height = decoded.height;
                firstFile = input;
                if (width > 65535 || height > 65535) {
                    complain(input + ": " + sizeText(width, height) +
                             " pixels; GIF and PCX pictures hold at most 65535 a side: give --size; nothing was "
                             "written");
                    return false;
                }
            } else if (decoded.width != width || decoded.height != height) {
                complain(input + ": " + (inFile > 1 ? "image " + std::to_string(inFile) + " is " : std::string()) +
                         sizeText(decoded.width, decoded.height) + ", the first frame (" + firstFile + ") is " +
                         sizeText(width, height) +
                         ": frames must share one size; --size WxH brings them all to one; nothing was written");
                return false;
            }
            prepare::RgbFrame frame{decoded.width, decoded.height, std::move(decoded.rgb)};
            if (!use(frame, input, index)) return false;
            decoded.rgb = std::move(frame.rgb);
            ++index;
        }
        if (!error.empty()) {
            complain(input + ": " + (inFile > 0 ? "after image " + std::to_string(inFile) + ": " : std::string()) +
                     error + "; nothing was written");
            return false;
        }
        if (inFile == 0) {
            complain(input + ": holds no picture; nothing was written");
            return false;
        }
    }
    return true;
}

// flipr's own count of a numbered sequence: every digit of the name counts,
// and a carry past the first character is lost.
std::string nextNumbered(std::string name) {
    for (std::size_t i = name.size(); i-- > 0;) {
        if (name[i] < '0' || name[i] > '9') continue;
        if (name[i] != '9') {
            ++name[i];
            return name;
        }
        name[i] = '0';
    }
    return name;
}

// The fewest numbered words (f001.gif+40) that name `names` in order.
std::vector<std::string> numberedWords(const std::vector<std::string>& names) {
    std::vector<std::string> words;
    for (std::size_t i = 0; i < names.size();) {
        std::size_t j = i + 1;
        while (j < names.size() && lowered(nextNumbered(names[j - 1])) == lowered(names[j])) ++j;
        words.push_back(j - i == 1 ? names[i] : names[i] + "+" + std::to_string(j - i));
        i = j;
    }
    return words;
}

// A word as a shell takes it.
std::string quoted(const std::string& word) {
    const bool plain = std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::string("._/+-,:=@%").find(c) != std::string::npos;
    });
    if (plain) return word;
    std::string out = "'";
    for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct CommandLine {
    bool exists = false;
    std::string text;  // the line, or why there is none
};

// The flipr command line that builds `names`, checked through flipr's own
// expansion; `folder` non-empty: the names are relative to it, and the line
// starts by going there.
CommandLine fliprLine(const std::vector<std::string>& names, const std::string& folder, bool slow) {
    CommandLine line;
    if (names.size() < 2) {
        line.text = "flipr needs at least two pictures to build an animation";
        return line;
    }
    for (const std::string& name : names) {
        if (std::any_of(name.begin(), name.end(), [](char c) {
                const auto u = static_cast<unsigned char>(c);
                return u <= ' ' || u == 0x7F;
            })) {
            line.text = "the names hold spaces or control characters, which flipr's command line cannot carry";
            return line;
        }
        if (name.size() > kMaxNameLength) {
            line.text = name + " is longer than the " + std::to_string(kMaxNameLength) + " characters flipr takes";
            return line;
        }
        if (name[0] == '-' || name[0] == '/') {
            line.text = "flipr reads a name starting with " + name.substr(0, 1) + " as an option (" + name + ")";
            return line;
        }
    }
    std::vector<std::string> words = numberedWords(names);
    const std::size_t total = words.size() + 1 + (slow ? 1 : 0);
    if (total > kMaxWords) {
        line.text = "naming the pictures takes " + std::to_string(words.size()) +
                    " numbered words, and flipr takes at most " + std::to_string(kMaxWords) +
                    " words in all: number them in one run (-o with %0Nd and one width)";
        return line;
    }
    player::PictureRun run;
    std::vector<std::string> expanded;
    std::string error;
    if (!run.expand(words, expanded, error)) {
        line.text = error;
        return line;
    }
    // The driver then takes its pictures' records and palettes, its header
    // record and a directory entry per frame from the data area the names
    // are in.
    const std::uint32_t directory = kDirectoryEntryBytes * static_cast<std::uint32_t>(names.size() - 1);
    if (nearFreeSpace() < directory + kDriverNearBytes) {
        line.text = "flipr's 64 KB data area holds these " + std::to_string(names.size()) +
                    " names, but not beside the directory of their frames: build them in several runs of fewer "
                    "pictures, or give them shorter names";
        return line;
    }
    std::vector<std::string> expected;
    for (const std::string& name : names) expected.push_back(lowered(name));
    if (expanded != expected) {
        line.text = "flipr's expansion of " + words.front() + (words.size() > 1 ? " ..." : "") +
                    " does not give these names in their order";
        return line;
    }
    line.exists = true;
    if (!folder.empty())
        line.text = "cd " +
                    quoted(folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder) +
                    " && ";
    line.text += std::string("flipr ") + (slow ? "/s " : "") + kAnimationName;
    for (const std::string& word : words) line.text += " " + quoted(word);
    return line;
}

// The folder part of a name, with its slash; empty when it has none.
std::string folderOf(const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// What the pictures' layout is, for the summary and the memory estimate.
struct Layout {
    player::PictureFormat format;
    std::uint8_t bits;
    unsigned planes;
};
Layout layoutOf(prepare::PictureKind kind) {
    switch (kind) {
        case prepare::PictureKind::Gif: return {player::PictureFormat::Gif, 8, 1};
        case prepare::PictureKind::Pcx8: return {player::PictureFormat::Pcx, 8, 1};
        case prepare::PictureKind::Pcx4: return {player::PictureFormat::Pcx, 1, 4};
        case prepare::PictureKind::Pcx2: return {player::PictureFormat::Pcx, 2, 1};
    }
    return {player::PictureFormat::Gif, 8, 1};
}

const char* ditherText(prepare::Dither dither) {
    switch (dither) {
        case prepare::Dither::None: return "no dithering";
        case prepare::Dither::Ordered: return "ordered dithering";
        case prepare::Dither::Diffuse: return "error diffusion on changed pixels";
    }
    return "";
}

}  // namespace

int runPrepare(const PrepareOptions& o) {
    Settings s;
    if (const int code = settle(o, s); code >= 0) return code;

    // Both passes through the shared preparation (the browser module runs
    // the same one): pass 1 collects the colours and checks every frame,
    // pass 2 maps and writes them.
    Progress progress;
    prepare::PrepareSettings settings;
    settings.kind = s.kind;
    settings.dither = s.dither;
    settings.palette = s.palette;
    const auto preparation = std::make_unique<prepare::Preparation>(settings);
    int pass = 0;
    std::uint64_t frames = 0;
    std::string currentInput;
    bool fedAll = false;
    std::vector<std::string> names;
    OutputSet outputs(OutputOptions{o.force});
    int exitCode = kExitProblems;
    std::string error;

    prepare::PrepareSteps steps;
    steps.frames = [&](const std::function<bool(const prepare::RgbFrame&)>& use) {
        ++pass;
        const bool fed = eachFrame(
            o.inputs, s, progress, [&](const prepare::RgbFrame& frame, const std::string& input, std::uint64_t index) {
                currentInput = input;
                if (pass == 1)
                    progress.show("xav prepare: reading frame " + std::to_string(index + 1) + " (" + input + ")");
                else if (index < frames)
                    progress.show("xav prepare: writing " + names[index] + " (" + std::to_string(index + 1) + " of " +
                                  std::to_string(frames) + ")");
                return use(frame);
            });
        if (fed && pass == 1) progress.show("xav prepare: choosing the colours");
        fedAll = fed;
        return fed;
    };
    steps.failed = [&](const std::string& message, std::uint64_t index) {
        progress.clear();
        if (pass == 1 && preparation->framesCollected() == 0) complain(message);
        else if (pass == 1)
            complain(message + "; nothing was written");
        else if (index >= frames)
            complain(currentInput + ": changed while it was read (it now holds more frames); nothing was written");
        else if (fedAll)
            complain("the inputs changed while they were read (they now hold fewer frames); nothing was written");
        else
            complain(currentInput + ": " + message + " (did it change while it was read?); nothing was written");
    };
    steps.chosen = [&](const prepare::Preparation& p) {
        progress.clear();
        frames = p.framesCollected();
        if (s.pattern.name(0) == s.pattern.name(1) && frames > 1) {
            complain("the output " + o.out + " names one file, but the inputs hold " +
                     plural(frames, "frame", "frames") + ": give it a number field, as in frames/f%03d.gif");
            exitCode = kExitUsage;
            return false;
        }
        if (std::uint64_t{o.start} + frames - 1 > UINT_MAX) {
            complain("--start " + std::to_string(o.start) + ": the last picture's number would pass " +
                     std::to_string(UINT_MAX));
            exitCode = kExitUsage;
            return false;
        }
        // Never an input under any name, checked before anything is written.
        for (std::uint64_t k = 0; k < frames; ++k) names.push_back(s.pattern.name(static_cast<unsigned>(o.start + k)));
        std::vector<std::string> reads = o.inputs;
        if (s.paletteFile) reads.push_back(o.palette);
        for (const std::string& name : names) {
            const std::string input = inputNamedBy(name, reads);
            if (input.empty()) continue;
            complain(name + ": is " + (s.paletteFile && input == o.palette ? "the --palette file" : "the input") +
                     (input == name ? "" : " " + input) +
                     ", which prepare reads; give -o another name (nothing was written)");
            return false;
        }
        return true;
    };
    steps.written = [&](std::uint64_t index, const std::vector<std::uint8_t>& bytes) {
        std::string why;
        if (outputs.write(names[index], bytes, why)) return true;
        // The set takes back what it wrote; some of its reasons say so.
        progress.clear();
        complain(why + (why.find("nothing was written") == std::string::npos ? "; nothing was written" : ""));
        return false;
    };
    const bool prepared = prepare::preparePictures(*preparation, steps);
    progress.clear();
    if (!prepared) return exitCode;
    if (!outputs.commit(error)) {
        complain(error);
        return kExitProblems;
    }
    const prepare::PaletteChoice& choice = preparation->choice();
    const prepare::ColourCollector& collector = preparation->collector();
    const std::uint32_t width = preparation->width(), height = preparation->height();

    // The summary.
    const Layout layout = layoutOf(s.kind);
    std::ostringstream out;
    out << "wrote " << plural(frames, "picture", "pictures") << ", " << names.front();
    if (frames > 1) out << " to " << names.back();
    out << ": " << sizeText(width, height) << ", " << (s.pcx ? "PCX" : "GIF") << " of "
        << (layout.planes == 1 ? std::to_string(layout.bits) + " bits"
                               : std::to_string(layout.bits) + " bit x " + std::to_string(layout.planes) + " planes")
        << "\n";
    out << "colours: " << choice.palette.entries() << " in one table, " << prepare::tierName(choice.tier) << ": ";
    switch (choice.tier) {
        case prepare::Tier::Lossless:
            out << "every pixel keeps its own colour";
            if (s.dither != prepare::Dither::None) out << " (nothing to dither)";
            break;
        case prepare::Tier::Fixed:
            out << s.paletteLabel << ", each pixel its nearest colour, " << ditherText(s.dither);
            break;
        case prepare::Tier::Adaptive: {
            const std::uint64_t seen =
                static_cast<std::uint64_t>(std::count_if(collector.displayCounts.begin(), collector.displayCounts.end(),
                                                         [](std::uint64_t n) { return n != 0; }));
            out << "chosen from the " << grouped(seen) << " colours the frames show, " << ditherText(s.dither);
            break;
        }
    }
    out << "\n";

    // What flipr meets: memory first, as it decides /s.
    const player::MemoryEstimate memory =
        player::estimateBuildMemory(layout.format, static_cast<std::uint16_t>(width),
                                    static_cast<std::uint16_t>(height), layout.bits, layout.planes,
                                    player::PictureRun().room().farBytes);
    if (!memory.fitsWithSlowMode()) {
        out << sizeText(width, height) << " does not fit the modelled machine: even with /s one picture needs about "
            << (memory.neededSlow + 1023) / 1024 << " KB, and " << memory.free / 1024
            << " KB are free; make the pictures smaller with --size\n";
    } else {
        const bool slow = !memory.fitsWithoutSlowMode();
        if (slow && memory.smallFramesFit())
            out << sizeText(width, height)
                << " may need /s: a frame that changes most of the picture would not fit (two pictures and such a "
                   "frame need about "
                << (memory.needed + 1023) / 1024 << " KB, and " << memory.free / 1024
                << " KB are free); the line below has /s, which builds whatever the frames\n";
        else if (slow)
            out << sizeText(width, height) << " needs /s: two pictures and a frame need about "
                << (memory.needed + 1023) / 1024 << " KB, and " << memory.free / 1024 << " KB are free\n";
        CommandLine line = fliprLine(names, "", slow);
        if (names.size() < 2) {
            out << "one picture: flipr builds an animation from two or more\n";
        } else if (!line.exists) {
            // From the pictures' own folder the names may do.
            const std::string folder = folderOf(names.front());
            bool together = !folder.empty();
            std::vector<std::string> local;
            for (const std::string& name : names) {
                together = together && folderOf(name) == folder;
                local.push_back(name.substr(folder.size()));
            }
            const CommandLine there = together ? fliprLine(local, folder, slow) : CommandLine{};
            out << "no flipr command line names these pictures from here: " << line.text << "\n";
            if (there.exists) out << "from their folder:\n  " << there.text << "\n";
        } else {
            out << "build the animation with:\n  " << line.text << "\n";
        }
    }
    // Names in the summary print escaped, as in every message, line by line.
    const std::string summary = out.str();
    for (std::size_t at = 0; at < summary.size();) {
        const std::size_t end = summary.find('\n', at);
        std::cout << player::shownName(summary.substr(at, end - at)) << '\n';
        at = end + 1;
    }
    return kExitOk;
}

}  // namespace flipr::xav
