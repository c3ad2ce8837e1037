/*
 * Checks typed values handed over by the plug-in, stores them as a type id and raw bytes, and
 * gives them back only under the same type and size. ReadTypedValue is the checked way in; the
 * Of... makers build the host's own values, and the typed accessors answer nothing when the type
 * does not fit. AttributeList looks values up by id, and the two readers at the end copy from it
 * into the caller's memory. The list has no lock of its own, so whoever shares one while it
 * changes must guard it.
 */
#include "hostemu/Attributes.h"

#include <cstdio>
#include <cstring>

#include "acf/ACFDefinitions.h"
#include "acf/ACFIds.h"

namespace ruv2host {

using acf::UID;

// Zero has two meanings here: a known type of any size, or a type not known at all.
// IsKnownValueType tells them apart.
uint32_t FixedSizeOfType(const UID& type) {
    if (type == acf::kType_Boolean || type == acf::kType_Integer || type == acf::kType_AnimatedInteger) return 4;
    if (type == acf::kType_Double) return 8;
    if (type == acf::kType_UID) return 16;
    return 0;
}

bool IsKnownValueType(const UID& type) {
    return FixedSizeOfType(type) != 0 || type == acf::kType_Data || type == acf::kType_Text16 ||
           type == acf::kType_Text8;
}

const char* ValueTypeName(const UID& type) {
    if (type == acf::kType_Boolean) return "Boolean";
    if (type == acf::kType_Integer) return "Integer";
    if (type == acf::kType_AnimatedInteger) return "Animated integer";
    if (type == acf::kType_Double) return "Double";
    if (type == acf::kType_UID) return "UID";
    if (type == acf::kType_Data) return "Data";
    if (type == acf::kType_Text16) return "UTF-16 text";
    if (type == acf::kType_Text8) return "8-bit text";
    if (type == acf::kType_Color) return "Colour";
    if (type == acf::kType_Point) return "Point";
    return "unknown type";
}

acf::Result ReadTypedValue(const UID& type, const void* value, uint32_t size, TypedValue* out, std::string* why) {
    auto refuse = [why](std::string text) {
        if (why) *why = std::move(text);
        return acf::kEInvalidArg;
    };
    // Must come first: an unknown type has the fixed size 0 and would otherwise fall through to
    // the data branch.
    if (!IsKnownValueType(type)) return refuse("unknown value type " + acf::ToString(type));
    const uint32_t fixed = FixedSizeOfType(type);
    // Filled as a local value, so *out stays as it was whenever a check refuses.
    TypedValue v;
    v.type = type;
    if (fixed) {
        if (size != fixed)
            return refuse(std::string(ValueTypeName(type)) + " value of " + std::to_string(size) + " bytes, expected " +
                          std::to_string(fixed));
        if (!value) return refuse("null value");
        const auto* p = static_cast<const uint8_t*>(value);
        v.bytes.assign(p, p + size);
        if (type == acf::kType_Boolean) {
            int32_t b;
            std::memcpy(&b, p, 4);
            if (b != 0 && b != 1) return refuse("Boolean value " + std::to_string(b) + ", expected 0 or 1");
        }
    } else if (type == acf::kType_Text16) {
        if (!value) return refuse("null text");
        const auto* p = static_cast<const char16_t*>(value);
        size_t units;
        if (size == acf::kTextToTerminator) {
            units = 0;
            while (p[units]) ++units;
            ++units;  // the terminator
        } else {
            if (size % 2) return refuse("UTF-16 text of an odd byte size " + std::to_string(size));
            units = size / 2;
        }
        // Two letters given as 4 bytes without a terminator make units 2, and the two zero bytes
        // added below bring the value to 6 bytes. With units 0 the test below stops before it
        // reads p[units - 1].
        v.bytes.resize(units * 2);
        std::memcpy(v.bytes.data(), p, units * 2);
        // Keep a terminator even when the plug-in counted without one.
        if (units == 0 || p[units - 1] != 0) v.bytes.insert(v.bytes.end(), {0, 0});
    } else if (type == acf::kType_Text8) {
        if (!value) return refuse("null text");
        const auto* p = static_cast<const char*>(value);
        size_t n = size == acf::kTextToTerminator ? std::strlen(p) + 1 : size;
        v.bytes.assign(reinterpret_cast<const uint8_t*>(p), reinterpret_cast<const uint8_t*>(p) + n);
        if (n == 0 || p[n - 1] != 0) v.bytes.push_back(0);
    } else {  // data
        // Data has no terminator to measure by. A null pointer is accepted with size 0 and gives
        // an empty value.
        if (size == acf::kTextToTerminator) return refuse("data value without a size");
        if (size && !value) return refuse("null data value of " + std::to_string(size) + " bytes");
        const auto* p = static_cast<const uint8_t*>(value);
        if (size) v.bytes.assign(p, p + size);
    }
    *out = std::move(v);
    return acf::kOk;
}

// ---------------------------------------------------------------- TypedValue

std::optional<int32_t> TypedValue::Int32() const {
    // A Boolean is accepted too, which Bool relies on. The size is checked as well, since type and
    // bytes are public and can be set apart.
    if ((type != acf::kType_Integer && type != acf::kType_AnimatedInteger && type != acf::kType_Boolean) ||
        bytes.size() != 4)
        return std::nullopt;
    int32_t v;
    std::memcpy(&v, bytes.data(), 4);
    return v;
}

std::optional<double> TypedValue::Double() const {
    if (type != acf::kType_Double || bytes.size() != 8) return std::nullopt;
    double v;
    std::memcpy(&v, bytes.data(), 8);
    return v;
}

std::optional<bool> TypedValue::Bool() const {
    if (type != acf::kType_Boolean) return std::nullopt;
    auto v = Int32();
    if (!v) return std::nullopt;
    return *v != 0;
}

std::optional<UID> TypedValue::Uid() const {
    if (type != acf::kType_UID || bytes.size() != 16) return std::nullopt;
    UID u;
    std::memcpy(&u, bytes.data(), 16);
    return u;
}

std::optional<std::u16string> TypedValue::Text16() const {
    if (type != acf::kType_Text16) return std::nullopt;
    // An odd last byte drops out of the division. The text ends at its first NUL, so the stored
    // terminator is not part of the result.
    std::u16string s(bytes.size() / 2, u'\0');
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    const auto end = s.find(u'\0');
    if (end != std::u16string::npos) s.resize(end);
    return s;
}

std::optional<std::string> TypedValue::Text8() const {
    if (type != acf::kType_Text8) return std::nullopt;
    std::string s(bytes.begin(), bytes.end());
    const auto end = s.find('\0');
    if (end != std::string::npos) s.resize(end);
    return s;
}

std::string TypedValue::ToDisplay() const {
    // Asked before Int32, which accepts a Boolean too and would show 1 instead of true.
    if (auto b = Bool()) return *b ? "true" : "false";
    if (auto i = Int32()) return std::to_string(*i);
    if (auto d = Double()) {
        // 17 significant digits read back as the same double; the loop looks for fewer that do.
        // 0.1 is 0.10000000000000001 at 17 digits, but a single digit gives 0.1 and reads back
        // equal. A NaN equals nothing, so it keeps this first text.
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", *d);
        // Prefer the shortest form that reads back the same value.
        for (int precision = 1; precision < 17; ++precision) {
            char shorter[64];
            std::snprintf(shorter, sizeof shorter, "%.*g", precision, *d);
            if (std::strtod(shorter, nullptr) == *d) return shorter;
        }
        return text;
    }
    if (auto u = Uid()) return acf::ToString(*u);
    if (auto t = Text16()) return "\"" + Utf16ToUtf8(*t) + "\"";
    if (auto t = Text8()) return "\"" + *t + "\"";
    return std::to_string(bytes.size()) + " bytes";
}

TypedValue TypedValue::OfInt32(const UID& type, int32_t v) {
    TypedValue t;
    t.type = type;
    t.bytes.resize(4);
    std::memcpy(t.bytes.data(), &v, 4);
    return t;
}

TypedValue TypedValue::OfDouble(double v) {
    TypedValue t;
    t.type = acf::kType_Double;
    t.bytes.resize(8);
    std::memcpy(t.bytes.data(), &v, 8);
    return t;
}

TypedValue TypedValue::OfBool(bool v) { return OfInt32(acf::kType_Boolean, v ? 1 : 0); }

TypedValue TypedValue::OfText16(const std::u16string& text) {
    TypedValue t;
    t.type = acf::kType_Text16;
    // The resize fills with zeros and the copy leaves the last two bytes alone: they are the
    // terminator. "AB" becomes 6 bytes.
    t.bytes.resize((text.size() + 1) * 2, 0);
    std::memcpy(t.bytes.data(), text.data(), text.size() * 2);
    return t;
}

// ---------------------------------------------------------------- list

void AttributeList::Set(const UID& attribute, TypedValue value) {
    for (auto& item : fItems) {
        if (item.first == attribute) {
            item.second = std::move(value);
            return;
        }
    }
    // Growing may move the items, so a pointer from Find must not be held across a Set.
    fItems.emplace_back(attribute, std::move(value));
}

const TypedValue* AttributeList::Find(const UID& attribute) const {
    for (const auto& item : fItems)
        if (item.first == attribute) return &item.second;
    return nullptr;
}

// ---------------------------------------------------------------- texts

std::string Utf16ToUtf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            // Each half carries ten bits: 0xD83D 0xDE00 gives 0x3D << 10 = 0xF400, plus 0x200,
            // plus 0x10000 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;  // an unpaired surrogate
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string Utf8ToUtf16(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        uint32_t c;
        int extra;
        if (b < 0x80) {
            c = b;
            extra = 0;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        // The lead byte asks for more bytes than remain: one replacement character stands for the
        // rest, and the loop ends before it could read past the text.
        if (extra && i + size_t(extra) >= text.size()) {
            out += u'\uFFFD';
            break;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const auto n = static_cast<unsigned char>(text[i + size_t(k)]);
            if ((n & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (n & 0x3F);
        }
        // Advances before the test, so a bad sequence is also passed over whole and leaves one
        // replacement character.
        i += size_t(extra) + 1;
        if (!ok) {
            out += u'\uFFFD';
            continue;
        }
        if (c >= 0x10000) {
            // The reverse of the pair above: 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D
            // give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

std::u16string Text16From(const char16_t* text) {
    if (!text) return {};
    return std::u16string(text);
}

}  // namespace ruv2host

namespace ruv2host {

acf::Result AttributeInfoFrom(const AttributeList& list, const acf::UID& key, acf::UID* outType, uint32_t* outSize) {
    // Both outputs are required, and neither is written on failure. The size answered for a text
    // includes its terminator; it is the size AttributeReadFrom then expects.
    if (!outType || !outSize) return acf::kEInvalidArg;
    const TypedValue* v = list.Find(key);
    if (!v) return acf::kEFail;
    *outType = v->type;
    *outSize = uint32_t(v->bytes.size());
    return acf::kOk;
}

acf::Result AttributeReadFrom(const AttributeList& list, const acf::UID& key, const acf::UID& type, void* buffer,
                              uint32_t size) {
    const TypedValue* v = list.Find(key);
    if (!v) return acf::kEFail;
    // Nothing is converted or cut short: an Integer cannot be read as an Animated integer though
    // both take 4 bytes, and a caller with a larger buffer must still pass the exact size.
    if (v->type != type || size != v->bytes.size()) return acf::kEInvalidArg;
    // An empty value is answered before the buffer is looked at, so a null buffer is accepted for
    // it.
    if (size == 0) return acf::kOk;
    if (!buffer) return acf::kEInvalidArg;
    std::memcpy(buffer, v->bytes.data(), size);
    return acf::kOk;
}

}  // namespace ruv2host
