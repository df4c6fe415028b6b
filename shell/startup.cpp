#include "shell/startup.h"

#include <cstring>

#include "builder/driver.h"
#include "model/command_line.h"
#include "pictures/readers.h"
#include "platform/machine.h"
#include "runtime/fatal.h"
#include "runtime/text.h"

namespace flipr {
namespace {

constexpr int kVectorEntries = static_cast<int>(model::kVectorEntries);
constexpr NearPtr kProgramNameEntry = model::kProgramNameEntry;
constexpr std::size_t kMaxCommandText = model::kMaxCommandText;

}  // namespace

bool resetProgramState(unsigned memoryTop) {
    if (!startReaders(memoryTop)) return false;
    resetBuilder();
    return true;
}

void buildArgumentVector(const char* commandText, std::uint16_t& argc, NearPtr& argv) {
    const std::size_t n = std::strlen(commandText);
    if (n > kMaxCommandText) exitTooManyArguments();
    // The command text is copied onto the stack with the carriage return
    // that ends it, and the vector goes below the copy; the stack grows by
    // both, which the near pool sees as less room.
    const std::uint16_t copyBytes = static_cast<std::uint16_t>((n + 2 + 1) & ~std::size_t{1});
    const std::uint16_t copy = static_cast<std::uint16_t>(stackTop() - copyBytes);
    const std::uint16_t vector = static_cast<std::uint16_t>(copy - kVectorEntries * 2);
    setStackDepth(static_cast<std::uint16_t>(stackDepth() + copyBytes + kVectorEntries * 2));

    char* text = nearText(copy);
    std::memcpy(text, commandText, n);
    text[n] = '\r';
    for (std::size_t i = 0; i < n; ++i) {
        if (text[i] == ' ' || text[i] == '\t') text[i] = 0;
        else
            text[i] = toLowerChar(text[i]);
    }
    text[n] = 0;

    NearPtr* entries = nearRecord<NearPtr>(vector);
    std::uint16_t count = 0;
    entries[count++] = kProgramNameEntry;
    for (std::size_t i = 0; i < n;) {
        if (text[i] == 0) {
            ++i;
            continue;
        }
        if (count == kVectorEntries - 1) exitTooManyArguments();
        entries[count++] = static_cast<NearPtr>(copy + i);
        while (i < n && text[i] != 0) ++i;
    }
    argc = count;
    argv = vector;
}

void startProgram(const char* commandText, unsigned memoryTop) {
    if (!resetProgramState(memoryTop)) exitNoMemoryToRun();
    std::uint16_t argc = 0;
    NearPtr argv = 0;
    buildArgumentVector(commandText, argc, argv);
    driverMain(argc, argv);
}

}  // namespace flipr
