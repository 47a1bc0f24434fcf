// The SHA-256 digest against the published examples, whole and fed in parts.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "files/sha256.hpp"

namespace o3avk::files {
namespace {

TEST(Sha256, InParts) {
  // FIPS 180-4 examples: "abc", and the two-block message.
  EXPECT_EQ(files::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  for (std::size_t cut = 0; cut <= two.size(); cut += 7) {
    files::Sha256 sha;
    sha.update(two.substr(0, cut));
    sha.update(two.substr(cut));
    EXPECT_EQ(sha.hex(), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1") << cut;
  }
}

}  // namespace
}  // namespace o3avk::files
