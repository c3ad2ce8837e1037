/*
 * Pins the exact results of the toolkit's string class and the message texts of its exceptions.
 * The string methods either change the object and return it, or, like the two that remove a
 * subdirectory, return the removed piece and leave the rest in the object, so those checks look at
 * both. Comparisons go through the conversion to a C string; a temporary lives until its statement
 * ends, which is long enough for each check. The global text is shared state, so the steps of that
 * test depend on their order. No OpenGL context is set up here.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "gl/OglString.h"

namespace OglStringTests {

namespace ogl = OGL_KIV7_AVX;

// Both kinds of slash separate directories. Path() keeps the last separator, so path and file name
// joined give the whole text again.
TEST(OglString, PathPieces) {
    ogl::String path("c:\\dir/sub\\file.ext");
    EXPECT_STREQ(path.Path(), "c:\\dir/sub\\");
    EXPECT_STREQ(path.FileName(), "file.ext");
    EXPECT_STREQ(ogl::String("NAME.TXT").Extension(), "txt");
    // Without a dot the whole name counts as the extension, in lower case like any other.
    EXPECT_STREQ(ogl::String("NoDot").Extension(), "nodot");
    EXPECT_STREQ(ogl::String("plain").Path(), "");
    EXPECT_STREQ(ogl::String("plain").FileName(), "plain");

    // The cut is made at the last dot of the whole text, even when that dot belongs to a
    // directory, and text without a dot becomes empty.
    struct { const char* text; const char* removed; } cases[] = {
        {"nodot", ""}, {"dir.old\\file", "dir"}, {"a.b.c", "a.b"}};
    for (auto& c : cases) {
        ogl::String s(c.text);
        EXPECT_STREQ(s.RemoveExtension(), c.removed) << c.text;
    }
    EXPECT_STREQ(ogl::String("a.jpg").ReplaceFileExtension("png"), "a.png");
    EXPECT_STREQ(ogl::String("a.jpg").ReplaceFileExtension(".png"), "a.png");
}

TEST(OglString, SubDirectories) {
    ogl::String s("a\\b\\c\\file.txt");
    // The directory just before the file name is returned and taken out of the string together
    // with one separator.
    EXPECT_STREQ(s.RemoveLastSubDir(), "c");
    EXPECT_STREQ(s, "a\\b\\file.txt");
    ogl::String t("dir\\file");
    EXPECT_STREQ(t.RemoveLastSubDir(), "dir");
    EXPECT_STREQ(t, "file");
    ogl::String u("file");
    EXPECT_STREQ(u.RemoveLastSubDir(), "");
    EXPECT_STREQ(u, "file");
    // Doubled separators are fixed first.
    ogl::String v("a\\\\b\\\\f");
    EXPECT_STREQ(v.RemoveLastSubDir(), "b");
    EXPECT_STREQ(v, "a\\f");

    // A backslash takes precedence: the text is split there, so "a/b" comes off as one piece. The
    // slash separates only when there is no backslash, as in "x/y".
    ogl::String mixed("a/b\\c");
    EXPECT_STREQ(mixed.RemoveFirstSubDir(), "a/b");
    EXPECT_STREQ(mixed, "c");
    ogl::String one("x/y");
    EXPECT_STREQ(one.RemoveFirstSubDir(), "x");
    EXPECT_STREQ(one, "y");
    ogl::String none("xy");
    EXPECT_STREQ(none.RemoveFirstSubDir(), "");
    EXPECT_STREQ(none, "xy");
}

TEST(OglString, SearchingAndPieces) {
    ogl::String s("abcdab");
    EXPECT_EQ(s.FindFirst('b'), 1);
    // The search starts at index 2 and skips the 'b' at index 1, but the result still counts from
    // the start of the string.
    EXPECT_EQ(s.Find('b', 2), 5);
    EXPECT_EQ(s.Find('z', 0), -1);
    EXPECT_EQ(s.ReverseFind('a'), 4);
    EXPECT_TRUE(s.Contains("cd"));
    EXPECT_TRUE(s.Contains(""));
    // An empty string contains nothing, not even empty text, whereas a string with characters does
    // contain it.
    EXPECT_FALSE(ogl::String().Contains(""));
    EXPECT_FALSE(s.Contains(nullptr));
    EXPECT_TRUE(ogl::String("cd").IsContainedIn("abcde"));
    EXPECT_FALSE(ogl::String("cd").IsContainedIn(""));
    EXPECT_TRUE(ogl::String("end ").EndsWith(" "));
    EXPECT_FALSE(ogl::String("end").EndsWith(" "));
    // Unlike Contains, EndsWith refuses an empty ending. It also respects case and copes with an
    // ending longer than the string.
    EXPECT_FALSE(ogl::String("end").EndsWith(""));
    EXPECT_FALSE(ogl::String("end").EndsWith("Nd"));
    EXPECT_FALSE(ogl::String("d").EndsWith("nd"));

    ogl::String abcd("abcd");
    EXPECT_STREQ(abcd.Left(0), "");
    EXPECT_STREQ(abcd.Left(-3), "");
    EXPECT_STREQ(abcd.Left(9), "abcd");
    EXPECT_STREQ(abcd.Mid(2, 100), "cd");
    // A start equal to the length is allowed and gives empty text; only a start beyond it or below
    // zero throws. A count that is too large is cut to what remains.
    EXPECT_STREQ(abcd.Mid(4, 1), "");
    EXPECT_THROW(abcd.Mid(5, 1), std::out_of_range);
    EXPECT_THROW(abcd.Mid(-1, 1), std::out_of_range);
    EXPECT_STREQ(ogl::String("MiXed").MakeLower(), "mixed");
    EXPECT_STREQ(ogl::String("MiXed").MakeUpper(), "MIXED");
}

TEST(OglString, ReplaceAndFixPath) {
    // Four backslashes must become one in a single call. Replacing each pair once would leave two.
    EXPECT_STREQ(ogl::String("a\\\\\\\\b").Replace("\\\\", "\\"), "a\\b");  // runs collapse
    EXPECT_STREQ(ogl::String("aXa").Replace("a", "aa"), "aaXaa");          // inserted text not searched
    EXPECT_STREQ(ogl::String("abc").Replace("", "z"), "abc");
    // In this form each character of the first argument is searched for by itself.
    EXPECT_STREQ(ogl::String("a-b_c").Replace("-_", ' '), "a b c");
    // Each run shrinks to one separator of its own kind; slashes are not turned into backslashes.
    ogl::String p("a\\\\\\b//c");
    p.FixPath();
    EXPECT_STREQ(p, "a\\b/c");
}

TEST(OglString, FormattingIsCutAt4095Characters) {
    std::string big(5000, 'x');
    ogl::String s("%s", big.c_str());
    EXPECT_EQ(s.GetLength(), 4095);
    EXPECT_STREQ(ogl::String(nullptr), "");
    ogl::String f("keep");
    // A null format leaves the existing text alone, whereas constructing from null gives an empty
    // string.
    f.Format(nullptr);
    EXPECT_STREQ(f, "keep");
    EXPECT_STREQ(f.Format("%d-%s", 7, "x"), "7-x");
}

TEST(OglString, GlobalTexts) {
    EXPECT_STREQ(ogl::GetGlobalText(), "");
    // The text has to be stored as it is. Used as a format, the %d would read an argument that was
    // never passed.
    ogl::SetGlobalText("%d literal");
    EXPECT_STREQ(ogl::GetGlobalText(), "%d literal");
    ogl::SetGlobalText("");
    // This compares addresses: the getter must return the very object that GetEmptyString returns,
    // not just an equal text.
    EXPECT_EQ(&ogl::GetGlobalText(), &ogl::GetEmptyString());
    // Nothing in the isolated settings file: no master folder.
    EXPECT_STREQ(ogl::GetMasterDirectory(), "");
}

TEST(OglErrors, Messages) {
    EXPECT_STREQ(ogl::Unsupported().what(),
                 "Required feature of graphic card is not supported.\nConsider upgrading graphics card or driver.");
    EXPECT_STREQ(ogl::OffscreenUnsupported().what(),
                 "Offscreen rendering is not supported.\nConsider upgrading graphics card or driver.");
    static const char kText[] = "shader failed";
    // Both sides are pointers, so this checks that Error keeps the pointer it was given. Text
    // passed this way must outlive the exception, which is why kText is static.
    EXPECT_EQ(ogl::Error(kText).what(), kText);

    // Code 0 means no error in OpenGL and gives no message, even with a file and line.
    EXPECT_STREQ(ogl::OpenGLError(0, "file", 3).what(), "");
    EXPECT_STREQ(ogl::OpenGLError(0x0500).what(), "OpenGL error:\ninvalid enumerant");
    EXPECT_STREQ(ogl::OpenGLError(0x0505, "Texture.cpp", 42).what(), "OpenGL error:\nout of memory\nTexture.cpp: 42");
    EXPECT_EQ(ogl::OpenGLError(0x0502).Code(), 0x0502);
    // A code GLU does not know.
    std::string unknown = ogl::OpenGLError(0x1234).what();
    // Searching backwards from position 0 can match only at the start, so this is a prefix check;
    // the wording after it is left open.
    EXPECT_EQ(unknown.rfind("OpenGL error:\n", 0), 0u);

    EXPECT_STREQ(ogl::FramebufferError(0x8CD8).what(), "GL_FRAMEBUFFER Unknow error");
    EXPECT_STREQ(ogl::FramebufferError(0x8CDD, "bind", 2).what(), "GL_FRAMEBUFFER_UNSUPPORTED_EXT\nbind: 2");
    // 0x0506 is an error code from glGetError and not a framebuffer status, yet it gets a name
    // too.
    EXPECT_STREQ(ogl::FramebufferError(0x0506).what(), "GL_INVALID_FRAMEBUFFER_OPERATION_EXT");
    EXPECT_STREQ(ogl::FramebufferError(0x8DA8).what(), "GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS");

    // A shorter message replaces a longer one entirely.
    ogl::OpenGLDebug longer("a fairly long debugging message");
    EXPECT_STREQ(longer.what(), "a fairly long debugging message");
    ogl::OpenGLDebug shorter("short");
    EXPECT_STREQ(shorter.what(), "short");
    std::string huge(6000, 'q');
    EXPECT_EQ(std::string(ogl::OpenGLDebug(huge.c_str()).what()).size(), 4095u);
}
}  // namespace OglStringTests
