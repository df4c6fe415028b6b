// Runs a command and prints the peak resident memory it took, in KiB (the
// kernel's high-water mark of the child), on standard error after the
// command's own output.
//
//   peak_memory COMMAND [ARG...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: peak_memory COMMAND [ARG...]\n");
        return 2;
    }
    const pid_t child = ::fork();
    if (child < 0) return 1;
    if (child == 0) {
        ::execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (::wait4(child, &status, 0, &usage) != child) return 1;
    std::fprintf(stderr, "peak %ld\n", usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
