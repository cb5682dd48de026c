// The libFuzzer program: `quorvel_fuzz --target=<name> [libFuzzer flags] [corpus folders]`, or
// `quorvel_fuzz --list` for the targets, one a line: name, longest input in bytes, allocation
// limit in MiB. libFuzzer itself ignores flags that start with "--".

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_targets.h"

namespace {

fuzz::TargetFunction chosen = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i) {
        const char* arg = (*argv)[i];
        if (std::strcmp(arg, "--list") == 0) {
            for (const fuzz::Target& target : fuzz::Targets())
                std::printf("%s %zu %zu\n", target.name, target.maxInputBytes, target.allocationLimitMb);
            std::exit(0);
        }
        if (std::strncmp(arg, "--target=", 9) == 0) {
            const fuzz::Target* target = fuzz::FindTarget(arg + 9);
            if (!target) {
                std::fprintf(stderr, "quorvel_fuzz: no target named %s (see --list)\n", arg + 9);
                std::exit(2);
            }
            chosen = target->run;
        }
    }
    if (!chosen) {
        std::fprintf(stderr, "quorvel_fuzz: name a target with --target=<name> (see --list)\n");
        std::exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return chosen(data, size); }
