#pragma once
// The small HTTP/1.0 client of the Flickr exchanges: one request, one reply
// read to its end under a cap, time-outs on the monotonic clock, redirects
// followed only within the same host, and a cancel flag the caller may set
// from another thread.
#include <atomic>
#include <cstddef>
#include <string>

struct FlickrHttpLimits_S {
  int connectMs = 20000;            // to connect
  int idleMs = 30000;               // longest silence while sending or receiving
  int replyMs = 60000;              // the whole reply, from the end of the request
  size_t maxReplyBytes = 1u << 20;  // a reply body beyond this is refused
  int maxRedirects = 5;
};
// The limits in use; tests shorten them.
FlickrHttpLimits_S GetFlickrHttpLimits();
void SetFlickrHttpLimits(const FlickrHttpLimits_S& limits);

enum class FlickrHttp {
  kOk,            // a complete reply (any status)
  kNoConnection,  // bad address, no such host, refused
  kTimedOut,      // a limit of time ran out
  kTooLarge,      // the reply is longer than the cap
  kBadRedirect,   // to another host or scheme, or too many
  kBadReply,      // not HTTP, or cut short
  kCancelled,
};

struct FlickrHttpReply_S {
  FlickrHttp result = FlickrHttp::kNoConnection;
  int status = 0;
  std::string body;
};

// "http://host[:port]/path?query". The method is "GET" or "POST"; a POST
// sends the body with its content type.
FlickrHttpReply_S FlickrHttpRequest(const std::string& url, const std::string& method,
                                    const std::string& contentType, const std::string& body,
                                    const std::atomic<bool>* cancel);
