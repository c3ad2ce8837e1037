// Fuzz target: the streaming XML reader with a handler array of every kind,
// nested elements, attributes and character data.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "XPlatform/Classes/PixelDepth.h"
#include "params/XmlReader.h"
#include "params/XmlStreams.h"


namespace {

// The handler tables write into this record by byte offset, so it must stay a plain struct and its
// field types must match the handler kinds. The tables leave out depth and textBytes, which
// Element and CountText keep.
struct Record {
    int32_t value = 0;
    uint32_t unsignedValue = 0;
    float floatValue = 0;
    double doubleValue = 0;
    int32_t flag = 0;
    char text[32] = {};
    int32_t choice = 0;
    int32_t depth = 0;
    size_t textBytes = 0;
};

const char* const kChoices[] = {"None", "Some", "All"};
// Two doubles do not fit in one 64-bit argument as two packed floats do, so the table carries the
// addresses of these bounds; they must outlive the parse.
const double kLower = -10.0, kUpper = 10.0;

// Adds up lengths without touching the characters; base is the Record handed to the reader.
void CountText(const char*, int32_t length, void* base) { static_cast<Record*>(base)->textBytes += size_t(length); }

// Serves both the nested entry "n" and the children Element parses; the empty last entry ends the
// table. The 32 for "t" must follow the size of Record::text.
XML::HandlerEntry gInner[] = {
    {"v", XML::kHandlerValue, offsetof(Record, value), 0, nullptr, 0},
    {"u", XML::kHandlerUnsigned, offsetof(Record, unsignedValue), 0, nullptr, 0},
    {"t", XML::kHandlerString, offsetof(Record, text), 0, nullptr, 32},
    {nullptr, XML::kHandlerCharData, 0, 0, reinterpret_cast<void*>(&CountText), 0},
    {nullptr, XML::kHandlerCData, 0, 0, reinterpret_cast<void*>(&CountText), 0},
    {nullptr, XML::kHandlerComment, 0, 0, reinterpret_cast<void*>(&CountText), 0},
    {},
};

// The attribute steers the path: n="3" is odd, so the children are parsed with gInner, while n="2"
// or no n reads the character data into a small buffer. The depth is raised only around the nested
// parse and bounds it at 8.
void Element(XML::ElementRef& element, void* base) {
    auto* record = static_cast<Record*>(base);
    int32_t n = 0;
    element.GetIntAttribute("n", n, 0);
    (void)element.GetAttribute("name", "");
    if (record->depth < 8 && (n & 1)) {
        ++record->depth;
        ParseXMLElements(element, gInner, base);
        --record->depth;
    } else {
        char data[64];
        element.ReadData(data, sizeof data);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    Record record;
    // "v" and "l" share one field under different bounds, -100..100 and 0..5.
    XML::HandlerEntry handlers[] = {
        {"e", XML::kHandlerElement, 0, 0, reinterpret_cast<void*>(&Element), 0},
        {"v", XML::kHandlerValue, offsetof(Record, value), 0, nullptr, XML::PackBounds(int32_t(-100), int32_t(100))},
        {"l", XML::kHandlerLong, offsetof(Record, value), 0, nullptr, XML::PackBounds(int32_t(0), int32_t(5))},
        {"f", XML::kHandlerFloat, offsetof(Record, floatValue), 0, nullptr, XML::PackBounds(-1.0f, 1.0f)},
        {"d", XML::kHandlerDouble, offsetof(Record, doubleValue), 0, nullptr, reinterpret_cast<uint64_t>(&kLower),
         reinterpret_cast<uint64_t>(&kUpper)},
        {"b", XML::kHandlerBool, offsetof(Record, flag), 4, nullptr, 0},
        {"s", XML::kHandlerString, offsetof(Record, text), 0, nullptr, sizeof record.text},
        {"c", XML::kHandlerEnum, offsetof(Record, choice), 4, nullptr, reinterpret_cast<uint64_t>(kChoices), 3},
        {"n", XML::kHandlerNested, 0, 0, gInner, 0},
        {nullptr, XML::kHandlerCharData, 0, 0, reinterpret_cast<void*>(&CountText), 0},
        {},
    };
    // Entities are replaced in a copy, so the reader below still gets the raw bytes.
    std::string text(reinterpret_cast<const char*>(data), size);
    UnescapeXmlEntities(text);
    XML::MemoryInputStream stream(data, size);
    try {
        // Malformed text and lack of memory are ordinary ends of a run; an exception of another
        // type leaves the function and counts as a finding.
        XML::DocumentReader reader(stream);
        reader.Process(handlers, &record);
    } catch (const XML::ParseException&) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
