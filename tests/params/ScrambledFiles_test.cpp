// Scrambled files: the tag line and TEA blocks, the readers into buffers,
// the file converters, and the line-by-line settings text loader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/FileEncryptor.h"
#include "params/ScrambledTextBuffer.h"
#include "shell/tables/TempEnvironment.h"

namespace ScrambledFilesTests {
namespace {

using kivtest::ReadFileBytes;
using kivtest::WriteFileBytes;
using kivplat::InsertBeforeExtension;

// Scrambles text through the file converter and answers the scrambled bytes.
std::string Scramble(const std::string& folder, const std::string& text) {
    // The converter replaces the file in place, so plain.txt in the folder holds the scrambled
    // form after this returns. Several tests rely on that and open the same path again; a second
    // call in the same folder overwrites it.
    const std::string path = folder + "/plain.txt";
    WriteFileBytes(path, text);
    CFileEncryptor encryptor;
    EXPECT_EQ(encryptor.EncryptFile(path.c_str(), /*replace=*/true), 1);
    return ReadFileBytes(path);
}

// Collects lines until ReadNextLine answers 0 or less. The capacity counts the terminator, so
// capacity 4 yields at most three characters a line. The rest of a longer line comes with the next
// call.
std::vector<std::string> Lines(ScrambledTextBuffer& buffer, int capacity = 256) {
    std::vector<std::string> lines;
    // One byte more than the capacity, and filled with 'x' rather than zeros, so a reader that
    // forgot the terminator would not pass by luck.
    std::vector<char> line(size_t(capacity) + 1, 'x');
    while (buffer.ReadNextLine(line.data(), capacity) > 0) lines.emplace_back(line.data());
    return lines;
}

// Checks the cipher on a single block in both directions with the class's own key, then against
// fixed bytes. The round trip alone would also pass for a wrong but reversible cipher.
TEST(FileEncryptor, TeaBlockRoundTripsAndChangesTheBytes) {
    CFileEncryptor e;
    const unsigned char plain[8] = {'5', ' ', '3', '\n', '7', ' ', '1', '\n'};
    unsigned char cipher[8], back[8];
    CFileEncryptor::EncipherBlock(plain, cipher, e.Key());
    CFileEncryptor::DecipherBlock(cipher, back, e.Key());
    EXPECT_NE(std::memcmp(plain, cipher, 8), 0);
    EXPECT_EQ(std::memcmp(plain, back, 8), 0);
    // The published TEA vector: zero key, zero block.
    const uint32_t zeroKey[4] = {};
    const unsigned char zero[8] = {};
    CFileEncryptor::EncipherBlock(zero, cipher, zeroKey);
    // Each 32-bit word is stored low byte first, so 0x41EA3A0A becomes 0A 3A EA 41. Another word
    // order would make existing scrambled files unreadable.
    const unsigned char expected[8] = {0x0A, 0x3A, 0xEA, 0x41, 0x40, 0xA9, 0xBA, 0x94};  // 0x41EA3A0A 0x94BAA940
    EXPECT_EQ(std::memcmp(cipher, expected, 8), 0);
}

TEST(FileEncryptor, ScrambledFileLayoutAndRoundTrip) {
    kivtest::TempFolder temp;
    // 5 bytes: tag line + one padded block.
    std::string five = Scramble(temp.Path(), "hello");
    // The tag line takes 31 bytes, 30 characters and the newline. Five bytes of text are padded to
    // one block of 8, which gives 39.
    ASSERT_EQ(five.size(), 31u + 8u);
    EXPECT_EQ(five.substr(0, 31), "QorvaneSdrEnc10@U*&7$CKHP@a2fa\n");
    // A multiple of 8 gets no padding block.
    const std::string sixteen = "0123456789abcdef";
    EXPECT_EQ(Scramble(temp.Path(), sixteen).size(), 31u + 16u);

    const std::string path = temp.Path() + "/plain.txt";
    // The second Scramble call left the 16-byte text in plain.txt, so the image of "hello" is put
    // back before it is read.
    WriteFileBytes(path, five);
    CFileEncryptor reader;
    // The 0xCC filling shows whether the reader clears what it does not decrypt into. The buffer
    // has the size of the whole scrambled file, so 8 bytes of text leave 31 that must become zero.
    std::vector<unsigned char> buffer(five.size(), 0xCC);
    ASSERT_TRUE(reader.DecryptFileToBuffer(buffer.data(), unsigned(buffer.size()), path.c_str()));
    EXPECT_EQ(std::memcmp(buffer.data(), "hello\0\0\0", 8), 0);
    for (size_t i = 8; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0) << i;

    // The same image read from memory.
    std::vector<unsigned char> out(five.size(), 0xCC);
    ASSERT_TRUE(reader.DecryptBuffer(reinterpret_cast<const unsigned char*>(five.data()), unsigned(five.size()),
                                     out.data(), unsigned(out.size())));
    EXPECT_EQ(std::memcmp(out.data(), "hello\0\0\0", 8), 0);
    // Reading from memory must also leave the object out of its decrypting state, since the same
    // reader is used again below.
    EXPECT_FALSE(reader.Decrypting());

    // File to file back to plain: the padding of the last block is dropped.
    ASSERT_EQ(reader.DecryptFile(path.c_str()), 1);
    EXPECT_EQ(ReadFileBytes(temp.Path() + "/plain DEC.txt"), "hello");
    // A zero byte inside the last block ends the text there.
    WriteFileBytes(path, Scramble(temp.Path(), std::string("0123456789ab\0cd", 15)));
    // The 15 bytes are padded to two blocks. The last one holds "89ab", a zero, "cd" and one
    // padding zero, and is cut at its first zero: 8 + 4 = 12 characters remain.
    ASSERT_EQ(reader.DecryptFile(path.c_str()), 1);
    EXPECT_EQ(ReadFileBytes(temp.Path() + "/plain DEC.txt"), "0123456789ab");
}

TEST(FileEncryptor, OnlyTheExactTagLineMarksAScrambledFile) {
    kivtest::TempFolder temp;
    const std::string tag = "QorvaneSdrEnc10@U*&7$CKHP@a2fa";
    const std::string path = temp.Path() + "/f.txt";
    CFileEncryptor reader;
    // Four near misses: an extra character before the newline, a missing first character, CR LF
    // instead of LF, and no newline at all. Sixteen bytes follow, two whole blocks, so the tag is
    // the sole reason to refuse.
    for (const std::string& head : {tag + "x\n", tag.substr(1) + "\n", tag + "\r\n", tag}) {
        const std::string bytes = head + std::string(16, 'A');
        WriteFileBytes(path, bytes);
        std::vector<unsigned char> buffer(bytes.size(), 0xCC);
        EXPECT_FALSE(reader.DecryptFileToBuffer(buffer.data(), unsigned(buffer.size()), path.c_str())) << head;
        EXPECT_EQ(buffer, std::vector<unsigned char>(bytes.size(), 0));  // cleared
        EXPECT_FALSE(reader.DecryptBuffer(reinterpret_cast<const unsigned char*>(bytes.data()), unsigned(bytes.size()),
                                          buffer.data(), unsigned(buffer.size())));
        EXPECT_EQ(reader.DecryptFile(path.c_str()), 0);
    }
}

TEST(FileEncryptor, RefusesShortFilesAndSmallBuffers) {
    kivtest::TempFolder temp;
    // The text has 21 characters and is padded to 24, so the scrambled image is 31 + 24 = 55 bytes
    // long. The sizes below are chosen around that number.
    const std::string scrambled = Scramble(temp.Path(), "seven 7 and more text");
    const std::string path = temp.Path() + "/plain.txt";
    CFileEncryptor reader;
    // A size beyond the file: false, buffer cleared.
    std::vector<unsigned char> buffer(scrambled.size() + 1, 0xCC);
    EXPECT_FALSE(reader.DecryptFileToBuffer(buffer.data(), unsigned(buffer.size()), path.c_str()));
    EXPECT_EQ(buffer, std::vector<unsigned char>(buffer.size(), 0));
    // A null buffer, a size of zero and a file that does not exist are refused by return value,
    // not by an exception.
    EXPECT_FALSE(reader.DecryptFileToBuffer(nullptr, 10, path.c_str()));
    EXPECT_FALSE(reader.DecryptFileToBuffer(buffer.data(), 0, path.c_str()));
    EXPECT_FALSE(reader.DecryptFileToBuffer(buffer.data(), 8, (temp.Path() + "/missing").c_str()));
    // A destination smaller than the source, a source shorter than the tag.
    const auto* src = reinterpret_cast<const unsigned char*>(scrambled.data());
    // The destination must be as large as the whole source, tag line included, although the
    // decrypted text is shorter: 54 bytes are refused for a source of 55.
    EXPECT_FALSE(reader.DecryptBuffer(src, unsigned(scrambled.size()), buffer.data(), unsigned(scrambled.size() - 1)));
    EXPECT_FALSE(reader.DecryptBuffer(src, 30, buffer.data(), unsigned(buffer.size())));
    // A truncated image (a partial last block) is read within its bounds.
    std::vector<unsigned char> out(scrambled.size() - 3, 0xCC);
    // 52 bytes remain, of which 31 are the tag line. The other 21 make two whole blocks and 5
    // bytes of a third. The call still succeeds, and the comparison covers the 16 bytes of the
    // whole blocks.
    EXPECT_TRUE(reader.DecryptBuffer(src, unsigned(out.size()), out.data(), unsigned(out.size())));
    EXPECT_EQ(std::memcmp(out.data(), "seven 7 and more", 16), 0);
}

// ReadBlock tells a full block with more data behind it from a full block that ends the file.
// Callers need the difference to treat the padding of the last block.
TEST(FileEncryptor, ReadBlockStatuses) {
    kivtest::TempFolder temp;
    const std::string path = temp.Path() + "/b";
    unsigned char block[8];
    WriteFileBytes(path, "ABCDEFGHIJKL");
    std::FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_EQ(CFileEncryptor::ReadBlock(block, f), 8);
    // Twelve bytes give 8, then 4, then 0. The short block is filled up with zeros, so no bytes of
    // the block before it survive.
    EXPECT_EQ(CFileEncryptor::ReadBlock(block, f), 4);
    EXPECT_EQ(std::memcmp(block, "IJKL\0\0\0\0", 8), 0);
    EXPECT_EQ(CFileEncryptor::ReadBlock(block, f), 0);
    std::fclose(f);
    WriteFileBytes(path, "ABCDEFGH");
    f = std::fopen(path.c_str(), "rb");
    // Exactly 8 bytes: the first read already reports the last block instead of 8, and the next
    // one reports the end.
    EXPECT_EQ(CFileEncryptor::ReadBlock(block, f), CFileEncryptor::kLastBlock);
    EXPECT_EQ(CFileEncryptor::ReadBlock(block, f), 0);
    std::fclose(f);
}

TEST(FileEncryptor, NamesAndOutputNames) {
    CFileEncryptor e;
    char out[CFileEncryptor::kNameCapacity];
    // No name has been set yet, so there is nothing to answer.
    EXPECT_EQ(e.GetFileName(out), 0);
    EXPECT_EQ(e.SetFileName(""), 0);
    EXPECT_EQ(e.SetFileName(nullptr), 0);
    // The longest accepted name has 1023 characters, which leaves room for the terminator in 1024
    // bytes. A longer name is refused, not cut.
    EXPECT_EQ(e.SetFileName(std::string(1024, 'a').c_str()), 0);
    EXPECT_EQ(e.SetFileName(std::string(1023, 'a').c_str()), 1);
    EXPECT_EQ(e.GetFileName(out), 1);
    EXPECT_EQ(std::strlen(out), 1023u);
    char name[64];
    InsertBeforeExtension("/s/shader.arb", "ENC", name, sizeof name);
    EXPECT_STREQ(name, "/s/shaderENC.arb");
    // The dot belongs to the folder, not to the file name, so it does not count as an extension
    // and the suffix goes to the end.
    InsertBeforeExtension("/s.d/prefs", " DEC", name, sizeof name);
    EXPECT_STREQ(name, "/s.d/prefs DEC");
}

TEST(ScrambledTextBuffer, PlainAndScrambledFilesGiveTheSameLines) {
    kivtest::TempFolder temp;
    // Ten bytes, padded to 16 when scrambled. The six padding zeros must not show up as a further
    // line.
    const std::string text = "5 3\r\n7 1\r\n";
    const std::string plain = temp.Path() + "/plain.txt";
    WriteFileBytes(plain, text);
    ScrambledTextBuffer fromPlain(plain.c_str());
    // CR LF ends one line and adds no empty one between the two.
    EXPECT_EQ(Lines(fromPlain), (std::vector<std::string>{"5 3", "7 1"}));

    Scramble(temp.Path(), text);  // replaces plain.txt with its scrambled form
    ASSERT_EQ(ReadFileBytes(plain).substr(0, 31), CFileEncryptor::kHeaderLine);
    TextLineFile fromScrambled(plain.c_str());
    char line[16];
    // The answer is the length of the line without its line end or terminator.
    EXPECT_EQ(fromScrambled.ReadLine(line, sizeof line), 3);
    EXPECT_STREQ(line, "5 3");
    EXPECT_EQ(fromScrambled.ReadLine(line, sizeof line), 3);
    EXPECT_STREQ(line, "7 1");
    EXPECT_EQ(fromScrambled.ReadLine(line, sizeof line), 0);
}

// The fuzz seeds are scrambled with the project key: a changed key shows here.
TEST(ScrambledTextBuffer, ReadsTheScrambledFuzzSeed) {
    // The seed is a stored file, not one made by this run, so a change of key or format cannot
    // cancel itself out as it would in a round trip.
    const std::string seed = std::string(KIV_TEST_SOURCE_DIR) + "/tests/fuzz/corpus/scrambled/scrambled";
    ScrambledTextBuffer buffer(seed.c_str());
    EXPECT_EQ(Lines(buffer), (std::vector<std::string>{"5 3", "7 1", "12 0"}));
}

TEST(ScrambledTextBuffer, LineEdgeCases) {
    kivtest::TempFolder temp;
    const std::string path = temp.Path() + "/t.txt";
    struct Case {
        std::string bytes;
        int capacity;
        std::vector<std::string> lines;
    } cases[] = {
        {"", 16, {}},
        {"\r\n\n\r", 16, {}},
        {"last line without end", 64, {"last line without end"}},
        {"abcdefgh\nij", 4, {"abc", "def", "gh", "ij"}},
        // A file that starts like the tag line but is not scrambled is text.
        {"QorvaneSdrEnc10@U*&7$CKHP@a2faX\n1 2", 64, {"QorvaneSdrEnc10@U*&7$CKHP@a2faX", "1 2"}},
    };
    // Runs of line ends give no lines, so text and blank lines cannot be told apart from the
    // result. With capacity 4, "abcdefgh" comes as "abc", "def" and "gh", and the next line starts
    // afresh.
    for (const Case& c : cases) {
        WriteFileBytes(path, c.bytes);
        ScrambledTextBuffer buffer(path.c_str());
        EXPECT_EQ(Lines(buffer, c.capacity), c.lines) << c.bytes;
    }
    ScrambledTextBuffer missing((temp.Path() + "/none").c_str());
    ScrambledTextBuffer folder(temp.Path().c_str());
    ScrambledTextBuffer noPath(nullptr);
    // A missing file, a folder and a null path can all be constructed and read; they behave like
    // an empty file.
    for (ScrambledTextBuffer* b : {&missing, &folder, &noPath}) EXPECT_TRUE(Lines(*b).empty());
}

}  // namespace
}  // namespace ScrambledFilesTests
