/*
 * Tests for TVxIniFile: reading text with case-insensitive names, writing untouched text back
 * exactly, editing while keeping layout, refusing names and sizes that could not be read back, and
 * saving and loading on disk. The helpers move strings to and from the byte vectors of
 * test::ReadBytes and test::WriteBytes, and list a folder so tests can check that no extra files
 * are left behind. The on-disk fixture gives each test a fresh temporary folder, a target path
 * inside it and a small Sample document.
 */
#include "core/VxIniFile.h"

#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace vx {
namespace {

namespace fs = std::filesystem;

// Copies the bytes into a string unchanged, so line endings and non-ASCII bytes compare exactly.
std::string ReadFileText(const std::string& path)
{
    const auto bytes = test::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteFileText(const std::string& path, const std::string& text)
{
    test::WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Sorting makes the result independent of directory iteration order. After a save, it shows that
// only the target file remains.
std::vector<std::string> FolderEntries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(VxIniFile, LooksUpNamesWithoutCaseAndTrimsValues)
{
    // The value has two spaces before it and a space and a tab after it. Both ends are trimmed and
    // the inner space stays.
    const auto ini = TVxIniFile::FromText("[General]\nValidate =  Tapedeck Data-File \t\nVersion=1.00\n");
    EXPECT_EQ(ini.ReadString("general", "VALIDATE"), "Tapedeck Data-File");
    EXPECT_EQ(ini.ReadString("GENERAL", "version"), "1.00");
    // The third argument is returned when the key is missing, and on the next line when the whole
    // section is missing.
    EXPECT_EQ(ini.ReadString("General", "Missing", "fallback"), "fallback");
    EXPECT_EQ(ini.ReadString("Nowhere", "Version", "fallback"), "fallback");
    EXPECT_TRUE(ini.SectionExists("gEnErAl"));
    EXPECT_TRUE(ini.ValueExists("General", "validate"));
    EXPECT_FALSE(ini.ValueExists("General", "Missing"));
}

TEST(VxIniFile, FirstSectionAndFirstKeyWin)
{
    // X=2 repeats x because key lookup ignores case, so the first value wins. The later [a] names
    // the same section as [A], so x=9 and z=4 cannot be reached.
    const auto ini = TVxIniFile::FromText("[A]\nx=1\nX=2\n[b]\ny=3\n[a]\nx=9\nz=4\n");
    EXPECT_EQ(ini.ReadInteger("A", "x", 0), 1);
    EXPECT_FALSE(ini.ValueExists("A", "z")); // the repeated section is invisible
    // Each section is listed once, under its first spelling, and KeyNames drops the repeated X in
    // the same way.
    EXPECT_EQ(ini.SectionNames(), (std::vector<std::string> { "A", "b" }));
    EXPECT_EQ(ini.KeyNames("a"), (std::vector<std::string> { "x" }));
}

TEST(VxIniFile, ReadsEveryLineEndingAndALastLineWithoutOne)
{
    // The four texts mix CRLF, LF and lone CR endings, and they include a last line with no ending
    // and one ending in a bare CR.
    for (const std::string text :
        { "[S]\r\nk=v\r\nj=w", "[S]\nk=v\nj=w", "[S]\rk=v\rj=w\n", "[S]\r\nk=v\nj=w\r" }) {
        const auto ini = TVxIniFile::FromText(text);
        EXPECT_EQ(ini.ReadString("S", "k"), "v") << text;
        EXPECT_EQ(ini.ReadString("S", "j"), "w") << text;
    }
}

TEST(VxIniFile, IgnoresCommentsOddLinesAndKeysBeforeTheFirstSection)
{
    // top=1 comes before any header and is dropped. "[S] trailing text" still opens S. The lines
    // starting with ';', with no '=', or with an empty name are skipped. "[broken=1" has no
    // closing bracket, so it becomes a key. "k = a = b" splits at its first '='.
    const auto ini
        = TVxIniFile::FromText("top=1\n[S] trailing text\n; k=commented\nno equals sign\n=empty name\n"
                               "[broken=1\nk = a = b\n");
    // Keys before the first header do not create an unnamed section.
    EXPECT_FALSE(ini.SectionExists(""));
    EXPECT_EQ(ini.SectionNames(), (std::vector<std::string> { "S" }));
    EXPECT_EQ(ini.KeyNames("S"), (std::vector<std::string> { "[broken", "k" }));
    EXPECT_EQ(ini.ReadString("S", "k"), "a = b");
}

TEST(VxIniFile, WritesBackAnUntouchedFileByteForByte)
{
    // The text has leading bytes before a comment, CRLF endings, a blank line, a padded key and
    // value, non-ASCII bytes and backslashes.
    const std::string windowsFile
        = "\xEF\xBB\xBF; saved by an old version\r\n[General]\r\nValidate = Tapedeck Data-File\r\n"
          "\r\n[Track_0]\r\nTitle=Gr\xF6\xDF"
          "e \xE4 Take\r\n  Volume\t=16384  \r\n"
          "[Sample_1]\r\nFileName=C:\\Music\\\xC4rger.wav\r\n";
    const auto ini = TVxIniFile::FromText(windowsFile);
    // Every byte comes back, so parsing keeps the original lines rather than rebuilding them.
    EXPECT_EQ(ini.ToText(), windowsFile);
    // The line ending is taken from the text that was read.
    EXPECT_EQ(ini.LineEnding(), TVxLineEnding::CrLf);
    // The literal is split because a hex escape would otherwise swallow the following 'e', which
    // is itself a hex digit.
    EXPECT_EQ(ini.ReadString("track_0", "title"),
        "Gr\xF6\xDF"
        "e \xE4 Take");
    EXPECT_EQ(ini.ReadString("Sample_1", "FileName"), "C:\\Music\\\xC4rger.wav");
}

TEST(VxIniFile, EditingKeepsCommentsOrderAndTheSpellingOfKeys)
{
    auto ini = TVxIniFile::FromText(
        "[General]\n; keep me\nVALIDATE = old\nOther=1\n\n[Markers]\nLocator=5\n\n; tail\n");
    // The existing line is rewritten as name=value. The stored spelling VALIDATE is kept, and the
    // spaces around '=' are dropped.
    ini.WriteString("general", "validate", "new");
    // A new key in an existing section goes after that section's last key, before the blank line
    // that follows it.
    ini.WriteInteger("Markers", "NumMarkers", 2);
    // A new section is appended at the end after a blank line, and true is stored as 1.
    ini.WriteBool("Options", "Looping", true);
    EXPECT_EQ(ini.ToText(),
        "[General]\n; keep me\nVALIDATE=new\nOther=1\n\n[Markers]\nLocator=5\nNumMarkers=2\n\n; tail\n"
        "\n[Options]\nLooping=1\n");
}

TEST(VxIniFile, StartsNewDocumentsWithLfAndSeparatesSections)
{
    // A new document has no text and uses LF until told otherwise.
    TVxIniFile ini;
    ini.WriteString("General", "Validate", "Tapedeck Region-File");
    ini.WriteString("Sample", "FileName", "/music/take 1.wav");
    EXPECT_EQ(
        ini.ToText(), "[General]\nValidate=Tapedeck Region-File\n\n[Sample]\nFileName=/music/take 1.wav\n");
    // The line ending applies to every emitted line, including the blank line between sections.
    ini.SetLineEnding(TVxLineEnding::CrLf);
    EXPECT_EQ(ini.ToText(),
        "[General]\r\nValidate=Tapedeck Region-File\r\n\r\n[Sample]\r\nFileName=/music/take 1.wav\r\n");
}

TEST(VxIniFile, PlainValueIsCutAtItsFirstLineBreakAndReadAsTheFileWouldBe)
{
    TVxIniFile ini;
    // Only the text before the first line break is kept, so "second=2" can never turn into a key
    // of its own. Values are also trimmed, just as reading would trim them.
    ini.WriteString("S", "a", "first\nsecond=2");
    ini.WriteString("S", "b", "one\r\ntwo");
    ini.WriteString("S", "c", "  padded  ");
    EXPECT_EQ(ini.ReadString("S", "a"), "first");
    EXPECT_EQ(ini.ReadString("S", "b"), "one");
    EXPECT_EQ(ini.ReadString("S", "c"), "padded");
    // Reading the written text back gives the same keys and values, confirming that what was
    // stored matches what ReadString returned.
    const auto reread = TVxIniFile::FromText(ini.ToText());
    EXPECT_EQ(reread.KeyNames("S"), (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_EQ(reread.ReadString("S", "a"), "first");
    EXPECT_EQ(reread.ReadString("S", "c"), "padded");
}

TEST(VxIniFile, RefusesNamesThatCouldNotBeReadBack)
{
    TVxIniFile ini;
    // Read back, each of these keys would be skipped, split at '=', split across lines, trimmed,
    // taken as a header, or taken as a comment.
    for (const std::string key : { "", "a=b", "a\nb", " a", "a ", "[a]", ";a" })
        EXPECT_THROW(ini.WriteString("S", key, "v"), EVxIniError) << key;
    // A ']' would end the header early, a CR would break the line, and a leading space would be
    // trimmed.
    for (const std::string section : { "a]b", "a\rb", " a" })
        EXPECT_THROW(ini.WriteString(section, "k", "v"), EVxIniError) << section;
    // A refused write creates no section, so the document stays empty.
    EXPECT_EQ(ini.ToText(), "");
}

TEST(VxIniFile, ReadsIntegersAsTheProfileFunctionsDo)
{
    // Leading digits are read after an optional sign and anything after them is ignored. No digits
    // gives the default. "0x1F" yields the 0 before the 'x'. Values outside the int32 range give
    // the default rather than wrapping.
    const struct {
        const char* value;
        std::int32_t expected;
    } cases[] = {
        { "12", 12 },
        { "-7", -7 },
        { "+5", 5 },
        { "12abc", 12 },
        { "abc", -99 },
        { "", -99 },
        { "-", -99 },
        { "0x1F", 0 },
        { "2147483647", 2147483647 },
        { "-2147483648", -2147483647 - 1 },
        { "2147483648", -99 },
        { "99999999999999999999", -99 },
        { "  42  ", 42 },
    };
    for (const auto& c : cases) {
        const auto ini = TVxIniFile::FromText(std::string("[S]\nk=") + c.value + "\n");
        EXPECT_EQ(ini.ReadInteger("S", "k", -99), c.expected) << '"' << c.value << '"';
    }
    // Any nonzero integer reads as true. A value that is not a number gives the default, which is
    // true for "word".
    const auto ini = TVxIniFile::FromText("[S]\none=1\nzero=0\nminus=-1\nword=yes\n");
    EXPECT_TRUE(ini.ReadBool("S", "one", false));
    EXPECT_FALSE(ini.ReadBool("S", "zero", true));
    EXPECT_TRUE(ini.ReadBool("S", "minus", false));
    EXPECT_TRUE(ini.ReadBool("S", "word", true));
    EXPECT_FALSE(ini.ReadBool("S", "missing", false));
}

TEST(VxIniFile, DeletesKeysAndSections)
{
    // Section A holds k and K, which are the same key once case is ignored, and a repeated [a]
    // holds another k.
    auto ini = TVxIniFile::FromText("[A]\nk=1\nm=2\nK=3\n[B]\nx=1\n[a]\nk=4\n");
    ini.DeleteKey("a", "k");
    // Neither K=3 nor the k=4 in the repeated section becomes visible once the first k is deleted.
    EXPECT_FALSE(ini.ValueExists("A", "k")); // the second spelling does not surface
    EXPECT_EQ(ini.KeyNames("A"), (std::vector<std::string> { "m" }));
    ini.EraseSection("A");
    EXPECT_FALSE(ini.SectionExists("a")); // nor does the repeated section
    // Erasing A also removed the repeated [a] and its lines from the text.
    EXPECT_EQ(ini.ToText(), "[B]\nx=1\n");
    // Deleting from, or erasing, a section that does not exist does nothing and does not throw.
    ini.DeleteKey("Missing", "k");
    ini.EraseSection("Missing");
    ini.WriteString("B", "y", "2");
    EXPECT_EQ(ini.KeyNames("B"), (std::vector<std::string> { "x", "y" }));
}

TEST(VxIniFile, TextFieldsKeepLineBreaksAndBackslashesWhilePathsStayAsTheyAre)
{
    // Each kind of line break (LF, CRLF, CR) is stored as backslash-n, and each backslash is
    // doubled, so decoding is unambiguous. All three breaks come back as LF.
    const struct {
        const char* text;
        const char* stored;
    } cases[] = {
        { "two\nlines", "two\\nlines" },
        { "crlf\r\nend", "crlf\\nend" },
        { "cr\rend", "cr\\nend" },
        { "C:\\new\\take.wav", "C:\\\\new\\\\take.wav" },
        { "plain", "plain" },
        { "\n", "\\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodeTextField(c.text), c.stored) << c.text;
    EXPECT_EQ(DecodeTextField("C:\\\\new"), "C:\\new");
    // Only "\\" and "\n" sequences are decoded. A backslash-t or a trailing backslash passes
    // through unchanged.
    EXPECT_EQ(DecodeTextField("a\\tb\\"), "a\\tb\\"); // other backslashes are left alone

    TVxIniFile ini;
    ini.WriteText("Track_0", "Title", "Verse\nC:\\new mix");
    ini.WriteString("Sample_1", "FileName", "C:\\new\\take.wav");
    // WriteString stores paths raw, so the backslash-n inside this path stays as two characters on
    // reading.
    ini.WriteString("Sample_1", "Share", "\\\\server\\share\\n.wav");
    const auto reread = TVxIniFile::FromText(ini.ToText());
    EXPECT_EQ(reread.ReadText("Track_0", "Title"), "Verse\nC:\\new mix");
    EXPECT_EQ(reread.ReadString("Sample_1", "FileName"), "C:\\new\\take.wav");
    EXPECT_EQ(reread.ReadString("Sample_1", "Share"), "\\\\server\\share\\n.wav");
    // The default is returned as given and is not decoded.
    EXPECT_EQ(reread.ReadText("Track_0", "Missing", "a\\nb"), "a\\nb");
}

TEST(VxIniFile, RefusesTextAboveTheSizeLimit)
{
    // The text is one byte over kMaxSize and made only of comment characters, so its size alone
    // causes the refusal.
    const std::string huge(TVxIniFile::kMaxSize + 1, ';');
    EXPECT_THROW(TVxIniFile::FromText(huge), EVxIniError);
}

// Each test gets a new temporary folder, and path names a file in it that does not exist yet.
class VxIniFileOnDisk : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string path = dir.File("project.mff");

    static TVxIniFile Sample()
    {
        TVxIniFile ini;
        ini.WriteString("General", "Validate", "Tapedeck Data-File");
        ini.WriteInteger("General", "NumSamples", 3);
        return ini;
    }
};

// Only the target file is left after saving, so whatever else the save used is gone.
TEST_F(VxIniFileOnDisk, SavesAndLoadsWithoutLeavingTemporaryFiles)
{
    Sample().SaveToFile(path);
    const auto loaded = TVxIniFile::FromFile(path);
    EXPECT_EQ(loaded.ReadInteger("General", "NumSamples", 0), 3);
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string> { "project.mff" });
}

TEST_F(VxIniFileOnDisk, KeepsTheModeOfTheFileItReplacesAndGivesNewFilesTheUsualMode)
{
    // The umask can only be read by setting it, so 022 is set briefly and the previous value is
    // restored at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    Sample().SaveToFile(path);
    struct stat info { };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // A new file gets 0666 minus the umask; with a umask of 022, for example, that is 0644.
    EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask);

    // A replaced file keeps its existing mode, 0640 here, rather than getting the default one.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    Sample().SaveToFile(path);
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(VxIniFileOnDisk, WritesThroughASymbolicLinkAndKeepsTheLink)
{
    const std::string real = dir.File("real.mff");
    WriteFileText(real, "[Old]\n");
    // path becomes a link to real, which already holds other contents.
    fs::create_symlink(real, path);
    Sample().SaveToFile(path);
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(ReadFileText(real), Sample().ToText());
}

TEST_F(VxIniFileOnDisk, AFailedWriteLeavesTheTargetUntouched)
{
    const std::string original = "[General]\nValidate=Tapedeck Data-File\n";
    WriteFileText(path, original);
    TVxIniFile big = Sample();
    // This 200000-byte value is far above the 4096-byte limit set below.
    big.WriteString("Big", "Data", std::string(200000, 'x'));

    {
        // A file size limit makes the write fail as a full disk would.
        const test::FileSizeLimit limit(4096);
        EXPECT_THROW(big.SaveToFile(path), EVxIniError);
    }

    // The failed save leaves the original contents in place and leaves no partial file in the
    // folder.
    EXPECT_EQ(ReadFileText(path), original);
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string> { "project.mff" });
}

TEST_F(VxIniFileOnDisk, ADocumentLargerThanAReaderTakesIsNotWritten)
{
    const std::string original = "[General]\nValidate=Tapedeck Data-File\n";
    WriteFileText(path, original);
    TVxIniFile big = Sample();
    // A value of kMaxSize bytes plus the rest of the document exceeds the limit that FromFile
    // enforces, so the save is refused before anything is written.
    big.WriteString("Big", "Data", std::string(TVxIniFile::kMaxSize, 'x'));
    EXPECT_THROW(big.SaveToFile(path), EVxIniError);
    EXPECT_EQ(ReadFileText(path), original);
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string> { "project.mff" });
}

TEST_F(VxIniFileOnDisk, SavingIntoAMissingFolderOrOverAFolderFails)
{
    // The parent folder does not exist.
    EXPECT_THROW(Sample().SaveToFile(dir.File("missing/project.mff")), EVxIniError);
    // A directory now sits at the target path, and it must survive the failed save.
    fs::create_directory(path);
    EXPECT_THROW(Sample().SaveToFile(path), EVxIniError);
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string> { "project.mff" });
}

TEST_F(VxIniFileOnDisk, ReadingRefusesMissingSpecialAndOversizedFiles)
{
    // A missing file throws by default, while TVxMissingFile::Empty yields an empty document
    // instead.
    EXPECT_THROW(TVxIniFile::FromFile(path), EVxIniError);
    EXPECT_EQ(TVxIniFile::FromFile(path, TVxMissingFile::Empty).ToText(), "");

    const std::string fifo = dir.File("pipe.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(TVxIniFile::FromFile(fifo), EVxIniError); // and does not wait for a writer
    // A directory is refused as well.
    EXPECT_THROW(TVxIniFile::FromFile(dir.Path().string()), EVxIniError);

    WriteFileText(path, "[S]\n");
    // resize_file pads the file with zero bytes to one byte over the limit.
    fs::resize_file(path, TVxIniFile::kMaxSize + 1);
    EXPECT_THROW(TVxIniFile::FromFile(path), EVxIniError);
}

} // namespace
} // namespace vx
