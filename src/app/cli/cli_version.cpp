// `quorvel version`: the program's version and the linked ONNX Runtime's.

#include <onnxruntime_c_api.h>

#include <cstdio>

#include "app/cli/cli_command.h"

namespace {
int RunVersion(const std::vector<std::string>&) {
    std::printf("quorvel 0.1.0\nonnxruntime %s\n", OrtGetApiBase()->GetVersionString());
    return 0;
}
cli::CliRegistration registration("version", "version", &RunVersion);
}  // namespace
