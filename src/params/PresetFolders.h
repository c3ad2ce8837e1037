// Preset folders and the files in them.
//
// An effect keeps its presets in <root>KIV Presets 7/<folder name>/, where
// the root is the "Presets" setting (a '/' added when missing) or, without
// that setting, the "Presets" folder of the application-data folder.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

// The root of the preset folders, ending in '/', followed by subfolder.
std::string GetPresetRoot(const std::string& subfolder);
// The preset folder of an effect, ending in '/'.
std::string EffectPresetFolder(const std::string& folderName);
// Creates the folder and its parents; true when it exists afterwards.
bool MakePresetFolder(const std::string& folder);

// True for a plain file name: not empty, no '/', no '\\', not "." or "..",
// no control characters.  Names that come from project or host data must
// pass before they are joined to a preset folder.
bool IsPlainPresetFileName(const std::string& name);

// Static preset files (".qcp", ".qsp"), animated ones (".qap").
bool IsStaticPresetFile(const std::string& name);
bool IsAnimatedPresetFile(const std::string& name);

// Walks a folder for entries.  Mode 0: files whose extension (with the dot,
// any case) is in the list, subfolders searched while depth remains; 1:
// folders; 2: folders and matching files; 3: files.  Hidden entries and
// entries that begin with the skip character are passed over.  Entries come
// in name order.
class CDirectoryIterator {
public:
    CDirectoryIterator(const std::string& folder, int32_t mode, const std::string& extension, uint32_t fileType,
                       int32_t depth, char skip);
    ~CDirectoryIterator();
    void AddExtension(const std::string& extension);
    void AddFileType(uint32_t type);
    // The next entry's path; false at the end (out is then cleared).
    bool Next(std::string& out);

private:
    bool Matches(const std::string& name) const;

    std::string fFolder;
    int32_t fMode;
    std::vector<std::string> fExtensions;
    std::vector<uint32_t> fFileTypes;
    char fSkip;
    int32_t fDepth;
    std::unique_ptr<CDirectoryIterator> fChild;
    std::vector<std::string> fEntries;
    size_t fNext = 0;
    bool fListed = false;
};

// The names of the static and animated preset files of a folder, in name order.
void ListPresetFiles(const std::string& folder, std::vector<std::string>& statics, std::vector<std::string>& animated);

// The preset file after (direction 2) or before (direction 1) the one named
// current among the folder's static presets, wrapping at both ends; the first
// file when current is four characters or fewer or not found.  False when the
// folder holds no static preset.
bool StepPresetFile(const std::string& folder, const std::string& current, int32_t direction, std::string& out);

// The file name proposed for a save: the shown name without a leading "NUX "
// and one trailing preset extension, then ".qcp" (combined), ".qap"
// (animated) or ".qsp", with the characters a file name must not hold
// replaced by '_'.
std::string ProposePresetFileName(const std::string& shownName, bool combined, bool animated);

// Counts the three-digit field in characters 7 to 9 of name up until
// folder/name does not exist.  False when the name has no such field or
// 1,000 tries found no free name.
bool MakeUniqueNumberedName(const std::string& name, const std::string& folder, std::string& out);

KIV_END_DEPTH
