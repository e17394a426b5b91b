// The digest against RFC 1321's suite and against md5sum over padding
// boundaries and a large buffer fed in uneven pieces.
#include "photo/core/md5.h"

#include <gtest/gtest.h>

#include <string>

#include "common/testenv.h"

namespace {

// One Update and one Finalize: HexDigest stays empty until Finalize has run.
std::string Md5(const std::string& text) {
  CMD5 md5;
  md5.Update(text);
  md5.Finalize();
  return md5.HexDigest();
}

// Reads the 32 hex digits that open md5sum's output line. A failed run gives an empty string,
// which no finalized digest equals, so the comparison fails instead of passing unnoticed.
std::string Md5sum(const std::string& bytes) {
  const auto p = testenv::MakeTempDir("md5") / "in.bin";
  testenv::WriteFile(p, bytes);
  std::string out;
  if (testenv::Run({"md5sum", p.string()}, &out) != 0) return {};
  return out.substr(0, 32);
}

struct Rfc1321Case {
  const char* text;
  const char* digest;
};

}  // namespace

TEST(Md5, Rfc1321Suite) {
  const Rfc1321Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(Md5(c.text), c.digest) << '"' << c.text << '"';
}

TEST(Md5, PaddingBoundariesAgreeWithMd5sum) {
  if (!testenv::HaveProgram("md5sum")) GTEST_SKIP() << "md5sum is needed";
  // Padding adds one byte and an 8-byte length: 55 + 9 fills one 64-byte block exactly, while 56
  // spills into a second. 119 and 120 do the same one block later.
  for (size_t n : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u}) {
    std::string text(n, 'x');
    for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + i % 26);
    EXPECT_EQ(Md5(text), Md5sum(text)) << n << " bytes";
  }
}

TEST(Md5, MegabyteInUnevenPiecesAgreesWithMd5sum) {
  if (!testenv::HaveProgram("md5sum")) GTEST_SKIP() << "md5sum is needed";
  std::string data(1 << 20, '\0');
  uint32_t seed = 12345;
  for (char& c : data) {
    // Unsigned wraparound is defined, so every run gets the same bytes. Bits 16 to 23 are taken
    // because the low bits of such a generator repeat quickly.
    seed = seed * 1103515245 + 12345;
    c = static_cast<char>(seed >> 16);
  }
  CMD5 md5;
  // 1 + 63 completes a block, 64 is a whole one, 65 runs one byte over and 0 is an empty update. A
  // round adds 5328 bytes, 16 more than whole blocks, so the next starts at another offset.
  const uint32_t pieces[] = {1, 63, 64, 65, 7, 1000, 4097, 0, 31};
  size_t at = 0, k = 0;
  while (at < data.size()) {
    const uint32_t n = std::min<size_t>(pieces[k++ % std::size(pieces)], data.size() - at);
    md5.Update(reinterpret_cast<const uint8_t*>(data.data() + at), n);
    at += n;
  }
  md5.Finalize();
  EXPECT_EQ(md5.HexDigest(), Md5sum(data));
}

TEST(Md5, FinalizeFixesTheDigest) {
  CMD5 md5;
  EXPECT_EQ(md5.HexDigest(), "");  // nothing before finalize
  md5.Update(std::string("abc"));
  md5.Finalize();
  // Neither this Update nor the second Finalize may alter the digest of "abc"; only Init makes the
  // object usable again.
  md5.Update(std::string("more"));
  md5.Finalize();
  EXPECT_EQ(md5.HexDigest(), "900150983cd24fb0d6963f7d28e17f72");
  md5.Init();
  md5.Update(std::string("a"));
  md5.Finalize();
  EXPECT_EQ(md5.HexDigest(), "0cc175b9c0f1b6a831c399e269772661");
}
