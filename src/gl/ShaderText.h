// The text readers of the shader library.  ParseFile holds a whole file,
// plain or scrambled, in one buffer in which every CR and LF became a zero
// byte, and hands it out line by line (empty lines are no lines).
// ParseString cuts one text into tokens in place, with a set of delimiters, a
// set of characters passed over before a token, and a quoted mode in which
// the first character met is the opening quote.  The description format's
// token modes are the constants below.
#pragma once
#include <cstdint>
#include <memory>

#include "common/KIV7_AVX.h"

namespace OGL_KIV7_AVX {

// Delimiter and skip sets of the description format.
inline constexpr char kWordDelimiters[] = " ,\t\r\n";
inline constexpr char kBlanks[] = " ,\t\r\n";
inline constexpr char kBrackets[] = "[]()";
inline constexpr char kRestDelimiters[] = "\t\r\n";
inline constexpr char kQuotes[] = "'\"";
inline constexpr char kLineDelimiter[] = "\n";

class KIV7_AVX_API ParseString {
public:
    // A private copy of the text (null: empty).
    explicit ParseString(const char* text);
    ParseString(const ParseString&) = delete;
    ParseString& operator=(const ParseString&) = delete;

    // Whether a character of the set occurs from the read position on.
    bool HasDelim(const char* set) const;
    // The next token, cut in place; null when the text is used up.  Null
    // delimiters answer the last token again.  Without a skip set the
    // delimiters are passed over before the token; with one, the first other
    // character is the opening quote (quoted), the token's first character
    // (no delimiter), or an opening bracket the token follows.  A rest of
    // skip characters only is answered as it stands.
    char* GetNext(const char* delimiters, const char* skip = nullptr, bool quoted = false);

    // The description format's modes.
    char* Word() { return GetNext(kWordDelimiters); }
    char* Bracketed() { return GetNext(kBrackets, kBlanks); }
    char* Rest() { return GetNext(kRestDelimiters, kBlanks); }
    char* Quoted() { return GetNext(kQuotes, kBlanks, true); }
    char* Line() { return GetNext(kLineDelimiter, kBlanks); }
    // An optional bracketed token: read only while a bracket is still ahead.
    char* OptionalBracketed() { return HasDelim(kBrackets) ? Bracketed() : nullptr; }

private:
    std::unique_ptr<char[]> fText;
    int32_t fTokenStart = 0;
    int32_t fPosition = 0;
    int32_t fLength = 0;
};

class KIV7_AVX_API ParseFile {
public:
    // The file's text, deciphered when it is scrambled; no lines when it
    // cannot be read.
    explicit ParseFile(const char* path);
    // A text in memory, deciphered when it is a scrambled image.
    ParseFile(const char* data, int length);
    ParseFile(const ParseFile&) = delete;
    ParseFile& operator=(const ParseFile&) = delete;

    // Copies the next line into line (capacity bytes, the rest filled with
    // zero bytes; a longer line is cut at capacity - 1 characters), moves
    // past the whole line and answers its length; 0, with line untouched,
    // when no line remains.
    int GetNextLine(char* line, int capacity);
    int32_t Length() const { return fLength; }

private:
    void FixNewLines();

    std::unique_ptr<unsigned char[]> fBuffer;
    int32_t fPosition = 0;
    int32_t fLength = 0;
};

}  // namespace OGL_KIV7_AVX
