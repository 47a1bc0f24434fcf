#pragma once
// The tool's version, from the project's version in CMakeLists.txt: what --version prints and
// what a product names as its source.

#include <string>

namespace o3avk::version {

// "o3avk <version>\n", the version as CMakeLists.txt gives it
std::string version_text();

}  // namespace o3avk::version
