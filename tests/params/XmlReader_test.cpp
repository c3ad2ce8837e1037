/*
 * Runs the XML reader over short documents and checks what reaches the handlers. Parse wraps the
 * text in an input that hands out small pieces, passes the handler array and a base pointer to
 * DocumentReader::Process, and turns a ParseException into its error code. Typed handlers store
 * converted values directly, while element callbacks receive the element and the base and may read
 * attributes, text or children from it. A callback reaches nested elements by calling
 * ParseXMLElements with an array of its own. Each handler array must end with kHandlerArrayEnd,
 * since no count is passed along.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "params/XmlReader.h"
#include "params/XmlStreams.h"
#include "params/XmlWriter.h"

namespace XmlReaderTests {
namespace {

using XML::HandlerEntry;

// Hands out at most `chunk` bytes per read, so tokens cross buffer refills.
class ChunkedInput : public XML::InputStream {
public:
    // The chunk must be at least 1, because a read that answers 0 means the end of the input.
    ChunkedInput(std::string text, int32_t chunk) : fText(std::move(text)), fChunk(chunk) {}
    int32_t Read(void* buffer, int32_t size) override {
        // The smallest of the room offered, the chunk and the text that is left. At the end the
        // last one is 0. The position does not pass the text size, so the unsigned subtraction
        // cannot wrap.
        const auto count = int32_t(std::min<size_t>({size_t(size), size_t(fChunk), fText.size() - fAt}));
        std::memcpy(buffer, fText.data() + fAt, size_t(count));
        fAt += size_t(count);
        return count;
    }

private:
    std::string fText;
    int32_t fChunk;
    size_t fAt = 0;
};

// Parses the text with the handlers; answers the error code (0 = none).
int32_t Parse(const std::string& text, const HandlerEntry* handlers, void* base = nullptr, int32_t chunk = 4096,
              XML::ParseException* caught = nullptr) {
    // A reader is made for each call, so no state carries over from one document to the next. The
    // caught exception is copied out for tests that look at its message and position, and is left
    // alone on success.
    ChunkedInput input(text, chunk);
    XML::DocumentReader reader(input);
    try {
        reader.Process(handlers, base);
    } catch (const XML::ParseException& error) {
        if (caught) *caught = error;
        return error.GetCode();
    }
    return 0;
}

// ---------------------------------------------------------------- recording callbacks

struct Record {
    std::vector<std::string> seen;
    std::string text;
};

void Remember(XML::ElementRef& element, void* base) {
    static_cast<Record*>(base)->seen.emplace_back(element.GetName());
}

// Puts the element name and four attributes into one list. The second argument of GetAttribute is
// the answer for a missing attribute; different defaults show which lookup failed.
void RememberAttributes(XML::ElementRef& element, void* base) {
    auto* record = static_cast<Record*>(base);
    record->seen.emplace_back(element.GetName());
    record->seen.emplace_back(element.GetAttribute("a", "-"));
    record->seen.emplace_back(element.GetAttribute("b", "-"));
    record->seen.emplace_back(element.GetAttribute("c", "absent"));
    int32_t n = 0;
    // The -1 is stored when the attribute is missing.
    element.GetIntAttribute("n", n, -1);
    record->seen.emplace_back(std::to_string(n));
}

// Handles no child, but reading them with an empty array still consumes the content of the
// element. This makes the reader parse the children inside the callback instead of skipping them
// afterwards.
void ReadChildren(XML::ElementRef& element, void*) {
    const HandlerEntry none[] = {XML::kHandlerArrayEnd};
    ParseXMLElements(element, none, nullptr);
}

void ReadNothing(XML::ElementRef& element, void* base) { Remember(element, base); }

void ReadTextOnly(XML::ElementRef& element, void* base) {
    char text[64];
    // The answer is the number of characters read, and the string is built from that length.
    const int32_t n = element.ReadData(text, sizeof text);
    static_cast<Record*>(base)->text.assign(text, size_t(n));
}

// A null name matches any element. With null as the last argument of the handler, the callback
// gets the base passed to Process or ParseXMLElements.
HandlerEntry Element(const char* name, XML::ElementCallback callback) {
    HandlerEntry entry;
    InitXMLElementHandler(&entry, name, callback, nullptr);
    return entry;
}

TEST(XmlReader, EmptyInputsCallNoHandler) {
    Record record;
    const HandlerEntry handlers[] = {Element(nullptr, Remember), XML::kHandlerArrayEnd};
    // Nothing, a declaration alone and white space alone are valid inputs without elements, not a
    // premature end.
    for (const char* text : {"", "<?xml version=\"1.0\" encoding=\"US-ASCII\" standalone=\"yes\"?>\n", "\n \t\r\n"}) {
        EXPECT_EQ(Parse(text, handlers, &record), 0) << text;
    }
    EXPECT_TRUE(record.seen.empty());
}

TEST(XmlReader, AttributesInDocumentOrderAndTagErrors) {
    Record record;
    const HandlerEntry handlers[] = {Element("e", RememberAttributes), XML::kHandlerArrayEnd};
    // A ">" inside quotes does not end the tag, and either kind of quote may hold the other. For
    // the number, the leading space is skipped and reading stops at the "z", which gives -42.
    EXPECT_EQ(Parse("<e a=\"one > two\" b='x\"y' n=\" -42z\"/>", handlers, &record), 0);
    EXPECT_EQ(record.seen, (std::vector<std::string>{"e", "one > two", "x\"y", "absent", "-42"}));

    struct Case {
        const char* text;
        int32_t code;
    };
    const Case cases[] = {
        {"<e a = \"1\"/>", XML::kXmlNotWellFormed},       // spaces around "="
        {"<e a=\"1\"\nb=\"2\"/>", XML::kXmlNotWellFormed},  // a start tag stands on one line
        {"<e a=1/>", XML::kXmlNotWellFormed},              // no quote
        {"<e a=\"1/>", XML::kXmlNotWellFormed},            // ends inside the start tag
        {"<e /x>", XML::kXmlNotWellFormed},
        {"<!x>", XML::kXmlNotWellFormed},
        {"</e >", XML::kXmlNotWellFormed},
        {"<e/></e></e>", 0},  // a stray end tag closes level 0
    };
    // The same record is passed on, but just the error code counts here.
    for (const Case& c : cases) EXPECT_EQ(Parse(c.text, handlers, &record), c.code) << c.text;

    // An element whose callback reads its children.
    const HandlerEntry reading[] = {Element("e", ReadChildren), XML::kHandlerArrayEnd};
    const Case nested[] = {
        {"<e><?pi a=\"1\"\n?></e>", XML::kXmlNotWellFormed},
        {"<e><?pi a=\"1\" b='2'?></e>", 0},
        {"<e><y/>\n", 0},         // a handled element left open simply ends the document
        {"<e></other><e/>", 0},   // end tags are matched by depth
    };
    // No base is needed, as ReadChildren ignores it. The third case ends inside an element that
    // has a handler, which is accepted; an element without one would give a premature end.
    for (const Case& c : nested) EXPECT_EQ(Parse(c.text, reading), c.code) << c.text;
}

TEST(XmlReader, LimitsAreErrorsNotOverruns) {
    Record record;
    const HandlerEntry handlers[] = {Element(nullptr, Remember), XML::kHandlerArrayEnd};
    const std::string name79(79, 'n');
    // Each limit is tried at its last accepted value and one above: 79 characters for an element
    // name, 23 for an attribute name and 2047 for a value.
    EXPECT_EQ(Parse("<" + name79 + "/>", handlers, &record), 0);
    EXPECT_EQ(record.seen.back(), name79);
    EXPECT_EQ(Parse("<" + name79 + "x/>", handlers, &record), XML::kXmlNotWellFormed);
    EXPECT_EQ(Parse("<e " + std::string(23, 'a') + "=\"1\"/>", handlers, &record), 0);
    EXPECT_EQ(Parse("<e " + std::string(24, 'a') + "=\"1\"/>", handlers, &record), XML::kXmlNotWellFormed);
    EXPECT_EQ(Parse("<e a=\"" + std::string(2047, 'v') + "\"/>", handlers, &record), 0);
    EXPECT_EQ(Parse("<e a=\"" + std::string(2048, 'v') + "\"/>", handlers, &record), XML::kXmlNotWellFormed);

    std::string fifty = "<e";
    // The attributes a0 to a49 fill the limit of 50 for one tag, and the "z" below is the
    // fifty-first.
    for (int i = 0; i < 50; ++i) fifty += " a" + std::to_string(i) + "=\"1\"";
    EXPECT_EQ(Parse(fifty + "/>", handlers, &record), 0);
    EXPECT_EQ(Parse(fifty + " z=\"1\"/>", handlers, &record), XML::kXmlNotWellFormed);
    // Two full tags in a row need 100 attributes in all. This works because the first tag has
    // given its 50 back.
    EXPECT_EQ(Parse(fifty + "/>" + fifty + "/>", handlers, &record), 0) << "nodes go back to the pool";

    // A text value never writes past its capacity.
    char text[12];
    // The marks behind the capacity show an overrun. With a capacity of 8, seven letters and the
    // terminator are stored, so text[8] must still be "#".
    std::memset(text, '#', sizeof text);
    HandlerEntry strings[2];
    InitXMLStringHandler(&strings[0], "s", text, 8);
    strings[1] = XML::kHandlerArrayEnd;
    EXPECT_EQ(Parse("<s>abcdefghijkl</s>", strings), 0);
    EXPECT_STREQ(text, "abcdefg");
    EXPECT_EQ(text[8], '#');
}

TEST(XmlReader, TypedValuesClampAndConvert) {
    struct Values {
        // Most start values differ from the expected results, so a handler that stores nothing is
        // noticed. The three "no" flags start as true for the same reason.
        int32_t clamped = -1, unbounded = -1, low = -1;
        uint32_t unsignedValue = 0;
        float f = -1, nanF = -1;
        double d = -1, dHigh = -1;
        bool yes = false;
        bool no[3] = {true, true, true};
        int16_t choice = -1, unknown = 7;
        char name[16] = {};
    } v;
    // The double bounds are passed by address, so that null can stand for no limit on that side.
    const double dLow = 0.0, dUp = 10.0;
    static const char* const kColours[] = {"red", "green", "blue"};
    HandlerEntry h[20];
    int n = 0;
    InitXMLValueHandler(&h[n++], "clamped", &v.clamped, 0, 100);
    // Equal bounds of 0 and 0 mean no limit: 250 is stored as it is, while the handler above cuts
    // it to 100.
    InitXMLLongHandler(&h[n++], "unbounded", &v.unbounded, 0, 0);
    InitXMLValueHandler(&h[n++], "low", &v.low, 0, 100);
    // The upper bound is larger than an int32 can hold. 4294967295 must be compared as unsigned to
    // end at 4000000000; as a signed value it would be -1.
    h[n++] = HandlerEntry{"u", XML::kHandlerUnsigned, 0, 4, &v.unsignedValue, XML::PackBounds(10u, 4000000000u), 0};
    // The text " 0.25e1xyz" reads as 2.5, with the space skipped and the letters ignored, and is
    // then cut to 1.
    InitXMLFloatHandler(&h[n++], "f", &v.f, 0.0f, 1.0f);
    InitXMLFloatHandler(&h[n++], "nanF", &v.nanF, -1.0f, 1.0f);
    InitXMLDoubleHandler(&h[n++], "d", &v.d, &dLow, nullptr);
    InitXMLDoubleHandler(&h[n++], "dHigh", &v.dHigh, nullptr, &dUp);
    // "True" is accepted, while "TRUE", " true" with its leading space and "1" all store false.
    // They do not leave the old value and are not errors.
    InitXMLBoolHandler(&h[n++], "yes", &v.yes);
    InitXMLBoolHandler(&h[n++], "no0", &v.no[0]);
    InitXMLBoolHandler(&h[n++], "no1", &v.no[1]);
    InitXMLBoolHandler(&h[n++], "no2", &v.no[2]);
    // The field that holds the bounds for numbers carries the address of the name table here, and
    // the last field its length. The stored value is the index: "blue" gives 2, in two bytes.
    // Names are compared with their case, so "Blue" matches none.
    h[n++] = HandlerEntry{"choice", XML::kHandlerEnum, 0, 2, &v.choice, reinterpret_cast<uint64_t>(kColours), 3};
    h[n++] = HandlerEntry{"unknown", XML::kHandlerEnum, 0, 2, &v.unknown, reinterpret_cast<uint64_t>(kColours), 3};
    // The line end CR LF inside the text arrives as a single newline.
    InitXMLStringHandler(&h[n++], "name", v.name, sizeof v.name);
    h[n++] = XML::kHandlerArrayEnd;

    const char* document =
        "<clamped>250</clamped><unbounded>250</unbounded><low>-5</low><u>4294967295</u>"
        "<f> 0.25e1xyz</f><nanF>nan</nanF><d>-3.5</d><dHigh>12.5</dHigh>"
        "<yes>True</yes><no0>TRUE</no0><no1> true</no1><no2>1</no2>"
        "<choice>blue</choice><unknown>Blue</unknown><name>line1\r\nline2</name>";
    EXPECT_EQ(Parse(document, h), 0);
    EXPECT_EQ(v.clamped, 100);
    EXPECT_EQ(v.unbounded, 250);
    EXPECT_EQ(v.low, 0);
    EXPECT_EQ(v.unsignedValue, 4000000000u);
    EXPECT_EQ(v.f, 1.0f);
    EXPECT_EQ(v.nanF, -1.0f);
    EXPECT_EQ(v.d, 0.0);
    EXPECT_EQ(v.dHigh, 10.0);
    EXPECT_TRUE(v.yes);
    EXPECT_FALSE(v.no[0]);
    EXPECT_FALSE(v.no[1]);
    EXPECT_FALSE(v.no[2]);
    EXPECT_EQ(v.choice, 2);
    EXPECT_EQ(v.unknown, 7) << "an unknown name leaves the destination";
    EXPECT_STREQ(v.name, "line1\nline2");

    // Letters give 0 or the value of the leading digits; not an error.
    EXPECT_EQ(Parse("<unbounded>abc</unbounded><f>x</f>", h), 0);
    // The same handlers are used a second time, and the earlier 250 is replaced by 0. Text that is
    // not a number counts as a value, unlike an unknown enum name.
    EXPECT_EQ(v.unbounded, 0);
    EXPECT_EQ(v.f, 0.0f);
    EXPECT_EQ(Parse("<unbounded>99999999999</unbounded>", h), 0);
    // Even without bounds a number that is too large stops at the largest int32 instead of
    // wrapping.
    EXPECT_EQ(v.unbounded, INT32_MAX);
}

TEST(XmlReader, UnhandledElementsAreSkippedWhole) {
    Record record;
    const HandlerEntry handlers[] = {Element("keep", Remember), XML::kHandlerArrayEnd};
    // A "keep" stands inside a nested element, a comment and a CDATA section. None of them may
    // reach the handler, because the whole of "skip" is passed over.
    const std::string skipped =
        "<skip a=\"1\">text<inner><keep/></inner><!-- <keep/> --><![CDATA[ <keep/> ]]><empty/></skip>";
    EXPECT_EQ(Parse(skipped + "<keep/>", handlers, &record), 0);
    EXPECT_EQ(record.seen, (std::vector<std::string>{"keep"}));

    // When the input ends inside a skipped element, the reader is still looking for the matching
    // end tag and reports a premature end.
    for (const char* cut : {"<skip><inner>", "<skip><!-- open", "<skip>text", "<skip><inner a=\"1\""}) {
        EXPECT_EQ(Parse(cut, handlers, &record), XML::kXmlPrematureEOF) << cut;
    }
    EXPECT_EQ(Parse("<!-- open", handlers, &record), XML::kXmlPrematureEOF);
    EXPECT_EQ(Parse("<![CDATA[ open", handlers, &record), XML::kXmlPrematureEOF);
    // The ">" that ends the entity does not end the declaration, because it stands within the
    // brackets.
    EXPECT_EQ(Parse("<!DOCTYPE x [ <!ENTITY a \"b\"> ]><keep/>", handlers, &record), 0);
    // One from the first document and one from this one; the broken documents in between added
    // nothing.
    EXPECT_EQ(record.seen.size(), 2u);
}

TEST(XmlReader, CallbackConsumptionDecidesWhoSeesTheChildren) {
    // A callback that reads nothing: its children are skipped.
    Record quiet;
    const HandlerEntry quietHandlers[] = {Element("outer", ReadNothing), Element("child", Remember),
                                          XML::kHandlerArrayEnd};
    // The "child" in the list is the second one, which stands at the top level. The one inside
    // "outer" was skipped when the callback returned without reading.
    EXPECT_EQ(Parse("<outer><child/></outer><child/>", quietHandlers, &quiet), 0);
    EXPECT_EQ(quiet.seen, (std::vector<std::string>{"outer", "child"}));

    // A callback that reads only its text: the children come to the enclosing array.
    Record reader;
    const HandlerEntry readerHandlers[] = {Element("outer", ReadTextOnly), Element("child", Remember),
                                           XML::kHandlerArrayEnd};
    // Reading the text has taken the reader past the start of the content, so it goes on from
    // there and the top array sees "child". The list lacks "outer", as this callback stores just
    // the text.
    EXPECT_EQ(Parse("<outer>hello<child/></outer>", readerHandlers, &reader), 0);
    EXPECT_EQ(reader.text, "hello");
    EXPECT_EQ(reader.seen, (std::vector<std::string>{"child"}));
}

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};

// Destination of the round trip. It has room for two points, which is what the document below
// contains.
struct Document {
    int32_t version = 0;
    Point points[2];
    int32_t pointCount = 0;
};

void ReadPoint(XML::ElementRef& element, void* base) {
    auto* document = static_cast<Document*>(base);
    // Takes the next free slot and moves the count on, so the points land in document order. A
    // document for this callback must not hold more points than the array has slots.
    Point& point = document->points[document->pointCount++];
    HandlerEntry children[3];
    // The handlers hold the addresses of this one point, so no base is needed below. Bounds of 0
    // and 0 let negative values through.
    InitXMLValueHandler(&children[0], "x", &point.x, 0, 0);
    InitXMLValueHandler(&children[1], "y", &point.y, 0, 0);
    children[2] = XML::kHandlerArrayEnd;
    ParseXMLElements(element, children, nullptr);
}

// The attribute belongs to the start tag and is taken before the children are read. The base is
// passed on, so that ReadPoint gets the same Document.
void ReadRoot(XML::ElementRef& element, void* base) {
    auto* document = static_cast<Document*>(base);
    element.GetIntAttribute("version", document->version, -1);
    HandlerEntry children[2];
    InitXMLElementHandler(&children[0], "point", ReadPoint, nullptr);
    children[1] = XML::kHandlerArrayEnd;
    ParseXMLElements(element, children, base);
}

// What the writer produces, the reader reads back, whatever the read sizes.
TEST(XmlReader, ReadsTheWritersDocumentsAcrossRefills) {
    XML::StringOutputStream out;
    {
        // The writer is gone at the end of this block, before the text is used.
        XML::DocumentWriter writer(out);
        writer.WriteDeclaration("1.0", "US-ASCII", true);
        writer.OpenStartTag("root");
        writer.WriteAttribute("version", int32_t(6));
        writer.CloseStartTag();
        for (int i = 0; i < 2; ++i) {
            writer.StartElement("point");
            // The two points are (1, -2) and (11, -22), all different, so swapped fields or points
            // would be noticed.
            writer.WriteElement("x", int32_t(10 * i + 1));
            writer.WriteElement("y", int32_t(-20 * i - 2));
            // An element without a handler between known ones, which the reader has to skip.
            writer.WriteElement("ignored", "x");
            writer.EndElement();
        }
        writer.EndElement();
    }
    HandlerEntry top[2];
    InitXMLElementHandler(&top[0], "root", ReadRoot, nullptr);
    top[1] = XML::kHandlerArrayEnd;
    // With 1 each byte needs a refill, with 3 names and values are torn apart at changing places,
    // and 4096 allows large reads. The results must be the same.
    for (int32_t chunk : {1, 3, 4096}) {
        // A new one for each pass, because the count of points goes on from its old value.
        Document document;
        EXPECT_EQ(Parse(out.Text(), top, &document, chunk), 0) << chunk;
        EXPECT_EQ(document.version, 6);
        ASSERT_EQ(document.pointCount, 2);
        EXPECT_EQ(document.points[0].x, 1);
        EXPECT_EQ(document.points[0].y, -2);
        EXPECT_EQ(document.points[1].x, 11);
        EXPECT_EQ(document.points[1].y, -22);
    }
}

TEST(XmlReader, NestedArraysAdjustTheBase) {
    struct Outer {
        int32_t first = 0;
        struct Inner {
            int32_t a = 0;
            int32_t b = 0;
        } inner;
    } outer;
    // The destination pointers are null, so each value goes to the base plus the offset. The
    // offsets are relative to Inner, which lets the array serve any place where an Inner is
    // stored.
    HandlerEntry inner[3] = {
        {"a", XML::kHandlerValue, offsetof(Outer::Inner, a), 4, nullptr, 0, 0},
        {"b", XML::kHandlerValue, offsetof(Outer::Inner, b), 4, nullptr, 0, 0},
        XML::kHandlerArrayEnd,
    };
    // The nested entry has no name. It adds its own offset to the base and searches the inner
    // array as if its entries stood here: "b" lands at offsetof(Outer, inner) +
    // offsetof(Outer::Inner, b), which is 4 + 4 = 8.
    const HandlerEntry top[] = {
        {"first", XML::kHandlerValue, offsetof(Outer, first), 4, nullptr, 0, 0},
        {nullptr, XML::kHandlerNested, offsetof(Outer, inner), 1, inner, 0, 0},
        XML::kHandlerArrayEnd,
    };
    // The children of the array may come in any order, here "b" before "a".
    EXPECT_EQ(Parse("<first>1</first><b>3</b><a>2</a>", top, &outer), 0);
    EXPECT_EQ(outer.first, 1);
    EXPECT_EQ(outer.inner.a, 2);
    EXPECT_EQ(outer.inner.b, 3);
}

struct TextLog {
    std::vector<std::string> pieces;
};

// The piece is taken by its length. A length of 0 marks the end of a text and is recorded as an
// empty string.
void LogText(const char* text, int32_t length, void* base) {
    static_cast<TextLog*>(base)->pieces.emplace_back(text, size_t(length));
}

TEST(XmlReader, TextHandlersGetEveryByteInPieces) {
    TextLog characters, comments, sections;
    const HandlerEntry handlers[] = {
        {nullptr, XML::kHandlerCharData, 0, 0, reinterpret_cast<void*>(LogText), 0, 0},
        {nullptr, XML::kHandlerComment, 0, 0, reinterpret_cast<void*>(LogText), 0, 0},
        XML::kHandlerArrayEnd,
    };
    // 5005 characters, more than two pieces of 2048 can hold, so the text has to come in at least
    // three.
    const std::string longText = "t" + std::string(5000, 'x') + " end";
    EXPECT_EQ(Parse(longText + "<!-- a -- b --->", handlers, &characters), 0);
    std::string joined;
    size_t closing = 0;
    for (const std::string& piece : characters.pieces) {
        EXPECT_LE(piece.size(), 2048u);
        joined += piece;
        // Adds 1 for each empty piece, which counts the closing calls.
        closing += piece.empty();
    }
    // The comment comes to the same log. Two hyphens inside it are plain text, and of the "--->"
    // at its end the first hyphen still belongs to the text.
    EXPECT_EQ(joined, longText + " a -- b -");
    EXPECT_EQ(closing, 2u) << "one closing call after the text and one after the comment";
    EXPECT_EQ(characters.pieces.back(), "");

    const HandlerEntry cdata[] = {
        {nullptr, XML::kHandlerCData, 0, 0, reinterpret_cast<void*>(LogText), 0, 0},
        XML::kHandlerArrayEnd,
    };
    EXPECT_EQ(Parse("<![CDATA[a]b]]c]]]>", cdata, &sections), 0);
    // Brackets count as text until "]]>" is complete. Of the three at the end the first is kept,
    // and the empty piece closes the section.
    EXPECT_EQ(sections.pieces, (std::vector<std::string>{"a]b]]c]", ""}));
    (void)comments;
}

// Lets a callback refuse a value. The exception leaves through Process and reaches Parse like one
// of the reader's own.
void ThrowInvalid(XML::ElementRef&, void*) { throw XML::ParseException(XML::kXmlInvalidValue); }

TEST(XmlReader, ErrorsCarryCodeMessageAndPosition) {
    Record record;
    const HandlerEntry handlers[] = {Element("ok", Remember), Element("bad", ThrowInvalid), XML::kHandlerArrayEnd};
    // The 0 is replaced when Parse copies the real exception here.
    XML::ParseException caught(0);
    EXPECT_EQ(Parse("<ok/>\n  <ok a=1/>", handlers, &record, 4096, &caught), XML::kXmlNotWellFormed);
    EXPECT_STREQ(caught.what(), "not well-formed");
    EXPECT_EQ(caught.GetLine(), 2);
    EXPECT_EQ(caught.GetColumn(), 10);
    EXPECT_EQ(caught.GetOffset(), 15);

    EXPECT_EQ(Parse("<bad/>", handlers, &record, 4096, &caught), XML::kXmlInvalidValue);
    EXPECT_STREQ(caught.what(), "invalid value");
    EXPECT_STREQ(XML::ParseException(XML::kXmlPrematureEOF).what(), "premature eof");
    EXPECT_STREQ(XML::ParseException(0).what(), "no error");

    // A byte 255 ends the input where it stands.
    record.seen.clear();
    // The result is 0, not an error, and the second element is not seen.
    EXPECT_EQ(Parse(std::string("<ok/>\xFF<ok/>"), handlers, &record), 0);
    EXPECT_EQ(record.seen.size(), 1u);
}

TEST(XmlReader, HandlerArrayHelperKeepsTheTerminator) {
    // The size includes the terminator, so 3 leaves room for two handlers.
    XML::HandlerArrayHelper helper(3);
    Record record;
    helper.Add(Element("a", Remember));
    helper.Add(Element("b", Remember));
    helper.Add(Element("c", Remember));  // no room: the last slot is the terminator's
    EXPECT_EQ(helper.GetCount(), 2);
    // Finish puts the end mark behind the last handler added, here in slot 2. The third handler
    // was dropped without an error, so "c" is skipped as an unknown element.
    const HandlerEntry* handlers = helper.Finish();
    EXPECT_EQ(handlers[2].kind, XML::kHandlerEnd);
    EXPECT_EQ(Parse("<a/><b/><c/>", handlers, &record), 0);
    EXPECT_EQ(record.seen, (std::vector<std::string>{"a", "b"}));
}

TEST(XmlEntities, UnescapeReplacesEachEntityOnce) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"a &amp; b", "a & b"},
        {"&lt;tag attr=&quot;v&apos;&gt;", "<tag attr=\"v'>"},
        {"&amp;lt;", "&lt;"},  // the escaped form of the text "&lt;"
        {"&amp;amp;", "&amp;"},
        {"&unknown; & &am", "&unknown; & &am"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // A copy, because the function changes the string in place.
        std::string text = c.in;
        // One pass from left to right: the "&" made from "&amp;" is not looked at again, so
        // "&amp;lt;" becomes "&lt;" and not "<". Unknown or unfinished entities stay as they are.
        UnescapeXmlEntities(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

}  // namespace
}  // namespace XmlReaderTests
