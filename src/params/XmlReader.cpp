/*
 * Parses XML in one forward pass and hands elements and text to tables of handler entries.
 * DocumentReader::Process runs ParseContent, which takes tokens from NextToken; HandleStartTag
 * looks up an entry and RunHandler either converts the element's text into a variable or calls a
 * callback. A callback may read text through ElementRef or recurse with ParseXMLElements. All
 * levels share one XMLParserCore, so input consumed at one level is gone for the others, and the
 * shared depth tells each level where its element ends. Inside, errors are integer codes; they
 * become ParseException where control returns to the caller.
 */
#include "params/XmlReader.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "params/XmlStreams.h"

KIV_BEGIN_DEPTH

extern constexpr std::string_view gXmlEntityTexts[5] = {"&amp;", "&gt;", "&lt;", "&quot;", "&apos;"};

namespace XML {

namespace {

constexpr int32_t kBufferSize = 2048;       // input buffer, token text, text pieces
constexpr int32_t kAttributeNameSize = 24;  // 23 characters and a zero
constexpr int32_t kAttributeValueSize = 2048;
// 79 characters and a zero; NextToken treats a longer start tag name as malformed.
constexpr int32_t kElementNameSize = 80;
// Shared by all elements that are open at once, because an element keeps its nodes until its
// handler has returned.
constexpr int32_t kAttributePoolSize = 50;
// Outside 0..255, so it cannot be mistaken for a byte.
constexpr int kEndOfInput = -1;

// Attribute, tag end, empty end and processing end come only in tag mode. End, malformed, line
// break and white space come in both modes, the rest only between tags.
enum Token : int32_t {
    kTokenEnd = 0,
    kTokenMalformed = 1,
    kTokenStartTag = 2,
    kTokenEndTag = 3,
    kTokenEmptyEnd = 4,
    kTokenAttribute = 5,
    kTokenTagEnd = 6,
    kTokenText = 7,
    kTokenLineBreak = 8,
    kTokenWhiteSpace = 9,
    kTokenProcessing = 10,
    kTokenProcessingEnd = 11,
    kTokenComment = 12,
    kTokenCData = 14,
    kTokenDeclaration = 16,
};

inline bool IsBreak(int c) { return c == '\r' || c == '\n'; }
inline bool IsBlank(int c) { return c == ' ' || c == '\t'; }
// Wider than the two tests above (it adds vertical tab and form feed); only the number conversion
// uses it.
inline bool IsSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// A node is linked either into the free list or into the list of one element, through the same
// next field. The value is kept as it stands in the file, with entities unresolved.
struct AttributeNode {
    AttributeNode* next;
    char name[kAttributeNameSize];
    char value[kAttributeValueSize];
};

// Lives on the stack of HandleStartTag, so an ElementRef made from it is valid only until the
// callback returns.
struct ElementContext {
    XMLParserCore* core;
    char name[kElementNameSize];
    // The parser depth with this element counted in, so depth - 1 is the level to come back to
    // when it ends.
    int32_t depth;
    AttributeNode* attributes;
    // Written as "<a/>": there is no content to read and no end tag will follow.
    bool empty;
};

// The state of one parse.
struct XMLParserCore {
    using ReadCallback = int32_t (*)(void* context, void* buffer, int32_t size);
    using ElementDispatch = int32_t (*)(ElementContext& element, const HandlerEntry& entry, void* base);
    using TextDispatch = int32_t (*)(const HandlerEntry& entry, const char* text, int32_t length, void* base);

    ReadCallback read = nullptr;
    void* readContext = nullptr;
    // The number of elements open at the read position.
    int32_t depth = 0;
    int32_t column = 0;
    int32_t line = 0;
    // Bytes consumed so far. RunHandler compares it before and after a handler to learn whether
    // anything was read.
    int32_t offset = 0;
    void* user = nullptr;
    std::unique_ptr<char[]> buffer;
    int32_t capacity = kBufferSize;
    // The unread bytes are buffer[position] up to buffer[count - 1].
    int32_t count = 0;
    int32_t position = 0;
    // Once this is nonzero, ParseContent returns it without reading on.
    int32_t error = 0;
    std::unique_ptr<AttributeNode[]> pool;
    AttributeNode* freeList = nullptr;
    int32_t inUse = 0;
    ElementDispatch elementDispatch = nullptr;
    TextDispatch textDispatch = nullptr;

    bool ended = false;  // the input has ended (for good)
    int lastBreak = 0;   // CR or LF just taken: its partner completes the same line break
    AttributeNode scratch;  // receives attributes that are read only to be passed over

    XMLParserCore();

    // ------------------------------------------------------------ input
    int Peek();
    int Take();

    // ------------------------------------------------------------ tokens
    int32_t NextToken(char* text, int32_t& length, bool tagMode, AttributeNode* attribute);
    int32_t LineBreakToken(char* text, int32_t& length);
    int32_t AttributeToken(AttributeNode& node, int32_t& length);

    // ------------------------------------------------------------ content
    int32_t ParseContent(const HandlerEntry* handlers, void* base);
    int32_t HandleStartTag(const char* name, const HandlerEntry* handlers, void* base);
    int32_t RunHandler(ElementContext& element, const HandlerEntry& entry, void* base);
    int32_t ReadData(ElementContext& element, char* buffer, int32_t capacity, int32_t& stored);
    int32_t SkipElement(int32_t level, bool fromText);
    int32_t SkipText();
    int32_t SkipUntil(const char* terminator, const HandlerEntry* handler, void* base);
    int32_t DeliverText(const HandlerEntry& handler, const char* text, int32_t length, void* base);
    int32_t SkipProcessingInstruction();

    AttributeNode* TakeNode();
    void ReturnNodes(AttributeNode* list);
};

XMLParserCore::XMLParserCore()
    : buffer(new char[kBufferSize]), pool(new AttributeNode[kAttributePoolSize]) {
    // Chains the whole pool into the free list; the last node ends it.
    for (int32_t i = 0; i < kAttributePoolSize; ++i) {
        pool[i].next = i + 1 < kAttributePoolSize ? &pool[i + 1] : nullptr;
    }
    freeList = &pool[0];
}

// ---------------------------------------------------------------- input

int XMLParserCore::Peek() {
    // Latched, so the read callback is not called again after the end.
    if (ended) return kEndOfInput;
    if (position >= count) {
        // Reached only when every buffered byte has been taken, so the refill overwrites nothing
        // unread. It also means one byte of look-ahead is all the tokenizer can have.
        const int32_t got = read ? read(readContext, buffer.get(), capacity) : 0;
        if (got <= 0) {
            ended = true;
            return kEndOfInput;
        }
        // Keeps the read position inside the buffer even if the callback reports more than it was
        // asked for.
        count = std::min(got, capacity);
        position = 0;
    }
    // Unsigned, so that bytes from 128 up do not turn negative and 255 does not look like
    // kEndOfInput.
    const auto byte = static_cast<unsigned char>(buffer[position]);
    if (byte == 255) {  // a byte 255 ends the input there
        ended = true;
        return kEndOfInput;
    }
    return byte;
}

int XMLParserCore::Take() {
    const int c = Peek();
    if (c == kEndOfInput) return c;
    ++position;
    ++offset;
    if (IsBreak(c)) {
        // CR LF counts as one line: CR starts it and LF only clears lastBreak. LF LF counts as
        // two, because the second byte equals lastBreak.
        if (lastBreak != 0 && lastBreak != c) {
            lastBreak = 0;  // second half of CR LF or LF CR
        } else {
            ++line;
            column = 0;
            lastBreak = c;
        }
    } else {
        ++column;
        lastBreak = 0;
    }
    return c;
}

// ---------------------------------------------------------------- tokens

int32_t XMLParserCore::LineBreakToken(char* text, int32_t& length) {
    const int first = Take();
    text[length++] = char(first);
    const int next = Peek();
    // Takes the partner of a CR LF or LF CR pair, so the token holds one or two bytes. They are
    // kept as read, with no closing zero; length is what counts.
    if (IsBreak(next) && next != first) text[length++] = char(Take());
    return kTokenLineBreak;
}

// name="value" or name='value'.  The name is every byte up to "=".
int32_t XMLParserCore::AttributeToken(AttributeNode& node, int32_t& length) {
    int32_t nameLength = 0;
    for (;;) {
        const int c = Take();
        if (c == kEndOfInput) return kTokenMalformed;
        if (c == '=') break;
        // Leaves room for the closing zero.
        if (nameLength >= kAttributeNameSize - 1) return kTokenMalformed;
        node.name[nameLength++] = char(c);
    }
    node.name[nameLength] = 0;
    if (nameLength == 0) return kTokenMalformed;
    // The quote must follow "=" directly, and only the same quote ends the value, so value="it's"
    // keeps its apostrophe.
    const int quote = Take();
    if (quote != '"' && quote != '\'') return kTokenMalformed;
    int32_t valueLength = 0;
    for (;;) {
        const int c = Take();
        if (c == kEndOfInput) return kTokenMalformed;
        if (c == quote) break;
        if (valueLength >= kAttributeValueSize - 1) return kTokenMalformed;
        node.value[valueLength++] = char(c);
    }
    node.value[valueLength] = 0;
    // The length of the name; the end of the value is marked by its zero.
    length = nameLength;
    return kTokenAttribute;
}

// One token; its text goes to `text` (kBufferSize bytes plus a zero).
// Names longer than their fields are malformed.
int32_t XMLParserCore::NextToken(char* text, int32_t& length, bool tagMode, AttributeNode* attribute) {
    // Cleared first, so tokens without text leave an empty string and length 0.
    length = 0;
    text[0] = 0;
    int c = Peek();
    if (c == kEndOfInput) return kTokenEnd;
    if (IsBreak(c)) return LineBreakToken(text, length);
    if (IsBlank(c)) {
        // A run of more than 2048 blanks comes out as several tokens. No zero is written after it,
        // so callers must go by length.
        while (IsBlank(c) && length < kBufferSize) {
            text[length++] = char(Take());
            c = Peek();
        }
        return kTokenWhiteSpace;
    }

    if (tagMode) {
        // Both closings share this branch: "/" then ">" ends an empty element, "?" then ">" ends a
        // processing instruction. The caller decides which of them fits.
        if (c == '/' || c == '?') {
            Take();
            const int next = Peek();
            if (next == kEndOfInput) return kTokenEnd;
            if (next != '>') return kTokenMalformed;
            Take();
            return c == '/' ? kTokenEmptyEnd : kTokenProcessingEnd;
        }
        if (c == '>') {
            Take();
            return kTokenTagEnd;
        }
        // A caller without a node of its own still gets the attribute parsed, into scratch, where
        // the next one overwrites it.
        return AttributeToken(attribute ? *attribute : scratch, length);
    }

    if (c != '<') {
        // Blanks and line breaks after the first text byte belong to the text. The token may stop
        // at 2048 bytes in the middle of a run; DeliverText then fetches the rest.
        while (c != kEndOfInput && c != '<' && length < kBufferSize) {
            text[length++] = char(Take());
            c = Peek();
        }
        text[length] = 0;
        return kTokenText;
    }

    Take();  // "<"
    c = Peek();
    if (c == kEndOfInput) return kTokenEnd;
    if (c == '/') {
        Take();
        for (;;) {
            c = Peek();
            if (c == kEndOfInput) return kTokenEnd;
            if (c == '>') {
                Take();
                break;
            }
            // An end tag name must run straight to ">".
            if (IsBlank(c) || IsBreak(c) || length >= kBufferSize) return kTokenMalformed;
            text[length++] = char(Take());
        }
        text[length] = 0;
        return kTokenEndTag;
    }
    if (c == '?') {
        Take();
        for (;;) {
            c = Peek();
            if (c == kEndOfInput) return kTokenMalformed;
            // The "?" is left unread, so that tag mode can recognize "?>" even right after the
            // target name.
            if (IsBlank(c) || IsBreak(c) || c == '?') break;
            if (length >= kBufferSize) return kTokenMalformed;
            text[length++] = char(Take());
        }
        text[length] = 0;
        return kTokenProcessing;
    }
    if (c == '!') {
        Take();
        c = Peek();
        int32_t more;
        int32_t token;
        if (c == '-') {
            // The byte peeked at is taken below, then this many more: "-" and 1 complete "<!--",
            // "[" and 6 complete "<![CDATA[", "D" and 6 complete "<!DOCTYPE".
            more = 1;
            token = kTokenComment;
        } else if (c == '[') {
            more = 6;
            token = kTokenCData;
        } else if (c == 'D') {
            more = 6;
            token = kTokenDeclaration;
        } else {
            return kTokenMalformed;
        }
        Take();
        for (int32_t i = 0; i < more; ++i) Take();  // not checked
        return token;
    }
    // Start tag: the name ends before white space, a line break, "/" or ">".
    while (c != kEndOfInput && !IsBlank(c) && !IsBreak(c) && c != '/' && c != '>') {
        // Stopping here keeps the name within ElementContext::name.
        if (length >= kElementNameSize - 1) return kTokenMalformed;
        text[length++] = char(Take());
        c = Peek();
    }
    text[length] = 0;
    // "<>" and "< a" both give an empty name and so are malformed. Otherwise "/" or ">" is still
    // unread for tag mode.
    return length == 0 ? kTokenMalformed : kTokenStartTag;
}

// ---------------------------------------------------------------- handler look-up

namespace {

void* AdjustedBase(const HandlerEntry& nested, void* base) {
    // A nonzero size means the nested entries work on a member at offset within the current base.
    // Failing that, param1 is an absolute address, and with neither the base stays the same.
    if (nested.size != 0) return static_cast<char*>(base) + nested.offset;
    if (nested.param1 != 0) return reinterpret_cast<void*>(nested.param1);
    return base;
}

// The first entry that matches; nested arrays are searched where they stand,
// with the base they give.
template <class Match>
const HandlerEntry* FindEntry(const HandlerEntry* array, void*& base, const Match& matches) {
    for (const HandlerEntry* entry = array; entry && entry->kind != kHandlerEnd; ++entry) {
        if (entry->kind == kHandlerNested) {
            void* nestedBase = AdjustedBase(*entry, base);
            if (const HandlerEntry* found =
                    FindEntry(static_cast<const HandlerEntry*>(entry->target), nestedBase, matches)) {
                // The caller's base changes only on a match; a miss leaves it right for the
                // entries that follow. With nesting, each level passes the innermost base
                // outwards.
                base = nestedBase;
                return found;
            }
            continue;
        }
        if (matches(*entry)) return entry;
    }
    return nullptr;
}

const HandlerEntry* FindNamed(const HandlerEntry* array, const char* name, void*& base) {
    // Entries without a name never match here, which leaves the catch-all to FindByName.
    return FindEntry(array, base,
                     [name](const HandlerEntry& e) { return e.name && std::strcmp(e.name, name) == 0; });
}

const HandlerEntry* FindByName(const HandlerEntry* array, const char* name, void*& base) {
    // An exact name, even inside a nested array, wins over a catch-all that stands before it. The
    // catch-all is sought only in the outer array and keeps the caller's base.
    if (const HandlerEntry* found = FindNamed(array, name, base)) return found;
    for (const HandlerEntry* entry = array; entry && entry->kind != kHandlerEnd; ++entry) {
        if (!entry->name && entry->kind == kHandlerElement) return entry;  // catch-all
    }
    return nullptr;
}

const HandlerEntry* FindByKind(const HandlerEntry* array, int32_t kind, void*& base) {
    // The first entry of the kind wins, whatever its name.
    return FindEntry(array, base, [kind](const HandlerEntry& e) { return e.kind == kind; });
}

// ---------------------------------------------------------------- value conversion

// Leading white space, a sign, then decimal digits up to the first other
// byte; the magnitude saturates at 2^32.
void ParseDecimal(const char* text, bool& negative, uint64_t& magnitude) {
    while (IsSpace(static_cast<unsigned char>(*text))) ++text;
    // Text without digits ends up as 0, not negative or negative alike.
    negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    magnitude = 0;
    while (*text >= '0' && *text <= '9') {
        // Limiting at each step keeps the product far below the 64-bit range however many digits
        // follow. The limit 2^32 lies above UINT32_MAX, so callers can still see that the value
        // was too large.
        magnitude = std::min<uint64_t>(magnitude * 10 + uint64_t(*text - '0'), uint64_t(1) << 32);
        ++text;
    }
}

int32_t ToInt32(const char* text) {
    bool negative;
    uint64_t magnitude;
    ParseDecimal(text, negative, magnitude);
    // 2^31 has no positive int32 form, so it must not be converted and then negated. "-2147483648"
    // and anything lower give INT32_MIN, and "3000000000" gives INT32_MAX.
    if (negative) return magnitude >= uint64_t(1) << 31 ? INT32_MIN : -int32_t(magnitude);
    return magnitude > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(magnitude);
}

uint32_t ToUInt32(const char* text) {
    bool negative;
    uint64_t magnitude;
    ParseDecimal(text, negative, magnitude);
    const uint32_t value = magnitude > UINT32_MAX ? UINT32_MAX : uint32_t(magnitude);
    // A minus sign wraps around: "-5" gives 4294967291.
    return negative ? uint32_t(0u - value) : value;
}

// The longest valid prefix as a decimal number, in the classic locale.
double ToDouble(const char* text) {
    // Made once and kept. In a locale with a decimal comma, plain strtod would stop "1.5" at the
    // point and give 1.
    static const locale_t classic = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    return ::strtod_l(text, nullptr, classic);
}

void StoreSized(void* destination, uint64_t size, int32_t value) {
    // A size other than 4 or 2 writes one byte. The memcpy calls make no demand on the
    // destination's alignment.
    if (size == 4) {
        const int32_t v = value;
        std::memcpy(destination, &v, 4);
    } else if (size == 2) {
        const auto v = int16_t(value);
        std::memcpy(destination, &v, 2);
    } else {
        *static_cast<int8_t*>(destination) = int8_t(value);
    }
}

template <class T>
void UnpackBounds(uint64_t packed, T& lower, T& upper) {
    // Both bounds have to fit into the eight packed bytes. The lower one comes first in memory, as
    // PackBounds lays it out.
    static_assert(sizeof(T) == 4);
    unsigned char bytes[8];
    std::memcpy(bytes, &packed, 8);
    std::memcpy(&lower, bytes, 4);
    std::memcpy(&upper, bytes + 4, 4);
}

// Stores a 4-byte value limited to the bounds packed in `packed` (both zero:
// no limit); a value that does not compare (NaN) takes the lower bound.
template <class T>
void StoreBounded(char* destination, T value, uint64_t packed) {
    T lower, upper;
    UnpackBounds(packed, lower, upper);
    // With bounds 10..100, "250" stores 100, while text without a number converts to 0 and stores
    // 10. One zero bound still counts: 0..100 limits both sides.
    if (lower != T(0) || upper != T(0)) {
        if (!(value >= lower)) value = lower;
        else if (value > upper) value = upper;
    }
    std::memcpy(destination, &value, 4);
}

}  // namespace

// ---------------------------------------------------------------- content

AttributeNode* XMLParserCore::TakeNode() {
    // Null when the pool is used up; HandleStartTag then lets the token go to scratch.
    AttributeNode* node = freeList;
    if (node) {
        freeList = node->next;
        // A fresh node is a list of one, ready to be appended or given back as it is.
        node->next = nullptr;
        ++inUse;
    }
    return node;
}

void XMLParserCore::ReturnNodes(AttributeNode* list) {
    while (list) {
        // Saved first, because the next line links the node into the free list. A null list is
        // accepted.
        AttributeNode* next = list->next;
        list->next = freeList;
        freeList = list;
        --inUse;
        list = next;
    }
}

int32_t XMLParserCore::ParseContent(const HandlerEntry* handlers, void* base) {
    // The content ends when an end tag takes the depth below this. Inside an element at depth 3, a
    // child raises it to 4, the child's end tag brings it back to 3 and the loop goes on; the
    // element's own end tag gives 2 and returns.
    const int32_t entryDepth = depth;
    void* textBase = base;
    // Looked up once, as the table is the same for the whole element. The lookup may change the
    // base, so it works on a copy; the comment and CDATA cases do likewise.
    const HandlerEntry* textHandler = FindByKind(handlers, kHandlerCharData, textBase);
    char text[kBufferSize + 1];
    int32_t length;
    while (error == 0) {
        switch (NextToken(text, length, false, nullptr)) {
        case kTokenEnd:
            return error;
        case kTokenStartTag:
            error = HandleStartTag(text, handlers, base);
            break;
        case kTokenEndTag:
            // Also takes the end tag of a child whose handler read only its text, since ReadData
            // stops before "<".
            if (--depth < entryDepth) return error;
            break;
        case kTokenText:
            if (textHandler) error = DeliverText(*textHandler, text, length, textBase);
            break;
        case kTokenLineBreak:
        case kTokenWhiteSpace:
            // White space before the first text byte arrives as pieces of its own, without the
            // closing call of length 0 that DeliverText makes.
            if (textHandler) error = textDispatch(*textHandler, text, length, textBase);
            break;
        case kTokenProcessing:
            error = SkipProcessingInstruction();
            break;
        case kTokenComment: {
            void* commentBase = base;
            const HandlerEntry* handler = FindByKind(handlers, kHandlerComment, commentBase);
            error = SkipUntil("-->", handler, commentBase);
            break;
        }
        case kTokenCData: {
            void* dataBase = base;
            const HandlerEntry* handler = FindByKind(handlers, kHandlerCData, dataBase);
            error = SkipUntil("]]>", handler, dataBase);
            break;
        }
        case kTokenDeclaration:
            error = SkipUntil("]>", nullptr, nullptr);
            break;
        default:
            // Covers malformed tokens; the tokens of tag mode do not come here.
            error = kXmlNotWellFormed;
            break;
        }
    }
    return error;
}

// The processing instruction's pseudo-attributes are read and ignored.
int32_t XMLParserCore::SkipProcessingInstruction() {
    char text[kBufferSize + 1];
    int32_t length;
    for (;;) {
        switch (NextToken(text, length, true, &scratch)) {
        case kTokenAttribute:
        case kTokenWhiteSpace:
            continue;
        case kTokenProcessingEnd:
            return kXmlNoError;
        default:
            return kXmlNotWellFormed;
        }
    }
}

int32_t XMLParserCore::HandleStartTag(const char* name, const HandlerEntry* handlers, void* base) {
    // Zeroed, so the name copied below keeps its closing zero and the depth and empty flag have
    // defined values.
    ElementContext element{};
    element.core = this;
    std::strncpy(element.name, name, kElementNameSize - 1);
    element.attributes = nullptr;

    // The attribute nodes go back to the pool however this start tag ends.
    struct NodeReturn {
        XMLParserCore& core;
        ElementContext& element;
        // Runs after the handler has finished, because the attribute values a callback sees point
        // into these nodes.
        ~NodeReturn() { core.ReturnNodes(element.attributes); }
    } nodeReturn{*this, element};

    AttributeNode* tail = nullptr;
    char text[kBufferSize + 1];
    int32_t length;
    for (bool reading = true; reading;) {
        // Taken before the token is known, since NextToken writes the attribute straight into the
        // node. If something else comes, the node goes back at once.
        AttributeNode* node = TakeNode();
        const int32_t token = NextToken(text, length, true, node ? node : &scratch);
        // When the pool is dry, node is null and an attribute falls through to the default case.
        // Up to 50 attributes fit while no enclosing element holds any.
        if (token == kTokenAttribute && node) {
            (tail ? tail->next : element.attributes) = node;
            // Appending at the tail keeps the attributes in document order, so the first of two
            // equal names is the one found.
            tail = node;
            continue;
        }
        ReturnNodes(node);
        switch (token) {
        case kTokenWhiteSpace:
            break;
        case kTokenEmptyEnd:
            element.empty = true;
            reading = false;
            break;
        case kTokenTagEnd:
            reading = false;
            break;
        default:  // malformed, a line break, the end of the input, or too many attributes
            return kXmlNotWellFormed;
        }
    }

    void* handlerBase = base;
    const HandlerEntry* handler = FindByName(handlers, element.name, handlerBase);
    if (handler) {
        // Counted before the handler runs, so that a nested ParseContent starts from this
        // element's own depth.
        element.depth = ++depth;
        const int32_t result = RunHandler(element, *handler, handlerBase);
        // No end tag will come to count an empty element down.
        if (element.empty) --depth;
        return result;
    }
    if (element.empty) return kXmlNoError;
    ++depth;
    // An element without a handler is passed over with everything in it and is no error.
    return SkipElement(depth - 1, true);
}

int32_t XMLParserCore::RunHandler(ElementContext& element, const HandlerEntry& entry, void* base) {
    // An entry holds either an absolute address or an offset from the base. For an element entry,
    // target is the callback and this pointer is not used.
    char* destination = entry.target ? static_cast<char*>(entry.target) : static_cast<char*>(base) + entry.offset;
    // Taken after the start tag was read, so only bytes of the content count.
    const int32_t startOffset = offset;
    int32_t result = kXmlNoError;
    char text[80];
    int32_t stored = 0;

    // The element's text, up to capacity - 1 bytes, into text.
    auto readText = [&](int32_t capacity) {
        result = ReadData(element, text, capacity, stored);
        if (result != kXmlNoError) return false;
        // ReadData writes no zero itself. It stores at most capacity - 1 bytes, so this index is
        // within the array.
        text[stored] = 0;
        return true;
    };

    switch (entry.kind) {
    case kHandlerElement:
        // A context given with the entry replaces the base that comes down from the enclosing
        // level.
        result = elementDispatch(element, entry, entry.param1 ? reinterpret_cast<void*>(entry.param1) : base);
        break;
    case kHandlerValue:
    case kHandlerLong:
        if (readText(40)) StoreBounded(destination, ToInt32(text), entry.param1);
        break;
    case kHandlerUnsigned:
        if (readText(40)) StoreBounded(destination, ToUInt32(text), entry.param1);
        break;
    case kHandlerFloat:
        // Rounded to float before the bounds are applied, so the stored value obeys them exactly.
        if (readText(40)) StoreBounded(destination, float(ToDouble(text)), entry.param1);
        break;
    case kHandlerDouble: {
        if (!readText(80)) break;
        double value = ToDouble(text);
        // Two doubles do not fit into one parameter, so these bounds are addresses, and null
        // leaves that side open. The negated test sends NaN to the lower bound; without one, NaN
        // is stored.
        if (const auto* lower = reinterpret_cast<const double*>(entry.param1)) {
            if (!(value >= *lower)) value = *lower;
        }
        if (const auto* upper = reinterpret_cast<const double*>(entry.param2)) {
            if (value > *upper) value = *upper;
        }
        std::memcpy(destination, &value, 8);
        break;
    }
    case kHandlerBool:
        if (readText(40)) {
            // The whole text must match, so "1", "TRUE" or " true" store false.
            const bool value = std::strcmp(text, "True") == 0 || std::strcmp(text, "true") == 0;
            StoreSized(destination, entry.size, value ? 1 : 0);
        }
        break;
    case kHandlerString: {
        const auto capacity = int32_t(std::min<uint64_t>(entry.param1, INT32_MAX));
        // Nothing is stored without room for the zero; the check at the end then skips the
        // element.
        if (capacity < 1) break;
        result = ReadData(element, destination, capacity, stored);
        // Written after a failed read as well, since stored counts what arrived before the
        // failure.
        destination[stored] = 0;
        break;
    }
    case kHandlerEnum: {
        if (!readText(80)) break;
        const auto* names = reinterpret_cast<const char* const*>(entry.param1);
        const auto nameCount = int32_t(entry.param2);
        // Stores the position of the matching name: with names Off and On, "On" stores 1. An
        // unknown name leaves the destination as it was, and null names are passed over.
        for (int32_t i = 0; names && i < nameCount; ++i) {
            if (names[i] && std::strcmp(names[i], text) == 0) {
                StoreSized(destination, entry.size, i);
                break;
            }
        }
        break;
    }
    default:
        break;
    }

    // A handler that consumed nothing leaves the whole element to be skipped, end tag included.
    // This also covers "<a></a>", where ReadData finds no byte to take. If something was consumed,
    // the enclosing ParseContent meets the end tag unless a nested one already did.
    if (result == kXmlNoError && !element.empty && offset == startOffset) result = SkipElement(element.depth - 1, true);
    return result;
}

int32_t XMLParserCore::ReadData(ElementContext& element, char* buffer, int32_t capacity, int32_t& stored) {
    stored = 0;
    if (element.empty) return kXmlNoError;
    // One byte is kept free for the caller's zero. Text beyond that stays in the input, and
    // another call would go on from there.
    while (stored < capacity - 1) {
        int c = Peek();
        if (c == kEndOfInput) return kXmlPrematureEOF;
        // Markup ends the text and is left unread. Entities are stored as written.
        if (c == '<') break;
        Take();
        // CR and CR LF are both stored as one LF. The partner is taken in the same step, so a full
        // buffer cannot split the pair.
        if (c == '\r') {
            if (Peek() == '\n') Take();
            c = '\n';
        }
        buffer[stored++] = char(c);
    }
    return kXmlNoError;
}

int32_t XMLParserCore::SkipText() {
    for (;;) {
        const int c = Peek();
        if (c == kEndOfInput) return kXmlPrematureEOF;
        // The "<" is left for NextToken.
        if (c == '<') return kXmlNoError;
        Take();
    }
}

int32_t XMLParserCore::SkipElement(int32_t level, bool fromText) {
    if (fromText) {
        if (const int32_t result = SkipText()) return result;
    }
    char text[kBufferSize + 1];
    int32_t length;
    // For an element at depth 3 the level is 2: a child raises the depth to 4 and its end tag
    // lowers it to 3, then the element's own end tag gives 2 and the loop stops.
    while (depth > level) {
        switch (NextToken(text, length, false, nullptr)) {
        case kTokenEnd:
            return kXmlPrematureEOF;
        case kTokenMalformed:
            return kXmlNotWellFormed;
        case kTokenStartTag: {
            ++depth;
            for (bool inTag = true; inTag;) {
                // Attributes go to scratch, so skipping takes no nodes from the pool, however
                // large the skipped part is.
                switch (NextToken(text, length, true, &scratch)) {
                case kTokenEnd:
                    return kXmlPrematureEOF;
                case kTokenMalformed:
                    return kXmlNotWellFormed;
                case kTokenEmptyEnd:
                    // Undoes the count made for the start tag, as no end tag follows.
                    --depth;
                    inTag = false;
                    break;
                case kTokenTagEnd:
                    if (const int32_t result = SkipText()) return result;
                    inTag = false;
                    break;
                // Attributes, blanks and line breaks inside the tag.
                default:
                    break;
                }
            }
            break;
        }
        case kTokenEndTag:
            --depth;
            break;
        case kTokenComment:
            // Comments and CDATA are passed over as units, because a "<" inside them would be
            // taken for a tag and upset the depth.
            if (const int32_t result = SkipUntil("-->", nullptr, nullptr)) return result;
            break;
        case kTokenCData:
            if (const int32_t result = SkipUntil("]]>", nullptr, nullptr)) return result;
            break;
        default:
            break;
        }
    }
    return kXmlNoError;
}

// Passes over bytes up to and including the terminator, handing what comes
// before it to the handler in pieces of at most kBufferSize bytes, then a
// closing call with length 0.  The pending bytes are always a prefix of the
// terminator, so no byte of the text is held back or lost.
int32_t XMLParserCore::SkipUntil(const char* terminator, const HandlerEntry* handler, void* base) {
    const size_t terminatorLength = std::strlen(terminator);
    char piece[kBufferSize];
    int32_t pieceLength = 0;
    // Holds the part of the terminator matched so far, so a terminator may have at most 4 bytes.
    char pending[4];
    size_t pendingLength = 0;
    auto emit = [&](char c) -> int32_t {
        if (!handler) return kXmlNoError;
        piece[pieceLength++] = c;
        if (pieceLength < kBufferSize) return kXmlNoError;
        // Reset before the call, so that the next byte starts a new piece.
        pieceLength = 0;
        return textDispatch(*handler, piece, kBufferSize, base);
    };
    for (;;) {
        const int c = Take();
        if (c == kEndOfInput) return kXmlPrematureEOF;
        pending[pendingLength++] = char(c);
        // After a mismatch the oldest byte is released and the rest compared again. For "--->" the
        // third "-" fails against ">", one "-" is emitted, and the two left match when ">"
        // arrives.
        while (pendingLength > 0 && std::memcmp(pending, terminator, pendingLength) != 0) {
            if (const int32_t result = emit(pending[0])) return result;
            std::memmove(pending, pending + 1, --pendingLength);
        }
        if (pendingLength == terminatorLength) break;
    }
    if (!handler) return kXmlNoError;
    // The remainder goes out before the closing call. An empty comment makes only the closing
    // call; input that ends too soon makes none.
    if (pieceLength > 0) {
        if (const int32_t result = textDispatch(*handler, piece, pieceLength, base)) return result;
    }
    return textDispatch(*handler, piece, 0, base);
}

// The text token, then the rest of the text up to the next "<" in pieces,
// then the closing call with length 0.
int32_t XMLParserCore::DeliverText(const HandlerEntry& handler, const char* text, int32_t length, void* base) {
    if (const int32_t result = textDispatch(handler, text, length, base)) return result;
    char piece[kBufferSize];
    for (;;) {
        int32_t pieceLength = 0;
        int c = Peek();
        while (c != kEndOfInput && c != '<' && pieceLength < kBufferSize) {
            piece[pieceLength++] = char(Take());
            c = Peek();
        }
        // True at once when the text token already ended before "<". A text of 5000 bytes arrives
        // as 2048, 2048 and 904 bytes, then the call with length 0.
        if (pieceLength == 0) break;
        if (const int32_t result = textDispatch(handler, piece, pieceLength, base)) return result;
    }
    return textDispatch(handler, piece, 0, base);
}

// ---------------------------------------------------------------- class layer

namespace {

ParseException ExceptionAt(const XMLParserCore& core, int32_t code) {
    // Line and column count from 0 inside and from 1 in the exception. The position is that of the
    // next byte to be read.
    return ParseException(code, core.line + 1, core.column + 1, core.offset);
}

int32_t DispatchElement(ElementContext& element, const HandlerEntry& entry, void* base) {
    ElementRef reference(element);
    // Turns a ParseException from the callback back into a code, so each enclosing level unwinds
    // through its normal return and the outermost call throws again. Other exceptions pass
    // through, and NodeReturn still gives the nodes back.
    try {
        reinterpret_cast<ElementCallback>(entry.target)(reference, base);
    } catch (const ParseException& exception) {
        return exception.GetCode();
    }
    return kXmlNoError;
}

int32_t DispatchText(const HandlerEntry& entry, const char* text, int32_t length, void* base) {
    // An entry without a callback swallows its text.
    if (entry.target) reinterpret_cast<TextCallback>(entry.target)(text, length, base);
    return kXmlNoError;
}

}  // namespace

const char* ParseException::what() const noexcept {
    switch (fCode) {
    case kXmlNoError: return "no error";
    case kXmlNotWellFormed: return "not well-formed";
    case kXmlInvalidValue: return "invalid value";
    case kXmlPrematureEOF: return "premature eof";
    default: return "unknown error";
    }
}

const char* ElementRef::GetName() const { return fContext->name; }

bool ElementRef::IsEmpty() const { return fContext->empty; }

const char* ElementRef::GetAttribute(const char* name, const char* fallback) const {
    for (const AttributeNode* node = fContext->attributes; node; node = node->next) {
        // The pointer leads into the element's node and must not be kept beyond the callback.
        if (std::strcmp(node->name, name) == 0) return node->value;
    }
    return fallback;
}

int32_t ElementRef::GetIntAttribute(const char* name, int32_t& out, int32_t fallback) const {
    const char* text = GetAttribute(name, nullptr);
    // The fallback stands only for a missing attribute; one that is present but holds no number
    // gives 0.
    out = text ? ToInt32(text) : fallback;
    return out;
}

int32_t ElementRef::ReadData(char* buffer, int32_t capacity) {
    XMLParserCore& core = *fContext->core;
    int32_t stored = 0;
    // Without room nothing is read, and the input stays where it was.
    if (capacity < 1) return 0;
    if (const int32_t result = core.ReadData(*fContext, buffer, capacity, stored)) {
        // Recorded before throwing, so a callback that catches the exception and then calls
        // ParseXMLElements gets the same error at once.
        core.error = result;
        throw ExceptionAt(core, result);
    }
    // The buffer has no closing zero; the caller must use the count.
    return stored;
}

// The stream is held by reference and must outlive the reader.
DocumentReader::DocumentReader(InputStream& stream) : fStream(stream), fCore(std::make_unique<XMLParserCore>()) {
    fCore->read = &DocumentReader::ReadFromStream;
    fCore->readContext = &fStream;
    fCore->user = this;
    fCore->elementDispatch = &DispatchElement;
    fCore->textDispatch = &DispatchText;
}

// Defined here, where XMLParserCore is complete, because unique_ptr needs the full type to delete
// it.
DocumentReader::~DocumentReader() = default;

int32_t DocumentReader::ReadFromStream(void* context, void* buffer, int32_t size) {
    return static_cast<InputStream*>(context)->Read(buffer, size);
}

void DocumentReader::Process(const HandlerEntry* handlers, void* base) {
    // Only the depth starts afresh. The read position, an error and the end-of-input mark remain,
    // so one reader serves one document.
    fCore->depth = 0;
    if (const int32_t result = fCore->ParseContent(handlers, base)) throw ExceptionAt(*fCore, result);
}

HandlerArrayHelper::HandlerArrayHelper(int32_t capacity)
    : fEntries(new HandlerEntry[std::max<int32_t>(capacity, 1)]()), fCapacity(std::max<int32_t>(capacity, 1)) {}

HandlerArrayHelper::~HandlerArrayHelper() = default;

void HandlerArrayHelper::Add(const HandlerEntry& entry) {
    // The last slot is reserved for the end marker: a capacity of 4 takes three entries, and
    // further ones are dropped without notice.
    if (fCount + 1 >= fCapacity) return;
    fEntries[fCount++] = entry;
}

const HandlerEntry* HandlerArrayHelper::Finish() {
    // In a full array the last slot is left in its zeroed state from construction. The returned
    // array belongs to the helper and is valid only as long as it lives.
    if (fCount + 1 < fCapacity) fEntries[fCount] = kHandlerArrayEnd;
    return fEntries.get();
}

// The casts keep the bits, so a negative bound comes back unchanged when unpacked as int32_t.
uint64_t PackBounds(int32_t lower, int32_t upper) { return PackBounds(uint32_t(lower), uint32_t(upper)); }

uint64_t PackBounds(uint32_t lower, uint32_t upper) {
    // Built in memory order rather than with shifts, to mirror UnpackBounds. On a little-endian
    // machine, bounds 1 and 2 give 0x0000000200000001.
    unsigned char bytes[8];
    std::memcpy(bytes, &lower, 4);
    std::memcpy(bytes + 4, &upper, 4);
    uint64_t packed;
    std::memcpy(&packed, bytes, 8);
    return packed;
}

uint64_t PackBounds(float lower, float upper) {
    // Carries the bit patterns of the floats, not their values converted to integers.
    uint32_t a, b;
    std::memcpy(&a, &lower, 4);
    std::memcpy(&b, &upper, 4);
    return PackBounds(a, b);
}

}  // namespace XML

// ---------------------------------------------------------------- entry fillers

namespace {

// Sets the offset to 0, so entries made here work with absolute addresses. The name is kept as a
// pointer and must live as long as the entry is used.
XML::HandlerEntry* Fill(XML::HandlerEntry* entry, const char* name, int32_t kind, uint64_t size, void* target,
                        uint64_t param1, uint64_t param2) {
    *entry = XML::HandlerEntry{name, kind, 0, size, target, param1, param2};
    return entry;
}

}  // namespace

XML::HandlerEntry* InitXMLElementHandler(XML::HandlerEntry* entry, const char* name, XML::ElementCallback callback,
                                         void* context) {
    // With a null context, the callback receives the base of the enclosing level instead.
    return Fill(entry, name, XML::kHandlerElement, 0, reinterpret_cast<void*>(callback),
                reinterpret_cast<uint64_t>(context), 0);
}

XML::HandlerEntry* InitXMLValueHandler(XML::HandlerEntry* entry, const char* name, int32_t* destination,
                                       int32_t lower, int32_t upper) {
    // Bounds of 0 and 0 mean no limit.
    return Fill(entry, name, XML::kHandlerValue, 4, destination, XML::PackBounds(lower, upper), 0);
}

XML::HandlerEntry* InitXMLLongHandler(XML::HandlerEntry* entry, const char* name, int32_t* destination,
                                      int32_t lower, int32_t upper) {
    return Fill(entry, name, XML::kHandlerLong, 4, destination, XML::PackBounds(lower, upper), 0);
}

XML::HandlerEntry* InitXMLFloatHandler(XML::HandlerEntry* entry, const char* name, float* destination, float lower,
                                       float upper) {
    return Fill(entry, name, XML::kHandlerFloat, 4, destination, XML::PackBounds(lower, upper), 0);
}

XML::HandlerEntry* InitXMLDoubleHandler(XML::HandlerEntry* entry, const char* name, double* destination,
                                        const double* lower, const double* upper) {
    // The addresses of the bounds are stored, so both doubles must still exist while parsing.
    return Fill(entry, name, XML::kHandlerDouble, 8, destination, reinterpret_cast<uint64_t>(lower),
                reinterpret_cast<uint64_t>(upper));
}

XML::HandlerEntry* InitXMLBoolHandler(XML::HandlerEntry* entry, const char* name, bool* destination) {
    return Fill(entry, name, XML::kHandlerBool, 1, destination, 0, 0);
}

XML::HandlerEntry* InitXMLStringHandler(XML::HandlerEntry* entry, const char* name, char* destination,
                                        int32_t capacity) {
    // The capacity includes the closing zero. A negative one becomes 0, and nothing is stored
    // then.
    return Fill(entry, name, XML::kHandlerString, 1, destination, uint64_t(std::max<int32_t>(capacity, 0)), 0);
}

void ParseXMLElements(XML::ElementRef& element, const XML::HandlerEntry* handlers, void* base) {
    XML::ElementContext& context = element.Context();
    // An empty element has no end tag, so reading on would take the content of its parent.
    if (context.empty) return;
    XML::XMLParserCore& core = *context.core;
    // Returns with this element's end tag consumed. A callback may therefore call it only once: a
    // second call would read on in the parent.
    if (const int32_t result = core.ParseContent(handlers, base)) throw XML::ExceptionAt(core, result);
}

// One pass from left to right: the text an entity stands for is never read
// again, so "&amp;lt;" gives "&lt;" (not "<").
void UnescapeXmlEntities(std::string& text) {
    // In the same order as gXmlEntityTexts, as one index serves both.
    static constexpr char kReplacements[5] = {'&', '>', '<', '"', '\''};
    // Works in place: each replacement is shorter than its entity, so write never overtakes read.
    // "a&lt;b" shrinks from 6 characters to 3.
    std::string::size_type write = 0;
    for (std::string::size_type read = 0; read < text.size();) {
        int found = -1;
        if (text[read] == '&') {
            for (int i = 0; i < 5 && found < 0; ++i) {
                // compare stops at the end of the string, so a cut-off "&am" simply does not match
                // and is copied as it stands.
                if (text.compare(read, gXmlEntityTexts[i].size(), gXmlEntityTexts[i]) == 0) found = i;
            }
        }
        if (found >= 0) {
            text[write++] = kReplacements[found];
            read += gXmlEntityTexts[found].size();
        } else {
            text[write++] = text[read++];
        }
    }
    text.resize(write);
}

KIV_END_DEPTH
