/*
 * Checks a SHA-1 and SHA-256 class that takes the whole message in one call and returns each
 * 32-bit digest word with its bytes reversed. Expected values come from fixed strings, published
 * digests and the sha1sum and sha256sum tools, and WordsReversed turns the usual notation into the
 * class's layout before comparing. Other tests cover the number of padded blocks, reuse of one
 * object, and the length limit at which a message is refused.
 */
#include "foundation/crypto/ShaDigest.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/foundation/HexBytes.h"
#include "tests/support/TempFolder.h"

using qtest::HexBytes;
using qtest::HexText;

namespace {

using Bytes = std::vector<unsigned char>;

// The digest methods return true when they refuse a message, hence EXPECT_FALSE for a normal run.
std::string Sha1Of(const void* data, std::size_t length)
{
    CWholeMessageSha sha;
    unsigned char digest[CWholeMessageSha::kSha1Size];
    EXPECT_FALSE(sha.Sha1Digest(data, length, digest));
    return HexText(digest, sizeof digest);
}

std::string Sha256Of(const void* data, std::size_t length)
{
    CWholeMessageSha sha;
    unsigned char digest[CWholeMessageSha::kSha256Size];
    EXPECT_FALSE(sha.Sha256Digest(data, length, digest));
    return HexText(digest, sizeof digest);
}

std::string Sha1Of(const std::string& text) { return Sha1Of(text.data(), text.size()); }
std::string Sha256Of(const std::string& text) { return Sha256Of(text.data(), text.size()); }

// The usual digest text turned into this class's layout: every four-byte group reversed.
std::string WordsReversed(const std::string& usualHex)
{
    Bytes bytes = HexBytes(usualHex);
    // Each four-byte group is turned round in place, so a9993e36 becomes 363e99a9. Both digest
    // sizes, 20 and 32 bytes, are multiples of four, so no bytes are left over.
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)
        std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.begin() + static_cast<std::ptrdiff_t>(i) + 4);
    return HexText(bytes);
}

// These digests are written out in the class's own order, so they check the layout without relying
// on WordsReversed.
TEST(ShaDigest, AbcAndEmptyComeOutInWordOrder)
{
    EXPECT_EQ(Sha1Of("abc"), "363e99a96a810647" "71253eba6cc25078" "9dd8d09c");
    EXPECT_EQ(Sha256Of("abc"), "bf1678baeacf018f" "de40414123" "22ae5da36103b09c" "7a179661ff10b4ad" "1500f2");
    EXPECT_EQ(Sha1Of(""), "eea339da0d4b6b5e" "efbf5532901860950907d8af");
}

TEST(ShaDigest, OutputIsTheUsualDigestWithEveryWordReversed)
{
    // Usual (FIPS 180-2 example) digest strings of the same messages.
    EXPECT_EQ(Sha1Of("abc"), WordsReversed("a9993e364706816aba3e25717850c26c9cd0d89d"));
    EXPECT_EQ(Sha256Of("abc"), WordsReversed("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

// The digests are held in the usual byte order and converted at the comparison.
struct Known {
    std::string message;
    const char* sha1;
    const char* sha256;
};

TEST(ShaDigest, PublishedVectors)
{
    // The second message is 56 bytes long, the shortest length whose padding spills into another
    // block. The million letters fill 15625 blocks exactly and need one more for the padding.
    const Known vectors[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Known& v : vectors) {
        EXPECT_EQ(Sha1Of(v.message), WordsReversed(v.sha1)) << v.message.size() << " bytes";
        EXPECT_EQ(Sha256Of(v.message), WordsReversed(v.sha256)) << v.message.size() << " bytes";
    }
}

TEST(ShaDigest, PaddingBlockCounts)
{
    struct Case {
        std::size_t length;
        std::size_t blocks;
    };
    // Padding takes one marker byte and eight length bytes, so the count is (length + 8) / 64 + 1.
    // At 55 bytes that is 63 / 64 + 1 = 1, and at 56 it is 64 / 64 + 1 = 2.
    const Case cases[] = {{0, 1}, {1, 1}, {55, 1}, {56, 2}, {63, 2}, {64, 2}, {119, 2}, {120, 3}, {128, 3}};
    const Bytes message(200, 0x61);
    CWholeMessageSha sha;
    for (const Case& c : cases)
        EXPECT_EQ(sha.PadWholeMessage(message.data(), c.length), c.blocks) << c.length;
}

TEST(ShaDigest, OneObjectServesManyMessages)
{
    CWholeMessageSha sha;
    unsigned char digest[32];
    const std::string longText(300, 'x');
    // The longer message goes first, filling five blocks, so any bytes or state left from it would
    // spoil the one-block digest of abc that follows.
    ASSERT_FALSE(sha.Sha256Digest(longText.data(), longText.size(), digest));
    ASSERT_FALSE(sha.Sha256Digest("abc", 3, digest));
    EXPECT_EQ(HexText(digest, 32), Sha256Of("abc"));
    ASSERT_FALSE(sha.Sha1Digest("abc", 3, digest));
    // SHA-1 writes 20 bytes, so the rest of the buffer still holds the earlier SHA-256 digest and
    // is left out.
    EXPECT_EQ(HexText(digest, 20), Sha1Of("abc"));
}

TEST(ShaDigest, TooLongMessageIsRefusedAndDigestUntouched)
{
    // The refusal comes before the message is read, so a small buffer stands in.
    const unsigned char small[8] = {};
    CWholeMessageSha sha;
    // 2^29 bytes are 2^32 bits, one more than a 32-bit length field can hold. 2^33 catches a
    // length cut to 32 bits, which would become 0 and pass for an empty message.
    for (std::size_t length : {std::size_t(1) << 29, (std::size_t(1) << 29) + 1, std::size_t(1) << 33}) {
        unsigned char digest[32];
        // A known fill value shows any write to the digest, whichever of the two calls made it.
        std::fill(std::begin(digest), std::end(digest), 0xA5);
        EXPECT_TRUE(sha.Sha1Digest(small, length, digest));
        EXPECT_TRUE(sha.Sha256Digest(small, length, digest));
        EXPECT_EQ(HexText(digest, 32), HexText(Bytes(32, 0xA5)));
    }
}

// Runs a command and gives back its standard output.
std::string CommandOutput(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    // A failed start gives an empty string; the size checks in the calling test then stop it
    // before any digest is used.
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

class ShaAgainstCoreutils : public qtest::TempFolderTest {
protected:
    // One line per file from "<tool> file...", in file order.
    std::vector<std::string> ToolDigests(const std::string& tool, const std::vector<std::string>& files)
    {
        std::string command = tool;
        // Single quotes keep the shell from splitting or expanding a path, provided the path holds
        // no single quote itself.
        for (const std::string& f : files)
            command += " '" + f + "'";
        std::istringstream lines(CommandOutput(command));
        std::vector<std::string> digests;
        std::string digest, name;
        // The name is read just to step over it. Reading stops at whitespace, so the paths must
        // contain none, or digests and names would fall out of step.
        while (lines >> digest >> name)
            digests.push_back(digest);
        return digests;
    }
};

TEST_F(ShaAgainstCoreutils, RandomMessagesOfManyLengths)
{
    std::mt19937 random(20240511);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 200; ++n)  // every padding case of the first blocks
        lengths.push_back(n);
    for (int i = 0; i < 60; ++i)
        lengths.push_back(std::uniform_int_distribution<std::size_t>(201, 20000)(random));

    std::vector<Bytes> messages;
    std::vector<std::string> files;
    for (std::size_t length : lengths) {
        Bytes m(length);
        for (auto& b : m)
            b = static_cast<unsigned char>(random());
        // files.size() is read before this file is added, so message i always lands in the file
        // named m followed by i.
        const std::string file = (Folder() / ("m" + std::to_string(files.size()))).string();
        // The stream is a temporary that is destroyed at the end of the statement, which flushes
        // and closes the file before the tools read it.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(m.data()),
                                                     static_cast<std::streamsize>(m.size()));
        messages.push_back(std::move(m));
        files.push_back(file);
    }

    const auto sha1 = ToolDigests("sha1sum", files);
    const auto sha256 = ToolDigests("sha256sum", files);
    // The loop below indexes these lists by message, so a missing line must end the test here.
    ASSERT_EQ(sha1.size(), files.size());
    ASSERT_EQ(sha256.size(), files.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(Sha1Of(messages[i].data(), messages[i].size()), WordsReversed(sha1[i])) << lengths[i];
        EXPECT_EQ(Sha256Of(messages[i].data(), messages[i].size()), WordsReversed(sha256[i])) << lengths[i];
    }
}

// The longest message accepted: 2^29 - 1 bytes, whose bit count 2^32 - 8 just
// fits the 32-bit length field. Zero pages cost no memory to read.
TEST(ShaDigest, LongestAcceptedMessagePads)
{
    const std::size_t length = CWholeMessageSha::kMaxLength;
    void* zeros = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(zeros, MAP_FAILED);
    CWholeMessageSha sha;
    // For 2^29 - 1 bytes the formula gives (2^29 + 7) / 64 + 1 = 8388609 blocks.
    EXPECT_EQ(sha.PadWholeMessage(zeros, length), (length + 8) / 64 + 1);
    // One byte more gives zero blocks, the sign of a refusal. The mapping is a byte shorter than
    // this length, which is harmless because the message is not read first.
    EXPECT_EQ(sha.PadWholeMessage(zeros, length + 1), 0u);
    munmap(zeros, length);
}

}  // namespace
