/*
 * Checks a spreadsheet class that works on two kinds of storage: delimited text files, and Excel
 * workbooks reached through a database connection. The text tests write and read real files in a
 * temporary folder and compare them byte for byte. The workbook tests install a factory that hands
 * out a fake connection, which serves prepared sheets and records each SQL statement with its
 * parameters. In both, rows count from 1 with the header as row 1, and row 0 stands for the
 * current row when reading and for the end when writing.
 */
#include "foundation/util/SpreadSheet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/Path.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

using Rows = std::vector<CStringList>;

// ---- Delimited text files ------------------------------------------------------

class TextSheetTest : public qtest::TempFolderTest {
protected:
    // Reads one row and reports the sheet's own message if that fails. As in ReadRow itself, the
    // current row afterwards is the one after the row read.
    CStringList Row(CSpreadSheet& sheet, int32_t row) {
        CStringList values;
        EXPECT_TRUE(sheet.ReadRow(values, row)) << sheet.GetLastError();
        return values;
    }
};

TEST_F(TextSheetTest, RowsWrittenAreStoredInRowFormatAndReadBack) {
    {
        // The block ends this sheet before the file is opened again, so the second sheet sees
        // nothing but what reached the disk.
        CSpreadSheet sheet(".\\t.csv", ",");
        ASSERT_TRUE(sheet.AddHeaderRow({"Name", "Value"}));
        ASSERT_TRUE(sheet.WriteRow({"a", "1"}));
        ASSERT_TRUE(sheet.WriteRow({"b", "2"}));
    }
    EXPECT_EQ(ReadFile("t.csv"), "\"Name\",\"Value\"\r\n\"a\",\"1\"\r\n\"b\",\"2\"\r\n");

    CSpreadSheet sheet(".\\t.csv", ",", false);
    EXPECT_EQ(sheet.GetColumnCount(), 2);
    CStringList header;
    sheet.GetHeaderNames(header);
    EXPECT_EQ(header, (CStringList{"Name", "Value"}));
    EXPECT_EQ(Row(sheet, 2), (CStringList{"a", "1"}));
    std::string cell;
    // Here the column is found by its header name. With the extra true below, the text is taken as
    // a column letter instead, so a means column 1.
    EXPECT_TRUE(sheet.ReadCell(cell, "Value", 3));
    EXPECT_EQ(cell, "2");
    EXPECT_TRUE(sheet.ReadCell(cell, "a", 2, true));
    EXPECT_EQ(cell, "a");
    CStringList column;
    // A column includes its header cell, since the header is simply row 1.
    EXPECT_TRUE(sheet.ReadColumn(column, 2));
    EXPECT_EQ(column, (CStringList{"Value", "1", "2"}));
}

TEST_F(TextSheetTest, CellsAndRowsChangeInPlace) {
    WriteFile("t.txt", "\"h1\";\"h2\"\r\n\"a\";\"b\"\r\n");
    CSpreadSheet sheet(".\\t.txt", ";", false);
    // The row goes from a, b to a, B2, then to a, B2, c, and the insertion then pushes it down to
    // row 3. The flag after the row number decides between inserting, with false, and replacing,
    // with true.
    ASSERT_TRUE(sheet.WriteCell("B2", 2, 2));
    ASSERT_TRUE(sheet.WriteCell("c", 3, 2));  // the row grows by one value
    ASSERT_TRUE(sheet.WriteRow({"x", "y"}, 2, false));  // inserted before row 2
    ASSERT_TRUE(sheet.WriteRow({"h1", "renamed"}, 1, true));
    EXPECT_EQ(ReadFile("t.txt"), "\"h1\";\"renamed\"\r\n\"x\";\"y\"\r\n\"a\";\"B2\";\"c\"\r\n");
    EXPECT_EQ(sheet.GetColumnCount(), 3);
    CStringList header;
    sheet.GetHeaderNames(header);
    EXPECT_EQ(header, (CStringList{"h1", "renamed"}));
}

TEST_F(TextSheetTest, RowsBeyondTheEndAreReachedThroughFillerRows) {
    WriteFile("t.csv", "\"h1\",\"h2\"\r\n\"a\",\"b\"\r\n");
    CSpreadSheet sheet(".\\t.csv", ",", false);
    // The file has two rows, so rows 3 and 4 are made up first, each with as many empty values as
    // there are columns.
    ASSERT_TRUE(sheet.WriteRow({"e", "f"}, 5));
    EXPECT_EQ(ReadFile("t.csv"), "\"h1\",\"h2\"\r\n\"a\",\"b\"\r\n\"\",\"\"\r\n\"\",\"\"\r\n\"e\",\"f\"\r\n");
    EXPECT_EQ(Row(sheet, 3), (CStringList{"", ""}));
    // Row 6 becomes a filler row, and row 7 gets an empty first value so that z lands in column 2.
    ASSERT_TRUE(sheet.WriteCell("z", 2, 7));
    EXPECT_EQ(Row(sheet, 7), (CStringList{"", "z"}));
    CStringList values;
    EXPECT_FALSE(sheet.ReadRow(values, 8));
    EXPECT_EQ(sheet.GetLastError(), "Desired row is greater than total number of rows in spreadsheet\n");
}

// Stored values carry no escaping, so the file cannot tell these rows from others with the same
// text. The second row is written as \"x\",\"y\",\"z\", exactly what three separate values would
// give.
TEST_F(TextSheetTest, ValuesHoldingTheSeparatorSplitWhenReadBack) {
    CSpreadSheet sheet(".\\t.csv", ",", false);
    ASSERT_TRUE(sheet.WriteRow({"a,b", "c"}));      // no quote-separator-quote: stays one value
    ASSERT_TRUE(sheet.WriteRow({"x\",\"y", "z"}));  // holds the full sequence: splits
    ASSERT_TRUE(sheet.WriteRow({"p,q"}));           // alone on its row: splits at the separator, quotes kept
    EXPECT_EQ(Row(sheet, 1), (CStringList{"a,b", "c"}));
    EXPECT_EQ(Row(sheet, 2), (CStringList{"x", "y", "z"}));
    EXPECT_EQ(Row(sheet, 3), (CStringList{"\"p", "q\""}));
}

// Quotes come off when they enclose the value at both ends, so the half-quoted line keeps its one
// quote. A line that is a lone quote reads as an empty value, and so does the blank line after it.
TEST_F(TextSheetTest, LinesWithoutSeparatorAreOneValueEach) {
    WriteFile("t.txt", "\"quoted\"\r\nplain\r\n\"half\r\n\"\r\n\r\n");
    CSpreadSheet sheet(".\\t.txt", ",", false);
    EXPECT_EQ(sheet.GetColumnCount(), 1);
    EXPECT_EQ(Row(sheet, 1), CStringList{"quoted"});
    EXPECT_EQ(Row(sheet, 2), CStringList{"plain"});
    EXPECT_EQ(Row(sheet, 3), CStringList{"\"half"});
    EXPECT_EQ(Row(sheet, 4), CStringList{""});
    EXPECT_EQ(Row(sheet, 5), CStringList{""});
}

// The rows have one, two and four values. The widest one comes last and has no line ending, so it
// counts only if the final unterminated line is read as well.
TEST_F(TextSheetTest, ColumnCountIsTheWidestRowIncludingTheLast) {
    WriteFile("t.csv", "\"a\"\r\n\"a\",\"b\"\r\n\"a\",\"b\",\"c\",\"d\"");
    CSpreadSheet sheet(".\\t.csv", ",", false);
    EXPECT_EQ(sheet.GetColumnCount(), 4);
}

TEST_F(TextSheetTest, BackupIsWrittenOnlyForExistingContent) {
    WriteFile("a.txt", "\"x\",\"y\"\r\n");
    { CSpreadSheet sheet(".\\a.txt", ",", true); }
    EXPECT_EQ(ReadFile("a.txt.bak"), "\"x\",\"y\"\r\n");

    { CSpreadSheet sheet(".\\new.txt", ",", true); }
    // Opening a missing file creates neither a backup nor the file itself; the first write below
    // brings the file into being.
    EXPECT_FALSE(fs::exists(Folder() / "new.txt.bak"));
    EXPECT_FALSE(fs::exists(Folder() / "new.txt"));
    CSpreadSheet sheet(".\\new.txt", ",", true);
    ASSERT_TRUE(sheet.WriteRow({"1"}));
    EXPECT_EQ(ReadFile("new.txt"), "\"1\"\r\n");
}

TEST_F(TextSheetTest, TransactionWritesOnlyAtCommitAndRollsBack) {
    WriteFile("t.csv", "\"h\"\r\n\"1\"\r\n");
    CSpreadSheet sheet(".\\t.csv", ",", false);
    sheet.StartTransaction();
    // Inside a transaction both changes are made in memory and report success, while the file
    // keeps its old content.
    ASSERT_TRUE(sheet.WriteRow({"2"}));
    ASSERT_TRUE(sheet.WriteCell("9", 1, 2));
    EXPECT_EQ(ReadFile("t.csv"), "\"h\"\r\n\"1\"\r\n");
    ASSERT_TRUE(sheet.RollBack());
    // The rollback must undo both kinds of change: the overwritten cell is 1 again and the added
    // third row is gone.
    EXPECT_EQ(Row(sheet, 2), CStringList{"1"});
    CStringList values;
    EXPECT_FALSE(sheet.ReadRow(values, 3));

    sheet.StartTransaction();
    ASSERT_TRUE(sheet.WriteRow({"3"}));
    ASSERT_TRUE(sheet.Commit());
    EXPECT_EQ(ReadFile("t.csv"), "\"h\"\r\n\"1\"\r\n\"3\"\r\n");
    ASSERT_TRUE(sheet.WriteRow({"4"}));  // no transaction any more: written at once
    EXPECT_EQ(ReadFile("t.csv"), "\"h\"\r\n\"1\"\r\n\"3\"\r\n\"4\"\r\n");
}

// Returning to the previous state needs the file on disk. Here the transaction has held back the
// sheet's first write, so there is none to go back to.
TEST_F(TextSheetTest, RollBackWithoutAFileFails) {
    CSpreadSheet sheet(".\\never.csv", ",", false);
    sheet.StartTransaction();
    ASSERT_TRUE(sheet.WriteRow({"a"}));
    EXPECT_FALSE(sheet.RollBack());
    EXPECT_EQ(sheet.GetLastError(), "Error in returning to previous state\n");
}

TEST_F(TextSheetTest, WritingToAMissingFolderFails) {
    // The constructor does not throw when the folder is missing; it just leaves a message, so a
    // caller has to look at GetLastError.
    CSpreadSheet sheet(".\\no\\such\\t.csv", ",", false);
    EXPECT_EQ(sheet.GetLastError(), "Error in opening file\n");
    sheet.StartTransaction();
    // The row is accepted because a transaction keeps it in memory; the missing folder shows at
    // the commit.
    ASSERT_TRUE(sheet.WriteRow({"a"}));
    EXPECT_FALSE(sheet.Commit());
    EXPECT_EQ(sheet.GetLastError(), "Error writing file\n");
}

TEST_F(TextSheetTest, ColumnNamesAndLetters) {
    WriteFile("t.csv", "\"Temp\",\"TEMP\",\"c\"\r\n\"1\",\"2\",\"3\"\r\n");
    CSpreadSheet sheet(".\\t.csv", ",", false);
    std::string cell;
    const struct {
        const char* column;
        bool automatic;
        const char* value;
    } found[] = {
        {"b", true, "2"},  {"C", true, "3"}, {"Temp", false, "1"},
        {"Temp", true, "2"},  // upper-cased first: only the upper-case name matches
        {"c", false, "3"},
    };
    for (const auto& f : found) {
        EXPECT_TRUE(sheet.ReadCell(cell, f.column, 2, f.automatic)) << f.column;
        EXPECT_EQ(cell, f.value) << f.column;
    }
    // Without the automatic flag the text is matched against the header names alone, so an unknown
    // name fails.
    EXPECT_FALSE(sheet.ReadCell(cell, "nope", 2));
    EXPECT_EQ(sheet.GetLastError(), "Invalid field name or column alphabet\n");

    // Two letters: AB is column 28; a short row gives false, an empty value and no message.
    sheet.WriteCell("deep", "AB", 2, true);
    EXPECT_TRUE(sheet.ReadCell(cell, 28, 2));
    EXPECT_EQ(cell, "deep");
    CStringList row1;
    // Reading row 1 is done for its side effect, as it moves the current row to 2.
    sheet.ReadRow(row1, 1);
    CStringList next;
    // Row 0 asks for the current row, so the 28 values prove that it is the widened row 2.
    ASSERT_TRUE(sheet.ReadRow(next, 0));  // the current row is now 2
    EXPECT_EQ(next.size(), 28u);
}

TEST_F(TextSheetTest, ShortRowCellLeavesCurrentRowAlone) {
    WriteFile("t.csv", "\"a\",\"b\"\r\n\"c\"\r\n\"d\",\"e\"\r\n");
    CSpreadSheet sheet(".\\t.csv", ",", false);
    CStringList values;
    ASSERT_TRUE(sheet.ReadRow(values, 1));  // current row is 2 now
    // Writing to row 99 also adds filler rows up to it; rows 1 to 3 keep their content.
    sheet.WriteCell("unused", 1, 99);        // leaves current row elsewhere; reset it
    ASSERT_TRUE(sheet.ReadRow(values, 1));
    // A value that cannot come from the file shows that the failed read really empties the cell.
    std::string cell = "stale";
    const std::string before = sheet.GetLastError();
    EXPECT_FALSE(sheet.ReadCell(cell, 2, 2));
    EXPECT_EQ(cell, "");
    // A cell missing from a short row is not reported as an error, so a caller sees just the false
    // result and the empty value.
    EXPECT_EQ(sheet.GetLastError(), before);
    ASSERT_TRUE(sheet.ReadRow(values, 0));
    // The failed read named row 2 and must not have moved on to row 3, so reading the current row
    // still gives c.
    EXPECT_EQ(values, CStringList{"c"});
}

// The typed int16_t zero picks the numeric overload, where a bare 0 could also be taken as a null
// pointer. For the letter form, counting A as 1 turns the digit 1 into 49 - 65 + 1 = -15, which is
// why that case reports a negative column.
TEST_F(TextSheetTest, BadColumnsAndRowsAreRefused) {
    WriteFile("t.csv", "\"a\",\"b\"\r\n");
    CSpreadSheet sheet(".\\t.csv", ",", false);
    std::string cell;
    CStringList values;
    const struct {
        bool result;
        const char* message;
    } cases[] = {
        {sheet.WriteCell("x", int16_t{0}, 1), "Column cannot be zero\n"},
        {sheet.ReadColumn(values, int16_t{0}), "Column cannot be zero\n"},
        {sheet.ReadCell(cell, int16_t{0}, 1), "Column cannot be zero\n"},
        // A single non-letter with the automatic flag makes a column below 1.
        {sheet.WriteCell("x", "1", 1, true), "Column cannot be negative\n"},
        {sheet.ReadCell(cell, "1", 1, true), "Column cannot be negative\n"},
        {sheet.ReadColumn(values, "#", true), "Column cannot be negative\n"},
        {sheet.WriteRow({"x"}, -2), "Row cannot be negative\n"},
        {sheet.ReadCell(cell, 1, -1), "Row cannot be negative\n"},
        {sheet.ReplaceMatchingRows({"a"}, {"b", "c"}), "Function not available for text delimited file\n"},
    };
    // All the calls ran while the table was being built, so GetLastError now holds just the last
    // message. That is why the text serves as a label here and is compared separately below.
    for (const auto& c : cases) {
        EXPECT_FALSE(c.result) << c.message;
    }
    // Each refusal left its own message; check them one by one.
    EXPECT_FALSE(sheet.WriteCell("x", int16_t{0}, 1));
    EXPECT_EQ(sheet.GetLastError(), "Column cannot be zero\n");
    EXPECT_FALSE(sheet.WriteCell("x", "1", 1, true));
    EXPECT_EQ(sheet.GetLastError(), "Column cannot be negative\n");
    EXPECT_FALSE(sheet.WriteRow({"x"}, -2));
    EXPECT_EQ(sheet.GetLastError(), "Row cannot be negative\n");
    EXPECT_FALSE(sheet.ReplaceMatchingRows({"a"}, {"b", "c"}));
    EXPECT_EQ(sheet.GetLastError(), "Function not available for text delimited file\n");
    // The file is unchanged, so none of the refused calls wrote anything.
    EXPECT_EQ(ReadFile("t.csv"), "\"a\",\"b\"\r\n");
}

TEST_F(TextSheetTest, HeaderAddedToAFreshSheetWithRowsKeepsThem) {
    CSpreadSheet sheet(".\\t.csv", ",", false);
    ASSERT_TRUE(sheet.AddHeaderRow({"A", "B"}));
    ASSERT_TRUE(sheet.WriteRow({"1", "2"}));
    // A second header call extends the header from A, B to A, B, C instead of replacing it. The
    // row already written keeps its two values and is not padded.
    ASSERT_TRUE(sheet.AddHeaderRow({"C"}));
    ASSERT_TRUE(sheet.WriteRow({"3", "4", "5"}));
    EXPECT_EQ(ReadFile("t.csv"), "\"A\",\"B\",\"C\"\r\n\"1\",\"2\"\r\n\"3\",\"4\",\"5\"\r\n");
    EXPECT_EQ(sheet.GetColumnCount(), 3);
}

TEST_F(TextSheetTest, ClearSheetEmptiesTheFile) {
    WriteFile("t.csv", "\"a\",\"b\"\r\n\"c\",\"d\"\r\n");
    CSpreadSheet sheet(".\\t.csv", ",", false);
    ASSERT_TRUE(sheet.ClearSheet());
    EXPECT_EQ(ReadFile("t.csv"), "");
    // The column count drops to zero along with the rows, so the next header starts afresh instead
    // of being added to the old names.
    EXPECT_EQ(sheet.GetColumnCount(), 0);
    ASSERT_TRUE(sheet.AddHeaderRow({"new"}));
    EXPECT_EQ(ReadFile("t.csv"), "\"new\"\r\n");
}

// ---- Workbooks -------------------------------------------------------------------

// What the stand-in workbook driver holds and was asked.
struct FakeWorkbook {
    // The Excel driver is placed second, so the class has to search the list and cannot simply
    // take the first entry.
    CStringList drivers = {"SQLite3", "Test Excel Driver (*.xls)"};
    bool driversAvailable = true;
    std::map<std::string, std::pair<CStringList, Rows>> sheets;  // by select statement
    std::vector<std::pair<std::string, CStringList>> executed;
    std::vector<std::string> connections;
    // While this is empty no statement fails.
    std::string failStatementPrefix;  // statements beginning with it fail
};

// Serves queries from the shared FakeWorkbook and records what it is asked to do there, so the
// record survives when a connection object is destroyed. It holds a reference, so the workbook
// must outlive it. The query position is kept per connection and starts again with each successful
// query.
class FakeConnection : public WorkbookConnection {
public:
    explicit FakeConnection(FakeWorkbook& book) : book_(book) {}
    bool InstalledDrivers(CStringList& names) override {
        names = book_.drivers;
        return book_.driversAvailable;
    }
    void Open(const std::string& connectionString) override { book_.connections.push_back(connectionString); }
    void Close() override {}
    bool Execute(const std::string& statement, const CStringList& parameters) override {
        // The statement is recorded before the failure check, so refused statements show up in the
        // list too.
        book_.executed.emplace_back(statement, parameters);
        // rfind with position 0 can match just at the start of the statement, which makes it a
        // prefix test.
        return book_.failStatementPrefix.empty() || statement.rfind(book_.failStatementPrefix, 0) != 0;
    }
    bool Query(const std::string& statement, CStringList& columns) override {
        // The lookup needs the exact text of the statement. A sheet that was not set up makes the
        // query fail, which is how a new sheet looks to the class.
        auto it = book_.sheets.find(statement);
        if (it == book_.sheets.end()) return false;
        columns = it->second.first;
        rows_ = it->second.second;
        next_ = 0;
        return true;
    }
    // Returns 1 with a row and 0 once the rows are used up.
    int Fetch(CStringList& values) override {
        if (next_ >= rows_.size()) return 0;
        values = rows_[next_++];
        return 1;
    }
    void EndQuery() override {}
    std::string LastError() const override { return "[driver] statement refused"; }

private:
    FakeWorkbook& book_;
    Rows rows_;
    size_t next_ = 0;
};

class WorkbookTest : public qtest::TempFolderTest {
protected:
    // The factory captures this fixture, so the destructor has to remove it; otherwise a later
    // test could build a connection on a destroyed workbook.
    WorkbookTest() {
        SetWorkbookConnectionFactory([this] { return std::make_unique<FakeConnection>(book); });
    }
    ~WorkbookTest() override { SetWorkbookConnectionFactory({}); }

    // Builds the exact select statement that the class sends, so the name must be given with any
    // closing bracket already doubled. IV is column 9·26 + 22 = 256, so the range covers 256
    // columns by 65536 rows.
    void GiveSheet(const std::string& name, CStringList columns, Rows rows) {
        book.sheets["SELECT * FROM [" + name + "$A1:IV65536]"] = {std::move(columns), std::move(rows)};
    }
    // Gives the statement texts in the order they ran, leaving out their parameters.
    CStringList Statements() const {
        CStringList out;
        for (const auto& e : book.executed) out.push_back(e.first);
        return out;
    }

    FakeWorkbook book;
};

TEST_F(WorkbookTest, ConnectionStringNamesTheFirstExcelDriver) {
    CSpreadSheet sheet(".\\book.xls", "Sheet1", false);
    ASSERT_FALSE(book.connections.empty());
    const std::string path = qp::MapPath(".\\book.xls");
    EXPECT_EQ(book.connections.front(), "DRIVER={Test Excel Driver (*.xls)};DSN='';FIRSTROWHASNAMES=1;READONLY=FALSE;"
                                        "CREATE_DB=\"" + path + "\";DBQ=" + path);
}

// The upper-case extension must still be taken as a workbook. The empty connection list proves
// that no connection was tried, whether the driver list was reported as available or not.
TEST_F(WorkbookTest, NoExcelDriverFailsBeforeTheDriverManagerIsAsked) {
    for (bool listAvailable : {true, false}) {
        book.drivers = {"SQLite3", "PostgreSQL Unicode"};
        book.driversAvailable = listAvailable;
        book.connections.clear();
        EXPECT_THROW(CSpreadSheet(".\\BOOK.XLS", "Sheet1", false), CWorkbookDbException);
        EXPECT_TRUE(book.connections.empty());
    }
}

TEST_F(WorkbookTest, LoadingReadsHeaderAndRowsAndBacksThemUp) {
    GiveSheet("Sheet1", {"SN", "Result"}, {{"A1", "PASS"}, {"A2", "FAIL"}});
    CSpreadSheet sheet(".\\book.xls", "Sheet1", true);
    EXPECT_EQ(sheet.GetColumnCount(), 2);
    CStringList values;
    ASSERT_TRUE(sheet.ReadRow(values, 0));  // the current row is 1 after a workbook load
    EXPECT_EQ(values, (CStringList{"SN", "Result"}));
    // The header is row 1, so row 3 is the second data row.
    ASSERT_TRUE(sheet.ReadRow(values, 3));
    EXPECT_EQ(values, (CStringList{"A2", "FAIL"}));

    // With the backup flag set, loading writes a copy to a separate table: one statement to create
    // it, then one insert for each data row in order.
    ASSERT_EQ(book.executed.size(), 3u);
    EXPECT_EQ(book.executed[0].first, "CREATE TABLE [CSpreadSheetBackup] ([SN] char(255), [Result] char(255))");
    EXPECT_EQ(book.executed[1].first, "INSERT INTO [CSpreadSheetBackup$A1:IV1] ([SN], [Result]) VALUES (?, ?)");
    EXPECT_EQ(book.executed[1].second, (CStringList{"A1", "PASS"}));
    EXPECT_EQ(book.executed[2].second, (CStringList{"A2", "FAIL"}));
}

TEST_F(WorkbookTest, NamesAreBracketedAndValuesOnlyParameters) {
    GiveSheet("we]]ird", {"a]b", "c"}, {});  // the select names the sheet bracketed too
    CSpreadSheet sheet(".\\book.xls", "we]ird", false);
    // The value imitates SQL that would end the statement and drop the sheet. It must appear in
    // the parameters alone, while the statement holds question marks.
    const std::string hostile = "x'); DROP TABLE [we]ird$A1:IV65536]; --";
    ASSERT_TRUE(sheet.WriteRow({hostile, "y"})) << sheet.GetLastError();
    // One write replaces the whole sheet: it is dropped, created again and filled from memory. A
    // closing bracket in a sheet or column name is doubled, so a]b becomes a]]b within its
    // brackets.
    const CStringList expected = {"DROP TABLE [we]]ird$A1:IV65536]",
                                  "CREATE TABLE [we]]ird$A1:IV65536] ([a]]b] char(255), [c] char(255))",
                                  "INSERT INTO [we]]ird$A1:IV1] ([a]]b], [c]) VALUES (?, ?)"};
    EXPECT_EQ(Statements(), expected);
    EXPECT_EQ(book.executed.back().second, (CStringList{hostile, "y"}));
}

TEST_F(WorkbookTest, NewSheetIsCreatedByItsNameThenReplacedByRange) {
    CSpreadSheet sheet(".\\book.xls", "Fresh", false);
    ASSERT_TRUE(sheet.AddHeaderRow({"A", "B"}));
    EXPECT_EQ(Statements(), CStringList{"CREATE TABLE [Fresh] ([A] char(255), [B] char(255))"});
    // Cleared so that the next comparison sees the second write alone. The first one had no DROP,
    // because the sheet did not exist yet.
    book.executed.clear();
    // Row 0 adds a new row. Just column 2 is given, so column 1 needs a filler.
    ASSERT_TRUE(sheet.WriteCell("v", 2, 0));
    EXPECT_EQ(Statements(), (CStringList{"DROP TABLE [Fresh$A1:IV65536]",
                                         "CREATE TABLE [Fresh$A1:IV65536] ([A] char(255), [B] char(255))",
                                         "INSERT INTO [Fresh$A1:IV1] ([A], [B]) VALUES (?, ?)"}));
    EXPECT_EQ(book.executed.back().second, (CStringList{" ", "v"}));  // a filler cell is one blank
}

// A workbook is stricter than a text file: header names must be unique, a header cannot shrink,
// and no row or cell may go beyond the known columns. In the last case, writing A into column 2 of
// row 1 would repeat the name of column 1.
TEST_F(WorkbookTest, WorkbookRowRules) {
    GiveSheet("S", {"A", "B"}, {{"1", "2"}});
    CSpreadSheet sheet(".\\book.xls", "S", false);
    const struct {
        bool result;
        const char* message;
    } cases[] = {
        {sheet.WriteRow({"X", "X"}, 1, true), "Duplicate header row field:X\n"},
        {sheet.WriteRow({"only"}, 1, true),
         "Number of columns in new header row cannot be less than the number of columns in previous header row"},
        {sheet.WriteRow({"1", "2", "3"}), "Number of columns to be added cannot be greater than the number of fields\n"},
        {sheet.WriteCell("v", 4, 2), "Cell column to be added cannot be greater than the number of fields\n"},
        {sheet.AddHeaderRow({"B"}), "Duplicate header row field:B\n"},
        {sheet.WriteCell("A", 2, 1), "Duplicate header row field:A\n"},
    };
    for (const auto& c : cases) EXPECT_FALSE(c.result) << c.message;
    EXPECT_FALSE(sheet.WriteRow({"X", "X"}, 1, true));
    EXPECT_EQ(sheet.GetLastError(), "Duplicate header row field:X\n");
    EXPECT_FALSE(sheet.WriteCell("v", 4, 2));
    EXPECT_EQ(sheet.GetLastError(), "Cell column to be added cannot be greater than the number of fields\n");
    // The refusals come before the database is involved, so no statement was sent.
    EXPECT_TRUE(book.executed.empty());

    // No sheet was set up under this name, so there is no header and a data row has no columns to
    // go into.
    CSpreadSheet empty(".\\other.xls", "Nothing", false);
    EXPECT_FALSE(empty.WriteRow({"1"}, 2));
    EXPECT_EQ(empty.GetLastError(), "No header row. Add header row first\n");
}

TEST_F(WorkbookTest, FailingStatementGivesTheDriverText) {
    GiveSheet("S", {"A"}, {{"1"}});
    CSpreadSheet sheet(".\\book.xls", "S", false);
    // The failure is switched on after loading, so it affects just the rewrite: its DROP still
    // passes and its CREATE is refused.
    book.failStatementPrefix = "CREATE";
    EXPECT_TRUE(sheet.WriteRow({"2"}));  // the writer does not look at its commit
    EXPECT_FALSE(sheet.Commit());
    EXPECT_EQ(sheet.GetLastError(), "[driver] statement refused");
    book.failStatementPrefix = "DROP";
    EXPECT_FALSE(sheet.ClearSheet());
    // A failed DROP while clearing gives the class's own message, where the commit above passed on
    // the driver's text.
    EXPECT_EQ(sheet.GetLastError(), "Error deleting sheet\n");
}

TEST_F(WorkbookTest, ReplaceMatchingRowsUpdatesByParameters) {
    GiveSheet("S", {"SN", "Result", "Note"}, {{"A1", "FAIL", ""}});
    CSpreadSheet sheet(".\\book.xls", "S", false);
    // The condition uses one old value fewer than it is given: three make two conditions, so the
    // last is left out. The parameters follow the order of the question marks, new values first
    // and then the old ones.
    ASSERT_TRUE(sheet.ReplaceMatchingRows({"A1", "PASS"}, {"A1", "FAIL", "ignored"}));
    ASSERT_EQ(book.executed.size(), 1u);
    EXPECT_EQ(book.executed[0].first, "UPDATE [S] SET [SN] = ?, [Result] = ? WHERE [SN] = ? AND [Result] = ?");
    EXPECT_EQ(book.executed[0].second, (CStringList{"A1", "PASS", "A1", "FAIL"}));
    // One old value makes no condition: every row would change, so it is refused.
    EXPECT_FALSE(sheet.ReplaceMatchingRows({"x"}, {"A1"}));
    EXPECT_EQ(book.executed.size(), 1u);
}

TEST_F(WorkbookTest, ConvertingWritesTheTextFileBeside) {
    GiveSheet("S", {"SN", "Result"}, {{"A1", "PASS"}});
    CSpreadSheet sheet(".\\data.xls", "S", false);
    // For a workbook the argument is the separator of the text file to write; for a text file, as
    // in the next test, it is the name of the sheet.
    ASSERT_TRUE(sheet.ConvertFormat(","));
    EXPECT_EQ(ReadFile("data.csv"), "\"SN\",\"Result\"\r\n\"A1\",\"PASS\"\r\n");
    // The conversion does not overwrite a text file that already has content.
    EXPECT_FALSE(sheet.ConvertFormat(","));  // data.csv holds data now
}

TEST_F(WorkbookTest, ConvertingTextWithDuplicateNamesUsesNumberedColumns) {
    WriteFile("data.csv", "\"a\",\"a\"\r\n\"1\",\"2\"\r\n");
    CSpreadSheet text(".\\data.csv", ",", false);
    // The call succeeds although it leaves an error message: repeated names cannot be column
    // names, so it falls back to numbers and says why.
    ASSERT_TRUE(text.ConvertFormat("S"));
    EXPECT_EQ(text.GetLastError(), "Duplicate header row field:a\n");
    ASSERT_FALSE(book.executed.empty());
    EXPECT_EQ(book.executed.front().first, "CREATE TABLE [S] ([1] char(255), [2] char(255))");
    // The old header row is kept as the first data row.
    CStringList inserted;
    // Each insert replaces the one before, so the list ends up with the values of the last row
    // inserted.
    for (const auto& e : book.executed)
        if (e.first.rfind("INSERT", 0) == 0) inserted = e.second;
    EXPECT_EQ(inserted, (CStringList{"1", "2"}));
}

// No factory is installed here, so the class uses the real driver manager. The environment
// variables point it at an empty folder, which hides any drivers set up on the machine.
TEST(WorkbookWithoutDriver, ConstructionFailsWithTheDriverManagersText) {
    qtest::ScopedTempFolder folder;
    // An empty driver list: nothing can open a workbook.
    qtest::ScopedEnv sysIni("ODBCSYSINI", folder.Path().string());
    qtest::ScopedEnv userIni("ODBCINI", (folder.Path() / "odbc.ini").string());
    qtest::ScopedEnv home("HOME", folder.Path().string());
    try {
        CSpreadSheet sheet(".\\book.xls", "Sheet1", false);
        // Reached only if the constructor did not throw, which would mean that a driver was found
        // after all.
        FAIL() << "a workbook opened without a driver";
    } catch (const CWorkbookDbException& error) {
        EXPECT_NE(std::string(error.what()).find("Excel"), std::string::npos) << error.what();
    }
    // A failed construction must not leave a workbook file behind.
    EXPECT_FALSE(fs::exists(folder.Path() / "book.xls"));
}

}  // namespace
