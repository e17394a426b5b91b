#pragma once
// CMD5: the MD5 message digest (RFC 1321) as lower-case hexadecimal text; the
// Flickr client signs every request with it.
#include <cstdint>
#include <string>

class CMD5 {
 public:
  CMD5() { Init(); }

  // Back to an empty message.
  void Init();
  // Adds bytes to the message; nothing once finalized.
  void Update(const uint8_t* bytes, uint32_t length);
  void Update(const std::string& bytes) {
    Update(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
  }
  // Pads, appends the bit count and fixes the digest; a second call does
  // nothing.
  void Finalize();
  // 32 lower-case hexadecimal digits; empty before Finalize.
  std::string HexDigest() const;

 private:
  void Transform(const uint8_t block[64]);

  uint32_t m_state[4];
  uint32_t m_count[2];  // bits so far, low word first
  uint8_t m_buffer[64];
  uint8_t m_digest[16];
  uint8_t m_bFinalized;
};
