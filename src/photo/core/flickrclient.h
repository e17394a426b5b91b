#pragma once
// The Flickr client: frob and token of the browser authorization, the photo
// upload with its size query and map location. Every request is signed with
// an MD5 api_sig and goes out over plain HTTP (flickrhttp: time-outs, a cap
// on the reply, redirects within the host only); replies are read by
// flickrreply. The calls block their thread: the windows run them through
// FlickrRunWithProgress, which keeps the window live and offers Cancel.
// Callers show messages.
#include <QtCore/QString>
#include <atomic>
#include <functional>
#include <string>

#include "photo/core/flickrreply.h"
#include "settings/flickrauth.h"

class cmdProgressRunner_I;

// Result of an upload, and the codes the message functions show.
enum FlickrResult_T : int {
  FLICKR_OK = 0,
  FLICKR_FAIL_REPLY = 1,   // the service answered with a failure
  FLICKR_NO_REPLY = 2,     // no connection, or a reply that is no XML
  FLICKR_FILE_OPEN = 3,    // the photo file could not be read
  FLICKR_UPLOAD_FAIL = 4,  // not produced by the client
  FLICKR_SIZE_FAIL = 5,    // the size query failed
  FLICKR_LOCATION_FAIL = 6,
};

// What is sent with one photo.
struct FlickrUploadParams_S {
  QString title;
  QString description;
  QString tags;  // the service's own tag syntax, passed through
  uint8_t is_public = 0;
  uint8_t is_friend = 0;
  uint8_t is_family = 0;
  double latitude = 0;
  double longitude = 0;
};

// The service's application key and secret and its two hosts ("host" or
// "host:port"). Built in from the build settings (empty unless the build
// sets them); tests point them at a stand-in service.
struct FlickrService_S {
  std::string apiKey;
  std::string secret;
  std::string apiHost;
  std::string webHost;
};
const FlickrService_S& GetFlickrService();
void SetFlickrService(const FlickrService_S& service);

// The frob of the authorization under way; empty at start.
QString& FlickrCurrentFrob();

// 32 lower-case hexadecimal digits of the MD5 of the text's bytes.
std::string FlickrSign(const std::string& text);

// 0 and the frob stored as the current frob; -1 without a reply; else the
// service's error code, or -2 when it gave none.
int FlickrGetFrob();
// The signed browser address of the authorization with the current frob.
void FlickrBuildAuthUrl(QString& url);
// 0 and the account filled; -1 without a reply; else the service's error
// code (or -2). The record is left untouched on failure.
int FlickrGetToken(CFlickrAuth_C& auth);

// Uploads the file under its own file name. The photo id is filled once the
// service gave one (also when a later step failed), the source address when
// the sizes had a "Medium" entry.
FlickrResult_T FlickrUpload(QString& photoId, QString& source, const CFlickrAuth_C& auth,
                            const QString& path, const FlickrUploadParams_S& params);
// 0 or FLICKR_SIZE_FAIL (also without a reply); count always set, at most
// kFlickrMaxSizes entries filled.
int FlickrGetSizes(const CFlickrAuth_C& auth, const QString& photoId,
                   FlickrPhotoSize_S table[kFlickrMaxSizes], int& count);
// 0 or FLICKR_LOCATION_FAIL (also without a reply).
int FlickrSetLocation(const CFlickrAuth_C& auth, const QString& photoId, double latitude,
                      double longitude);

// Set to stop the exchange under way: its call ends as if no reply came.
std::atomic<bool>& FlickrCancelFlag();

// Runs one or more Flickr calls on a worker thread and returns when they
// ended. Meanwhile the window stays live and the progress dialog (the given
// one, else a new one of the shell's with the text "Waiting for Flickr...")
// offers Cancel, which sets the cancel flag. True unless cancelled.
bool FlickrRunWithProgress(const std::function<void()>& work,
                           cmdProgressRunner_I* progress = nullptr);

// Message string of a code for the authorization dialog and for the upload
// wizard; 0 when the code shows nothing.
uint32_t FlickrErrorStringId(int code);
uint32_t UploadErrorStringId(int code);
// Show those messages with the error icon through the shell's message box.
void ShowFlickrError(int code);
void ShowUploadError(int code);
