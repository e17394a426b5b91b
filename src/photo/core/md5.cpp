/*
 * Computes an MD5 digest piece by piece: Update counts the bits and hands full 64-byte blocks to
 * Transform, which folds them into four state words, while a remainder waits in m_buffer. Finalize
 * sends padding and the length through the same Update, then stores the state as bytes for
 * HexDigest to spell out. After Finalize an object takes no more input until Init runs again.
 */
#include "photo/core/md5.h"

#include <cstring>

namespace {

// Shift amounts and sine-derived constants of RFC 1321, round by round.
constexpr uint32_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// n must lie between 1 and 31, as a shift by 32 is undefined; kShift holds 4 to 23.
uint32_t Rotl(uint32_t x, uint32_t n) {
  return (x << n) | (x >> (32 - n));
}

// Low byte first on any host: 0x67452301 is stored as 01 23 45 67.
void PutLe32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

void CMD5::Init() {
  m_state[0] = 0x67452301;
  m_state[1] = 0xefcdab89;
  m_state[2] = 0x98badcfe;
  m_state[3] = 0x10325476;
  m_count[0] = m_count[1] = 0;
  std::memset(m_buffer, 0, sizeof m_buffer);
  std::memset(m_digest, 0, sizeof m_digest);
  m_bFinalized = 0;
}

void CMD5::Update(const uint8_t* bytes, uint32_t length) {
  if (m_bFinalized || length == 0) return;
  uint32_t used = (m_count[0] >> 3) & 63;
  // The shift drops the top three bits of length, which the high word gets back below: 0x20000000
  // bytes add 0 here and 1 there.
  const uint32_t low = m_count[0] + (length << 3);
  if (low < m_count[0]) ++m_count[1];
  m_count[0] = low;
  m_count[1] += length >> 29;

  uint32_t i = 0;
  const uint32_t room = 64 - used;
  // With 60 bytes waiting and 70 new ones, 4 complete the buffer, 64 are hashed in place and 2 are
  // kept.
  if (length >= room) {
    std::memcpy(m_buffer + used, bytes, room);
    Transform(m_buffer);
    for (i = room; i + 63 < length; i += 64) Transform(bytes + i);
    used = 0;
  }
  std::memcpy(m_buffer + used, bytes + i, length - i);
}

void CMD5::Finalize() {
  if (m_bFinalized) return;
  // The count is saved before padding, because Update counts the padding as well.
  uint8_t bits[8];
  PutLe32(bits, m_count[0]);
  PutLe32(bits + 4, m_count[1]);
  static const uint8_t kPad[64] = {0x80};
  const uint32_t used = (m_count[0] >> 3) & 63;
  // Padding ends at byte 56 of a block, leaving 8 for the length: 3 used bytes take 53, while 56
  // used bytes take 64 and spill into another block.
  Update(kPad, used < 56 ? 56 - used : 120 - used);
  Update(bits, 8);
  for (int i = 0; i < 4; ++i) PutLe32(m_digest + 4 * i, m_state[i]);
  m_bFinalized = 1;
}

std::string CMD5::HexDigest() const {
  if (!m_bFinalized) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (uint8_t b : m_digest) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

void CMD5::Transform(const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i)
    x[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 |
           uint32_t(block[4 * i + 2]) << 16 | uint32_t(block[4 * i + 3]) << 24;
  uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
  for (uint32_t i = 0; i < 64; ++i) {
    uint32_t f, g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (b & d) | (c & ~d);
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    const uint32_t t = d;
    d = c;
    c = b;
    // a and b still hold their old values here, so this must stay between the copy to c and the
    // assignment of a.
    b = b + Rotl(a + f + kSine[i] + x[g], kShift[i]);
    a = t;
  }
  m_state[0] += a;
  m_state[1] += b;
  m_state[2] += c;
  m_state[3] += d;
}
