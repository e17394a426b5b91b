/*
 * Runs the same ownership checks on the narrow and the wide string class. Make builds either one
 * from a char literal and the Text overloads turn both back into std::string, so one test body
 * serves the two types. Buffer addresses show whether text was copied or handed over.
 */
#include "utDM/valuestr.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "utDM/astr.h"
#include "utDM/wstr.h"

// The copies and moves both string classes share: each string keeps its own
// buffer, a moved-from string is empty and usable, and assigning a string to
// itself keeps its text.
namespace {

template <class S>
class ValueStrTest : public testing::Test {};

std::string Text(const AStr_C& s) {
  return s.buffer ? std::string(s.buffer, size_t(s.length)) : "";
}

std::string Text(const WStr_C& s) {
  std::string out;
  for (int i = 0; s.buffer && i < s.length; ++i) out += char(s.buffer[i]);
  return out;
}

template <class S>
S Make(const char* text) {
  return S::FromA(text);
}

// An empty string has no buffer at all, yet c_str() still gives a readable NUL.
template <class S>
void ExpectEmpty(const S& s) {
  EXPECT_EQ(s.buffer, nullptr);
  EXPECT_EQ(s.length, 0);
  EXPECT_EQ(s.c_str()[0], 0);
  EXPECT_TRUE(s.IsEmpty());
}

using Both = testing::Types<AStr_C, WStr_C>;
TYPED_TEST_SUITE(ValueStrTest, Both);

}  // namespace

TYPED_TEST(ValueStrTest, CopiesOwnTheirBuffersAndMovesLeaveTheSourceEmpty) {
  using S = TypeParam;
  S a = Make<S>("track");
  S b(a);
  S c;
  c = a;
  EXPECT_NE(b.buffer, a.buffer);
  EXPECT_NE(c.buffer, a.buffer);
  // Changing the original after copying would show up in b and c if they shared its buffer.
  a.Append(Make<S>("s").c_str());
  EXPECT_EQ(Text(a), "tracks");
  EXPECT_EQ(Text(b), "track");
  EXPECT_EQ(Text(c), "track");
  EXPECT_EQ(b.buffer[b.length], 0);

  c = S();  // an empty copy frees the old text
  ExpectEmpty(c);

  const auto* held = a.buffer;
  S moved(std::move(a));
  EXPECT_EQ(moved.buffer, held);
  ExpectEmpty(a);
  S target = Make<S>("old");
  target = std::move(moved);
  EXPECT_EQ(target.buffer, held);
  EXPECT_EQ(Text(target), "tracks");
  ExpectEmpty(moved);
  moved.Append(Make<S>("again").c_str());  // still usable
  EXPECT_EQ(Text(moved), "again");

  S& same = target;
  target = same;
  EXPECT_EQ(Text(target), "tracks");
  // Moving onto itself must be recognised: freeing the target first would destroy the very text to
  // be taken over.
  target = std::move(same);
  EXPECT_EQ(Text(target), "tracks");
  EXPECT_EQ(target.buffer, held);
}

TYPED_TEST(ValueStrTest, EmptyTextsGiveNoBuffer) {
  using S = TypeParam;
  S s = Make<S>("x");
  s.Assign(Make<S>("").c_str());
  ExpectEmpty(s);
  s.Append(nullptr);
  ExpectEmpty(s);
  s.Format(Make<S>("").c_str());
  // Only length and text are checked here, not whether a buffer exists.
  EXPECT_EQ(s.length, 0);
  EXPECT_EQ(s.c_str()[0], 0);
  s.Free();
  ExpectEmpty(s);
}
