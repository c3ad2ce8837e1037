// The indenting XML writer.
//
// It keeps the stack of open element names (the caller keeps each name alive
// until its element is ended), indents each start tag with one tab per open
// element and formats numbers in the classic locale ("%d", "%.*g").  Text is
// written byte for byte: nothing is escaped, so callers pass names, values
// and text without markup characters.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Toolbox/LString.h"

KIV_BEGIN_DEPTH

namespace XML {

class OutputStream;

class DocumentWriter {
public:
    explicit DocumentWriter(OutputStream& stream) : fStream(stream) {}
    DocumentWriter(const DocumentWriter&) = delete;
    DocumentWriter& operator=(const DocumentWriter&) = delete;

    // <?xml version="V" encoding="E" standalone="yes|no"?> and a line break.
    void WriteDeclaration(const char* version, const char* encoding, bool standalone);
    // Tabs, "<name>", a line break unless inline; pushes the name.
    void StartElement(const char* name, bool isInline = false);
    // Tabs, "<name"; pushes the name.  Attributes may follow.
    void OpenStartTag(const char* name);
    // ` name="text"`
    void WriteAttribute(const char* name, const char* text);
    void WriteAttribute(const char* name, int32_t value);
    // ">", a line break unless inline.
    void CloseStartTag(bool isInline = false);
    // Pops the name; tabs unless inline, then "</name>" and a line break.
    // Nothing when no element is open.
    void EndElement(bool isInline = false);
    void WriteInt(int32_t value);
    // "%.*g" with the precision (a negative precision counts as 6).
    void WriteDouble(double value, int32_t precision = 6);
    void WriteText(const char* text);

    // One line at the current indentation: start tag, value, end tag.
    void WriteElement(const char* name, const std::string& value);
    void WriteElement(const char* name, const char* value);
    void WriteElement(const char* name, int32_t value);
    void WriteElement(const char* name, double value, int32_t precision);
    void WriteElement(const char* name, bool value);  // "True" / "False"
    void WriteElement(const char* name, ConstStringPtr value);

    int32_t GetDepth() const { return fDepth; }

private:
    void Put(const char* text, size_t length);
    void Put(const char* text);
    void Tabs(int32_t count);

    OutputStream& fStream;
    int32_t fDepth = 0;
    std::vector<const char*> fOpen;
};

}  // namespace XML

KIV_END_DEPTH
