// The --integrity listing: sha256sum's line format, in name order, over each entry's exact bytes.
#include "integrity.h"

#include <gtest/gtest.h>

namespace orvel::host {
namespace {

TEST(IntegrityListing, PrintsEachEntryAsSha256sumDoes) {
  // Digests from sha256sum; the NUL and the line feed show that whole entries are hashed.
  const DocumentSet documents({
      {"/z.js", std::string("abc\0def\n", 8)},
      {"/empty.css", ""},
      {"/a.html", "abc"},
  });
  EXPECT_EQ(integrityListing(documents),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  a.html\n"
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  empty.css\n"
            "3e51c0763673f40d466347b4dcd0b49bd8c48321561d95563c0849e25fc09745  z.js\n");
}

}  // namespace
}  // namespace orvel::host
