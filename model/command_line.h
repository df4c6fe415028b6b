// The modelled program's command line: how many words it takes, how long a
// name may be, how far its arguments expand, and the rules that turn words
// into the names a build opens. One home for the driver, the start-up, the
// argument expansion, `xav pictures` and (through model.js) the page.
#pragma once

#include <cstddef>
#include <cstdint>

namespace flipr::model {

// Words after the program's name; the vector holds them, the program-name
// entry and a terminating null.
constexpr std::size_t kMaxWords = 30;
constexpr std::size_t kVectorEntries = kMaxWords + 2;
// The longest command text taken. Thirty words of the longest names need
// less; a longer text is refused like a 31st word.
constexpr std::size_t kMaxCommandText = 2048;
// Entry 0 of every vector stands for the program's name: a one-letter text
// at this place in the initialised static data.
constexpr std::uint16_t kProgramNameEntry = 0x0010;
constexpr char kProgramNameText[] = "c";

// A name as the driver opens it, default extension included: 63 characters
// and the terminator.
constexpr std::size_t kMaxNameChars = 63;
constexpr std::size_t kNameBytes = kMaxNameChars + 1;

// The expanded argument vector's entry table: 2,048 two-byte entries.
constexpr std::uint16_t kEntryTableBytes = 0x1000;
constexpr std::uint16_t kMaxEntries = kEntryTableBytes / 2;

// The line every run that gets past its options prints first; the usage
// text carries the same version and date.
constexpr char kVersionLine[] = "FLIPR 1.9b BETA - November 2, 1988";

// Added to a name without a dot.
constexpr char kPictureExtension[] = ".pic";
constexpr char kOutputExtension[] = ".xav";
constexpr std::size_t kExtensionChars = 4;
static_assert(sizeof kPictureExtension - 1 == kExtensionChars && sizeof kOutputExtension - 1 == kExtensionChars);

// The command line arrives lower-cased, and the modelled file system ignores
// letter case: both fold A-Z, and nothing else.
constexpr char foldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Where the directory part of a name ends: after the last "\", else the last
// "/", else the last ":"; 0 when it has none.
std::size_t directoryPartLength(const char* name);

// Which expanded name is picture k of the run (0 is the first picture): all
// of them, or with "/2" the first and then every other one from the second
// (p0, p1, p3, p5, ...).
constexpr std::size_t selectedPicture(std::size_t k, bool everyOther) { return everyOther && k > 0 ? 2 * k - 1 : k; }
// The frames a run of `pictures` expanded names makes.
constexpr std::size_t frameCount(std::size_t pictures, bool everyOther) {
    if (pictures == 0) return 0;
    return everyOther ? (pictures - 1) / 2 : pictures - 1;
}

}  // namespace flipr::model
