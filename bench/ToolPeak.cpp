// Runs a command and writes its exit status and peak resident memory (KiB) to a file.
// The benchmark starts the tool through this small launcher, since a child keeps the
// memory high-water mark of the process it was started from.
//   tevcl_peak REPORT COMMAND [ARG...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return 2;
    FILE* report = std::fopen(argv[1], "w");
    if (report == nullptr) return 2;
    std::fprintf(report, "%d %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss);
    return std::fclose(report) == 0 ? 0 : 2;
}
