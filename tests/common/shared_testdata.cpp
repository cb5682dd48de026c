/*
 * Builds the shared test data path from QUORVEL_SOURCE, or the working folder when unset,
 * appending any relative part.
 */
#include "common/shared_testdata.h"

#include <cstdlib>

namespace testing_support {

std::string SharedTestData(const std::string& relative) {
    const char* source = std::getenv("QUORVEL_SOURCE");
    const std::string root = std::string(source ? source : ".") + "/../shared/testdata";
    return relative.empty() ? root : root + "/" + relative;
}

}  // namespace testing_support
