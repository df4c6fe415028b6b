#include "arguments/expansion.h"

#include "platform/dirsearch.h"
#include "platform/machine.h"
#include "runtime/fatal.h"
#include "runtime/file_layer.h"
#include "runtime/near_pool.h"
#include "runtime/text.h"

namespace flipr {
namespace {

// The expansion's state: the string space, the entry table and their fill.
NearPtr stringSpace = 0;
std::uint16_t stringSpaceEnd = 0;  // first byte past the string space
std::uint16_t firstFree = 0;       // first unused byte of the string space
NearPtr entryTable = 0;
std::uint16_t entryCount = 0;
// For each entry, the file a directory search reported for it (0 for an
// entry no pattern made). Kept outside the machine's memory: it is the host's
// note of which file a lower-cased name came from.
std::uint32_t entryFound[kMaxEntries];

bool isDigit(char c) { return c >= '0' && c <= '9'; }

NearPtr* entries() { return nearRecord<NearPtr>(entryTable); }

void expandPattern(const char* pattern) {
    // Names are built from the pattern's directory part and each match's
    // lower-cased name. The room covers the longest pattern and name that
    // can occur, so a long one is passed on whole, never cut short; the
    // driver refuses names too long for its own buffers.
    static char work[4096 + kDirMatchNameMax + 1];
    const std::size_t directory = model::directoryPartLength(pattern);
    if (directory >= sizeof work - kDirMatchNameMax - 1) return;
    for (std::size_t i = 0; i < directory; ++i) work[i] = pattern[i];

    DirMatch match;
    for (std::uint16_t status = sysFindFirst(pattern, match);; status = sysFindNext(match)) {
        // The search reports through the file layer's code like every other
        // system call: 0 for a match, 18 once nothing more matches.
        fileError = status;
        if (status != 0) break;
        char* out = work + directory;
        for (const char* in = match.name; *in != 0; ++in) *out++ = toLowerChar(*in);
        *out = 0;
        addEntry(work);
        entryFound[entryCount - 1] = match.found;
    }
}

// A numbered sequence: name, "+" and a count. Returns false when the
// argument is not one.
bool expandSequence(char* argument) {
    if (argument[0] == 0) return false;
    std::uint16_t last = static_cast<std::uint16_t>(textLength(argument) - 1);
    if (!isDigit(argument[last])) return false;
    std::uint16_t i = last;
    while (i > 0 && (isDigit(argument[i]) || argument[i] == '-')) --i;
    if (argument[i] != '+') return false;

    argument[i] = 0;
    const std::int32_t count = parseNumber(argument + i + 1);
    // A count of 0 asks for no names at all, so none are added.
    if (count > 0) {
        addEntry(argument);
        for (std::int32_t k = 1; k < count; ++k) {
            incrementName(argument);
            addEntry(argument);
        }
    } else if (count < 0) {
        const std::int32_t names = -count;
        for (std::int32_t k = 1; k < names; ++k) incrementName(argument);
        addEntry(argument);
        for (std::int32_t k = 1; k < names; ++k) {
            decrementName(argument);
            addEntry(argument);
        }
    }
    return true;
}

}  // namespace

void addEntry(const char* text) {
    const std::uint32_t length = std::uint32_t{textLength(text)} + 1;
    if (entryCount >= kMaxEntries || firstFree + length >= stringSpaceEnd) exitTooManyParameters();
    entries()[entryCount++] = firstFree;
    copyText(nearText(firstFree), text);
    firstFree = static_cast<std::uint16_t>(firstFree + length);
    entryFound[entryCount - 1] = 0;
}

std::uint32_t foundFileOf(std::uint16_t entry) { return entry < entryCount ? entryFound[entry] : 0; }

void incrementName(char* text) {
    for (std::uint16_t i = textLength(text); i-- > 0;) {
        if (!isDigit(text[i])) continue;
        if (text[i] != '9') {
            ++text[i];
            return;
        }
        text[i] = '0';
    }
}

void decrementName(char* text) {
    for (std::uint16_t i = textLength(text); i-- > 0;) {
        if (!isDigit(text[i])) continue;
        if (text[i] != '0') {
            --text[i];
            return;
        }
        text[i] = '9';
    }
}

void expandArguments(std::uint16_t& argc, NearPtr& argv) {
    // The string space takes all free room but what the entry table and the
    // rest of the run need. Without that much room no entry could be stored.
    const std::uint16_t space = nearFreeSpace();
    if (space <= kExpansionReserve) exitTooManyParameters();
    const std::uint16_t stringBytes = static_cast<std::uint16_t>(space - kExpansionReserve);
    stringSpace = nearAlloc(stringBytes);
    entryTable = stringSpace != 0 ? nearAlloc(kEntryTableBytes) : 0;
    if (entryTable == 0) exitTooManyParameters();
    stringSpaceEnd = static_cast<std::uint16_t>(stringSpace + stringBytes);
    firstFree = stringSpace;
    entryCount = 0;

    const NearPtr* vector = nearRecord<NearPtr>(argv);
    for (std::uint16_t k = 0; k < argc; ++k) {
        char* argument = nearText(vector[k]);
        if (findChar(argument, '?') != nullptr || findChar(argument, '*') != nullptr) {
            expandPattern(argument);
        } else if (!expandSequence(argument)) {
            addEntry(argument);
        }
    }

    // The string space is the lowest block of the pool, so trimming keeps it
    // in place and the entries stay valid; the table may move.
    nearRealloc(stringSpace, static_cast<std::uint16_t>(firstFree - stringSpace));
    const NearPtr table = nearRealloc(entryTable, static_cast<std::uint16_t>(entryCount * 2));
    if (table == 0) exitTooManyParameters();
    entryTable = table;
    argc = entryCount;
    argv = table;
}

}  // namespace flipr
