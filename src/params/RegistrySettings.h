// The product key: the installer's record of the system's folders, read only.
//
// The key lies under the machine-wide settings root; its path is the maker
// folder followed by the product folder, both ending with a backslash, and
// depends on whether the plug-in runs inside the DS host.  Values read under
// it: "Presets" (the preset folder) and "Documentation" (the documentation
// folder); "BaseDirectory" (the install folder) is read by the shell.
//
// On this system the machine-wide settings are the read-only settings file of
// platform/Settings.h; every value there is plain text.  Nothing here keeps
// state, so any thread may call these functions.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "XPlatform/Classes/PixelDepth.h"

namespace kivplat {
class SettingsFile;
}

KIV_BEGIN_DEPTH

inline constexpr char kProductMakerFolder[] = "Software\\Qorvane, Inc.\\";
inline constexpr char kProductFolder[] = "Kivara AVX 7.3\\";
inline constexpr char kDSProductFolder[] = "Kivara Rizu DS RUV2 7.3\\";

inline constexpr char kPresetsValueName[] = "Presets";
inline constexpr char kDocumentationValueName[] = "Documentation";

// Access rights of OpenProductKey.  The settings are read only: a request
// for any right beyond reading cannot be granted and opens nothing.
inline constexpr std::uint32_t kProductKeyRead = 0x20019;

// The product key path for the running host (IsDSHost chooses the folder).
std::string BuildProductKeyPath();

// An open product key (or a key below it).
class ProductKey {
public:
    ProductKey(std::string keyPath, std::unique_ptr<kivplat::SettingsFile> settings);
    ~ProductKey();
    ProductKey(const ProductKey&) = delete;
    ProductKey& operator=(const ProductKey&) = delete;

    const std::string& GetPath() const { return fPath; }
    // Assigns the value's text to out and answers true; a missing value
    // answers false and leaves out unchanged.  A missing "BaseDirectory"
    // reads as the folder that holds the plug-in.
    bool ReadString(std::string_view valueName, std::string& out) const;

private:
    std::string fPath;
    std::unique_ptr<kivplat::SettingsFile> fSettings;
};

// Opens key path + subKey ("" opens the product key itself).  Null when the
// key does not exist or the access asks for more than reading.  The caller
// closes the key by destroying it.
std::unique_ptr<ProductKey> OpenProductKey(std::string_view subKey, std::uint32_t access = kProductKeyRead);

// Reads a text value of the product key into out.  Answers whether the key
// could be opened, whether or not the value was there; a missing value
// leaves out unchanged.
bool ReadProductString(std::string_view valueName, std::string& out);

KIV_END_DEPTH
