/*
 * Joins the tool's name, the build's version macro and a line end into one string.
 */
#include "version/version.hpp"

#ifndef O3AVK_VERSION
#error "O3AVK_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace o3avk::version {

std::string version_text() { return std::string("o3avk ") + O3AVK_VERSION + "\n"; }

}  // namespace o3avk::version
