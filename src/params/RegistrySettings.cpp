/*
 * Looks up text values in one settings file, under a key path put together from the maker and
 * product folders. OpenProductKey builds the path, loads the settings and hands both to a
 * ProductKey, which owns them from then on. ReadProductString goes through all of this again for
 * each value it reads.
 */
#include "params/RegistrySettings.h"

#include <utility>

#include "platform/Settings.h"
#include "XPlatform/Toolbox/HostKinds.h"

KIV_BEGIN_DEPTH

std::string BuildProductKeyPath() {
    return std::string(kProductMakerFolder) + (IsDSHost() ? kDSProductFolder : kProductFolder);
}

ProductKey::ProductKey(std::string keyPath, std::unique_ptr<kivplat::SettingsFile> settings)
    : fPath(std::move(keyPath)), fSettings(std::move(settings)) {}

ProductKey::~ProductKey() = default;

bool ProductKey::ReadString(std::string_view valueName, std::string& out) const {
    if (const std::string* value = fSettings->Find(fPath, valueName)) {
        out = *value;
        return true;
    }
    if (kivplat::SettingsFile::NormalizeName(valueName) ==
        kivplat::SettingsFile::NormalizeName(kivplat::kBaseDirectoryValue)) {
        std::string folder = kivplat::DefaultBaseDirectory();
        if (!folder.empty()) {
            out = std::move(folder);
            return true;
        }
    }
    return false;
}

std::unique_ptr<ProductKey> OpenProductKey(std::string_view subKey, std::uint32_t access) {
    // One bit outside the read mask is enough to refuse: 0x2001F & ~0x20019 leaves 0x6, while 0 or
    // a part of the mask passes.
    if ((access & ~kProductKeyRead) != 0) return nullptr;
    std::string path = BuildProductKeyPath();
    // No separator is added, since both product folders end with a backslash.
    path.append(subKey);
    auto settings = std::make_unique<kivplat::SettingsFile>(kivplat::SettingsFile::LoadDefault());
    if (!settings->HasKey(path)) return nullptr;
    return std::make_unique<ProductKey>(std::move(path), std::move(settings));
}

bool ReadProductString(std::string_view valueName, std::string& out) {
    const std::unique_ptr<ProductKey> key = OpenProductKey({}, kProductKeyRead);
    if (!key) return false;
    key->ReadString(valueName, out);
    return true;
}

KIV_END_DEPTH
