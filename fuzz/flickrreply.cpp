// The Flickr reply readers, on any reply bytes.
#include "photo/core/flickrreply.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  QString text;
  FlickrReadStatusReply(reply);
  // A return of 0 promises a well-formed value, so only then is the text checked; a refused reply
  // passes whatever it left there.
  if (FlickrReadFrobReply(reply, &text) == 0 && !FlickrIsGoodKey(text)) __builtin_trap();
  FlickrTokenReply_S token;
  if (FlickrReadTokenReply(reply, &token) == 0 && !FlickrIsGoodKey(token.token)) __builtin_trap();
  if (FlickrReadUploadReply(reply, &text) == 0 && !FlickrIsGoodPhotoId(text)) __builtin_trap();
  FlickrPhotoSize_S table[kFlickrMaxSizes];
  // Starts out of range, so the reader must set the count even for a reply it refuses, or the
  // check below traps.
  int count = -1;
  FlickrReadSizesReply(reply, table, &count);
  if (count < 0 || count > kFlickrMaxSizes) __builtin_trap();
  return 0;
}
