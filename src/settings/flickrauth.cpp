/*
 * Copies an account record text by text through AssignStr, the copy constructor by way of the
 * assignment, and frees all five texts on destruction.
 */
#include "settings/flickrauth.h"

CFlickrAuth_C::CFlickrAuth_C(const CFlickrAuth_C& other) {
  *this = other;
}

CFlickrAuth_C& CFlickrAuth_C::operator=(const CFlickrAuth_C& other) {
  nsid.AssignStr(other.nsid);
  username.AssignStr(other.username);
  fullname.AssignStr(other.fullname);
  token.AssignStr(other.token);
  perms.AssignStr(other.perms);
  return *this;
}

CFlickrAuth_C::~CFlickrAuth_C() {
  Clear();
}

void CFlickrAuth_C::Clear() {
  nsid.Free();
  username.Free();
  fullname.Free();
  token.Free();
  perms.Free();
}
