#pragma once
// CFlickrAuth_C: one authorised Flickr account as the options keep it.
#include "utDM/wstr.h"

class CFlickrAuth_C {
 public:
  WStr_C nsid;
  WStr_C username;
  WStr_C fullname;
  WStr_C token;
  WStr_C perms;

  // Copies are field by field; a new record has all five texts empty.
  CFlickrAuth_C() = default;
  CFlickrAuth_C(const CFlickrAuth_C& other);
  CFlickrAuth_C& operator=(const CFlickrAuth_C& other);
  ~CFlickrAuth_C();

  // Frees the five texts and leaves them empty.
  void Clear();
};
