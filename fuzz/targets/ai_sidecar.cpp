// Target for the nnU-Net sidecar JSON that comes with a model folder.

#include <string_view>

#include "ai/sidecar.h"
#include "fuzz_targets.h"

namespace fuzz {

int AiSidecar(const uint8_t* data, size_t size) {
    ai::ReadSidecar(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}

}  // namespace fuzz
