#pragma once
// Readers of the Flickr service's XML replies, from the bytes received. Each
// returns 0 for a good reply, -1 when the bytes are no XML (no reply), else
// the service's error code, or -2 for a failure without one. Values that go
// into a later request's address are checked for their expected characters.
#include <QtCore/QString>
#include <string>

// One entry of a size reply.
struct FlickrPhotoSize_S {
  QString label;
  int width = 0;
  int height = 0;
  QString source;  // the picture's address
  QString url;     // the page's address
};

constexpr int kFlickrMaxSizes = 8;

// The account fields of a token reply.
struct FlickrTokenReply_S {
  QString token, perms, nsid, username, fullname;
};

// Frobs and tokens: ASCII letters, digits and "-"; photo ids: digits. At
// most 128 characters, never empty.
bool FlickrIsGoodKey(const QString& text);
bool FlickrIsGoodPhotoId(const QString& text);

// The status alone (for replies that carry nothing else).
int FlickrReadStatusReply(const std::string& reply);
int FlickrReadFrobReply(const std::string& reply, QString* frob);
int FlickrReadTokenReply(const std::string& reply, FlickrTokenReply_S* out);
int FlickrReadUploadReply(const std::string& reply, QString* photoId);
// Fills at most kFlickrMaxSizes entries from the first; *count always set.
int FlickrReadSizesReply(const std::string& reply, FlickrPhotoSize_S table[kFlickrMaxSizes],
                         int* count);
