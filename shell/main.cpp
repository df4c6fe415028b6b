// The program's entry: the host hands over the words already split, so the
// command text is formed again by joining them with single spaces.
#include <string>

#include "platform/process.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
    std::string commandText;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandText += ' ';
        commandText += argv[i];
    }
    flipr::prepareHostProcess();
    flipr::startProgram(commandText.c_str());
}
