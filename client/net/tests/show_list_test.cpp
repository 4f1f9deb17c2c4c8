// Parsing the listing text into records and list lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "show_list.h"
#include "test_window.h"

namespace {

struct Parsed {
    ShowTable table;
    TestWindow window;
};

void parse(Parsed &p, const std::string &text)
{
    parseShowList(text.data(), text.size(), p.table, p.window);
}

// The line as printf would make it from the format the list uses.
std::string printfLine(const ShowRecord &r)
{
    // Lines over 4095 characters would be cut here, so records compared through this function must
    // stay below that.
    char buffer[4096];
    // An absent episode title prints (N/A), while a present but empty one prints 25 blanks. The
    // columns before the TyStream take 76 characters; the TyStream itself is neither cut nor
    // padded.
    std::snprintf(buffer, sizeof buffer, "%5.5s %-3.3s %-30.30s  %-25.25s  %4.4sm  %s", fieldText(r.date),
                  fieldText(r.day), fieldText(r.title), r.episodeTitle ? r.episodeTitle->c_str() : "(N/A)",
                  fieldText(r.totalSize), fieldText(r.tyStream));
    return buffer;
}

const char kFullLine[] =
    "<Title>:<Nova>  <EpisodeTitle>:<Black Holes>  <Description>:<Science, 1 hr>  <TyStream>:</1234/1235>"
    "  <TotalSize>:<1720>  <Date>:<12/07>  <Day>:<Sun>  <FSID>:<5678>\r\n";

TEST(ParseShowList, FullLineFillsEveryField)
{
    Parsed p;
    parse(p, kFullLine);
    ASSERT_EQ(p.table.count(), 1);
    const ShowRecord &r = p.table.records[0];
    EXPECT_EQ(r.title.value(), "Nova");
    EXPECT_EQ(r.episodeTitle.value(), "Black Holes");
    EXPECT_EQ(r.description.value(), "Science, 1 hr");
    // The text has /1234/1235; the parser takes off the first character.
    EXPECT_EQ(r.tyStream.value(), "1234/1235");
    EXPECT_EQ(r.totalSize.value(), "1720");
    EXPECT_EQ(r.date.value(), "12/07");
    EXPECT_EQ(r.day.value(), "Sun");
    EXPECT_EQ(r.fsid.value(), "5678");
    ASSERT_EQ(p.window.listLines.size(), 1u);
    EXPECT_EQ(p.window.listLines[0],
              "12/07 Sun Nova                            Black Holes                1720m  1234/1235");
    // The line holds the eight known tags and no others, so nothing is logged as unknown.
    EXPECT_TRUE(p.window.logs().empty());
}

// One listing, one expectation about the records it gives.
struct ListingCase {
    const char *label;
    std::string text;
    int records;
    // Checked against record `index` when index >= 0.
    int index;
    // An empty optional demands that the field is absent; it does not mean that the field goes
    // unchecked. S("") demands a value that is present and empty.
    std::optional<std::string> title, episodeTitle, tyStream, fsid;
};

class ListingCases : public ::testing::TestWithParam<ListingCase> {};

TEST_P(ListingCases, GiveTheRecords)
{
    const ListingCase &c = GetParam();
    Parsed p;
    parse(p, c.text);
    // The two count checks must end the test on failure, because the loop and the record lookup
    // below index by these counts.
    ASSERT_EQ(p.table.count(), c.records) << c.label;
    ASSERT_EQ(p.window.listLines.size(), static_cast<size_t>(c.records)) << c.label;
    // Comparing with printf's own result checks the column rules on the odd records of these cases
    // too.
    for (int i = 0; i < p.table.count(); ++i)
        EXPECT_EQ(p.window.listLines[static_cast<size_t>(i)], printfLine(p.table.records[static_cast<size_t>(i)]))
            << c.label;
    if (c.index < 0)
        return;
    const ShowRecord &r = p.table.records[static_cast<size_t>(c.index)];
    EXPECT_EQ(r.title, c.title) << c.label;
    EXPECT_EQ(r.episodeTitle, c.episodeTitle) << c.label;
    EXPECT_EQ(r.tyStream, c.tyStream) << c.label;
    EXPECT_EQ(r.fsid, c.fsid) << c.label;
}

using S = std::optional<std::string>;
const S none;

// A known name is matched right after <, then three characters are skipped, the length of >:<,
// whatever they are. In <TitleX>:<abc> that skips X>: and the value is <abc, up to the next >.
// When the text ends during the skip, as in <Title or <Title>:, the title is present but empty. A
// lone < or an unknown name still gives a record without fields, while a line without < gives
// none.
INSTANTIATE_TEST_SUITE_P(
    Listing, ListingCases,
    ::testing::Values(
        ListingCase{"last line without LF", "<Title>:<A>\n<Title>:<B>", 2, 1, S("B"), none, none, none},
        ListingCase{"empty text", "", 0, -1, none, none, none, none},
        ListingCase{"text before the first < and lines without <",
                    "header line\nno tags here\n<Title>:<A>\njunk\n\n<Title>:<B>\n", 2, 1, S("B"), none, none, none},
        ListingCase{"text before the first < of a line is ignored", "garbage <Title>:<A> tail\n", 1, 0, S("A"), none,
                    none, none},
        ListingCase{"empty episode title is present", "<Title>:<A><EpisodeTitle>:<>\n", 1, 0, S("A"), S(""), none,
                    none},
        ListingCase{"tags in any order", "<FSID>:<9><TyStream>:</5/6><Title>:<T>\n", 1, 0, S("T"), none, S("5/6"),
                    S("9")},
        ListingCase{"TyStream drops its first character", "<TyStream>:<,77,78>\n", 1, 0, none, none, S("77,78"), none},
        ListingCase{"empty TyStream stays empty", "<TyStream>:<>\n", 1, 0, none, none, S(""), none},
        ListingCase{"a longer name is taken for the known one", "<TitleX>:<abc>\n", 1, 0, S("<abc"), none, none, none},
        ListingCase{"Title followed by letters reads from the same place", "<Titles>:<abc>\n", 1, 0, S("<abc"), none,
                    none, none},
        ListingCase{"a repeated tag replaces the earlier value", "<Title>:<one><Title>:<two>\n", 1, 0, S("two"), none,
                    none, none},
        ListingCase{"a value without > runs to the line end", "<Title>:<open ended\n<Title>:<B>\n", 2, 0,
                    S("open ended"), none, none, none},
        ListingCase{"CR after the last tag is ignored", "<Title>:<A>\r\n", 1, 0, S("A"), none, none, none},
        ListingCase{"a tag cut at the end of the text", "<Title>:<A>\n<Titl", 2, 1, none, none, none, none},
        ListingCase{"a name with nothing after it", "<Title", 1, 0, S(""), none, none, none},
        ListingCase{"a lone <", "<", 1, 0, none, none, none, none},
        ListingCase{"name and join but no value", "<Title>:", 1, 0, S(""), none, none, none},
        ListingCase{"only tags of other names still give a record", "<Channel>:<7>\n", 1, 0, none, none, none, none}));

TEST(ParseShowList, OtherTagsAreLoggedWithTheirValue)
{
    Parsed p;
    parse(p, "<ERROR>:<Error: Could not find the NowShowing.tcl file...>\r\n<Title>:<A><Rating>:<TV-PG><Day>:<Mon>\n");
    // The first line holds nothing but an unknown tag and still takes a record, so title A is in
    // record 1.
    ASSERT_EQ(p.table.count(), 2);
    EXPECT_FALSE(p.table.records[0].title.has_value());
    EXPECT_EQ(p.table.records[1].title.value(), "A");
    // An unknown tag in the middle of a line does not end it: the Day after Rating is still read.
    EXPECT_EQ(p.table.records[1].day.value(), "Mon");
    std::vector<std::string> expected = {"Unknown tag <ERROR>\r\n",
                                         "\ttag data <Error: Could not find the NowShowing.tcl file...>\r\n",
                                         "Unknown tag <Rating>\r\n", "\ttag data <TV-PG>\r\n"};
    EXPECT_EQ(p.window.logs(), expected);
    // Every field absent: the columns print "(null)" cut to their widths.
    EXPECT_EQ(p.window.listLines[0],
              "(null (nu (null)                          (N/A)                      (nulm  (null)");
}

TEST(ParseShowList, PercentSignsInValuesAreNotFormats)
{
    Parsed p;
    parse(p, "<Title>:<100%s %n %d>\n<Odd%s>:<%n%n>\n");
    EXPECT_EQ(p.table.records[0].title.value(), "100%s %n %d");
    // printfLine passes the title as an argument for %s, so its percent signs stay plain text
    // there as well.
    EXPECT_EQ(p.window.listLines[0], printfLine(p.table.records[0]));
    EXPECT_EQ(p.window.logs()[0], "Unknown tag <Odd%s>\r\n");
    EXPECT_EQ(p.window.logs()[1], "\ttag data <%n%n>\r\n");
}

TEST(ListLine, ColumnsAreCutAndPadded)
{
    ShowRecord r;
    r.date = "2024-12-07";
    r.day = "Sunday";
    r.title = std::string(40, 'T');
    r.totalSize = "123456";
    r.tyStream = "1/2/3";
    std::string line = formatListLine(r);
    EXPECT_EQ(line, printfLine(r));
    // The first ten characters are the date cut to 5, a space, the day cut to 3 and a space. The
    // title column follows with 30 characters and two spaces.
    EXPECT_EQ(line.substr(0, 10), "2024- Sun ");
    EXPECT_EQ(line.substr(10, 32), std::string(30, 'T') + "  ");
    EXPECT_NE(line.find("(N/A)"), std::string::npos);
    EXPECT_NE(line.find("1234m  1/2/3"), std::string::npos);
}

TEST(ListLine, ShortValuesAlignRightAndLeft)
{
    ShowRecord r;
    r.date = "1/2";
    r.day = "M";
    r.title = "";
    r.episodeTitle = "";
    r.totalSize = "7";
    r.tyStream = "";
    EXPECT_EQ(formatListLine(r), printfLine(r));
    // Date and size are padded on the left, the day and both titles on the right. The five blanks
    // before 7m are two between the columns and three of padding.
    EXPECT_EQ(formatListLine(r), "  1/2 M   " + std::string(30, ' ') + "  " + std::string(25, ' ') + "     7m  ");
}

// Nothing silently lost: many recordings, long values and long lines are held whole.
TEST(ParseShowList, HoldsEveryRecordAndLongValuesWhole)
{
    std::string longTitle(5000, 'x');
    std::string longStream;
    // 400 pieces of 7 characters make 2800; the parser drops the leading slash, which leaves 2799.
    for (int i = 0; i < 400; ++i)
        longStream += "/" + std::to_string(100000 + i);
    std::string text;
    for (int i = 0; i < 600; ++i)
        text += "<Title>:<Show " + std::to_string(i) + ">\n";
    text += "<Title>:<" + longTitle + "><TyStream>:<" + longStream + ">\n";
    Parsed p;
    parse(p, text);
    ASSERT_EQ(p.table.count(), 601);
    EXPECT_EQ(p.table.records[599].title.value(), "Show 599");
    EXPECT_EQ(p.table.records[600].title.value(), longTitle);
    EXPECT_EQ(p.table.records[600].tyStream.value(), longStream.substr(1));
    const std::string &line = p.window.listLines[600];
    EXPECT_GT(line.size(), 2000u);
    // The TyStream ends the line uncut, so the line has 76 + 2799 = 2875 characters although its
    // title column is cut to 30.
    EXPECT_EQ(line.substr(line.size() - (longStream.size() - 1)), longStream.substr(1));
}

TEST(ParseShowList, ReadsOnlyTheGivenBytes)
{
    // The value must stop at the given length even though the memory goes on.
    const char text[] = "<Title>:<Short>tail>";
    Parsed p;
    // Nine of the 12 bytes are <Title>:<, which leaves Sho. Reading on to the next > would give
    // Short.
    parseShowList(text, 12, p.table, p.window);
    ASSERT_EQ(p.table.count(), 1);
    EXPECT_EQ(p.table.records[0].title.value(), "Sho");
}

// Unlike in the list line, an empty episode title counts as an absent one here, so no hyphen is
// added.
TEST(DisplayName, EpisodeOnlyWhenPresentAndNotEmpty)
{
    ShowRecord r;
    EXPECT_EQ(displayName(r), "(null)");
    r.title = "Nova";
    EXPECT_EQ(displayName(r), "Nova");
    r.episodeTitle = "";
    EXPECT_EQ(displayName(r), "Nova");
    r.episodeTitle = "Stars";
    EXPECT_EQ(displayName(r), "Nova-Stars");
}

TEST(SplitFsidList, BothSeparatorsAndNoEmptyPieces)
{
    // Leading, trailing and repeated separators give no pieces, but blanks are kept: a b/ c gives
    // "a b" and " c".
    struct {
        const char *value;
        std::vector<std::string> parts;
    } cases[] = {
        {"", {}},
        {"/,/", {}},
        {"1234", {"1234"}},
        {"/1234/1235", {"1234", "1235"}},
        {"1234,1235/", {"1234", "1235"}},
        {"12//34,,,56", {"12", "34", "56"}},
        {"a b/ c", {"a b", " c"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(splitFsidList(c.value), c.parts) << "'" << c.value << "'";
}

} // namespace
