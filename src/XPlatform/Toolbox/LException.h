// The toolbox's exception: an integer error code and an optional counted
// message.  Toolbox code raises it through ThrowLException; the shell's
// command and host boundaries catch it with their catch-all handlers.
#pragma once
#include <cstdint>
#include <exception>

// Error codes carried by LException.
constexpr int32_t kMemFullErr = -108;           // out of memory
constexpr int32_t kNilPointerErr = 0x6E696C50;  // 'nilP': a required object pointer was null
constexpr int32_t kAssertErr = 0x61737274;      // 'asrt': an internal consistency check failed

class LException : public std::exception {
public:
    // message: a counted string (length byte, then text) or null for none.
    explicit LException(int32_t code, const unsigned char* message = nullptr) noexcept;
    LException(const LException& other) noexcept;
    LException& operator=(const LException& other) noexcept;
    ~LException() override;

    // The message as NUL-terminated text.  The NUL is written into the
    // object's own buffer right after the text; a 255-character message
    // loses its last character to it.
    const char* what() const noexcept override;

    int32_t GetErrorCode() const noexcept { return fErrorCode; }
    // The counted message (length byte first).
    const unsigned char* GetErrorMessage() const noexcept { return fMessage; }

private:
    int32_t fErrorCode;
    mutable unsigned char fMessage[256];
};

// Throws an LException with the code and an empty message.
[[noreturn]] void ThrowLException(int32_t code);
