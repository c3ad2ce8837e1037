#include "XPlatform/Toolbox/LException.h"

#include <cstring>

LException::LException(int32_t code, const unsigned char* message) noexcept : fErrorCode(code) {
    fMessage[0] = 0;
    if (message) std::memcpy(fMessage, message, size_t(message[0]) + 1);
}

LException::LException(const LException& other) noexcept : std::exception(other), fErrorCode(other.fErrorCode) {
    std::memcpy(fMessage, other.fMessage, size_t(other.fMessage[0]) + 1);
}

LException& LException::operator=(const LException& other) noexcept {
    if (this != &other) {
        std::exception::operator=(other);
        fErrorCode = other.fErrorCode;
        std::memcpy(fMessage, other.fMessage, size_t(other.fMessage[0]) + 1);
    }
    return *this;
}

LException::~LException() = default;

const char* LException::what() const noexcept {
    // The buffer has room for 255 characters and no terminator, so a full
    // message gives up its last character to the NUL.
    const size_t length = fMessage[0];
    fMessage[length < 255 ? length + 1 : 255] = 0;
    return reinterpret_cast<const char*>(fMessage + 1);
}

void ThrowLException(int32_t code) { throw LException(code); }
