/*
 * Exercises conversions between C text, counted strings and std::string, then the string class and
 * the exception built on them. A counted string keeps its length in byte 0 and its characters from
 * byte 1, which limits it to 255 characters and makes positions 1-based. Most tests probe what
 * happens at that limit, with over-long input, null pointers and positions outside the text.
 * Buffers are often prefilled with a marker byte, so that a write too far or a missing terminator
 * shows up.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "XPlatform/Toolbox/LException.h"
#include "XPlatform/Toolbox/LString.h"

namespace LStringTests {
namespace {

// A counted string built from text, for fixtures.
struct P {
    unsigned char b[256];
    // The text must have at most 255 characters: the length has to fit in one byte and the text in
    // the 255 bytes after it. No terminator is added, so users must rely on the length.
    explicit P(const std::string& text) {
        b[0] = uint8_t(text.size());
        std::memcpy(b + 1, text.data(), text.size());
    }
    operator StringPtr() { return b; }
};

std::string Text(ConstStringPtr p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

}  // namespace

TEST(LStringConvert, FromCTextKeeps254CharactersAndTerminates) {
    const std::string long300(300, 'x');
    unsigned char buffer[260];
    std::memset(buffer, 0xAA, sizeof buffer);
    CToPStr(long300.c_str(), buffer);
    // One character fewer than the length byte allows, so that length, text and terminator
    // together fill exactly 256 bytes.
    EXPECT_EQ(buffer[0], 254);
    EXPECT_EQ(buffer[254], 'x');
    EXPECT_EQ(buffer[255], 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer + 1), std::string(254, 'x').c_str());

    std::memset(buffer, 0xAA, sizeof buffer);
    CopyCToPStr(buffer, "Blur");
    EXPECT_EQ(Text(buffer), "Blur");
    EXPECT_EQ(buffer[5], 0);

    // 63 characters at most, nothing written after them.
    const std::string long100(100, 'y');
    std::memset(buffer, 0xAA, sizeof buffer);
    CToPStr63(long100.c_str(), buffer);
    EXPECT_EQ(buffer[0], 63);
    EXPECT_EQ(buffer[63], 'y');
    EXPECT_EQ(buffer[64], 0xAA);
}

TEST(LStringConvert, CountedToCTextAndInPlace) {
    P p("abc");
    char text[8];
    std::memset(text, 'z', sizeof text);
    PToCStr(p, text);
    EXPECT_STREQ(text, "abc");
    std::memset(text, 'z', sizeof text);
    CopyPToCStr(text, p);
    EXPECT_STREQ(text, "abc");

    char buffer[16] = "hello";
    // Both forms of the text take six bytes: five characters plus either a length byte in front or
    // a terminator behind. That lets the conversion shift the text within the same buffer.
    CToPStrInPlace(buffer);
    EXPECT_EQ(buffer[0], 5);
    EXPECT_EQ(std::string(buffer + 1, 5), "hello");
    PToCStrInPlace(buffer);
    EXPECT_STREQ(buffer, "hello");

    // The length byte wraps modulo 256 for a 300-character text.
    std::string big(302, '\0');
    std::memset(big.data(), 'q', 300);
    CToPStrInPlace(big.data());
    // 300 % 256 = 44, so the stored length no longer describes the whole text.
    EXPECT_EQ(uint8_t(big[0]), 300 % 256);
}

TEST(LStringConvert, IntegersAndStdStrings) {
    std::string s = "junk";
    IntToString(-5, s);
    EXPECT_EQ(s, "-5");
    unsigned char p[256];
    IntToPStr(0, p);
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[1], '0');
    EXPECT_EQ(p[2], 0);
    // Written as a subtraction because the literal 2147483648 does not fit in an int.
    IntToPStr(-2147483647 - 1, p);
    EXPECT_EQ(Text(p), "-2147483648");

    StringToPStr(std::string(300, 'k'), p);
    EXPECT_EQ(p[0], 254);
    std::string out;
    PStrToString(P("counted"), out);
    EXPECT_EQ(out, "counted");

    // The explicit length keeps the NUL and the text after it; construction from a plain literal
    // would stop at the NUL.
    std::string withNul("ab\0cd", 5);
    TrimStringAtNul(withNul);
    EXPECT_EQ(withNul, "ab");
    std::string plain = "abc";
    TrimStringAtNul(plain);
    EXPECT_EQ(plain, "abc");

    std::string buf;
    char* first = ResizeString(buf, 4);
    EXPECT_EQ(buf.size(), 4u);
    EXPECT_EQ(first, buf.data());
    EXPECT_EQ(buf, std::string(4, '\0'));
}

TEST(LStringConvert, LowerCaseTouchesOnlyAsciiLetters) {
    char text[] = "AbZ9\xC4-";
    LowerCaseCStr(text);
    EXPECT_STREQ(text, "abz9\xC4-");
    std::string s = "MiXeD 1";
    LowerCaseString(s);
    EXPECT_EQ(s, "mixed 1");
}

TEST(LStringConvert, LengthsAndWideText) {
    EXPECT_EQ(CStrLen255(nullptr), 0u);
    EXPECT_EQ(CStrLen255("abc"), 3u);
    EXPECT_EQ(CStrLen255(std::string(400, 'a').c_str()), 255u);

    EXPECT_EQ(CStrToWide(nullptr), nullptr);
    auto wide = CStrToWide("a\xE9z");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide[0], u'a');
    // The byte 0xE9 must widen as unsigned; sign extension would give 0xFFE9.
    EXPECT_EQ(wide[1], char16_t(0x00E9));
    EXPECT_EQ(wide[2], u'z');
    EXPECT_EQ(wide[3], 0);
    EXPECT_EQ(WideStrLen(wide.get()), 3u);
}

TEST(LStringCounted, EqualCopyAppendAndLimitedCopy) {
    EXPECT_FALSE(EqualPStr(P("Blur"), P("BLur")));
    EXPECT_TRUE(EqualPStr(P(""), P("")));
    EXPECT_FALSE(EqualPStr(P("ab"), P("abc")));
    EXPECT_TRUE(EqualPStr(P("same"), P("same")));

    P copy("");
    CopyPStr(P("copied"), copy);
    EXPECT_EQ(Text(copy), "copied");

    P base(std::string(250, 'a'));
    AppendPStr(base, P("0123456789"));
    // 250 + 10 would be 260, so just five of the appended characters fit.
    EXPECT_EQ(base.b[0], 255);
    EXPECT_EQ(Text(base), std::string(250, 'a') + "01234");

    unsigned char dst[32];
    std::memset(dst, 0xAA, sizeof dst);
    CopyPStrLimited(P(std::string(20, 'c')), dst, 10);
    // The capacity counts the length byte too, so 10 leaves room for 9 characters and byte 10
    // keeps its marker.
    EXPECT_EQ(dst[0], 9);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dst + 1), 9), std::string(9, 'c'));
    EXPECT_EQ(dst[10], 0xAA);

    CopyPStrLimited(nullptr, dst, 10);
    EXPECT_EQ(dst[0], 0);

    // A capacity of 0 has no room for the length byte: nothing is written.
    dst[0] = 0x55;
    CopyPStrLimited(P("abc"), dst, 0);
    EXPECT_EQ(dst[0], 0x55);
}

TEST(LStringCompare, CompareTextPrefixesCases) {
    struct Case {
        const char* a;
        const char* b;
        int32_t la, lb;
        int16_t expected;
    } cases[] = {
        {"abc", "abc", 3, 3, 0},
        {"abc", "abd", 3, 3, -1},
        {"abd", "abc", 3, 3, 1},
        {"ab", "abc", 2, 3, -1},       // A ends first
        {"abc", "ab", 3, 2, 1},
        {"abcX", "abcY", 3, 3, 0},     // only the prefixes count
        {"ab\0z", "ab\0y", 4, 4, 0},   // a NUL ends the copy early
        {"ab\0z", "ab", 4, 2, 0},
        {"\xE9", "a", 1, 1, 1},        // bytes compare unsigned
        {"", "", 0, 0, 0},
        {"x", "", 1, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareTextPrefixes(c.a, c.b, c.la, c.lb), c.expected) << c.a << " vs " << c.b;
    // The default comparison reduces the lengths to 8 bits: 257 counts as 1.
    EXPECT_EQ(DefaultStringCompare("ab", "ax", 257, 257), 0);
}

TEST(LStringClass, ConstructorsAndConcatenation) {
    EXPECT_EQ(LStr255().Length(), 0);
    EXPECT_EQ(LStr255(static_cast<ConstStringPtr>(nullptr)).Length(), 0);
    EXPECT_EQ(LStr255(static_cast<const char*>(nullptr)).Length(), 0);
    LStr255 fromLong(std::string(300, 'L').c_str());
    // The class keeps all 255 characters, one more than CToPStr, and its capacity of 256 includes
    // the length byte.
    EXPECT_EQ(fromLong.Length(), 255);
    EXPECT_EQ(fromLong.Capacity(), 256);
    EXPECT_EQ(LStr255(P("counted")).ToString(), "counted");
    EXPECT_EQ(LStr255(int32_t(-42)).ToString(), "-42");

    auto reverse = [](const void* a, const void* b, int32_t la, int32_t lb) -> int16_t {
        return int16_t(-CompareTextPrefixes(a, b, la, lb));
    };
    LStr255 left("left ");
    // A comparison other than the default is set, so the check below can tell that the joined
    // string takes it over from the left operand.
    left.SetCompareFunc(reverse);
    LStr255 joined(left, LStr255("right"));
    EXPECT_EQ(joined.ToString(), "left right");
    EXPECT_EQ(joined.GetCompareFunc(), left.GetCompareFunc());

    // The second string is cut at 255 characters in all.
    LStr255 a(std::string(200, 'a').c_str());
    LStr255 b(std::string(100, 'b').c_str());
    LStr255 cut(a, b);
    EXPECT_EQ(cut.Length(), 255);
    EXPECT_EQ(cut.ToString(), std::string(200, 'a') + std::string(55, 'b'));
}

TEST(LStringClass, AssignSubstringAndNumber) {
    LStr255 source("abcdef");
    LStr255 s;
    // The arguments are a 1-based start and a length, so 2 and 3 select characters 2 to 4.
    s.AssignSubstring(source, 2, 3);
    EXPECT_EQ(s.ToString(), "bcd");
    s.AssignSubstring(source, 5, 100);  // cut at the end of the source
    EXPECT_EQ(s.ToString(), "ef");
    s.AssignSubstring(source, 7, 1);
    EXPECT_EQ(s.ToString(), "");
    // Puts text into the string first, so that the empty result must come from the zero-length
    // assignment.
    s.Assign("x", 1);
    s.AssignSubstring(source, 1, 0);
    EXPECT_EQ(s.ToString(), "");
    s.AssignNumber(12345);
    EXPECT_EQ(s.ToString(), "12345");
    s.Assign(std::string(400, 'z').data(), 400);
    EXPECT_EQ(s.Length(), 255);
}

TEST(LStringClass, ReverseFindBeginsAndEnds) {
    LStr255 text("abxab");
    // The search runs backwards from the given position. From 255 it finds the later match at 4;
    // from 3 that one starts too far on, and the match at 1 is found.
    EXPECT_EQ(text.ReverseFind("ab", 2, 255), 4);
    EXPECT_EQ(text.ReverseFind("ab", 2, 3), 1);
    EXPECT_EQ(text.ReverseFind("abxab!", 6, 255), 0);
    EXPECT_EQ(text.ReverseFind("zz", 2, 255), 0);
    EXPECT_EQ(text.ReverseFind("ab", 2, 0), 0);

    EXPECT_TRUE(text.BeginsWith("abx", 3));
    EXPECT_FALSE(text.BeginsWith("abxabab", 7));
    EXPECT_TRUE(text.EndsWith("xab", 3));
    EXPECT_FALSE(text.EndsWith("xa", 2));
}

TEST(LStringClass, InsertAndRemove) {
    LStr255 s("bcd");
    s.Insert("a", 1, 0);
    EXPECT_EQ(s.ToString(), "abcd");
    // The position is where the inserted text will begin. 0 acts as 1, and a position past the end
    // appends.
    s.Insert("XY", 2, 99);
    EXPECT_EQ(s.ToString(), "abcdXY");
    s.Insert("-", 1, 3);
    EXPECT_EQ(s.ToString(), "ab-cdXY");
    // Inserting a part of the string itself.
    s.Insert(s.Chars(), 2, 1);
    EXPECT_EQ(s.ToString(), "abab-cdXY");

    LStr255 full(std::string(255, 'f').c_str());
    full.Insert("new", 3, 1);
    EXPECT_EQ(full.ToString(), std::string(255, 'f'));
    LStr255 nearlyFull(std::string(253, 'f').c_str());
    nearlyFull.Insert("new", 3, 1);
    // The existing text has priority: only two places are free, so the new text is cut to two
    // characters and nothing falls off the end.
    EXPECT_EQ(nearlyFull.ToString(), "ne" + std::string(253, 'f'));

    LStr255 six("abcdef");
    six.Remove(4, 10);
    EXPECT_EQ(six.ToString(), "abc");
    LStr255 six2("abcdef");
    six2.Remove(7, 1);
    EXPECT_EQ(six2.ToString(), "abcdef");
    // Start 0 acts as 1, so the first two characters go.
    six2.Remove(0, 2);
    EXPECT_EQ(six2.ToString(), "cdef");
    six2.Remove(2, 1);
    EXPECT_EQ(six2.ToString(), "cef");
}

TEST(LStringException, ThrownCodeAndMessage) {
    try {
        ThrowLException(kMemFullErr);
        // Catching by the standard base class shows that general handlers also receive this
        // exception; the cast then recovers the code.
        FAIL() << "nothing thrown";
    } catch (const std::exception& e) {
        const auto* le = dynamic_cast<const LException*>(&e);
        ASSERT_NE(le, nullptr);
        EXPECT_EQ(le->GetErrorCode(), -108);
        EXPECT_STREQ(e.what(), "");
    }
    EXPECT_EQ(kNilPointerErr, 0x6E696C50);
    EXPECT_EQ(kAssertErr, 0x61737274);

    P message("no memory");
    LException withText(7, message);
    LException copy(withText);
    EXPECT_EQ(copy.GetErrorCode(), 7);
    EXPECT_STREQ(copy.what(), "no memory");

    // A 255-character message gives up its last character to the terminator.
    P full(std::string(255, 'm'));
    LException longOne(1, full);
    EXPECT_EQ(std::strlen(longOne.what()), 254u);
}
}  // namespace LStringTests
