/*
 * Checks the INFO tag table, reading and editing TVxInfoList, and reading, copying and writing
 * DISP lists. List bodies are built in memory with SubChunks and Text. Writes go through a real
 * TVxFileStream into a temporary folder, and the file's exact bytes are compared. Reading records
 * where the first text of each known tag lies. ReplaceText sets each node's state by a fixed rule,
 * and WriteInfoList emits the texts in table order, skipping empty ones.
 */
#include "core/VxRIFF.h"

#include "core/VxRiffStream.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

using test::Bytes;

// The position of each id here is its table index. FindInfoTag returns that index and matches
// case-sensitively, so "inam" gives -1.
TEST(InfoTags, TheTableListsTheTwentyThreeTagsInWritingOrder)
{
    const std::vector<std::string> ids
        = { "IARL", "IART", "ICMS", "ICMT", "ICOP", "ICRD", "ICRP", "IDIM", "IDPI", "IENG", "IGNR", "IKEY",
              "ILGT", "IMED", "INAM", "IPLT", "IPRD", "ISBJ", "ISFT", "ISHP", "ISRC", "ISRF", "ITCH" };
    ASSERT_EQ(InfoTags().size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(InfoTags()[i].id, ids[i]);
        EXPECT_FALSE(InfoTags()[i].description.empty());
        EXPECT_EQ(FindInfoTag(ids[i]), static_cast<int>(i));
    }
    EXPECT_EQ(InfoTags()[0].name, "Archival Location");
    EXPECT_EQ(InfoTags()[5].name, "Creation date");
    EXPECT_EQ(InfoTags()[14].name, "Name");
    EXPECT_EQ(InfoTags()[22].name, "Technician");
    EXPECT_EQ(FindInfoTag("inam"), -1);
}

/// An INFO body (after "INFO") from raw sub-chunks.
Bytes SubChunks(const std::vector<std::pair<std::string, Bytes>>& chunks, bool pad = true)
{
    Bytes out;
    // Each sub-chunk is a four-character id, a 32-bit size and the body.
    for (const auto& [id, body] : chunks) {
        test::PutText(out, id);
        test::PutU32(out, static_cast<std::uint32_t>(body.size()));
        out.insert(out.end(), body.begin(), body.end());
        // An odd-length body gets one zero pad byte to keep the next chunk word-aligned; pad=false
        // builds unpadded lists for the overrun test.
        if (pad && (body.size() & 1))
            out.push_back(0);
    }
    return out;
}

// By default a terminating zero is appended, so Text("Take") is five bytes; zero=false gives an
// unterminated text.
Bytes Text(std::string_view text, bool zero = true)
{
    Bytes out(text.begin(), text.end());
    if (zero)
        out.push_back(0);
    return out;
}

TEST(InfoList, ReadingNotesWhereEachKnownTextLies)
{
    // The list mixes an unknown tag, a repeated INAM and an IART with an empty body, to check what
    // reading keeps.
    const Bytes body = SubChunks({ { "INAM", Text("Take") }, { "IXYZ", Text("unknown") },
        { "INAM", Text("second") }, { "ICMT", Text("ab") }, { "IART", Bytes {} } });
    TVxInfoList list;
    ASSERT_EQ(list.Read(body), kRiffOk);
    EXPECT_EQ(list.RawBytes().size(), body.size());
    EXPECT_EQ(list.Text("INAM"), "Take"); // the first of two counts
    // The first INAM's text begins after its 4-byte id and 4-byte size, at offset 8 into the body.
    EXPECT_EQ(list.Nodes()[FindInfoTag("INAM")].textOffset, 8u);
    EXPECT_EQ(list.Text("ICMT"), "ab");
    EXPECT_EQ(list.Text("IART"), "");
    EXPECT_EQ(list.Text("ISFT"), "");
    // A tag absent from the list keeps offset 0 and reads as empty.
    EXPECT_EQ(list.Nodes()[FindInfoTag("ISFT")].textOffset, 0u);
    EXPECT_EQ(list.Text("IXYZ"), "");
    EXPECT_TRUE(list.HasTexts());
    // Reading marks every node AsRead, including those of absent tags.
    for (const TVxInfoNode& node : list.Nodes())
        EXPECT_EQ(node.state, TVxInfoState::AsRead);
}

TEST(InfoList, TextsThatRunPastTheirChunkOrTheListAreCut)
{
    // Unpadded, the layout is INAM id, size, "abcd" (12 bytes), then ICMT's id at 12 and its size
    // word at 16.
    Bytes body = SubChunks({ { "INAM", Text("abcd", false) }, { "ICMT", Text("xyz", false) } }, false);
    body[16] = 200; // ICMT claims 200 bytes but the list ends after 3
    TVxInfoList list;
    ASSERT_EQ(list.Read(body), kRiffOk);
    EXPECT_EQ(list.Text("INAM"), "abcd");
    EXPECT_EQ(list.Text("ICMT"), "xyz");
    // Five bytes are shorter than an 8-byte sub-chunk header. Read still succeeds but finds no
    // text, and it replaces the texts read before.
    ASSERT_EQ(list.Read(Bytes { 'I', 'N', 'A', 'M', 5 }), kRiffOk); // half a header
    EXPECT_FALSE(list.HasTexts());
}

// One row of the ReplaceText rule: the text read first (or none), the text passed, and the text
// and state that result.
struct ReplaceCase {
    const char* name;
    const char* before; ///< read text, nullptr for none
    const char* text;
    const char* after;
    TVxInfoState state;
};

TEST(InfoList, ReplacingATextFollowsTheRule)
{
    const ReplaceCase cases[] = {
        { "same text changes nothing", "Take", "Take", "Take", TVxInfoState::AsRead },
        { "empty text clears", "Take", "", "", TVxInfoState::Cleared },
        { "empty text on no text changes nothing", nullptr, "", "", TVxInfoState::AsRead },
        { "new text is kept with its state", "Take", "Other", "Other", TVxInfoState::SetByProgram },
        { "text on no text is kept", nullptr, "New", "New", TVxInfoState::SetByProgram },
    };
    // Each case starts from a fresh list, so the states of earlier cases do not carry over.
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        TVxInfoList list;
        if (c.before) {
            ASSERT_EQ(list.Read(SubChunks({ { "INAM", Text(c.before) } })), kRiffOk);
        }
        const int index = FindInfoTag("INAM");
        // Per the table, the state changes only when the text changes: equal text keeps AsRead,
        // empty text over a text gives Cleared, and empty text over none changes nothing.
        list.ReplaceText(index, c.text, TVxInfoState::SetByProgram);
        EXPECT_EQ(list.Text(index), c.after);
        EXPECT_EQ(list.Nodes()[index].state, c.state);
    }
    TVxInfoList list;
    // Indexes outside 0..kInfoTagCount-1 are ignored and add no text.
    list.ReplaceText(-1, "x");
    list.ReplaceText(kInfoTagCount, "x");
    EXPECT_FALSE(list.HasTexts());
}

TEST(InfoList, CopyingTakesOnlyTheTextsThatAreThere)
{
    TVxInfoList source;
    // The source's ICMT is read but empty, so it must not overwrite dest's "kept"; only INAM is
    // carried over, with state SetByProgram.
    ASSERT_EQ(source.Read(SubChunks({ { "INAM", Text("Take") }, { "ICMT", Text("") } })), kRiffOk);
    TVxInfoList dest;
    dest.ReplaceText(FindInfoTag("ICMT"), "kept");
    ASSERT_EQ(CopyInfoList(&dest, &source), kRiffOk);
    EXPECT_EQ(dest.Text("INAM"), "Take");
    EXPECT_EQ(dest.Nodes()[FindInfoTag("INAM")].state, TVxInfoState::SetByProgram);
    EXPECT_EQ(dest.Text("ICMT"), "kept");
    // A null list on either side is refused with kRiffMissingArgument.
    EXPECT_EQ(CopyInfoList(nullptr, &source), kRiffMissingArgument);
    EXPECT_EQ(CopyInfoList(&dest, nullptr), kRiffMissingArgument);
}

TEST(DispList, ReadingAndCopyingKeepTypeAndPayload)
{
    TVxDispList list;
    // A DISP body is a 4-byte type word (1 here, kDispText) and then the payload. The 3-byte body
    // is too short to hold the type word.
    ASSERT_EQ(ReadDispChunk(&list, Bytes { 1, 0, 0, 0, 'H', 'i', 0 }), kRiffOk);
    ASSERT_EQ(ReadDispChunk(&list, Bytes { 8, 0, 0 }), kRiffOk); // too short: ignored
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0].type, kDispText);
    EXPECT_EQ(list.entries[0].payload, (Bytes { 'H', 'i', 0 }));
    TVxDispList copy;
    ASSERT_EQ(CopyDispList(&copy, &list), kRiffOk);
    // Copying twice leaves two entries, so CopyDispList appends rather than replacing the
    // destination's entries.
    ASSERT_EQ(CopyDispList(&copy, &list), kRiffOk);
    EXPECT_EQ(copy.entries.size(), 2u);
    EXPECT_EQ(ReadDispChunk(nullptr, Bytes { 1, 0, 0, 0 }), kRiffMissingArgument);
    EXPECT_EQ(CopyDispList(&copy, nullptr), kRiffMissingArgument);
}

// Written creates a new file in the temporary folder, runs the write lambda on its stream, closes
// it and returns the file's bytes, so each test can compare the exact on-disk layout.
class ListWriting : public testing::Test {
protected:
    /// What `write` puts into a new file.
    template <class F> Bytes Written(F write)
    {
        const std::string path = m_dir.File("lists.bin");
        auto stream = TVxFileStream::Open(path, TVxFileMode::Create);
        EXPECT_TRUE(stream);
        write(*stream);
        EXPECT_TRUE(stream->Close());
        return test::ReadBytes(path);
    }

    test::TempDir m_dir;
};

TEST_F(ListWriting, TheInfoListIsWrittenInTableOrderWithZerosAndPadding)
{
    TVxInfoList list;
    list.ReplaceText(FindInfoTag("INAM"), "Take");
    list.ReplaceText(FindInfoTag("IART"), "Band");
    list.ReplaceText(FindInfoTag("ICMT"), "");
    const Bytes file = Written([&](TVxRiffStream& s) { EXPECT_EQ(WriteInfoList(&s, &list), kRiffOk); });
    Bytes expected;
    test::PutText(expected, "LIST");
    // The size is 4 for "INFO" plus two sub-chunks of 14 bytes each: an 8-byte header, 5 bytes of
    // text with its zero, and 1 pad byte. The cleared ICMT writes nothing, and IART comes first
    // because of table order, although it was set after INAM.
    test::PutU32(expected, 4 + 14 + 14);
    test::PutText(expected, "INFO");
    for (const char* chunk : { "IARTBand", "INAMTake" }) {
        test::PutText(expected, std::string_view(chunk, 4));
        test::PutU32(expected, 5);
        test::PutText(expected, std::string_view(chunk + 4, 4));
        expected.insert(expected.end(), { 0, 0 });
    }
    EXPECT_EQ(file, expected);
}

TEST_F(ListWriting, AListWithoutTextsWritesNothing)
{
    TVxInfoList list;
    ASSERT_EQ(list.Read(SubChunks({ { "INAM", Text("Take") } })), kRiffOk);
    list.ReplaceText(FindInfoTag("INAM"), "");
    // Once the only text is cleared, the list has no texts and writing produces zero bytes, not an
    // empty LIST chunk.
    EXPECT_TRUE(Written([&](TVxRiffStream& s) { EXPECT_EQ(WriteInfoList(&s, &list), kRiffOk); }).empty());
    EXPECT_EQ(WriteInfoList(nullptr, &list), kRiffMissingArgument);
}

TEST_F(ListWriting, DispChunksHoldTextsWithTheirZeroAndBitmapsAsStored)
{
    TVxDispList list;
    // Only two DISP chunks are expected from these four entries: the type-2 entry and the empty
    // bitmap write nothing. The text gets a zero appended (size 4 + 2 + 1 = 7, plus a pad byte).
    // The bitmap chunk starts with type word 8 and keeps its 5 bytes as stored (size 9, plus a pad
    // byte).
    list.entries = { { kDispText, Bytes { 'a', 'b' } }, { 2, Bytes { 1, 2 } }, { kDispBitmap, Bytes {} },
        { kDispBitmap, Bytes { 40, 0, 0, 0, 9 } } };
    const Bytes file = Written([&](TVxRiffStream& s) { EXPECT_EQ(WriteDispList(&s, &list), kRiffOk); });
    Bytes expected;
    test::PutText(expected, "DISP");
    test::PutU32(expected, 7);
    expected.insert(expected.end(), { 1, 0, 0, 0, 'a', 'b', 0, 0 });
    test::PutText(expected, "DISP");
    test::PutU32(expected, 9);
    expected.insert(expected.end(), { 8, 0, 0, 0, 40, 0, 0, 0, 9, 0 });
    EXPECT_EQ(file, expected);
}

} // namespace
} // namespace vx
