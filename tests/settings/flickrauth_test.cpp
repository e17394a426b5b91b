#include "settings/flickrauth.h"

#include <gtest/gtest.h>

#include <string>

namespace {

WStr_C CFlickrAuth_C::*const kFields[] = {&CFlickrAuth_C::nsid, &CFlickrAuth_C::username,
                                          &CFlickrAuth_C::fullname, &CFlickrAuth_C::token,
                                          &CFlickrAuth_C::perms};

CFlickrAuth_C Filled() {
  CFlickrAuth_C a;
  const char16_t* texts[] = {u"12@N01", u"alice", u"Alice \u00c5", u"tok", u"write"};
  for (int i = 0; i < 5; ++i) (a.*kFields[i]).Assign(texts[i]);
  return a;
}

// The account list copies records and releases them: a copy must own its
// texts, so that releasing one record never touches another.
TEST(FlickrAuth, CopiesOwnTheirTextsAndClearEmptiesAll) {
  const CFlickrAuth_C fresh;
  for (auto f : kFields) {
    EXPECT_EQ((fresh.*f).buffer, nullptr);
    EXPECT_EQ((fresh.*f).length, 0);
  }

  CFlickrAuth_C a = Filled();
  CFlickrAuth_C copy(a);
  CFlickrAuth_C assigned;
  assigned = a;
  assigned = assigned;  // onto itself: unchanged
  for (auto f : kFields) {
    EXPECT_NE((copy.*f).buffer, (a.*f).buffer);
    EXPECT_NE((assigned.*f).buffer, (a.*f).buffer);
    EXPECT_EQ(std::u16string((copy.*f).c_str()), std::u16string((a.*f).c_str()));
    EXPECT_EQ(std::u16string((assigned.*f).c_str()), std::u16string((a.*f).c_str()));
  }

  a.Clear();
  for (auto f : kFields) {
    EXPECT_EQ((a.*f).buffer, nullptr);
    EXPECT_EQ((a.*f).length, 0);
  }
  EXPECT_EQ(std::u16string(copy.username.c_str()), u"alice");
  EXPECT_EQ(std::u16string(assigned.fullname.c_str()), u"Alice \u00c5");

  // Assigning an empty record empties every field.
  copy = CFlickrAuth_C();
  for (auto f : kFields) EXPECT_EQ((copy.*f).length, 0);
}

}  // namespace
