#include <gtest/gtest.h>

#include "lib/text.hpp"

using namespace ombrix;

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string in, out;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain/ascii", "plain/ascii"},
      {"\xD0\xBF\xD1\x80\xD0\xB8", "\xD0\xBF\xD1\x80\xD0\xB8"},  // "при"
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                  // U+1F600
      {"a\xFF" "b", "a" + r + "b"},
      {"\xE2\x82", r},                      // truncated three-byte sequence: one replacement
      {"\xE2\x82" "A", r + "A"},            // the byte that breaks a sequence is kept
      {"\xED\xA0\x80", r + r + r},          // encoded surrogate
      {"\xC0\xAF", r + r},                  // overlong
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
}

TEST(PercentDecode, DecodesBytesThenUtf8) {
  EXPECT_EQ(percent_decode_utf8("/icon%2esvg"), "/icon.svg");
  EXPECT_EQ(percent_decode_utf8("/%D0%BF%D1%80"), "/\xD0\xBF\xD1\x80");
  EXPECT_EQ(percent_decode_utf8("/%FF"), "/\xEF\xBF\xBD");
  EXPECT_EQ(percent_decode_utf8("/100%"), "/100%");    // malformed escapes stay as they are
  EXPECT_EQ(percent_decode_utf8("/%zz%4"), "/%zz%4");
  EXPECT_EQ(percent_decode_utf8("/a%2Fb"), "/a/b");
}

TEST(Utf16, RoundTripsOutsideTheBasicPlaneAndCountsTwice) {
  const std::string text = "key \xF0\x9F\x98\x80 \xD0\xB6";  // emoji + Cyrillic
  const auto units = utf8_to_utf16(text);
  ASSERT_TRUE(units);
  EXPECT_EQ(units->size(), 8u);  // "key " 4 + surrogate pair 2 + " " + "ж"
  const auto bytes = encode_utf16le(*units);
  EXPECT_EQ(bytes.size(), 16u);
  EXPECT_EQ(bytes[0], 'k');
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(decode_utf16le_to_utf8(bytes), text);
  EXPECT_EQ(decode_utf16le_to_utf8({}), "");
}

TEST(Utf16, RejectsOddLengthsAndUnpairedSurrogates) {
  EXPECT_FALSE(decode_utf16le_to_utf8({'a', 0, 'b'}));
  EXPECT_FALSE(decode_utf16le_to_utf8({0x00, 0xD8}));              // lone high surrogate
  EXPECT_FALSE(decode_utf16le_to_utf8({0x00, 0xDC, 'a', 0}));      // lone low surrogate
  EXPECT_FALSE(decode_utf16le_to_utf8({0x00, 0xD8, 'a', 0}));      // high followed by a letter
  EXPECT_FALSE(utf8_to_utf16("\xFF"));
}

TEST(Text, MarkupIsEscapedAndDirectionControlsAreStripped) {
  EXPECT_EQ(escape_markup("<a href=\"x\">1 & 2</a>"), "&lt;a href=\"x\"&gt;1 &amp; 2&lt;/a&gt;");
  EXPECT_EQ(escape_markup("\xD0\x9F\xD1\x80\xD0\xB8"), "\xD0\x9F\xD1\x80\xD0\xB8");
  // U+202E, U+2066 and U+200F go; Arabic, Cyrillic and invalid bytes stay.
  EXPECT_EQ(strip_bidi_controls("a\xE2\x80\xAE\xE2\x81\xA6" "b\xE2\x80\x8F" "c"), "abc");
  EXPECT_EQ(strip_bidi_controls("\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xD0\xAF \xFF"), "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xD0\xAF \xFF");
}
