// The shader library's text side: the line and token readers, argument
// values, the description-file parser and the catalogue, on a small shader
// folder written here from the format (plain and scrambled).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gl/GlCard.h"
#include "gl/GlState.h"
#include "gl/ShaderFile.h"
#include "gl/ShaderManager.h"
#include "gl/ShaderText.h"
#include "gl/ShaderTestAccess.h"

namespace ShaderFilesTests {
namespace ogl = OGL_KIV7_AVX;
using kivtest::ShaderRoot;
using ogl::ShaderTestAccess;

namespace {

void Write(const std::string& path, const std::string& text) { kivtest::WriteText(path, text); }
void Scramble(const std::string& path) { kivtest::ScrambleFile(path); }

// Mode 0 reads words, 1 bracketed parts, and other values quoted parts. One reader serves all the
// calls, so each token starts where the last one ended. Reading stops at a null or after four
// tokens, and the texts are copied because the reader cuts them in its own buffer.
std::vector<std::string> Tokens(const char* text, int mode) {
    ogl::ParseString p(text);
    std::vector<std::string> out;
    for (int i = 0; i < 4; ++i) {
        const char* t = mode == 0 ? p.Word() : mode == 1 ? p.Bracketed() : p.Quoted();
        if (!t) break;
        out.emplace_back(t);
    }
    return out;
}

// Loads one description file written from the text; the error text, or "".
std::string LoadError(ShaderRoot& root, const std::string& text, ogl::Shader& shader, const char* name = "s.arb") {
    // The same file is overwritten by each call unless another name is given, so a case sees only
    // its own text. The shader comes from the caller and can be examined after the load, even
    // after a failed one.
    const std::string path = root / name;
    Write(path, text);
    try {
        ShaderTestAccess::Load(shader, path);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

const char kHead[] = "!!ARBfp1.0\n# !type surface Test shader\n# !vertexshader none\n";

}  // namespace

TEST(ShaderText, TokenModesCutInPlace) {
    using V = std::vector<std::string>;
    // Separators in a row count as one, so ",," does not produce an empty word.
    EXPECT_EQ(Tokens("a,b,,c", 0), (V{"a", "b", "c"}));
    // After "x" one space is consumed as its end and the other two come back as a token: a text of
    // separators alone is returned as it stands, not as the end.
    EXPECT_EQ(Tokens("x   ", 0), (V{"x", "  "}));
    EXPECT_EQ(Tokens("   ", 0), (V{"   "}));
    EXPECT_EQ(Tokens(" [0 10] [*2] info", 1), (V{"0 10", "*2", "info"}));
    // Empty brackets give no token of their own; reading goes on with the text behind them, its
    // leading space included.
    EXPECT_EQ(Tokens(" [] x", 1), (V{" x"}));
    EXPECT_EQ(Tokens(" 'abc' rest", 2)[0], "abc");
    // Unlike empty brackets, empty quotes do count and give an empty token.
    EXPECT_EQ(Tokens(" '' rest", 2)[0], "");
    // The first character after the spaces is taken for the opening quote whatever it is, so an
    // unquoted "abc" loses its "a".
    EXPECT_EQ(Tokens(" abc", 2)[0], "bc");

    ogl::ParseString p("one two");
    EXPECT_STREQ(p.Word(), "one");
    // GetNext with a null pointer repeats the current token and does not move on.
    EXPECT_STREQ(p.GetNext(nullptr), "one");
    ogl::ParseString none(" 1 2"), some(" [1 2]");
    EXPECT_FALSE(none.HasDelim("[]()"));
    EXPECT_TRUE(some.HasDelim("[]()"));
    // Rest mode keeps spaces; line mode runs to the end.
    ogl::ParseString rest("k  Gain amount\tx");
    rest.Word();
    // The spaces before the text are skipped, the one inside it is kept, and the tab ends it.
    EXPECT_STREQ(rest.Rest(), "Gain amount");
}

TEST(ShaderText, FilesGiveTheirLinesPlainOrScrambled) {
    kivtest::TempFolder temp;
    const std::string path = temp.Path() + "/lines.txt";
    for (bool scrambled : {false, true}) {
        Write(path, "a\r\n\r\nbcdefgh\nlast");
        if (scrambled) Scramble(path);
        ogl::ParseFile file(path.c_str());
        char line[4];
        // The return value is the length of the line, and 0 means the end of the file. The blank
        // line in this text is therefore passed over, since its length would look like the end.
        // The CR is not counted either.
        ASSERT_EQ(file.GetNextLine(line, 4), 1) << scrambled;
        EXPECT_STREQ(line, "a");
        // A longer line is cut at capacity - 1 and terminated; the whole line
        // is passed.
        EXPECT_EQ(file.GetNextLine(line, 4), 7);
        EXPECT_STREQ(line, "bcd");
        // The last line has no line break and still counts. Its length of 4 is returned although
        // only three characters and the terminator fit.
        EXPECT_EQ(file.GetNextLine(line, 4), 4);
        EXPECT_STREQ(line, "las");
        std::strcpy(line, "zz");
        EXPECT_EQ(file.GetNextLine(line, 4), 0);
        EXPECT_STREQ(line, "zz");  // untouched at the end
    }
    // A missing file does not raise an error; it reads like a file that is already at its end.
    ogl::ParseFile missing((temp.Path() + "/none").c_str());
    char line[8] = "keep";
    EXPECT_EQ(missing.GetNextLine(line, 8), 0);
    EXPECT_STREQ(line, "keep");
    // The scrambled seed of the parser's fuzz target reads as its plain twin.
    const std::string seeds = std::string(KIV_TEST_SOURCE_DIR) + "/tests/fuzz/corpus/shader_file/";
    ogl::ParseFile plain((seeds + "surface.arb").c_str()), scrambled((seeds + "surface-scrambled.arb").c_str());
    char a[1024], b[1024];
    int lines = 0;
    // The two files are read in step, so the scrambled one must give a line for each plain one.
    while (plain.GetNextLine(a, 1024) > 0) {
        ASSERT_GT(scrambled.GetNextLine(b, 1024), 0);
        EXPECT_STREQ(a, b);
        ++lines;
    }
    // Without this count the test would also pass if the plain seed were missing, because the loop
    // would then compare nothing.
    EXPECT_GT(lines, 20);
    EXPECT_EQ(scrambled.GetNextLine(b, 1024), 0);
    // A scrambled image in memory reads like the file.
    Write(path, "x\ny");
    Scramble(path);
    std::ifstream in(path, std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The length is passed along because a scrambled image is raw bytes, where a zero byte need
    // not mark the end.
    ogl::ParseFile memory(image.data(), int(image.size()));
    EXPECT_EQ(memory.GetNextLine(line, 8), 1);
    EXPECT_STREQ(line, "x");
    EXPECT_EQ(memory.GetNextLine(line, 8), 1);
    EXPECT_STREQ(line, "y");
}

TEST(ShaderArgs, ValuesFromText) {
    // The number at the start of the text is used and what follows it is ignored.
    EXPECT_EQ(ogl::Arg("int", "12abc").GetInt(), 12);
    EXPECT_EQ(ogl::Arg("bool", "true").GetInt(), 1);
    EXPECT_EQ(ogl::Arg("bool", "False").GetInt(), 0);
    // As a bool, a number other than 0 becomes 1, and the words true and false are understood.
    // Other text, such as "yes" below, reads as 0.
    EXPECT_EQ(ogl::Arg("bool", "2").GetInt(), 1);
    EXPECT_EQ(ogl::Arg("bool", "yes").GetInt(), 0);
    EXPECT_EQ(ogl::Arg("float", "").GetFloat(), 0.0f);
    auto four = [](const ogl::Arg& a) {
        const float* v = a.GetFloatPtr();
        return std::vector<float>(v, v + 4);
    };
    using F = std::vector<float>;
    // Missing colour components repeat the last number read, and alpha stays 1: "1 0.5" gives 1,
    // 0.5, 0.5, 1.
    EXPECT_EQ(four(ogl::Arg("color", "[1 0.5]")), (F{1, 0.5f, 0.5f, 1}));
    // A comma ends the list here. Only the first 1 is read and then repeated, so the two zeros
    // have no effect.
    EXPECT_EQ(four(ogl::Arg("color", "1,0,0")), (F{1, 1, 1, 1}));
    EXPECT_EQ(four(ogl::Arg("point", static_cast<const char*>(nullptr))), (F{0, 0, 0, 1}));
    // Only the opening quote is removed from a string value; the closing one stays part of it.
    EXPECT_EQ(ogl::Arg("string", "\"quoted\"").GetString(), std::string("quoted\""));
    EXPECT_EQ(ogl::Arg("nonsense", "1").GetType(), ogl::eArgNone);

    // The guessed kinds.
    EXPECT_EQ(ogl::Arg("3.5").GetType(), ogl::eArgFloat);
    EXPECT_EQ(ogl::Arg("42").GetType(), ogl::eArgInt);
    EXPECT_EQ(four(ogl::Arg("[1 2]")), (F{1, 2, 2, 1}));
    EXPECT_EQ(ogl::Arg("abc").GetType(), ogl::eArgString);
    EXPECT_EQ(ogl::Arg("-x").GetType(), ogl::eArgString);
    EXPECT_EQ(ogl::Arg("").GetType(), ogl::eArgInt);
    // Equality looks at the kind and the parsed value, not at the text, so "4" and "4x" are equal
    // as ints. The int 4 and the float 4 differ.
    EXPECT_TRUE(ogl::Arg("int", "4").equals(ogl::Arg("int", "4x")));
    EXPECT_FALSE(ogl::Arg("int", "4").equals(ogl::Arg("float", "4")));

    // A copy of an argument made from raw bytes reads its (empty) value
    // text again.
    const float raw[4] = {0.25f, 0.5f, 0.75f, 1};
    // The cast selects the constructor for raw bytes; without it the compiler would have to choose
    // an overload for a float pointer.
    ogl::ShaderArg fromRaw("tint", "color", static_cast<const void*>(raw), 1);
    EXPECT_EQ(four(fromRaw.GetValue()), (F{0.25f, 0.5f, 0.75f, 1}));
    // The raw numbers are not carried over: the copy parses its empty text and falls back to 0, 0,
    // 0, 1.
    EXPECT_EQ(four(ogl::ShaderArg(fromRaw).GetValue()), (F{0, 0, 0, 1}));
}

TEST(ShaderArgs, RangesPopupsAndProcedures) {
    // The first two numbers of a range are the limits and the next two the slider's ends. Each
    // pair is put in ascending order, and the slider is held within the limits, so "0 10 -5 20"
    // gives a slider from 0 to 10. A lone "5" gives 1 to 5, as if it replaced the lower end of the
    // default 0 to 1 and the pair were then swapped.
    struct Case {
        const char* range;
        float min, max, sliderMin, sliderMax;
    } cases[] = {{"0 10", 0, 10, 0, 10},    {"0 10 2 8", 0, 10, 2, 8},  {"10 0", 0, 10, 0, 10},
                 {"0 10 -5 20", 0, 10, 0, 10}, {"0 10 8 2", 0, 10, 2, 8}, {"0,10", 0, 10, 0, 10},
                 {"5", 1, 5, 1, 5},         {"", 0, 1, 0, 1}};
    for (const Case& c : cases) {
        ogl::ShaderArg a(0, 0, "v", "float", "0", c.range, "", "", 1);
        EXPECT_EQ(a.GetMin(), c.min) << c.range;
        EXPECT_EQ(a.GetMax(), c.max) << c.range;
        EXPECT_EQ(a.GetSliderMin(), c.sliderMin) << c.range;
        EXPECT_EQ(a.GetSliderMax(), c.sliderMax) << c.range;
    }
    using S = std::vector<std::string>;
    // The menu entries come from the range text, so for such an argument the range holds names and
    // not limits.
    auto items = [](const char* range) {
        S out;
        const ogl::ShaderArg menu(0, 0, "m", "int", "0", range, "", "", 1);
        for (const auto& s : menu.PopupArgs()) out.push_back(s.str());
        return out;
    };
    EXPECT_EQ(items("Add|Multiply|Screen"), (S{"Add", "Multiply", "Screen"}));
    EXPECT_EQ(items("A||B"), (S{"A", "B"}));
    // Commas separate entries as well, but the space after one stays in the name.
    EXPECT_EQ(items("A, B"), (S{"A", " B"}));

    auto apply = [](const char* procedure, float x) {
        return ogl::ShaderArg(0, 0, "p", "float", "0", "", procedure, "", 1).ApplyArgModifiers(x);
    };
    // The steps run from left to right: 3 * 2 = 6, then 6 + 0.5 = 6.5.
    EXPECT_EQ(apply("*2 +0.5", 3), 6.5f);
    // An operator without a number leaves the value as it is.
    EXPECT_EQ(apply("*", 3), 3.0f);
    EXPECT_EQ(apply("x -2", 3), 1.0f);
    // Division by zero is not refused; the value becomes infinite, so a caller must be ready for
    // that.
    EXPECT_TRUE(std::isinf(apply("/0", 3)));
    const ogl::ShaderArg hidden(0, 0, "h", "float", "0", "", "hide *2 divtexwidth", "", 1);
    EXPECT_EQ(hidden.ApplyArgModifiers(3), 6.0f);
    // "divtexwidth" is missing from this list because it is kept apart as an image modifier, and
    // it does not change the result of 6 above. "hide" is listed but leaves the value alone.
    EXPECT_EQ(hidden.GetArgModifierFunction(), (std::vector<unsigned>{ogl::eModHide, ogl::eModMultiply}));
    EXPECT_EQ(hidden.ImageModifiers(), ogl::eModifierDivTexWidth);
    try {
        ogl::ShaderArg(0, 0, "p", "float", "0", "", "*2 foo", "", 1);
        FAIL() << "no error";
    } catch (const ogl::Error& e) {
        // The error quotes the whole procedure text, not just the word that was not understood.
        EXPECT_STREQ(e.what(), "Unknown procedure argument *2 foo");
    }
    // Fixed lighting roles follow the name and kind.
    EXPECT_EQ(ogl::ShaderArg("s_diffuse", "color", "1", 1).ColorArg(), ogl::eColorArgDiffuse);
    EXPECT_EQ(ogl::ShaderArg("s_diffuse", "float", "1", 1).ColorArg(), ogl::eColorArgNone);
    EXPECT_TRUE(ogl::ShaderArg("s_opacity", "float", "1", 1).OpacityArg());
    EXPECT_EQ(ogl::ShaderArg("s_receivesShadows", "bool", "1", 1).SubShaderArg(), ogl::eSubShaderReceivesShadows);
}

TEST(ShaderFile, IdentityLinesAndArgumentIDs) {
    ShaderRoot root;
    // The shader ID is the file's number plus 0x1000, shifted up by 16 bits and kept to 32. So 1
    // gives 0x10010000, while 65535 overflows and ends up at 0x0FFF0000, the same as -1. Going
    // back, numbers from 0 to 4096 survive and the others here read as 65535.
    struct Case {
        const char* id;
        unsigned shaderID, frontEnd;
    } cases[] = {{"1", 0x10010000u, 1},    {"4096", 0x20000000u, 4096}, {"4097", 0x20010000u, 65535},
                 {"-1", 0x0FFF0000u, 65535}, {"65535", 0x0FFF0000u, 65535}};
    for (const Case& c : cases) {
        ogl::Shader s;
        ASSERT_EQ(LoadError(root, std::string(kHead) + "# !ID " + c.id + "\n", s), "") << c.id;
        EXPECT_EQ(s.ID(), c.shaderID) << c.id;
        EXPECT_EQ(s.FrontEndID(), c.frontEnd) << c.id;
    }
    // ID 61440 makes shader ID 0: every argument line is refused.
    ogl::Shader zero;
    const std::string file = root / "s.arb";
    // 61440 is 0xF000. Adding 0x1000 gives 0x10000, and the shift pushes that out of the 32 bits,
    // leaving 0. The ID line itself is accepted, and the error comes with the first argument.
    EXPECT_EQ(LoadError(root, std::string(kHead) + "# !ID 61440\n# !float gain 1\n", zero),
              "Error in '" + file + "':\n  duplicate or no shader ID\nShader ID's must be unique");

    ogl::Shader s;
    ASSERT_EQ(LoadError(root, std::string(kHead) +
                                  "# !ID 1\n"
                                  "# !names Wood grain  \n"
                                  "# !version 2.9\n"
                                  "# !float a 1\n# !float b 1\n# !float c 1\n"
                                  "# !float gain 0.5 [0 2] [*2] Gain amount\n"
                                  "# !bool flag true Flag\n"
                                  "# !angle rot 45 [0 360] [*2] Rotation\n"
                                  "# !color tint [1 0.5 0 1] Tint\n"
                                  "# !string title 'Hello world' Window title\n"
                                  "# !string bare Hello\n"
                                  "# !float plain 0.5 Gain amount\n",
                        s),
              "");
    // The file says "!names", so a tag is recognised by its beginning. The spaces after the name
    // are cut off.
    EXPECT_STREQ(s.Name(), "Wood grain");
    // Texts from files are stored as they stand, "%" included.
    ogl::Shader percent;
    ASSERT_EQ(LoadError(root, std::string(kHead) + "# !name 100% %s %n\n# !ID 3\n# !float f%d 1 Info %s\n", percent), "");
    EXPECT_STREQ(percent.Name(), "100% %s %n");
    ASSERT_NE(percent.GetShaderArg("f%d"), nullptr);
    EXPECT_EQ(percent.GetShaderArg("f%d")->Info().str(), "Info %s");
    EXPECT_STREQ(s.Info(), "Test shader");
    // The version is read as a whole number, so 2.9 becomes 2.
    EXPECT_EQ(s.Version(), 2u);
    // An argument's ID is the shader's ID plus its place. "a", "b" and "c" take places 0 to 2, so
    // "gain" ends in 3. "flag", a bool, ends in 804: its place 4 with an extra 0x800, which
    // GetArgIdx removes again.
    EXPECT_EQ(s.GetShaderArg("gain")->ID(), 0x10010003u);
    EXPECT_EQ(s.GetShaderArg("flag")->ID(), 0x10010804u);
    EXPECT_EQ(s.GetArgIdx(0x10010003u), 3u);
    EXPECT_EQ(s.GetArgIdx(0x10010804u), 4u);
    const ogl::ShaderArg* gain = s.GetShaderArg("gain");
    EXPECT_EQ(gain->Value().str(), "0.5");
    EXPECT_EQ(gain->GetMax(), 2.0f);
    EXPECT_EQ(gain->ApplyArgModifiers(1), 2.0f);
    EXPECT_EQ(gain->Info().str(), "Gain amount");
    EXPECT_EQ(s.GetShaderArg("rot")->GetMax(), 1.0f);  // the bracket after the value is not a range
    // The second bracket is still read as the procedure even though the first did not count as a
    // range: 1 * 2 = 2.
    EXPECT_EQ(s.GetShaderArg("rot")->ApplyArgModifiers(1), 2.0f);
    EXPECT_EQ(s.GetShaderArg("tint")->Value().str(), "1 0.5 0 1");
    EXPECT_EQ(s.GetShaderArg("tint")->Info().str(), "Tint");
    EXPECT_EQ(s.GetShaderArg("title")->Value().str(), "Hello world");
    EXPECT_EQ(s.GetShaderArg("title")->Info().str(), "Window title");
    // String arguments get no ID, so they can be found by name but not by number.
    EXPECT_EQ(s.GetShaderArg("title")->ID(), 0u);
    // The value of a string is read in quoted mode, which takes the "H" for the opening quote. No
    // closing quote follows, so the rest of the line is the value and no info text is left.
    EXPECT_EQ(s.GetShaderArg("bare")->Value().str(), "ello");
    EXPECT_EQ(s.GetShaderArg("bare")->Info().str(), "");
    // Without brackets the whole text after the value is the info, and the range keeps its default
    // upper limit of 1.
    EXPECT_EQ(s.GetShaderArg("plain")->Info().str(), "Gain amount");
    EXPECT_EQ(s.GetShaderArg("plain")->GetMax(), 1.0f);
    // Arguments that come before a "# !group" line fall into a group that is created under this
    // name.
    EXPECT_EQ(std::string(s.GroupName(0)), "Attributes");
}

TEST(ShaderFile, HeaderEndsAndErrors) {
    ShaderRoot root;
    const std::string file = root / "s.arb";
    // Each text is loaded into a new shader, so what a failed load leaves behind cannot affect the
    // next case.
    auto error = [&](const std::string& text) {
        ogl::Shader s;
        return LoadError(root, text, s);
    };
    const std::string prefix = "Error in '" + file + "':\n  ";
    EXPECT_EQ(error(std::string(kHead) + "# !multipasses 3\n"),
              prefix + "Multiple passes only valid for Image Process shaders");
    EXPECT_EQ(error("x\n# !type imageProcess Blur\n# !vertexshader none\n# !multipasses 6\n"),
              prefix + "Illegal number of passes: 6");
    EXPECT_EQ(error(std::string(kHead) + "# !ID 2\n# !float f 1\n# !exectexturefunc EnableTexGen 1\n"),
              prefix + "can't use exectexturefunc without preceding texture arg");
    EXPECT_EQ(error(std::string(kHead) + "# !ID 2\n# !texture t x\n# !exectexturefunc Blur 1\n"),
              prefix + "Unknown function name Blur after exectexturefunc");
    EXPECT_EQ(error(std::string(kHead) + "# !ID 2\n# !altmatrix t 5\n"),
              prefix + "Illegal texture matrix override index, t set to 5 but must be in range 2 to 4");
    // Only "a" of the four parts is declared, and a packed argument needs a declared argument for
    // each of its parts.
    EXPECT_EQ(error(std::string(kHead) + "# !ID 2\n# !float a 1\n# !pack4 p a b c d\n"),
              prefix + "Can't find individual arg descriptors for\nPack4 argument p");
    EXPECT_EQ(error(std::string(kHead) + "# !colour c 1\n"),
              prefix + "unknown tag \"!colour c 1\"\nline 4, target \"" + file + "\"");
    // The spaces make the difference: "# !" with nothing after it is ignored, while the same line
    // with spaces behind it counts as an unknown tag.
    EXPECT_EQ(error(std::string(kHead) + "# !   \n"), prefix + "unknown tag \"!   \"\nline 4, target \"" + file + "\"");
    EXPECT_EQ(error(std::string(kHead) + "# !copyshader 9\n"),
              prefix + "Reference to a shader to copy that does not exist [ID=9, unknown]");
    // A vertex program that is nowhere; a name with a folder is never looked up.
    const std::string lastCandidate = root.folder.Path() + "/Surface/";
    EXPECT_EQ(error("x\n# !type surface S\n# !name Lost\n"),
              prefix + "dependent shader " + lastCandidate + "default_vert.vrb not found for \"Lost\"");
    EXPECT_EQ(error("x\n# !type surface S\n# !name Lost\n# !vertexshader ../v\n"),
              prefix + "dependent shader " + lastCandidate + "../v.vrb not found for \"Lost\"");

    // Line 1 is never a header line; an exact "# !" is ignored; an unknown
    // category ends the header without error.
    ogl::Shader s;
    EXPECT_EQ(LoadError(root, "# !ID 5\n# !type light L\n# !vertexshader none\n# !\n# !type foo\n# !ID 7\n", s), "");
    EXPECT_EQ(s.ID(), 0u);
    EXPECT_EQ(s.Type(), ogl::eRSLight);
    // Empty lines and CR LF pairs do not end the header.
    ogl::Shader crlf;
    EXPECT_EQ(LoadError(root, "x\r\n\r\n# !type light L\r\n\r\n# !vertexshader none\r\n# !ID 3\r\n", crlf), "");
    EXPECT_EQ(crlf.ID(), 0x10030000u);
    // colorBufferLookupLinear is no colour argument.
    ogl::Shader linear;
    EXPECT_EQ(LoadError(root, std::string(kHead) + "# !colorBufferLookupLinear 1\n", linear), "");
    EXPECT_TRUE(linear.ColorBufferLookupLinear());
    // The tag begins with "color", so it has to be recognised before the general colour tag;
    // otherwise it would show up here as an argument.
    EXPECT_EQ(linear.NumArgs(), 0);
}

TEST(ShaderFile, TexturesBindingsPointsAndSubFiles) {
    ShaderRoot root;
    // The worked surface shader: arguments, groups, bindings in every file.
    const std::string description =
        "!!ARBfp1.0\n"
        "# !type surface Wood grain\n"
        "# !name Wood\n"
        "# !version 2\n"
        "# !ID 12\n"
        "# !group Colors\n"
        "# !color baseColor [0.8 0.6 0.4 1] Base colour\n"
        "# !float grain 0.5 [0 1] [*2] Grain strength\n"
        "# !group Texture\n"
        "# !texture src [hide] x Source image\n"
        "# !exectexturefunc EnableTexGen 1,1,0,0\n"
        "# !cubemap env x hidden\n"
        "# !texture mask x Matte\n"
        "# !float center_x 0\n# !float center_y 0\n# !float other 0\n"
        "# !float pos_x 0\n# !float pos_y 0\n# !float pos_z 0\n"
        "# !cpuBlur 01200\n"
        "#var float4 baseColor : : c[0] : 1 : 1\n"
        "#var float grain : : c[1] : 2 : 1\n"
        "#var sampler2D src : : texunit 0 : 3 : 1\n"
        "#var float timeScale : : c[7] : 1 : 1\n"
        "#var float gelUsage : : c[4] : 1 : 1\n"
        "MOV result.color, fragment.color;\nEND\n";
    // The places of the arguments matter for the checks below: baseColor 0, grain 1, src 2, env 3,
    // mask 4, center_x 5, center_y 6, other 7 and pos_x to pos_z 8 to 10. The "#var" and group
    // lines take no place.
    Write(root / "Surface/Wood/wood.arb", description);
    // The sub-file shares the stem of the description and binds "grain" to another register, which
    // shows that bindings are kept separately for each program file.
    Write(root / "Surface/Wood/wood.tsl", "!!ARBfp1.0\n#var float4 grain : : c[5] : 2 : 1\n");
    // The vertex program one folder up: it re-declares grain and binds it.
    Write(root / "Surface/default_vert.vrb",
          "!!ARBvp1.0\n# !float grain 0.75\n#var float4 grain : : ATTR6 : 1 : 1\n#var float4 pos_x : : c[9]\n");
    root.Start();
    const ogl::Shader* s = ogl::ShaderManager::GetSurfaceShader("Wood");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ID(), 0x100C0000u);
    // Nothing matches in Surface/Wood, so the vertex program is found one folder up.
    EXPECT_EQ(s->GpuVertexShaderFile().str(), root / "Surface/default_vert.vrb");
    EXPECT_EQ(s->GetNumOfGroups(), 2);
    EXPECT_EQ(s->GetShaderArg("baseColor")->Group(), 0);
    EXPECT_EQ(s->GetShaderArg("src")->Group(), 1);
    EXPECT_STREQ(s->GetMainTextureName(), "src");
    EXPECT_EQ(s->GetAllTextureArgs(), (std::vector<unsigned>{2, 3, 4}));
    EXPECT_EQ(s->GetHiddenTextureArgs(), (std::vector<unsigned>{3}));  // "hidden" as info
    EXPECT_EQ(s->GetNumSingleTextureArgs(), 2u);  // the cube map does not count
    EXPECT_EQ(s->GetAltTexMatrix("mask"), 1);
    const ogl::ShaderArg* src = s->GetShaderArg("src");
    EXPECT_EQ(src->ExecuteFunctions(), (std::vector<unsigned>{ogl::eFuncEnableTexGen}));
    // The commas of the file have become spaces in the stored argument text.
    EXPECT_EQ(src->ExecuteArguments()[0].str(), "1 1 0 0");
    // Bindings: file 0, the sub-file of type 1, and the vertex program.
    EXPECT_EQ(s->GetArbID("grain", ogl::eProgramMain), 6);  // the vertex program's ATTR binding of file 0
    EXPECT_EQ(s->GetArbID("baseColor", ogl::eProgramMain), -1);  // register 0 reads as none
    EXPECT_EQ(s->GetArbID("grain", ogl::eProgramTsl), 5);
    EXPECT_EQ(s->GetArbID("pos_x", ogl::eProgramMain), -1);  // "c[" is not a vertex marker
    EXPECT_EQ(src->HwRegsiterType(0), ogl::eRegisterTexture2D);
    // "timeScale" and "gelUsage" appear only in "#var" lines and not as arguments, so these two
    // answers come from the bindings.
    EXPECT_TRUE(s->HasTimeBasedArg());
    EXPECT_TRUE(s->AcceptsLightGels());
    // The re-declaration changed only the typed value.
    EXPECT_EQ(s->GetShaderArg("grain")->GetValue().GetFloat(), 0.75f);
    EXPECT_EQ(s->GetShaderArg("grain")->Value().str(), "0.5");
    EXPECT_EQ(s->GetShaderArg("grain")->ID(), 0x100C0001u);
    // Point arguments.
    EXPECT_EQ(s->GetPointArguments().size(), 2u);
    std::vector<unsigned> indexes;
    s->FindPointArgIndexes("pos_x", indexes);
    EXPECT_EQ(indexes, (std::vector<unsigned>{8, 9, 10}));
    s->FindPointArgIndexes("other", indexes);
    // The vector still held three indexes from the call before, so the function empties it even
    // when it finds nothing.
    EXPECT_TRUE(indexes.empty());
    // The digits of "01200" are read by position: 0 is none, 1 is on and 2 is other.
    EXPECT_EQ(s->IsBlurShader(0), ogl::eCPUBlurNone);
    EXPECT_EQ(s->IsBlurShader(1), ogl::eCPUBlurOn);
    EXPECT_EQ(s->IsBlurShader(2), ogl::eCPUBlurOther);
    // Categories and program files.
    ASSERT_EQ(s->GetShaderCategory().size(), 2u);
    EXPECT_EQ(s->GetShaderCategory()[1].str(), "Wood");
    // No wood.tss was written, so the path is put together from the stem and the kind without
    // checking that the file exists.
    EXPECT_EQ(s->GpuFragmentShaderFile(ogl::eProgramTss).str(), root / "Surface/Wood/wood.tss");
    ogl::SetCardClassOverride("ATI Radeon HD");
    EXPECT_EQ(s->GpuFragmentShaderFile(ogl::eProgramTss).str(), root / "Surface/Wood/wood.ati.tss");
    // The card's own part of the name is added for the ".tss" program but not for this one.
    EXPECT_EQ(s->GpuFragmentShaderFile(ogl::eProgramAlq).str(), root / "Surface/Wood/wood.alq");
    // The override is shared by the whole process, so it is lifted here to keep later tests on the
    // real card.
    ogl::SetCardClassOverride(nullptr);

    // Image-process passes: the description file and ip2, ip3.
    ogl::Shader passes;
    ASSERT_EQ(LoadError(root, "x\n# !type imageProcess Blur\n# !vertexshader none\n# !multipasses 3\n", passes,
                        "blur.ipl"),
              "");
    EXPECT_EQ(ShaderTestAccess::Files(passes), 3);
    // The file for pass 3 has index 2, because index 0 is the description file itself.
    EXPECT_EQ(passes.GpuFragmentShaderFile(passes.GetIndexSubType(2)).str(), root / "blur.ip3");
    EXPECT_EQ(passes.GetSubTypeIndex(ogl::eProgramPass2), 1);
    EXPECT_EQ(passes.LastSubFile(), ogl::eProgramPass4);  // the pass count + 5
}

TEST(ShaderLibrary, CatalogueKindsIDsAndSubGroups) {
    EXPECT_EQ(ogl::ShaderManager::MakeShaderID(0), 0x10000000u);
    EXPECT_EQ(ogl::ShaderManager::MakeShaderFrontEndID(0x10000000u), 0);
    EXPECT_EQ(ogl::ShaderManager::MakeShaderFrontEndID(0x20010000u), 0xFFFF);
    EXPECT_EQ(ogl::ShaderManager::MakeShaderFrontEndID(0x0FFF0000u), 0xFFFF);

    ShaderRoot root;
    // Each shader gets one argument "k", which comes after the extra lines. It lets the test check
    // that a copied shader's arguments are renumbered.
    auto shader = [](const char* kind, const char* name, int id, const std::string& extra = "") {
        return "!!ARBfp1.0\n# !type " + std::string(kind) + " Info\n# !name " + name + "\n# !ID " +
               std::to_string(id) + "\n# !vertexshader none\n" + extra + "# !float k 1\n";
    };
    Write(root / "Surface/Group/a.arb", shader("surface", "A", 1));
    Write(root / "Surface/Group/c.arb", shader("surface", "C", 3));
    Write(root / "Surface/Group/d.arb", shader("surface", "D", 4, "# !categoryDefault\n"));
    // This shader has no type or name of its own and takes them from shader 3. A copy of an ID
    // that is not loaded yet is an error, so the file has to be read after c.arb.
    Write(root / "Surface/Group/b.arp", "x\n# !ID 2\n# !copyshader 3\n# !vertexshader none\n");
    Write(root / "Lights/spot.arb", shader("light", "Spot", 5));
    // A scrambled description loads like a plain one.
    Write(root / "Lights/soft.arb", shader("light", "Soft", 6));
    Scramble(root / "Lights/soft.arb");
    Write(root / "Legacy/old.arb", shader("surface", "Old", 7));
    Write(root / "Source/Legacy/src.arb", shader("surface", "Src", 8));
    Write(root / "Twin/one.arb", shader("volume", "Twin", 9));
    Write(root / "Twin/two.arb", shader("volume", "Twin", 10));
    Write(root / "broken.arb", shader("volume", "Broken", 11, "# !bogus\n"));
    // ID 9 already belongs to Twin/one.arb, so this file is refused as a duplicate and its name
    // never reaches the catalogue.
    Write(root / "zdup.arb", shader("volume", "Dup", 9));
    Write(root / "util/u.utl", "x\n# !type utilsurf U\n# !name Util\n# !ID 12\n# !vertexshader none\n");
    Write(root / "proc.drb", shader("procedural", "Proc", 13));

    ogl::ShaderManager::ResetForTests();
    EXPECT_EQ(ogl::ShaderManager::ShaderPath().str(), "");
    std::vector<ogl::String> names;
    // There is no Start in this test: the first question to the catalogue sets the path and loads
    // the folder.
    ogl::ShaderManager::GetLightShaderNames(names);
    ogl::ShaderManager::GetLightShaderNames(names);  // not emptied: every name twice
    ASSERT_EQ(names.size(), 4u);
    // The names come out in alphabetical order, although the spot light has the lower ID. With the
    // repeated call the list reads Soft, Spot, Soft, Spot.
    EXPECT_EQ(names[0].str(), "Soft");
    EXPECT_EQ(names[1].str(), "Spot");
    EXPECT_EQ(ogl::ShaderManager::ShaderPath().str(), root.folder.Path() + "/");

    // Legacy: by ID only; Source: never; a failed file is dropped; the later
    // of two names wins, both by ID.
    EXPECT_EQ(ogl::ShaderManager::GetSurfaceShader("Old"), nullptr);
    EXPECT_NE(ogl::ShaderManager::GetShaderFromUIID(7), nullptr);
    EXPECT_EQ(ogl::ShaderManager::GetShaderFromUIID(8), nullptr);
    EXPECT_EQ(ogl::ShaderManager::GetShaderFromUIID(11), nullptr);
    // Both twins stay loaded. The name leads to the one with ID 10, and the other can still be
    // reached through its ID.
    EXPECT_EQ(ogl::ShaderManager::GetVolumeShader("Twin")->FrontEndID(), 10u);
    EXPECT_EQ(ogl::ShaderManager::GetShaderFromUIID(9)->FrontEndID(), 9u);
    EXPECT_EQ(ogl::ShaderManager::GetVolumeShader("Dup"), nullptr);  // duplicate ID
    EXPECT_NE(ogl::ShaderManager::GetUtilityShader("Util"), nullptr);
    EXPECT_NE(ogl::ShaderManager::GetProceduralShader("Proc"), nullptr);
    EXPECT_NE(ogl::ShaderManager::GetLightShader("Soft"), nullptr);

    // The sub-group in load order [A, C, D, B]: B copies C and leaves the
    // list; "categoryDefault" names D.
    const ogl::String group(std::string("Group"));
    const auto* ids = ogl::ShaderManager::GetShaderIDsInSubGroup(group);
    ASSERT_NE(ids, nullptr);
    using U = std::vector<unsigned>;
    const unsigned A = 0x10010000u, B = 0x10020000u, C = 0x10030000u, D = 0x10040000u;
    EXPECT_EQ(*ids, (U{A, C, D}));
    EXPECT_EQ(ogl::ShaderManager::GetSubGroupDefaultID(group), D);
    const ogl::Shader* b = ogl::ShaderManager::GetShaderFromID(B);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->SimpleCopyShader());
    EXPECT_STREQ(b->Name(), "C");
    EXPECT_EQ(ogl::ShaderManager::GetSurfaceShader("C")->ID(), C);  // the copy is not catalogued
    // The copied argument is numbered anew under B. Its place is 0, so its ID equals the shader's
    // own.
    EXPECT_EQ(b->GetShaderArg("k")->ID(), B);
    // "Type: " holds the place in the sub-group, and C is at place 1 of [A, C, D]. B is no longer
    // in the list but shows the place of the shader it copies.
    EXPECT_EQ(ogl::ShaderManager::GetShaderFromID(C)->GetInt("Type: "), 1);
    EXPECT_EQ(b->GetInt("Type: "), 1);

    // The group [A, B, C] with B a copy of C becomes [A, C]; B takes C's
    // position "2".
    ShaderTestAccess::Group("Group") = U{A, B, C};
    ShaderTestAccess::SetCategoryDefaults();
    // "ids" was fetched earlier and shows the new content, so the pointer refers to the live list
    // and not to a copy.
    EXPECT_EQ(*ids, (U{A, C}));
    EXPECT_EQ(ogl::ShaderManager::GetShaderFromID(A)->ArgStrVal("Type: "), std::string("0"));
    // The places were counted before B left the list, so C keeps 2 and the numbers have a gap.
    EXPECT_EQ(ogl::ShaderManager::GetShaderFromID(C)->ArgStrVal("Type: "), std::string("2"));
    EXPECT_EQ(b->ArgStrVal("Type: "), std::string("2"));
    EXPECT_EQ(b->GetShaderArg("Type: ")->GetMax(), 256.0f);

    // An unknown group gives a null pointer, which callers must check before using the list; its
    // default ID is 0.
    EXPECT_EQ(ogl::ShaderManager::GetShaderIDsInSubGroup(ogl::String(std::string("None"))), nullptr);
    EXPECT_EQ(ogl::ShaderManager::GetSubGroupDefaultID(ogl::String(std::string("None"))), 0u);

    // A reload reads the file again (its ID is held: no duplicate error).
    Write(root / "Surface/Group/c.arb", shader("surface", "C", 3, "# !float extra 2\n"));
    ogl::ShaderManager::ReloadShader("C");
    EXPECT_TRUE(ogl::ShaderManager::GetSurfaceShader("C")->HasArg("extra"));
    // The categories are still "Surface" and "Group": a reload replaces them and does not add them
    // a second time.
    EXPECT_EQ(ogl::ShaderManager::GetSurfaceShader("C")->GetShaderCategory().size(), 2u);

    // Clear: catalogues empty for good, the procedural one stays.
    ogl::ShaderManager::Clear();
    names.clear();
    ogl::ShaderManager::GetLightShaderNames(names);
    // The same call loaded the folder at the start of this test, but after Clear it does not load
    // it again.
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(ogl::ShaderManager::GetShaderFromUIID(7), nullptr);
    EXPECT_NE(ogl::ShaderManager::GetProceduralShader("Proc"), nullptr);
}

TEST(ShaderFile, AddArgReplacesInPlaceAndValuesFollowTheShader) {
    // Arguments with the IDs of their places in a shader of ID 0.
    auto arg = [](unsigned id, const char* name, const char* type, const char* value) {
        // The argument is passed on as a raw pointer and never deleted here, so the shader that
        // receives it has to own it.
        return new ogl::ShaderArg(0, id, name, type, value, "", "", "", 1);
    };
    ogl::Shader s;
    ShaderTestAccess::AddArg(s, arg(0, "a", "float", "1"));
    ShaderTestAccess::AddArg(s, arg(1, "b", "float", "2"));
    ShaderTestAccess::AddArg(s, arg(0, "a", "int", "3"));
    // The second "a" took over place 0 of the first, with its new kind and value, so the count
    // stays at two and "b" does not move.
    ASSERT_EQ(s.NumArgs(), 2);
    EXPECT_EQ(s.GetShaderArg(0)->Name().str(), "a");
    EXPECT_EQ(s.GetShaderArg(0)->GetValue().GetInt(), 3);
    std::vector<ogl::String> names;
    EXPECT_EQ(s.ArgNames(names), 2);

    ogl::ShaderValues values(&s, nullptr);
    ASSERT_NE(values.GetShaderArg("b"), nullptr);
    // The change is made to the set of values and not to the shader, which keeps its 2, as the
    // fresh values further down show.
    values.GetShaderArg("b")->SetFloat(9);
    values.SetShader(&s);  // the same shader: the values stay
    EXPECT_EQ(values.GetShaderArg("b")->GetFloat(), 9.0f);
    EXPECT_EQ(values.GetShaderArg("zz"), nullptr);
    ShaderTestAccess::AddArg(s, arg(2, "c", "float", "4"));
    // The shader now has three arguments where the values held two, and that difference triggers
    // the refresh. The 9 set above is lost in it.
    values.SetShader(&s);  // one more argument: taken afresh
    EXPECT_EQ(values.GetShaderArg("b")->GetFloat(), 2.0f);
    EXPECT_EQ(values.GetShaderArg("c")->GetFloat(), 4.0f);
    // The shader has no texture argument, so there is no main texture to return.
    EXPECT_EQ(values.GetMainTexture(), nullptr);
}

TEST(ShaderLibrary, LoadTimeStatics) {
    // Nothing assigns the root before Init; the viewport's depth maps to [0, 1].
    ogl::Viewport loaded = ogl::Viewport::sCurrent;
    // Another test in the same process may already have set a viewport, so the matrix is checked
    // only while the width is still 0.
    if (loaded.width == 0) {
        // The matrix is stored by columns, with the depth scale at 10 and the depth offset at 14.
        // A depth of -1 becomes -0.5 + 0.5 = 0, and 1 becomes 1. The zero width gives the zero
        // scale and offset in x.
        EXPECT_EQ(loaded.window[10], 0.5f);
        EXPECT_EQ(loaded.window[14], 0.5f);
        EXPECT_EQ(loaded.window[15], 1.0f);
        EXPECT_EQ(loaded.window[0], 0.0f);
        EXPECT_EQ(loaded.window[12], 0.0f);
    }
    EXPECT_EQ(ogl::ShaderManager::ShaderPath().str(), "");
    EXPECT_EQ(ogl::BlendColor::sCurrent.color.a, 0.0f);
    EXPECT_EQ(ogl::BlendOp::Composite.color.color.r, 1.0f);
    EXPECT_EQ(ogl::ClearColor::Default.color.a, 0.0f);
    // 0.2 for ambient and 0.8 for diffuse are OpenGL's own initial material colours, so this
    // default matches a new context.
    EXPECT_EQ(ogl::Material::Default.front.ambient.r, 0.2f);
    EXPECT_EQ(ogl::Material::Default.back.diffuse.g, 0.8f);
}
}  // namespace ShaderFilesTests
