/*
 * Checks how FileSpec stores, splits, compares and refuses paths, and how the functions around it
 * create folders, search trees and build paths from a folder kind. The pure path tests need no
 * setup. Tests that touch the disk use a fixture with a temporary folder and a recording user
 * interface, so message boxes and folder choices can be inspected without a screen. The preset
 * tests extend that fixture with a settings file and clear the remembered preset folder before and
 * after each test, because that folder otherwise outlives a single test.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "XPlatform/Toolbox/LString.h"
#include "params/FileSpec.h"
#include "platform/UiServices.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "shell/tables/TempEnvironment.h"

namespace FileSpecTests {
namespace {

namespace fs = std::filesystem;
using kivtest::ScopedEnv;
using kivtest::TempFolder;

// Records message boxes and answers folder choices.
class RecordingUi : public kivplat::UiServices {
public:
    kivplat::MessageAnswer ShowMessageBox(const kivplat::MessageBoxRequest& request) override {
        // The strings are copied into the box so that a test can examine them after the call has
        // returned.
        boxes.push_back({std::string(request.title), std::string(request.text), request.icon});
        return kivplat::MessageAnswer::Ok;
    }
    std::string ChooseFolder(const kivplat::FileDialogRequest& request) override {
        folderTitles.emplace_back(request.title);
        // An empty string stands for a dialog closed without a choice.
        return chosenFolder;
    }

    struct Box {
        std::string title, text;
        kivplat::MessageIcon icon;
    };
    std::vector<Box> boxes;
    std::vector<std::string> folderTitles;
    std::string chosenFolder;
};

// Restores the current folder at the end of a scope.
class ScopedCurrentFolder {
public:
    // The folder is captured on construction, so the object must be made before the test changes
    // the current folder.
    ScopedCurrentFolder() : fOld(fs::current_path()) {}
    ~ScopedCurrentFolder() { fs::current_path(fOld); }

private:
    fs::path fOld;
};

std::string Text(const LString& s) { return s.ToString(); }

// Uses the length in the first byte, so the text needs no terminator and a NUL inside it would be
// kept.
std::string CountedText(ConstStringPtr s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

// The name is what follows the last slash, the extension starts at the last dot of the name and
// includes it, and the folder keeps its closing slash. In "/a.b/noext" the dot belongs to the
// folder, so the extension is empty.
TEST(FileSpec, PathParts) {
    const struct {
        const char* path;
        const char* name;
        const char* extension;
        const char* folder;
    } cases[] = {
        {"/Presets/Glow.qcp", "Glow.qcp", ".qcp", "/Presets/"},
        {"/a/b/archive.tar.gz", "archive.tar.gz", ".gz", "/a/b/"},
        {"/a.b/noext", "noext", "", "/a.b/"},
        {"Glow.qcp", "Glow.qcp", ".qcp", ""},
        {"/Presets/", "", "", "/Presets/"},
        {"/file.", "file.", ".", "/"},
        {"rel/dir/x.y", "x.y", ".y", "rel/dir/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const FileSpec fileSpec(c.path);
        EXPECT_TRUE(fileSpec.IsSet());
        EXPECT_EQ(fileSpec.GetPath(), c.path);
        EXPECT_EQ(Text(fileSpec.GetFileName()), c.name);
        EXPECT_EQ(Text(fileSpec.GetExtension()), c.extension);
        EXPECT_EQ(Text(fileSpec.GetFolderPath()), c.folder);
    }
    // An unset spec has a null handle, and its queries must still answer with empty text or false.
    const FileSpec unset;
    EXPECT_FALSE(unset.IsSet());
    EXPECT_EQ(unset.GetHandle(), nullptr);
    EXPECT_EQ(unset.GetPath(), "");
    EXPECT_EQ(Text(unset.GetFileName()), "");
    EXPECT_EQ(Text(unset.GetExtension()), "");
    EXPECT_EQ(Text(unset.GetFolderPath()), "");
    EXPECT_FALSE(unset.Exists());
}

TEST(FileSpec, StoresTheCountedPathInA256ByteHandle) {
    const FileSpec fileSpec("/x/y.z");
    ASSERT_NE(fileSpec.GetHandle(), nullptr);
    // One length byte plus room for 255 characters.
    EXPECT_EQ(GetHandleSize(fileSpec.GetHandle()), 256);
    EXPECT_EQ(fileSpec.GetHandle()->data[0], 6);
    EXPECT_EQ(std::string(fileSpec.GetHandle()->data + 1, 6), "/x/y.z");

    Str255 counted;
    fileSpec.GetPathPStr(counted);
    EXPECT_EQ(CountedText(counted), "/x/y.z");
    char text[256];
    fileSpec.CopyPath(text);
    EXPECT_STREQ(text, "/x/y.z");
    // Four bytes hold three characters and the terminator, so the copy is cut to "/x/".
    char small[4];
    fileSpec.CopyPath(small, sizeof small);
    EXPECT_STREQ(small, "/x/");
}

TEST(FileSpec, CopyAssignAndCompare) {
    FileSpec a("/one/two");
    FileSpec b(a);
    // A copy owns a separate handle, so changing b must leave a alone, while equality compares the
    // paths and respects case.
    EXPECT_NE(a.GetHandle(), b.GetHandle());
    EXPECT_TRUE(a == b);
    b.SetPath("/one/three");
    EXPECT_FALSE(a == b);
    b = a;
    EXPECT_TRUE(a == b);
    const Handle before = a.GetHandle();
    a = a;  // self-assignment keeps the handle and the path
    EXPECT_EQ(a.GetHandle(), before);
    EXPECT_EQ(a.GetPath(), "/one/two");

    FileSpec unset;
    // Assigning an unset spec must drop the path b already had and leave it with a null handle.
    b = unset;
    EXPECT_EQ(b.GetHandle(), nullptr);
    EXPECT_TRUE(b == unset);   // same (null) handle
    EXPECT_FALSE(a == unset);
    FileSpec caseDiffers("/ONE/two");
    EXPECT_FALSE(a == caseDiffers);
}

TEST(FileSpec, RefusesPathsTooLongForItsHandle) {
    // The slash and 253 letters make 254 characters, the longest path SetPath takes.
    const std::string longest = "/" + std::string(253, 'a');
    FileSpec fileSpec(longest);
    EXPECT_EQ(fileSpec.GetPath(), longest);

    // One more character would be cut off and name another file: refused.
    EXPECT_FALSE(fileSpec.SetPath(longest + "b"));
    // A refused path also clears the earlier one, so a caller that ignores the result cannot go on
    // using the old file.
    EXPECT_FALSE(fileSpec.IsSet());
    EXPECT_EQ(fileSpec.GetPath(), "");
    EXPECT_FALSE(FileSpec(std::string(300, 'x')).IsSet());
    // The explicit length 3 carries the NUL into the string; built from the literal alone it would
    // be just "a".
    EXPECT_FALSE(fileSpec.SetPath(std::string("a\0b", 3)));

    // A counted path with a NUL inside would name a shorter path: refused.
    const unsigned char withNul[] = {7, '/', 't', 'm', 'p', 0, '/', 'x'};
    // A path is set first so that the refusal can be seen to clear it.
    fileSpec.SetPath("/previous");
    EXPECT_FALSE(fileSpec.SetPathPStr(withNul));
    EXPECT_FALSE(fileSpec.IsSet());
    const unsigned char plain[] = {4, '/', 't', 'm', 'p'};
    EXPECT_TRUE(fileSpec.SetPathPStr(plain));
    EXPECT_EQ(fileSpec.GetPath(), "/tmp");
}

// Cleaning works in place and swaps characters one for one, so the length stays the same. Spaces,
// slashes and wildcards are replaced; dots, hyphens and underscores stay. The result tells whether
// anything was changed.
TEST(FileSpec, CleanFileName) {
    const struct {
        const char* name;
        const char* cleaned;
        bool replaced;
    } cases[] = {
        {"a:b*c d", "a_b_c_d", true},
        {"Glow Soft.qsp", "Glow_Soft.qsp", true},
        {"x?y<z>w/v\\u\"t", "x_y_z_w_v_u_t", true},
        {"Plain-Name_1.qsp", "Plain-Name_1.qsp", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        Str255 name;
        CopyCToPStr(name, c.name);
        EXPECT_EQ(CleanFileName(name, '_'), c.replaced) << c.name;
        EXPECT_EQ(CountedText(name), c.cleaned);
    }
}

// Gives each test its own temporary folder and routes user-interface calls to fUi.
class FileSpecOnDisk : public ::testing::Test {
protected:
    std::string Path(const std::string& relative) const { return fTemp.Path() + "/" + relative; }

    TempFolder fTemp;
    RecordingUi fUi;
    // Takes fUi, so it must be declared after it: it is then set up later and taken down earlier
    // than the object it refers to.
    kivplat::ScopedUiServices fScopedUi{fUi};
};

TEST_F(FileSpecOnDisk, CreateFolderPathMakesEveryMissingFolder) {
    fs::create_directory(Path("a"));
    FileSpec a(Path("a"));
    // The result means that a folder was made, so an existing folder gives false without being an
    // error.
    EXPECT_FALSE(CreateFolderPath(a.GetHandle()));
    EXPECT_EQ(kivtest::FolderEntries(Path("a")).size(), 0u);

    FileSpec deep(Path("a/b/c"));
    EXPECT_TRUE(CreateFolderPath(deep.GetHandle()));
    EXPECT_TRUE(fs::is_directory(Path("a/b")));
    EXPECT_TRUE(fs::is_directory(Path("a/b/c")));
    EXPECT_TRUE(fUi.boxes.empty());
    // A null handle, as an unset spec has, is accepted and creates nothing.
    EXPECT_FALSE(CreateFolderPath(Handle(nullptr)));
}

// A plain file stands where a parent folder is needed. The function carries on after the first
// failure, so "file/sub/" and "file/sub/leaf/" each get a box, outermost first, both with a
// closing slash.
TEST_F(FileSpecOnDisk, CreateFolderPathShowsEachFolderItCannotMake) {
    kivtest::WriteFileBytes(Path("file"), "x");
    EXPECT_FALSE(CreateFolderPath(Path("file/sub/leaf")));
    ASSERT_EQ(fUi.boxes.size(), 2u);
    EXPECT_EQ(fUi.boxes[0].title, "Failed to Create Directory");
    EXPECT_EQ(fUi.boxes[0].text, Path("file/sub/"));
    EXPECT_EQ(fUi.boxes[0].icon, kivplat::MessageIcon::Warning);
    EXPECT_EQ(fUi.boxes[1].text, Path("file/sub/leaf/"));
}

TEST_F(FileSpecOnDisk, MakeFolderAndExistence) {
    FileSpec fileSpec;
    EXPECT_TRUE(fileSpec.MakeFolder(Path("p/q")));
    EXPECT_EQ(fileSpec.GetPath(), Path("p/q"));
    EXPECT_TRUE(fileSpec.Exists());
    EXPECT_TRUE(fileSpec.ExistsOnDrive());
    // Unlike CreateFolderPath, MakeFolder reports success when the folder is already there.
    EXPECT_TRUE(fileSpec.MakeFolder(Path("p/q")));  // already there

    kivtest::WriteFileBytes(Path("blocker"), "x");
    EXPECT_FALSE(fileSpec.MakeFolder(Path("blocker/inner")));
    EXPECT_FALSE(FileSpec(Path("missing")).Exists());

    // A relative path that exists is not on a drive.
    ScopedCurrentFolder restore;
    // After this, relative names resolve inside the temporary folder, where "p" was made above.
    ASSERT_TRUE(FileSpec(fTemp.Path()).MakeCurrentDirectory());
    EXPECT_EQ(fs::current_path(), fs::path(fTemp.Path()));
    FileSpec relative("p");
    EXPECT_TRUE(relative.Exists());
    EXPECT_FALSE(relative.ExistsOnDrive());
    EXPECT_FALSE(FileSpec(Path("missing")).MakeCurrentDirectory());
}

TEST_F(FileSpecOnDisk, AccessStamp) {
    kivtest::WriteFileBytes(Path("stamped.txt"), "x");
    // 2001-09-09 01:46:40.5 UTC: (1e9 + 11644473600) * 1e7 + 5e6 ticks since 1601.
    const timespec times[2] = {{1000000000, 500000000}, {1000000000, 0}};
    // The first entry is the access time and the second the modification time. They differ by half
    // a second, so a stamp taken from the wrong one would not match.
    ASSERT_EQ(::utimensat(AT_FDCWD, Path("stamped.txt").c_str(), times, 0), 0);
    const uint64_t ticks = (1000000000ULL + 11644473600ULL) * 10000000ULL + 5000000ULL;
    // The stamp keeps the low 32 bits of the tick count: 126444736005000000 leaves 1162595136. The
    // modification time would give 5000000 less.
    const int32_t expected = int32_t(uint32_t(ticks & 0xFFFFFFFFu));
    EXPECT_EQ(FileSpec(Path("stamped.txt")).GetAccessStamp(), expected);
    // The name may hold the wildcards * and ?. A pattern without a match gives -1, as do a missing
    // file and an unset spec.
    EXPECT_EQ(FileSpec(Path("stamp*.t?t")).GetAccessStamp(), expected);
    EXPECT_EQ(FileSpec(Path("nothing*")).GetAccessStamp(), -1);
    EXPECT_EQ(FileSpec(Path("missing.txt")).GetAccessStamp(), -1);
    EXPECT_EQ(FileSpec().GetAccessStamp(), -1);
}

TEST_F(FileSpecOnDisk, FindFileInTreeSearchesSubfoldersToTheMaximumDepth) {
    fs::create_directories(Path("root/one/two"));
    fs::create_directories(Path("root/other"));
    kivtest::WriteFileBytes(Path("root/one/two/target.qsp"), "x");
    Str255 name;
    CopyCToPStr(name, "target.qsp");
    FileSpec fileSpec;
    // The last two arguments are the starting depth and the maximum. With root at depth 0, one is
    // at 1 and two at 2, so a maximum of 1 stops just short of the target.
    EXPECT_FALSE(FindFileInTree(fileSpec, Path("root"), name, 0, 1));
    EXPECT_FALSE(fileSpec.IsSet());
    EXPECT_TRUE(FindFileInTree(fileSpec, Path("root"), name, 0, 2));
    EXPECT_EQ(fileSpec.GetPath(), Path("root/one/two/target.qsp"));

    // A name found directly in the folder wins over deeper ones.
    kivtest::WriteFileBytes(Path("root/target.qsp"), "x");
    EXPECT_TRUE(FindFileInTree(fileSpec, Path("root"), name, 0, 2));
    EXPECT_EQ(fileSpec.GetPath(), Path("root/target.qsp"));

    // Folder and name reaching 255 characters are not tried.
    std::string longName(255 - Path("root").size(), 'n');
    Str255 tooLong;
    CopyCToPStr(tooLong, longName.c_str());
    EXPECT_FALSE(FindFileInTree(fileSpec, Path("root"), tooLong, 0, 0));
}

TEST_F(FileSpecOnDisk, BrowseForFolderUsesTheChosenFolder) {
    FileSpec fileSpec;
    fUi.chosenFolder = "";
    EXPECT_FALSE(BrowseForFolder(fileSpec, nullptr, 1));
    EXPECT_FALSE(fileSpec.IsSet());
    fUi.chosenFolder = Path("chosen");
    EXPECT_TRUE(BrowseForFolder(fileSpec, nullptr, 1));
    // The folder "chosen" is not created on disk; the answer is taken as it stands.
    EXPECT_EQ(fileSpec.GetPath(), Path("chosen"));
    // Both calls asked the user, including the one that was cancelled.
    EXPECT_EQ(fUi.folderTitles.size(), 2u);
}

// Adds a private settings file and a known host flag, and restores the flag afterwards.
class FileSpecPresetFolder : public FileSpecOnDisk {
protected:
    FileSpecPresetFolder() {
        // The preset folder is remembered for the whole process, so one left by an earlier test
        // would hide this test's settings.
        ForgetPresetFolderForTesting();
        SetDSHostFlag(0);
    }
    ~FileSpecPresetFolder() override {
        ForgetPresetFolderForTesting();
        SetDSHostFlag(fOldFlag);
    }

    // Writes a settings file with one section that holds just the Presets value; an empty value
    // counts as none.
    void WritePresets(const std::string& value) {
        kivtest::WriteFileBytes(fSettings, "[Software\\Qorvane, Inc.\\Kivara AVX 7.3]\nPresets = " + value + "\n");
    }

    std::string fSettings = Path("settings.ini");
    // Built from fSettings, so it must be declared after it.
    ScopedEnv fEnv{"KIV_SETTINGS", fSettings};
    // Member initializers run before the constructor body, so this saves the flag before it is set
    // to 0.
    int fOldFlag = GetDSHostFlag();
};

TEST_F(FileSpecPresetFolder, MakeFileSpecFromThePresetsValue) {
    WritePresets(Path("P/"));
    FileSpec fileSpec;
    EXPECT_TRUE(MakeFileSpec(fileSpec, kPresetFolderKind, nullptr, nullptr));
    // The closing slash of the setting is dropped from the path.
    EXPECT_EQ(fileSpec.GetPath(), Path("P"));
    EXPECT_TRUE(fs::is_directory(Path("P")));  // created on first use
    EXPECT_TRUE(fileSpec.Exists());

    kivtest::WriteFileBytes(Path("P/Glow.qsp"), "x");
    EXPECT_TRUE(MakeFileSpec(fileSpec, kPresetFolderKind, "Glow.qsp", nullptr));
    EXPECT_EQ(fileSpec.GetPath(), Path("P/Glow.qsp"));
    // The result tells whether the path exists. It is false here, yet the spec still receives the
    // full path, so a caller can use it to create the file.
    EXPECT_FALSE(MakeFileSpec(fileSpec, kPresetFolderKind, "Sub", "Name.qsp"));
    EXPECT_EQ(fileSpec.GetPath(), Path("P/Sub/Name.qsp"));

    // The folder is kept for the life of the process.
    WritePresets(Path("Other"));
    MakeFileSpec(fileSpec, kPresetFolderKind, nullptr, nullptr);
    EXPECT_EQ(fileSpec.GetPath(), Path("P"));
}

// Without a "Presets" value the presets live in the application-data
// folder (never the working directory); without that folder there is no
// preset folder at all, and nothing is kept, so a later call can find one.
TEST_F(FileSpecPresetFolder, WithoutAPresetsValueTheAppDataFolderIsUsed) {
    WritePresets("");
    kivtest::WriteFileBytes(Path("file"), "x");
    {
        // "file" is a plain file, so no data folder can be made beneath it.
        ScopedEnv data("XDG_DATA_HOME", Path("file/data"));
        Str255 folder;
        // A nonzero length shows that EnsurePresetFolder really empties the string when it finds
        // no folder.
        folder[0] = 9;
        EnsurePresetFolder(folder);
        EXPECT_EQ(CountedText(folder), "");
        FileSpec fileSpec;
        EXPECT_FALSE(MakeFileSpec(fileSpec, kPresetFolderKind, "a.qsp", nullptr));
        EXPECT_FALSE(fileSpec.IsSet());
    }
    ScopedEnv data("XDG_DATA_HOME", Path("data"));
    Str255 folder;
    EnsurePresetFolder(folder);
    EXPECT_EQ(CountedText(folder), Path("data/kiv/Presets"));
    EXPECT_TRUE(fs::is_directory(Path("data/kiv/Presets")));
    FileSpec fileSpec;
    MakeFileSpec(fileSpec, kPresetFolderKind, "a.qsp", nullptr);
    EXPECT_EQ(fileSpec.GetPath(), Path("data/kiv/Presets/a.qsp"));
    // Looks in the working directory, where a bare file name would have ended up.
    EXPECT_FALSE(fs::exists("a.qsp"));
}

TEST_F(FileSpecOnDisk, MakeFileSpecOtherKinds) {
    ScopedEnv data("XDG_DATA_HOME", fTemp.Path());
    FileSpec fileSpec;
    // A null part is skipped, so the name comes straight after the "kiv" folder. The result is
    // false because that file does not exist.
    EXPECT_FALSE(MakeFileSpec(fileSpec, kAppDataFolderKind, nullptr, "KIV7Pref_MP_On.xml"));
    EXPECT_EQ(fileSpec.GetPath(), Path("kiv/KIV7Pref_MP_On.xml"));
    EXPECT_TRUE(MakeFileSpec(fileSpec, kAppDataFolderKind, nullptr, nullptr));
    EXPECT_EQ(fileSpec.GetPath(), Path("kiv"));
    // Kind 0 has no base folder: the parts are joined from the root, and with both parts null the
    // spec is left unset.
    MakeFileSpec(fileSpec, 0, "a", "b");
    EXPECT_EQ(fileSpec.GetPath(), "/a/b");
    MakeFileSpec(fileSpec, 0, nullptr, nullptr);
    EXPECT_FALSE(fileSpec.IsSet());
}

}  // namespace
}  // namespace FileSpecTests
