/*
 * Turns calls into indented XML text and passes it piece by piece to the output stream, keeping no
 * document in memory. Starting an element pushes its name and raises the depth; ending one pops
 * the name and lowers the depth, so starts and ends must pair up in nesting order. Attributes
 * belong between OpenStartTag and CloseStartTag. The one-line elements are built from the same
 * steps, with the inline flag set at both ends.
 */
#include "params/XmlWriter.h"

#include <charconv>
#include <cstring>

#include "params/XmlStreams.h"

KIV_BEGIN_DEPTH

namespace XML {

void DocumentWriter::Put(const char* text, size_t length) {
    // A null text arrives from the other overload with length 0 and stops here, so it writes
    // nothing.
    if (length > 0) fStream.Write(text, int32_t(length));
}

void DocumentWriter::Put(const char* text) { Put(text, text ? std::strlen(text) : 0); }

void DocumentWriter::Tabs(int32_t count) {
    static constexpr char kTabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
    while (count > 0) {
        // The terminating zero is not counted: a depth of 20 goes out as 16 tabs and then 4.
        const int32_t now = std::min<int32_t>(count, int32_t(sizeof kTabs - 1));
        Put(kTabs, size_t(now));
        count -= now;
    }
}

void DocumentWriter::WriteDeclaration(const char* version, const char* encoding, bool standalone) {
    Put("<?xml version=\"");
    Put(version);
    Put("\" encoding=\"");
    Put(encoding);
    Put("\" standalone=\"");
    Put(standalone ? "yes" : "no");
    Put("\"?>\n");
}

void DocumentWriter::StartElement(const char* name, bool isInline) {
    OpenStartTag(name);
    CloseStartTag(isInline);
}

void DocumentWriter::OpenStartTag(const char* name) {
    Tabs(fDepth);
    Put("<");
    Put(name);
    ++fDepth;
    fOpen.push_back(name);
}

void DocumentWriter::WriteAttribute(const char* name, const char* text) {
    Put(" ");
    Put(name);
    Put("=\"");
    Put(text);
    Put("\"");
}

void DocumentWriter::WriteAttribute(const char* name, int32_t value) {
    // The longest value, -2147483648, takes 11 characters, which leaves room for the zero that
    // to_chars does not add.
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    *result.ptr = 0;
    WriteAttribute(name, digits);
}

void DocumentWriter::CloseStartTag(bool isInline) { Put(isInline ? ">" : ">\n"); }

void DocumentWriter::EndElement(bool isInline) {
    if (fOpen.empty()) return;
    const char* name = fOpen.back();
    fOpen.pop_back();
    // Lowered before the tabs are written, so the end tag lines up with its start tag, which was
    // indented before the depth rose.
    --fDepth;
    if (!isInline) Tabs(fDepth);
    Put("</");
    Put(name);
    Put(">\n");
}

void DocumentWriter::WriteInt(int32_t value) {
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    Put(digits, size_t(result.ptr - digits));
}

// std::to_chars with a precision gives exactly the text of printf's "%.*g"
// in the classic locale, whatever the process locale is.
void DocumentWriter::WriteDouble(double value, int32_t precision) {
    if (precision < 0) precision = 6;
    std::string text(size_t(precision) + 32, '\0');
    for (;;) {
        const auto result =
            std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::general, precision);
        if (result.ec == std::errc()) {
            Put(text.data(), size_t(result.ptr - text.data()));
            return;
        }
        // The buffer contents are unspecified when to_chars runs out of room, so the number is
        // formatted again from the start in twice the space.
        text.resize(text.size() * 2);
    }
}

void DocumentWriter::WriteText(const char* text) { Put(text); }

void DocumentWriter::WriteElement(const char* name, const std::string& value) {
    StartElement(name, true);
    Put(value.data(), value.size());
    EndElement(true);
}

void DocumentWriter::WriteElement(const char* name, const char* value) {
    StartElement(name, true);
    Put(value);
    EndElement(true);
}

void DocumentWriter::WriteElement(const char* name, int32_t value) {
    StartElement(name, true);
    WriteInt(value);
    EndElement(true);
}

void DocumentWriter::WriteElement(const char* name, double value, int32_t precision) {
    StartElement(name, true);
    WriteDouble(value, precision);
    EndElement(true);
}

// The literals pick the const char* overload, so this does not call itself.
void DocumentWriter::WriteElement(const char* name, bool value) { WriteElement(name, value ? "True" : "False"); }

void DocumentWriter::WriteElement(const char* name, ConstStringPtr value) {
    std::string text;
    if (value) PStrToString(value, text);
    WriteElement(name, text);
}

}  // namespace XML

KIV_END_DEPTH
