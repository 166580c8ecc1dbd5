// The parameter pages' firmware-file checks: one case per message of each of
// the five users, files made by the test builder (single images and
// containers, scrambled or plain, wrapped or not), malformed containers that
// must be refused without reading outside the file, and the Load flow around
// the file dialog.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <tuple>

#include "foundation/Globals.h"
#include "tests/support/BinFileBuilder.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/support/TempFolder.h"
#include "ui/settings/BinFileCheck.h"

using namespace settings;
namespace bin = qtest::binfile;
using V = BinCheckVariant;
using Bytes = std::vector<uint8_t>;

namespace {

// The path is relative and its file name is repeated in Check and in the read messages below, so
// all of them must change together. It resolves to the written file only while the test folder is
// the current folder.
constexpr const char* kPath = ".\\15002C_fw.bin";

// Writes the high byte first, the order U32At reads back: 1000000 is 0x000F4240 and becomes 00 0F
// 42 40. Nothing is appended, so bytes at to at + 3 must already exist.
void PutU32(Bytes& b, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The default icType 0x0C27 is 3111 in decimal, the value named in the IC type message, so passing
// 3112 is wrong by exactly one. The other defaults make an image that the MP users accept.
Bytes Image(bool rdt = false, uint16_t icType = 0x0C27, uint8_t byte4 = 'U')
{
    bin::ImageSpec spec;
    spec.rdt = rdt;
    spec.icType = icType;
    spec.byte4 = byte4;
    return bin::BuildImage(spec);
}

// One flash record and one image: the malformed-container test computes its entry offset from
// exactly this shape.
Bytes Container(const Bytes& image) { return bin::BuildContainer({bin::FlashRecordSpec{}}, {{"8312", image}}); }

class BinCheckTest : public qtest::TempFolderTest {
protected:
    // Rewrites the same file on each call, so one test can check many contents in turn. The bytes
    // go to the disk as given; options must say whether they are scrambled, and the defaults
    // expect that they are.
    BinCheckResult Check(V variant, const Bytes& stored, BinCheckOptions options = {})
    {
        bin::WriteFileBytes(Folder() / "15002C_fw.bin", stored);
        return CheckBinFile(variant, kPath, options, marks);
    }
    // Overwritten by each check, so a test must read the marks before its next call. They are
    // filled even when the file turns out not to be wrapped.
    BinWrapperMarks marks;
};

struct MessageCase {
    const char* name;
    V variant;
    // A function rather than ready bytes, so the image is built when the case runs and not when
    // the table of cases is set up.
    std::function<Bytes()> file;   // as stored
    BinCheckOptions options;
    // Empty means the check must pass. A text ending in "matched" is only the start of the
    // expected message; any other text must be equal to the last character.
    std::string message;
};

// Not scrambled, and with a controller present. The cases that clear the last flag show which
// checks are skipped without one.
const BinCheckOptions kPlain{false, false, true};

// Works on its own copy, so the caller's image stays intact for computing expected values. The
// offset is not checked, and the new value must differ from the old one or no fault is made.
Bytes Changed(Bytes b, std::size_t at, uint8_t value)
{
    b[at] = value;
    return b;
}
// A single extra byte leaves the header's sizes as they were, so only the size comparison can
// notice it.
Bytes Grown(Bytes b)
{
    b.push_back(0);
    return b;
}
// The fifth byte from the end belongs to the normal code, so the PRAM sum still agrees and the
// normal sum is the one that fails.
Bytes Tail(Bytes b, uint8_t value)
{
    b[b.size() - 5] = value;
    return b;
}
uint32_t U32At(const Bytes& b, std::size_t at)
{
    // Each byte is widened to uint32_t before the shift; as a plain int, a first byte of 0x80 or
    // more would be shifted into the sign bit.
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}
// The size message for an image grown by `extra` bytes.
std::string SizeMessage(const Bytes& image, std::size_t extra)
{
    // The 512 taken off is the header, which neither size field counts. With fields of 1024 and
    // 2048, a correct file has 3584 bytes; with extra = 1 the message reads 3073 != 1024+2048.
    return "Check File Size NOT matched: " + std::to_string(image.size() + extra - 512) +
           " != " + std::to_string(U32At(image, 7)) + "+" + std::to_string(U32At(image, 14)) + " !!!\n";
}
Bytes Scrambled(const Bytes& plain) { return bin::StoredFile(plain); }
Bytes BadDigits(const Bytes& plain)
{
    Bytes stored = bin::StoredFile(plain);
    // Flipped after the check digits were made, so they no longer fit the data. XOR changes the
    // byte whatever it held, which assigning a fixed value would not ensure.
    stored[200] ^= 0x01;
    return stored;
}

// Compared in full, so the missing newline at the end matters, as does the last line, which the
// burn-in text does not have.
const std::string kMpRead = "Read MP BIN Code Failed !!!\nMP BIN File: .\\15002C_fw.bin\nNot Security CTL";
const std::string kRdtRead = "Read BurnIn BIN Code Failed !!!\nBurnIn BIN File: .\\15002C_fw.bin";

class Messages : public BinCheckTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(Messages, EachCheckGivesTheUsersMessage)
{
    const MessageCase& c = GetParam();
    const BinCheckResult r = Check(c.variant, c.file(), c.options);
    EXPECT_EQ(r.passed, c.message.empty());
    // The sums' messages end with values of the file: their fixed start here.
    if (c.message.ends_with("matched")) {
        EXPECT_TRUE(r.message.starts_with(c.message + " (")) << r.message;
    } else {
        EXPECT_EQ(r.message, c.message);
    }
}

// The checks that do not depend on the user, or that only one user makes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Messages,
    ::testing::Values(
        MessageCase{"MpPasses", V::SetParamMpLoad, [] { return Scrambled(Container(Image())); }, {}, ""},
        MessageCase{"RdtPasses", V::SetParamRdtLoad, [] { return Scrambled(Container(Image(true))); }, {}, ""},
        MessageCase{"CheckPasses", V::CheckMpBinFile, [] { return Scrambled(Image()); }, {}, ""},
        MessageCase{"NewMpPasses", V::NewMpLoad, [] { return Image(); }, kPlain, ""},
        MessageCase{"NewRdtPasses", V::NewRdtLoad, [] { return Image(true); }, kPlain, ""},
        MessageCase{"Mp55AAShowsItsBytes", V::SetParamMpLoad, [] { return Changed(Image(), 511, 0xAB); }, kPlain,
                    "Invalid Header(Don't matched 55AA) !!!\nPS-55ab"},
        MessageCase{"RdtMarkShowsItsBytes", V::SetParamRdtLoad, [] { return Changed(Image(true), 99, 'X'); }, kPlain,
                    "Invalid BIN Header(RDX) !!!\nMust Mark RDT"},
        MessageCase{"RdtMarkOnlyWithAController", V::SetParamRdtLoad, [] { return Image(false); },
                    BinCheckOptions{false, false, false}, ""},
        MessageCase{"NewRdtMarkAlways", V::NewRdtLoad, [] { return Changed(Image(true), 97, 'X'); },
                    BinCheckOptions{false, false, false}, "Invalid BIN Header(XDT) !!!\nMust Mark RDT"},
        MessageCase{"IcTypeOnlyWithAController", V::CheckMpBinFile, [] { return Image(false, 3112); },
                    BinCheckOptions{false, false, false}, ""}),
    [](const auto& param) { return std::string(param.param.name); });

// Every check against every user: the message of the user's column, or a
// pass where the user does not make the check.
enum class Fault { Open, Empty, Digits, Signature, NoAA, NoRdtMark, IcType, Size, PramSum, NormalSum, NotUltra };

// Holds the whole table of users against faults; an empty result means that this user lets the
// fault pass. The texts for the two sums stop at "matched", which makes the test compare only
// their start.
std::string Expected(V v, Fault f)
{
    const bool rdt = v == V::SetParamRdtLoad || v == V::NewRdtLoad;
    const bool check = v == V::CheckMpBinFile;
    const bool mpLoad = v == V::SetParamMpLoad || v == V::NewMpLoad;
    switch (f) {
    case Fault::Open:
        return rdt ? "Open BurnIn Binary File Failed !!\nMP BIN File: .\\absent.bin"
                   : "Open MP Binary File Failed !!\nMP BIN File: .\\absent.bin";
    case Fault::Empty: return rdt ? kRdtRead : kMpRead;
    case Fault::Digits: return rdt ? "MP Bin Code Fail!!" : "MP Bin Code Fail";
    // Three outcomes for one fault: the two MP loads give just the first line, CheckMpBinFile
    // gives the full MP text, and the burn-in users give theirs.
    case Fault::Signature: return mpLoad ? "Read MP BIN Code Failed !!!\n" : (rdt ? kRdtRead : kMpRead);
    // The message ends with bytes 510 and 511 in hex without padding: 55 and 00 print as 550,
    // while 55 and AB print as 55ab.
    case Fault::NoAA: return rdt ? "" : "Invalid Header(Don't matched 55AA) !!!\nPS-550";
    // The message quotes bytes 97 to 99, so an X at 99 turns RDT into RDX, and an X at 97 gives
    // XDT.
    case Fault::NoRdtMark: return rdt ? "Invalid BIN Header(RDX) !!!\nMust Mark RDT" : "";
    case Fault::IcType: return check ? "IC Type on Header NOT 3111 (3112) !!!\n" : "";
    // Must be built from the same image and the same growth as in FaultFile, since the text
    // contains the actual sizes.
    case Fault::Size: return check ? "" : SizeMessage(Image(true), 1);
    case Fault::PramSum: return check ? "" : (rdt ? "BurnIn FW CHKSUM NOT matched" : "PRAM Code CHKSUM NOT matched");
    case Fault::NormalSum: return check ? "" : "Normal Code CHKSUM NOT matched";
    case Fault::NotUltra: return v == V::SetParamMpLoad ? "Load Bin File NOT UltraMLC FW (M) !!!\n" : "";
    }
    // Each fault above returns, so this is not reached for them. A new fault added without a case
    // would end here and count as an expected pass.
    return {};
}

// The file of a fault; one image carries the RDT mark and 55 AA, so each
// user sees only the fault made.
Bytes FaultFile(Fault f)
{
    const Bytes image = Image(true);
    switch (f) {
    // Open never uses these bytes, because its test asks for a file that does not exist; Empty
    // stores them as a file of zero length.
    case Fault::Open:
    case Fault::Empty: return {};
    case Fault::Digits: return BadDigits(Container(image));
    // Offset 13 lies in the container's head, not in the image, so this fault is met before any
    // image is looked at.
    case Fault::Signature: return Changed(Container(image), 13, 'x');
    case Fault::NoAA: return Changed(image, 511, 0);
    case Fault::NoRdtMark: return Changed(image, 99, 'X');
    case Fault::IcType: return Image(true, 3112);
    case Fault::Size: return Grown(image);
    // Past the 512-byte header, inside the PRAM code, so the header itself stays valid and the sum
    // check is reached.
    case Fault::PramSum: return Changed(image, 512 + 100, 0xFF);
    case Fault::NormalSum: return Tail(image, 0xFF);
    case Fault::NotUltra: return Image(true, 0x0C27, 'M');
    }
    return {};
}

using Crossed = std::tuple<V, Fault>;
class EveryUser : public BinCheckTest, public ::testing::WithParamInterface<Crossed> {};

TEST_P(EveryUser, GetsItsOwnMessage)
{
    const auto [variant, fault] = GetParam();
    // Only the Digits file went through StoredFile. The others lie plain on the disk and would
    // fail on their digits first if they were declared scrambled.
    const bool scrambled = fault == Fault::Digits;
    const BinCheckOptions options{scrambled, true, true};
    BinCheckResult r;
    if (fault == Fault::Open)
        r = CheckBinFile(variant, ".\\absent.bin", options, marks);
    else
        r = Check(variant, FaultFile(fault), options);
    const std::string expected = Expected(variant, fault);
    EXPECT_EQ(r.passed, expected.empty()) << r.message;
    if (expected.ends_with("matched")) {
        EXPECT_TRUE(r.message.starts_with(expected + " (")) << r.message;
    } else {
        EXPECT_EQ(r.message, expected);
    }
}

// Five users times eleven faults give 55 cases; a new user or fault must be added here as well as
// in Expected and FaultFile.
INSTANTIATE_TEST_SUITE_P(
    Table, EveryUser,
    ::testing::Combine(::testing::Values(V::SetParamMpLoad, V::SetParamRdtLoad, V::CheckMpBinFile, V::NewMpLoad,
                                         V::NewRdtLoad),
                       ::testing::Values(Fault::Open, Fault::Empty, Fault::Digits, Fault::Signature, Fault::NoAA,
                                         Fault::NoRdtMark, Fault::IcType, Fault::Size, Fault::PramSum,
                                         Fault::NormalSum, Fault::NotUltra)));

TEST_F(BinCheckTest, SizeAndSumMessagesNameTheValues)
{
    // The sums' message shows computed and stored values in hex.
    Bytes image = Image();
    // The header keeps the PRAM sum in bytes 11 and 12, high byte first.
    const uint16_t stored = static_cast<uint16_t>((image[11] << 8) | image[12]);
    // Raising one code byte by 1 raises the computed sum by 1, so a stored 1234 would show as
    // (1235-1234), computed value first. This needs a byte below 0xFF, which would otherwise wrap
    // to 0.
    const BinCheckResult r =
        Check(V::SetParamMpLoad, Changed(image, 512 + 100, static_cast<uint8_t>(image[512 + 100] + 1)), kPlain);
    char expected[64];
    std::snprintf(expected, sizeof expected, "PRAM Code CHKSUM NOT matched (%04x-%04x) !!!\n",
                  static_cast<uint16_t>(stored + 1), stored);
    EXPECT_EQ(r.message, expected);
    // The sizes are reported although the check failed, because the header was read before the
    // sums were compared.
    EXPECT_TRUE(r.sizesRead);
    EXPECT_EQ(r.pramCodeSize, U32At(image, 7));
    EXPECT_EQ(r.normalCodeSize, U32At(image, 14));
}

TEST_F(BinCheckTest, BurnInImageMayCarry512MoreBytes)
{
    Bytes rdt = Image(true);
    // Exactly 512 bytes are tolerated, and only for burn-in images: the EveryUser table expects a
    // single extra byte to be refused for them too.
    rdt.resize(rdt.size() + 512, 0xEE);
    EXPECT_TRUE(Check(V::SetParamRdtLoad, rdt, kPlain).passed);
    EXPECT_TRUE(Check(V::NewRdtLoad, rdt, kPlain).passed);
    Bytes mp = Image(false);
    mp.resize(mp.size() + 512, 0xEE);
    EXPECT_EQ(Check(V::NewMpLoad, mp, kPlain).message, SizeMessage(Image(false), 512));
}

TEST_F(BinCheckTest, WrapperDroppedOnlyWhenItsInnerMarksAgree)
{
    const Bytes stored = bin::StoredFile(Container(Image()), true, uint8_t{0x07});
    EXPECT_TRUE(Check(V::SetParamMpLoad, stored).passed);
    EXPECT_EQ(marks.second, 0x07);
    EXPECT_EQ(marks.secondLast, 0x07);
    // Only the inner mark near the end changes, so the outer bytes still look like a wrapper and
    // the disagreement alone decides.
    Bytes odd = stored;
    odd[odd.size() - 2] = 0x08;   // not wrapped: checked whole, so the digits fail
    EXPECT_EQ(Check(V::SetParamMpLoad, odd).message, "MP Bin Code Fail");
    EXPECT_EQ(marks.secondLast, 0x08);

    BinWrapperMarks m;
    // In three bytes the middle one is both second and second-last, so the inner marks agree by
    // themselves. As a file this is all wrapper and no image, hence the read message below.
    const uint8_t three[] = {0x22, 0x07, 0x58};
    EXPECT_TRUE(IsWrappedBin(three, 3, 3, m));
    EXPECT_FALSE(IsWrappedBin(three, 3, 4, m));
    EXPECT_EQ(Check(V::NewMpLoad, Bytes(three, three + 3), kPlain).message, kMpRead);
}

TEST_F(BinCheckTest, DemoFilesPass)
{
    for (const auto& demo : bin::DemoBinFiles()) {
        // Finding the text at position 0 means the name starts with it. The name only picks the
        // users here, since Check stores every demo file under the same fixed name.
        const bool rdt = demo.name.find("15002T") == 0;
        for (V v : rdt ? std::vector<V>{V::SetParamRdtLoad, V::NewRdtLoad}
                       : std::vector<V>{V::SetParamMpLoad, V::CheckMpBinFile, V::NewMpLoad}) {
            const BinCheckResult r = Check(v, demo.bytes);
            EXPECT_TRUE(r.passed) << demo.name << ": " << r.message;
        }
    }
}

// Counts, offsets and lengths that point outside the file, and images under
// their 512-byte header: refused with the read message, nothing read outside.
TEST_F(BinCheckTest, MalformedContainersAreRefusedWithoutReadingOutside)
{
    const Bytes good = Container(Image());
    // The container's head takes 48 bytes and the flash record 64, so the image entry starts at
    // 112. Within the entry, the length is at +8 and the offset at +12.
    const std::size_t entry = 48 + 64;   // one flash record
    std::vector<std::pair<const char*, Bytes>> files;
    Bytes b = good;
    PutU32(b, 0, 1000000);  // more images than entries
    files.emplace_back("image count", b);
    b = good;
    PutU32(b, 4, 0xFFFFFFFF);  // flash records far past the end
    files.emplace_back("record count", b);
    b = good;
    PutU32(b, entry + 12, static_cast<uint32_t>(good.size()));  // offset at the end
    files.emplace_back("offset", b);
    b = good;
    PutU32(b, entry + 8, 0xFFFFFFF0);  // length past the end
    // Added to an offset in 32 bits, this length wraps round: 200 + 0xFFFFFFF0 gives 184, which
    // would seem to lie inside the file.
    files.emplace_back("length", b);
    b = good;
    PutU32(b, entry + 8, 20);  // shorter than the block head
    files.emplace_back("short block", b);
    b = good;
    // The length covers the 48-byte block head as well, which leaves an image of only 100 bytes.
    PutU32(b, entry + 8, 48 + 100);  // image under 512 bytes
    files.emplace_back("short image", b);
    b = Bytes(good.begin(), good.begin() + 30);  // cut inside the head
    files.emplace_back("cut head", b);
    for (const auto& [what, bytes] : files) {
        for (V v : {V::SetParamMpLoad, V::SetParamRdtLoad, V::CheckMpBinFile, V::NewMpLoad, V::NewRdtLoad}) {
            // Exactly the file's bytes: a read outside would leave the vector.
            const BinCheckResult r = CheckBinBytes(v, kPath, bytes, kPlain, marks);
            EXPECT_FALSE(r.passed) << what;
            // Further entries of a too-large count lie over the blocks: what
            // they read as decides which check refuses them.
            if (std::string(what) != "image count") {
                EXPECT_EQ(r.message, IsRdtVariant(v) ? kRdtRead : kMpRead) << what;
            }
        }
    }
    // A single image under its header.
    const BinCheckResult r = CheckBinBytes(V::NewMpLoad, kPath, Bytes{'P', 'S', 1, 2, 3}, kPlain, marks);
    EXPECT_EQ(r.message, kMpRead);
}

// No path at all (nothing chosen yet): the open fails, nothing else is tried.
TEST_F(BinCheckTest, EmptyPathFailsTheOpen)
{
    EXPECT_EQ(CheckBinFile(V::NewRdtLoad, "", {}, marks).message, "Open BurnIn Binary File Failed !!\nMP BIN File: ");
}

// ---- the Load flow

class ScriptedView : public production::PageView {
public:
    std::deque<std::string> answers;
    std::vector<std::string> filters;
    // Hands out the answers in order and notes each filter. Once the queue is empty it returns an
    // empty string, which is how the tests play a cancelled dialog.
    std::string AskOpenFile(const FileRequest& request) override
    {
        filters.push_back(request.filter);
        std::string a = answers.empty() ? std::string() : answers.front();
        if (!answers.empty())
            answers.pop_front();
        return a;
    }
};

class LoadTest : public BinCheckTest {
protected:
    // All four files are valid plain images, so only their names can get them refused.
    // STR_Bin_En=1 makes the load take them as plain, and leaving CheckBinFileName out keeps the
    // name check on.
    void SetUp() override
    {
        ParamIniPath.Set(".\\param.ini");
        WriteFile("param.ini", "[Device Info]\r\nSTR_Bin_En=1\r\n");
        WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\n");
        bin::WriteFileBytes(Folder() / "15002C_x.bin", Image());
        bin::WriteFileBytes(Folder() / "x15002C.bin", Image());
        bin::WriteFileBytes(Folder() / "15002c.bin", Image());
        bin::WriteFileBytes(Folder() / "15002T_r.bin", Image(true));
    }
    // The hooks keep the path in the fixture, so it survives from one Load to the next as it would
    // on a page. Each step records the path at that moment, which shows whether it was set or
    // cleared before the hook ran.
    bool Load(V variant)
    {
        BinLoadHooks hooks;
        hooks.atStart = [this] { steps.push_back("start:" + path); };
        hooks.path = [this] { return path; };
        hooks.setPath = [this](const std::string& p) { path = p; };
        hooks.accepted = [this](const BinCheckResult&) { steps.push_back("accepted:" + path); };
        hooks.refused = [this] { steps.push_back("refused:" + path); };
        return LoadBinFile(variant, {}, &view, marks, hooks);
    }
    std::string Full(const char* name) { return (Folder() / name).string(); }
    ScriptedView view;
    std::string path;
    std::vector<std::string> steps;
    qtest::ScriptedAnswerer answers;
};

TEST_F(LoadTest, NamesAreCheckedUnlessSwitchedOff)
{
    // One answer per Load below, in this order. The second has the right text but not at the
    // start, and the third has a small c, so both are refused.
    view.answers = {Full("15002C_x.bin"), Full("x15002C.bin"), Full("15002c.bin"), Full("15002T_r.bin")};
    EXPECT_TRUE(Load(V::SetParamMpLoad));
    EXPECT_EQ(path, Full("15002C_x.bin"));
    EXPECT_EQ(view.filters[0], "(*.bin)|*.bin||");
    EXPECT_FALSE(Load(V::SetParamMpLoad));
    ASSERT_EQ(answers.Count(), 1u);
    EXPECT_EQ(answers.Messages()[0].text, "File Name is not correct !!\nMP BIN File: " + Full("x15002C.bin"));
    EXPECT_EQ(path, "");
    EXPECT_FALSE(Load(V::NewMpLoad));
    EXPECT_TRUE(Load(V::NewRdtLoad));
    // The third start shows an empty path: the refusal before it had already cleared the earlier
    // choice.
    EXPECT_EQ(steps, (std::vector<std::string>{"start:", "accepted:" + Full("15002C_x.bin"),
                                               "start:" + Full("15002C_x.bin"), "refused:", "start:", "refused:",
                                               "start:", "accepted:" + Full("15002T_r.bin")}));

    WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\nCheckBinFileName=0\r\n");
    view.answers = {Full("x15002C.bin")};
    EXPECT_TRUE(Load(V::NewMpLoad));
}

TEST_F(LoadTest, CancelledDialogChecksTheEarlierChoice)
{
    path = Full("15002C_x.bin");
    EXPECT_FALSE(Load(V::NewMpLoad));   // name check on the empty name
    ASSERT_EQ(answers.Count(), 1u);
    // The message names the earlier file although the refused name was the empty one from the
    // dialog.
    EXPECT_EQ(answers.Messages()[0].text, "File Name is not correct !!\nMP BIN File: " + Full("15002C_x.bin"));
    EXPECT_EQ(path, "");

    WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\nCheckBinFileName=0\r\n");
    path = Full("15002C_x.bin");
    EXPECT_TRUE(Load(V::NewMpLoad));   // the earlier file again
    EXPECT_EQ(path, Full("15002C_x.bin"));
    path.clear();
    EXPECT_FALSE(Load(V::NewMpLoad));   // nothing chosen before: the open fails
    EXPECT_EQ(answers.Messages().back().text, "Open MP Binary File Failed !!\nMP BIN File: ");
}

TEST_F(LoadTest, ScrambledUnlessTheParameterFileSaysPlain)
{
    // Without STR_Bin_En the file is taken as scrambled, so the same image that loads in the other
    // tests now fails.
    WriteFile("param.ini", "[Device Info]\r\n");
    view.answers = {Full("15002C_x.bin")};   // plain on the disk: the digits fail
    EXPECT_FALSE(Load(V::SetParamMpLoad));
    EXPECT_EQ(answers.Messages().back().text, "MP Bin Code Fail");
    bin::WriteFileBytes(Folder() / "15002C_s.bin", Scrambled(Image()));
    view.answers = {Full("15002C_s.bin")};
    EXPECT_TRUE(Load(V::SetParamMpLoad));
}

TEST_F(LoadTest, CurrentFolderIsTheSameAfterwards)
{
    // The ini files and the parameter path are relative, so a load that left another folder
    // current would make later reads miss them. A refused load is used, so the early way out is
    // covered.
    const auto before = std::filesystem::current_path();
    view.answers = {Full("x15002C.bin")};
    EXPECT_FALSE(Load(V::NewMpLoad));
    EXPECT_EQ(std::filesystem::current_path(), before);
}

}  // namespace
