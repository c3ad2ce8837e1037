// Typed values as the host keeps them: attributes of definitions, properties
// of the application, default values.  A value is its type id and its bytes;
// a text keeps its terminator, so a UTF-16 text of n characters is 2n + 2
// bytes.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "acf/ACFTypes.h"

namespace ruv2host {

struct TypedValue {
    acf::UID type = acf::kNilUID;
    std::vector<uint8_t> bytes;

    std::optional<int32_t> Int32() const;     // Integer, Animated integer or Boolean
    std::optional<double> Double() const;     // Double
    std::optional<bool> Bool() const;         // Boolean
    std::optional<acf::UID> Uid() const;      // UID
    std::optional<std::u16string> Text16() const;
    std::optional<std::string> Text8() const;
    // A readable form for listings ("12.5", "true", "{...}", "\"text\"", "4 bytes").
    std::string ToDisplay() const;

    static TypedValue OfInt32(const acf::UID& type, int32_t v);
    static TypedValue OfDouble(double v);
    static TypedValue OfBool(bool v);
    static TypedValue OfText16(const std::u16string& text);
};

// The byte size a type requires: 4, 8 or 16; 0 for types of any size (data
// and texts).
uint32_t FixedSizeOfType(const acf::UID& type);
bool IsKnownValueType(const acf::UID& type);
// Readable name of a value type ("Double", "Animated integer", ...).
const char* ValueTypeName(const acf::UID& type);

// Checks a value handed over by the plug-in and copies it: a known type, the
// size the type requires (kTextToTerminator measures a text up to its
// terminator), a Boolean of 0 or 1, a value present when the size is not 0.
// Answers kOk or kEInvalidArg; *why names the problem.
acf::Result ReadTypedValue(const acf::UID& type, const void* value, uint32_t size, TypedValue* out,
                           std::string* why);

// Attributes in the order of their first definition; a later definition of
// the same attribute replaces the value.
class AttributeList {
public:
    void Set(const acf::UID& attribute, TypedValue value);
    const TypedValue* Find(const acf::UID& attribute) const;
    const std::vector<std::pair<acf::UID, TypedValue>>& Items() const { return fItems; }

private:
    std::vector<std::pair<acf::UID, TypedValue>> fItems;
};

std::string Utf16ToUtf8(const std::u16string& text);
std::u16string Utf8ToUtf16(const std::string& text);
// A NUL-terminated UTF-16 text, or empty for null.
std::u16string Text16From(const char16_t* text);

}  // namespace ruv2host

namespace ruv2host {

// The two reads of an attribute reader over a list (operations 4 and 5 of
// the host's attribute interfaces).  Unknown key: kEFail.  The read must name
// the value's own type and exact size: otherwise kEInvalidArg and nothing is
// written.
acf::Result AttributeInfoFrom(const AttributeList& list, const acf::UID& key, acf::UID* outType, uint32_t* outSize);
acf::Result AttributeReadFrom(const AttributeList& list, const acf::UID& key, const acf::UID& type, void* buffer,
                              uint32_t size);

}  // namespace ruv2host
