// The streaming XML reader.
//
// It reads the plain-text subset of XML that the writer produces: single-byte
// text, no entity expansion, no validation, no namespaces.  The caller drives
// it with handler arrays: for each nesting level, which element names are
// expected and what to do with each (store a typed value into a record of
// the caller, or run a callback that may read attributes and descend into
// the element's children with a further array).  Elements without a handler
// are skipped whole.  End tags are matched by depth, not by name.
//
// Limits: element names 79 characters, attribute names 23, attribute values
// 2047, at most 50 attributes held at once along the path of open elements.
// Input beyond a limit is "not well-formed"; nothing is cut or overrun.
#pragma once
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

// The five XML entities in the order they are replaced: &amp; &gt; &lt; &quot; &apos;.
extern const std::string_view gXmlEntityTexts[5];

namespace XML {

class InputStream;
class ElementRef;
struct ElementContext;
struct XMLParserCore;

// Handler kinds.
enum : int32_t {
    kHandlerEnd = 0,        // terminates an array
    kHandlerElement = 1,    // callback (ElementRef, base)
    kHandlerValue = 2,      // int32, bounds in parameter 1
    kHandlerLong = 3,       // int32, read as kind 2
    kHandlerUnsigned = 4,   // uint32, bounds in parameter 1
    kHandlerFloat = 5,      // float, bounds in parameter 1
    kHandlerDouble = 6,     // double, parameters 1 and 2 point to the bounds or are null
    kHandlerBool = 7,       // "True"/"true" -> 1, into 1, 2 or 4 bytes (size)
    kHandlerString = 8,     // text, capacity in parameter 1
    kHandlerEnum = 9,       // index of the name; names in parameter 1, count in parameter 2
    kHandlerNested = 10,    // nested array in target; base adjusted by offset or parameter 1
    kHandlerCharData = 11,  // text callback for character data
    kHandlerCData = 12,     // text callback for CDATA sections
    kHandlerComment = 13,   // text callback for comments
};

using ElementCallback = void (*)(ElementRef& element, void* base);
using TextCallback = void (*)(const char* text, int32_t length, void* base);

// One entry of a handler array; an array ends with an all-zero entry.
// Where target is null the destination is base + offset.
struct HandlerEntry {
    const char* name;
    int32_t kind;
    int64_t offset;
    uint64_t size;      // width of kinds 7 and 9; kind 10: non-zero adds the offset to the base
    void* target;       // destination, callback or nested array
    uint64_t param1;    // bounds (lower in the first 4 bytes, upper in the next 4), a pointer or a number
    uint64_t param2;
};

inline constexpr HandlerEntry kHandlerArrayEnd{};

// Two 32-bit bounds packed into parameter 1 (lower first in memory).
uint64_t PackBounds(int32_t lower, int32_t upper);
uint64_t PackBounds(uint32_t lower, uint32_t upper);
uint64_t PackBounds(float lower, float upper);

// Error codes of the reader.
enum : int32_t {
    kXmlNoError = 0,
    kXmlNotWellFormed = 1,
    kXmlInvalidValue = 2,
    kXmlPrematureEOF = 3,
};

class ParseException : public std::exception {
public:
    ParseException(int32_t code, int32_t line = 0, int32_t column = 0, int32_t offset = 0) noexcept
        : fCode(code), fLine(line), fColumn(column), fOffset(offset) {}
    // The message of the code: "no error", "not well-formed", "invalid
    // value", "premature eof".
    const char* what() const noexcept override;

    int32_t GetCode() const noexcept { return fCode; }
    int32_t GetLine() const noexcept { return fLine; }      // from 1
    int32_t GetColumn() const noexcept { return fColumn; }  // from 1
    int32_t GetOffset() const noexcept { return fOffset; }  // bytes consumed

private:
    int32_t fCode;
    int32_t fLine;
    int32_t fColumn;
    int32_t fOffset;
};

// The element whose start tag was just read, as a handler callback sees it.
class ElementRef {
public:
    explicit ElementRef(ElementContext& context) : fContext(&context) {}

    const char* GetName() const;
    // The start tag ended with "/>".
    bool IsEmpty() const;
    // The value of the first attribute named exactly `name`, else fallback.
    const char* GetAttribute(const char* name, const char* fallback) const;
    // The attribute as a decimal integer (leading white space and a sign
    // allowed, digits up to the first other byte, 0 without digits), or
    // fallback when absent; stored in out and answered.
    int32_t GetIntAttribute(const char* name, int32_t& out, int32_t fallback) const;
    // Reads the element's character data up to the next "<" or capacity - 1
    // bytes (CR and CR LF become LF); answers the bytes stored.  The caller
    // terminates the text.  An empty element has none.  Throws
    // ParseException when the input ends.
    int32_t ReadData(char* buffer, int32_t capacity);

    ElementContext& Context() const { return *fContext; }

private:
    ElementContext* fContext;
};

// Reads one document once.
class DocumentReader {
public:
    // Throws std::bad_alloc when its buffers cannot be made.
    explicit DocumentReader(InputStream& stream);
    ~DocumentReader();
    DocumentReader(const DocumentReader&) = delete;
    DocumentReader& operator=(const DocumentReader&) = delete;

    // Parses the whole document with the handler array at depth 0; throws
    // ParseException on an error.
    void Process(const HandlerEntry* handlers, void* base);

private:
    static int32_t ReadFromStream(void* context, void* buffer, int32_t size);

    InputStream& fStream;
    std::unique_ptr<XMLParserCore> fCore;
};

// Builds a handler array at run time.  Unused entries read as terminators;
// the last slot is always kept for the terminator.
class HandlerArrayHelper {
public:
    explicit HandlerArrayHelper(int32_t capacity);
    virtual ~HandlerArrayHelper();
    HandlerArrayHelper(const HandlerArrayHelper&) = delete;
    HandlerArrayHelper& operator=(const HandlerArrayHelper&) = delete;

    // Appends a copy unless the array is full.
    void Add(const HandlerEntry& entry);
    // Appends the terminator (when there is room) and answers the array.
    const HandlerEntry* Finish();

    int32_t GetCount() const { return fCount; }

private:
    std::unique_ptr<HandlerEntry[]> fEntries;
    int32_t fCapacity;
    int32_t fCount = 0;
};

}  // namespace XML

// Entry fillers; each answers the entry and sets the offset to 0, so the
// destination is the pointer given.
XML::HandlerEntry* InitXMLElementHandler(XML::HandlerEntry* entry, const char* name, XML::ElementCallback callback,
                                         void* context);
inline XML::HandlerEntry* InitXmlElementHandler(XML::HandlerEntry* entry, const char* name,
                                                XML::ElementCallback callback, void* context) {
    return InitXMLElementHandler(entry, name, callback, context);
}
XML::HandlerEntry* InitXMLValueHandler(XML::HandlerEntry* entry, const char* name, int32_t* destination,
                                       int32_t lower, int32_t upper);
XML::HandlerEntry* InitXMLLongHandler(XML::HandlerEntry* entry, const char* name, int32_t* destination,
                                      int32_t lower, int32_t upper);
XML::HandlerEntry* InitXMLFloatHandler(XML::HandlerEntry* entry, const char* name, float* destination, float lower,
                                       float upper);
XML::HandlerEntry* InitXMLDoubleHandler(XML::HandlerEntry* entry, const char* name, double* destination,
                                        const double* lower, const double* upper);
XML::HandlerEntry* InitXMLBoolHandler(XML::HandlerEntry* entry, const char* name, bool* destination);
XML::HandlerEntry* InitXMLStringHandler(XML::HandlerEntry* entry, const char* name, char* destination,
                                        int32_t capacity);

// Runs the handler array over the children of the element; nothing for an
// empty element.  Throws ParseException on an error.
void ParseXMLElements(XML::ElementRef& element, const XML::HandlerEntry* handlers, void* base);

// Replaces, in place and one entity after the other, every "&amp;", then
// "&gt;", "&lt;", "&quot;" and "&apos;" by the character it stands for.
void UnescapeXmlEntities(std::string& text);

KIV_END_DEPTH
