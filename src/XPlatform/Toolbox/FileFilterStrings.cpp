// Filter texts of the open-file dialogs, as single-string resources ("STR "
// by id): pairs of a description and its patterns separated by '|', ended by
// "||".
#include <string_view>
#include <vector>

#include "platform/Resources.h"

namespace kivres {

// Declared where the file-type filters are built (shell/Globals.cpp).
extern const kivplat::ResourceType kStringResource;
void AddFileFilterStrings(kivplat::ResourceModule& module);

extern const kivplat::ResourceType kStringResource = kivplat::MakeResourceType("STR ");

namespace {

struct FileFilterText {
    int id;
    std::string_view text;
};

constexpr FileFilterText kFileFilterTexts[] = {
    {142,
     "All Picture Types (*.bmp;*.gif;*.jpg;*.jpeg;*.pic;*.pct;*.pict;*.png;*.psd;*.tif;*.tiff;*.tga)|*.bmp;*.gif;*."
     "jpg;*.jpeg;*.pic;*.pct;*.pict;*.png;*.psd;*.tif;*.tiff;*.tga|Bitmap Pictures (*.bmp)|*.bmp|Internet Pictures "
     "(*.gif;*.jpg;*.jpeg;*.png)|*.gif;*.jpg;*.jpeg;*.png|Mac Pictures (*.pic;*.pct;*.pict)|*.pic;*.pct;*.pict|"
     "Photoshop Pictures (*.psd)|*.psd|TIFF Pictures (*.tif;*.tiff)|*.tif;*.tiff|Targa Pictures (*.tga)|*.tga|All "
     "Files (*.*)|*.*||"},
    {42063,
     "All Picture Types (*.bmp;*.gif;*.jpg;*.jpeg;*.png;*.tif;*.tiff;*.tga;*.psd)|*.bmp;*.gif;*.jpg;*.jpeg;*.png;*."
     "tif;*.tiff;*.tga;*.psd|All Files (*.*)|*.*||"},
    {42064, "All Audio Types (*.aif;*.aiff)|*.aif;*.aiff||"},
    {42033, "KIV Static Presets (*.qsp; *.qcp)|*.qsp;*.qcp|All Files (*.*)|*.*||"},
    {42061, "Qorvane Tracker Data (*.txt)|*.txt|All Files (*.*)|*.*||"},
};

}  // namespace

void AddFileFilterStrings(kivplat::ResourceModule& module) {
    for (const FileFilterText& row : kFileFilterTexts) {
        std::vector<uint8_t> bytes(row.text.begin(), row.text.end());
        bytes.push_back(0);
        module.Add(kStringResource, row.id, std::move(bytes));
    }
}

}  // namespace kivres
