/*
 * Keeps a table in memory as one text line per row and stores it in a delimited text file or, for
 * a name ending in .xls, in a workbook sheet reached through ODBC. Loading fills the lines,
 * RowLine joins cells into a line and ReadRow splits it again. Row and cell writes change the
 * lines and, unless a transaction was started, commit the whole table at once. Rows and columns
 * count from 1; row 1 is the header, mirrored in m_HeaderNames. ReadRow moves the shared
 * m_CurrentRow, so methods that must not disturb it save and restore it. A workbook connection is
 * opened for one operation and closed after it.
 */
#include "foundation/util/SpreadSheet.h"

#include <sql.h>
#include <sqlext.h>
#include <odbcinst.h>

#include <algorithm>
#include <fstream>
#include <mutex>

#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/Text.h"

namespace {

// Joins the cells of a workbook row in memory. ReadRow splits at this text between two quotes, so
// it has to be a run of characters that cell values do not contain.
constexpr const char* kWorkbookSeparator = ",;.?";
constexpr const char* kBackupSheet = "CSpreadSheetBackup";
// The last row of an .xls sheet; used as the lower edge of the range when a whole sheet is
// selected or dropped.
constexpr int32_t kLastSheetRow = 65536;

// ---- The ODBC connection of the workbook store ----------------------------

class OdbcWorkbookConnection final : public WorkbookConnection {
public:
    ~OdbcWorkbookConnection() override { Close(); }

    bool InstalledDrivers(CStringList& names) override {
        names.clear();
        // The buffer starts zeroed and the call below is told of one byte less, so the last byte
        // stays NUL and the length of a cut-off name still ends inside the buffer.
        char buffer[2000] = {};
        WORD used = 0;
        if (!SQLGetInstalledDrivers(buffer, sizeof buffer - 1, &used)) return false;
        // NUL-terminated names, the list ended by an empty one.
        // The bound is checked before the name is looked at: a list cut off at
        // the end of the buffer leaves the walk one past it.
        for (const char* name = buffer; name < buffer + sizeof buffer && *name != '\0';
             name += std::char_traits<char>::length(name) + 1)
            names.emplace_back(name);
        return true;
    }

    void Open(const std::string& connectionString) override {
        // Releases the handles of an earlier connection, so that Open can be called again on the
        // same object without leaking them.
        Close();
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_Env)))
            throw CWorkbookDbException("The ODBC environment cannot be created");
        // The ODBC version has to be set before a connection handle can be allocated from the
        // environment.
        SQLSetEnvAttr(m_Env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, m_Env, &m_Dbc))) {
            // The diagnostic records belong to the handle, so they are read before Close frees it.
            const std::string text = Diagnostics(SQL_HANDLE_ENV, m_Env);
            Close();
            throw CWorkbookDbException(text.empty() ? "The ODBC connection cannot be created" : text);
        }
        SQLCHAR out[1024] = {};
        SQLSMALLINT outLength = 0;
        // A copy, because SQLDriverConnect takes a pointer to non-const text.
        std::string in = connectionString;
        const SQLRETURN result =
            SQLDriverConnect(m_Dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, out, sizeof out,
                             &outLength, SQL_DRIVER_NOPROMPT);
        if (!SQL_SUCCEEDED(result)) {
            const std::string text = Diagnostics(SQL_HANDLE_DBC, m_Dbc);
            // The connection handle never got connected, so it is freed without a disconnect;
            // Close then has only the environment left to free.
            SQLFreeHandle(SQL_HANDLE_DBC, m_Dbc);
            m_Dbc = SQL_NULL_HDBC;
            Close();
            throw CWorkbookDbException(text.empty() ? "The workbook connection cannot be opened" : text);
        }
        m_Connected = true;
    }

    // Frees from the inside out: statement, connection, environment, since ODBC refuses to free a
    // handle that still has dependents. Each handle is nulled afterwards, which makes a second
    // Close do nothing.
    void Close() override {
        EndQuery();
        if (m_Dbc != SQL_NULL_HDBC) {
            if (m_Connected) SQLDisconnect(m_Dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, m_Dbc);
            m_Dbc = SQL_NULL_HDBC;
        }
        m_Connected = false;
        if (m_Env != SQL_NULL_HENV) {
            SQLFreeHandle(SQL_HANDLE_ENV, m_Env);
            m_Env = SQL_NULL_HENV;
        }
    }

    // Runs one statement that returns no rows, binding the parameters in order to its question
    // marks. On false the reason is in m_LastError.
    bool Execute(const std::string& statement, const CStringList& parameters) override {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        if (!m_Connected || !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_Dbc, &stmt))) {
            m_LastError = m_Connected ? Diagnostics(SQL_HANDLE_DBC, m_Dbc) : "Not connected";
            return false;
        }
        std::string text = statement;
        bool ok = SQL_SUCCEEDED(SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS));
        // Values go in as parameters only, never as statement text.
        std::vector<std::string> values(parameters.begin(), parameters.end());
        // The driver reads values and lengths through the bound pointers only when SQLExecute
        // runs, so both vectors have their final size before the first bind and outlive the
        // execution.
        std::vector<SQLLEN> lengths(values.size());
        for (size_t i = 0; ok && i < values.size(); ++i) {
            lengths[i] = static_cast<SQLLEN>(values[i].size());
            // Parameters are numbered from 1. The column size is at least 1 because a size of 0 is
            // not accepted for an empty value; its true length 0 goes in through lengths[i].
            ok = SQL_SUCCEEDED(SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR,
                                                SQL_VARCHAR, std::max<SQLULEN>(values[i].size(), 1), 0,
                                                values[i].data(), lengths[i], &lengths[i]));
        }
        if (ok) {
            const SQLRETURN result = SQLExecute(stmt);
            // SQL_NO_DATA means that an UPDATE or DELETE ran but touched no row, which counts as
            // success here.
            ok = SQL_SUCCEEDED(result) || result == SQL_NO_DATA;
        }
        // Has to come before the statement handle is freed, as the messages go with it.
        if (!ok) m_LastError = Diagnostics(SQL_HANDLE_STMT, stmt);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return ok;
    }

    // Leaves m_Query open as the cursor that Fetch reads from, until EndQuery, Close or the next
    // Query frees it. That also holds after a failure, so the caller ends the query in either
    // case.
    bool Query(const std::string& statement, CStringList& columns) override {
        EndQuery();
        columns.clear();
        if (!m_Connected || !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_Dbc, &m_Query))) return false;
        std::string text = statement;
        SQLSMALLINT count = 0;
        if (!SQL_SUCCEEDED(SQLExecDirect(m_Query, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS)) ||
            !SQL_SUCCEEDED(SQLNumResultCols(m_Query, &count))) {
            m_LastError = Diagnostics(SQL_HANDLE_STMT, m_Query);
            return false;
        }
        for (SQLSMALLINT c = 1; c <= count; ++c) {
            SQLCHAR name[256] = {};
            SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            if (!SQL_SUCCEEDED(SQLDescribeCol(m_Query, c, name, sizeof name, &length, &type, &size, &digits,
                                              &nullable)))
                return false;
            columns.emplace_back(reinterpret_cast<const char*>(name));
        }
        // Set only when all columns were described, so Fetch never walks a partly described
        // result.
        m_QueryColumns = count;
        return true;
    }

    // Returns 1 for a row, 0 after the last one and -1 on an error or without an open query. After
    // -1 the values may hold the first part of a row.
    int Fetch(CStringList& values) override {
        values.clear();
        if (m_Query == SQL_NULL_HSTMT) return -1;
        const SQLRETURN result = SQLFetch(m_Query);
        if (result == SQL_NO_DATA) return 0;
        if (!SQL_SUCCEEDED(result)) return -1;
        for (SQLSMALLINT c = 1; c <= m_QueryColumns; ++c) {
            std::string value;
            // Long values arrive in pieces. For 1000 characters the first call reports 1000 and
            // delivers 511 plus the NUL, the second reports the remaining 489 and returns
            // SQL_SUCCESS, which ends the loop.
            for (;;) {
                char chunk[512];
                SQLLEN indicator = 0;
                const SQLRETURN got = SQLGetData(m_Query, c, SQL_C_CHAR, chunk, sizeof chunk, &indicator);
                if (got == SQL_NO_DATA) break;
                if (!SQL_SUCCEEDED(got)) return -1;
                // A NULL cell becomes an empty string, so it can no longer be told from an empty
                // text.
                if (indicator == SQL_NULL_DATA) break;
                // The indicator gives the length still to come before this call, not the amount
                // delivered. At 512 or more, or when the driver does not know the total, the chunk
                // is full: 511 characters, the last byte being the NUL.
                const size_t available = indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof chunk)
                                             ? sizeof chunk - 1
                                             : static_cast<size_t>(indicator);
                value.append(chunk, available);
                if (got == SQL_SUCCESS) break;  // SQL_SUCCESS_WITH_INFO: more of the value follows
            }
            values.push_back(std::move(value));
        }
        return 1;
    }

    // Can be called without an open query; Query and Close both rely on that.
    void EndQuery() override {
        if (m_Query != SQL_NULL_HSTMT) {
            SQLFreeHandle(SQL_HANDLE_STMT, m_Query);
            m_Query = SQL_NULL_HSTMT;
        }
        m_QueryColumns = 0;
    }

    std::string LastError() const override { return m_LastError; }

private:
    // Joins the diagnostic records of a handle, numbered from 1, one per line. The text is empty
    // if there is none, for which Open supplies its own message.
    static std::string Diagnostics(SQLSMALLINT kind, SQLHANDLE handle) {
        std::string text;
        for (SQLSMALLINT record = 1;; ++record) {
            SQLCHAR state[6] = {}, message[1024] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            if (!SQL_SUCCEEDED(SQLGetDiagRec(kind, handle, record, state, &native, message, sizeof message, &length)))
                break;
            if (!text.empty()) text += "\n";
            text += reinterpret_cast<const char*>(message);
        }
        return text;
    }

    SQLHENV m_Env = SQL_NULL_HENV;
    SQLHDBC m_Dbc = SQL_NULL_HDBC;
    SQLHSTMT m_Query = SQL_NULL_HSTMT;
    SQLSMALLINT m_QueryColumns = 0;
    bool m_Connected = false;
    std::string m_LastError;
};

// Guards g_Factory, which may be replaced while another thread constructs a sheet.
std::mutex g_FactoryLock;
WorkbookConnectionFactory g_Factory;

std::unique_ptr<WorkbookConnection> NewWorkbookConnection() {
    std::lock_guard lock(g_FactoryLock);
    // The factory runs while the lock is held, so it must not call SetWorkbookConnectionFactory:
    // the mutex is not recursive.
    if (g_Factory) return g_Factory();
    return std::make_unique<OdbcWorkbookConnection>();
}

// ---- Texts -----------------------------------------------------------------

// A name as a bracketed SQL identifier; a closing bracket inside is doubled.
std::string Bracket(const std::string& name) {
    // For example, a]b becomes [a]]b].
    std::string text = "[";
    for (char c : name) {
        text += c;
        if (c == ']') text += ']';
    }
    return text + "]";
}

// A connection-string value that cannot end its attribute early.
std::string ConnectionValue(const std::string& value, bool quoted) {
    // A value with a semicolon, brace or quote is put in braces with each closing brace doubled,
    // whatever quoted says: a;b} becomes {a;b}}}. Other values are quoted or left bare as asked.
    if (value.find_first_of(";{}\"") == std::string::npos) return quoted ? "\"" + value + "\"" : value;
    std::string text = "{";
    for (char c : value) {
        text += c;
        if (c == '}') text += '}';
    }
    return text + "}";
}

// Yields one part more than there are delimiters and keeps empty parts: a,,b gives three. The
// delimiter must not be empty, since the search would then find it at the same place forever;
// ReadRow checks this.
CStringList Split(const std::string& line, const std::string& delimiter) {
    CStringList parts;
    size_t start = 0;
    for (size_t at; (at = line.find(delimiter, start)) != std::string::npos; start = at + delimiter.size())
        parts.push_back(line.substr(start, at - start));
    parts.push_back(line.substr(start));
    return parts;
}

}  // namespace

// Applies to sheets constructed afterwards; existing ones keep the connection they have. An empty
// factory brings back the ODBC connection.
void SetWorkbookConnectionFactory(WorkbookConnectionFactory factory) {
    std::lock_guard lock(g_FactoryLock);
    g_Factory = std::move(factory);
}

// ---- Construction ------------------------------------------------------------

CSpreadSheet::CSpreadSheet(const std::string& file, const std::string& sheetOrSeparator, bool backup)
    : m_Backup(backup), m_File(file) {
    // The last four characters alone choose the store, ignoring case: Book.XLS is a workbook,
    // while Book.xlsx ends in "xlsx" and is handled as a text file.
    const std::string tail = file.size() >= 4 ? file.substr(file.size() - 4) : file;
    m_Workbook = qp::EqualsNoCase(tail, ".xls");
    if (m_Workbook) {
        m_SheetName = sheetOrSeparator;
        m_Separator = kWorkbookSeparator;
        // The order matters: FindExcelDriver asks the connection for the installed drivers, and
        // the connection string below needs the driver name it finds.
        m_Database = NewWorkbookConnection();
        FindExcelDriver();
        const std::string path = qp::MapPath(m_File);
        m_ConnectionString =
            qp::Format("DRIVER={%s};DSN='';FIRSTROWHASNAMES=1;READONLY=FALSE;CREATE_DB=", m_DriverName.c_str()) +
            ConnectionValue(path, true) + ";DBQ=" + ConnectionValue(path, false);
    } else {
        m_Separator = sheetOrSeparator;
    }

    // Only a sheet or file that loaded with at least one column is backed up. A false result from
    // Open does not fail the construction, but an exception from connecting to a workbook leaves
    // the constructor.
    if (Open() && m_Backup && m_Append) {
        if (m_Workbook) {
            // The backup is a second sheet of the same workbook.
            const std::string sheet = m_SheetName;
            // Commit writes to whatever m_SheetName names, so the name is swapped for the
            // duration. With m_Append off it creates the backup table instead of first dropping
            // one.
            m_SheetName = kBackupSheet;
            m_Append = false;
            if (!Commit()) m_Backup = false;
            // Commit turns this on itself once the table is created; setting it here covers the
            // case where that failed, because the sheet proper does exist.
            m_Append = true;
            m_SheetName = sheet;
            m_CurrentRow = 1;
        } else {
            const std::string name = m_File;
            // The same swap for a text file: data.csv is written once as data.csv.bak, then the
            // name is put back. A failed backup only clears m_Backup.
            m_File = qp::Format("%s.bak", name.c_str());
            if (!Commit()) m_Backup = false;
            m_File = name;
        }
    }
}

CSpreadSheet::~CSpreadSheet() {
    // Text files have no connection, so the pointer can be null.
    if (m_Database) m_Database->Close();
}

void CSpreadSheet::FindExcelDriver() {
    CStringList drivers;
    if (!m_Database->InstalledDrivers(drivers)) {
        m_DriverName.clear();
        return;
    }
    // Takes the first driver whose name contains "Excel" in exactly this case. If none matches,
    // nothing is reported here; Connect tests for the empty name.
    for (const auto& name : drivers) {
        if (name.find("Excel") != std::string::npos) {
            m_DriverName = name;
            return;
        }
    }
}

// ---- Loading -------------------------------------------------------------------

void CSpreadSheet::Connect() {
    // The driver manager is never handed an empty driver name: it cannot
    // load a nameless driver and does not fail cleanly on it.
    if (m_DriverName.empty()) {
        m_LastError = "No workbook driver installed: no ODBC driver name holds \"Excel\"";
        throw CWorkbookDbException(m_LastError);
    }
    m_Database->Open(m_ConnectionString);
}

bool CSpreadSheet::Open() { return m_Workbook ? OpenWorkbook() : OpenText(); }

std::string CSpreadSheet::SheetRange(const std::string& sheet, int32_t lastRow) const {
    // Sheet1 with row 65536 gives [Sheet1$A1:IV65536]; IV is column 256, the last one of an .xls
    // sheet. The name is bracketed together with the range, so a closing bracket in it is doubled
    // too.
    return Bracket(qp::Format("%s$A1:IV%d", sheet.c_str(), lastRow));
}

bool CSpreadSheet::OpenWorkbook() {
    Connect();  // a failure here reaches the caller
    m_SelectStatement = "SELECT * FROM " + SheetRange(m_SheetName, kLastSheetRow);
    CStringList columns;
    if (!m_Database->Query(m_SelectStatement, columns)) {
        m_Database->EndQuery();
        m_Database->Close();
        return false;
    }
    // Column counts are kept in 16 bits, so larger numbers are capped here and in the other places
    // that set the count.
    m_ColumnCount = static_cast<int16_t>(std::min<size_t>(columns.size(), INT16_MAX));
    if (m_ColumnCount != 0) {
        m_Rows.clear();
        m_HeaderNames = columns;
        m_Append = true;
        // The driver delivers the header as column names and not as a fetched row, so it is put in
        // as row 1 by hand. A header with three data rows gives m_TotalRows 4.
        m_TotalRows = 1;
        m_Rows.push_back(RowLine(columns));
        CStringList values;
        for (int fetched; (fetched = m_Database->Fetch(values)) != 0;) {
            if (fetched < 0) {
                m_LastError = "Error reading row\n";
                m_Database->EndQuery();
                m_Database->Close();
                return false;
            }
            ++m_TotalRows;
            m_Rows.push_back(RowLine(values));
        }
    }
    m_Database->EndQuery();
    m_Database->Close();
    m_CurrentRow = 1;
    return true;
}

bool CSpreadSheet::OpenText() {
    std::ifstream in(qp::MapPath(m_File), std::ios::binary);
    if (!in) {
        m_LastError = "Error in opening file\n";
        return false;
    }
    // Lines are gathered in a local list, so a read error leaves the rows in memory as they were.
    CStringList lines;
    for (std::string line; std::getline(in, line);) {
        // The file is read in binary mode, so the carriage return of a CRLF line end is taken off
        // here; files with bare line feeds load the same way.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    // Reaching the end of the file also stops getline, but only a real read error sets the bad
    // state.
    if (in.bad()) {
        m_LastError = "Error in opening file\n";
        return false;
    }
    m_Rows = std::move(lines);
    m_TotalRows = static_cast<int32_t>(m_Rows.size());
    m_HeaderNames.clear();
    if (!m_Rows.empty()) ReadRow(m_HeaderNames, 1);
    size_t columns = 0;
    CStringList values;
    // Text rows may differ in width, so the widest one sets the column count. Each ReadRow moves
    // the current row, which is why it is reset to 1 below.
    for (int32_t row = 1; row <= m_TotalRows; ++row)
        if (ReadRow(values, row)) columns = std::max(columns, values.size());
    m_ColumnCount = static_cast<int16_t>(std::min<size_t>(columns, INT16_MAX));
    if (m_ColumnCount != 0) m_Append = true;
    m_CurrentRow = 1;
    return true;
}

// ---- Rows --------------------------------------------------------------------

std::string CSpreadSheet::RowLine(const CStringList& values) const {
    // With a comma as separator, the cells a and b give "a","b". ReadRow depends on this form, the
    // quotes included; an empty list gives an empty line.
    std::string line;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i != 0) line += m_Separator;
        line += "\"" + values[i] + "\"";
    }
    return line;
}

std::string CSpreadSheet::FillerLine() const {
    // A workbook filler cell is a single space, a text one is empty. With no columns yet the
    // filler is an empty line.
    return RowLine(CStringList(static_cast<size_t>(std::max<int16_t>(m_ColumnCount, 0)), m_Workbook ? " " : ""));
}

bool CSpreadSheet::RejectBadRow(int32_t row) {
    // Row 0 passes, because it has a meaning of its own: the current row when reading, the end of
    // the table when writing.
    if (row >= 0) return false;
    m_LastError = "Row cannot be negative\n";
    return true;
}

bool CSpreadSheet::RejectBadColumn(int16_t column) {
    if (column == 0) {
        m_LastError = "Column cannot be zero\n";
        return true;
    }
    if (column < 0) {
        m_LastError = "Column cannot be negative\n";
        return true;
    }
    return false;
}

bool CSpreadSheet::HasDuplicate(const CStringList& names) {
    // Compares every pair exactly, so names that differ only in case are not duplicates here.
    for (size_t i = 0; i < names.size(); ++i) {
        for (size_t j = i + 1; j < names.size(); ++j) {
            if (names[i] == names[j]) {
                m_LastError = qp::Format("Duplicate header row field:%s\n", names[i].c_str());
                return true;
            }
        }
    }
    return false;
}

// Appends a line as row `row` (0: after the last row); rows between the end
// and `row` are filled with filler cells.
void CSpreadSheet::AppendLine(const std::string& line, int32_t row) {
    // With 3 rows and row 6, fillers become rows 4 and 5, the line becomes row 6, and both
    // m_TotalRows and m_CurrentRow end at 6.
    if (row > m_TotalRows) {
        m_CurrentRow = m_TotalRows;
        const std::string filler = FillerLine();
        for (int32_t r = m_TotalRows + 1; r < row; ++r) {
            m_Rows.push_back(filler);
            ++m_CurrentRow;
        }
        m_Rows.push_back(line);
        ++m_CurrentRow;
        m_TotalRows = row;
        return;
    }
    // A plain append borrows m_CurrentRow to count the new row and then restores it, unlike the
    // branch above, which leaves it on the new row.
    const int32_t current = m_CurrentRow;
    m_CurrentRow = m_TotalRows;
    m_Rows.push_back(line);
    ++m_CurrentRow;
    m_TotalRows = m_CurrentRow;
    m_CurrentRow = current;
}

bool CSpreadSheet::ReadRow(CStringList& values, int32_t row) {
    // An explicit row becomes the current one, and 0 reads the row at m_CurrentRow. Each success
    // moves on by one, so repeated calls with 0 walk the table until one returns false behind the
    // last row, without setting an error text.
    if (row > static_cast<int32_t>(m_Rows.size())) {
        m_LastError = "Desired row is greater than total number of rows in spreadsheet\n";
        return false;
    }
    if (RejectBadRow(row)) return false;
    if (row != 0) {
        m_CurrentRow = row;
    } else if (m_CurrentRow > static_cast<int32_t>(m_Rows.size()) || m_CurrentRow < 1) {
        return false;
    }
    // Cleared only after the checks, so a refused read leaves the caller's list untouched.
    values.clear();
    const std::string& line = m_Rows[static_cast<size_t>(m_CurrentRow - 1)];
    ++m_CurrentRow;

    // Splitting "a","b" at the quoted separator leaves "a and b", so the outer quotes still have
    // to come off: the first character of the first part and the last one of the last part.
    const std::string quoted = "\"" + m_Separator + "\"";
    if (line.find(quoted) != std::string::npos) {
        values = Split(line, quoted);
        values.front().erase(0, 1);
        if (!values.back().empty()) values.back().pop_back();
    } else if (!m_Separator.empty() && line.find(m_Separator) != std::string::npos) {
        values = Split(line, m_Separator);
    } else {
        // A line without a separator is one cell. Its quotes are removed only if the line starts
        // with one and ends with one; a line that is a single quote becomes an empty cell.
        std::string value = line;
        if (!value.empty() && value.front() == '"' && value.find_last_of('"') == value.size() - 1)
            value = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string();
        values.push_back(std::move(value));
    }
    return true;
}

// Row 0 appends, a row inside the table is replaced or pushed down by an insert, and a row beyond
// the end is appended after fillers.
bool CSpreadSheet::WriteRow(const CStringList& values, int32_t row, bool replace) {
    if (RejectBadRow(row)) return false;
    if (row == 1) {
        if (m_Workbook) {
            // Header names become the column names of CREATE TABLE, which have to be unique. Fewer
            // names than before are refused as well, since existing rows could then hold more
            // values than there are fields, which CommitWorkbook rejects.
            if (HasDuplicate(values)) return false;
            if (static_cast<int32_t>(values.size()) < m_ColumnCount) {
                m_LastError = "Number of columns in new header row cannot be less than the number of columns in "
                              "previous header row";
                return false;
            }
            m_ColumnCount = static_cast<int16_t>(std::min<size_t>(values.size(), INT16_MAX));
        }
        // Has to follow each write to row 1: CommitWorkbook builds the table from these names and
        // ColumnNumber looks fields up in them.
        m_HeaderNames = values;
    } else if (m_Workbook && m_ColumnCount == 0) {
        m_LastError = "No header row. Add header row first\n";
        return false;
    }
    if (m_Workbook) {
        // For row 1 the names were replaced just above, so this limits data rows only.
        if (values.size() > m_HeaderNames.size()) {
            m_LastError = "Number of columns to be added cannot be greater than the number of fields\n";
            return false;
        }
    } else if (static_cast<int32_t>(values.size()) > m_ColumnCount) {
        m_ColumnCount = static_cast<int16_t>(std::min<size_t>(values.size(), INT16_MAX));
    }

    const std::string line = RowLine(values);
    if (row != 0 && row <= m_TotalRows) {
        if (replace) {
            m_Rows[static_cast<size_t>(row - 1)] = line;
        } else {
            // The old row and all rows after it move down by one.
            m_Rows.insert(m_Rows.begin() + (row - 1), line);
            ++m_TotalRows;
        }
    } else {
        AppendLine(line, row);
    }
    // Inside a transaction the change stays in memory, which spares rewriting the whole store for
    // each of many writes.
    if (!m_Transaction) Commit();
    return true;
}

bool CSpreadSheet::WriteCell(const std::string& value, int16_t column, int32_t row) {
    if (RejectBadColumn(column) || RejectBadRow(row)) return false;
    if (m_Workbook) {
        // One column past the header is let through so that a write to row 1 can add a field: with
        // 3 fields, column 4 passes and column 5 is refused.
        if (column > static_cast<int32_t>(m_HeaderNames.size()) + 1) {
            m_LastError = "Cell column to be added cannot be greater than the number of fields\n";
            return false;
        }
    } else if (column > m_ColumnCount) {
        m_ColumnCount = column;
    }

    if (row != 0 && row <= m_TotalRows) {
        CStringList values;
        // Cells are not stored singly, so the row is split, changed and joined again. This leaves
        // the current row just behind the one written.
        ReadRow(values, row);
        if (values.size() < static_cast<size_t>(column)) values.resize(static_cast<size_t>(column));
        values[static_cast<size_t>(column - 1)] = value;
        if (row == 1) {
            if (m_Workbook && HasDuplicate(values)) return false;
            m_HeaderNames = values;
        }
        if (!WriteRow(values, row, true)) return false;
        if (!m_Transaction) Commit();
        return true;
    }

    // A new row is as wide as the table, or wider if the column lies beyond it. In a text file
    // with 3 columns, writing x to column 2 gives an empty cell, x and another empty cell.
    const size_t cells = std::max<size_t>(static_cast<size_t>(std::max<int16_t>(m_ColumnCount, 0)),
                                          static_cast<size_t>(column));
    CStringList values(cells, m_Workbook ? " " : "");
    values[static_cast<size_t>(column - 1)] = value;
    AppendLine(RowLine(values), row);
    if (!m_Transaction) Commit();
    return true;
}

bool CSpreadSheet::WriteCell(const std::string& value, const std::string& column, int32_t row, bool automatic) {
    // ColumnNumber returns 0 for an unknown name and has set the error text by then; the other
    // overloads by name test it in the same way.
    const int16_t number = ColumnNumber(column, automatic);
    return number != 0 && WriteCell(value, number, row);
}

bool CSpreadSheet::AddHeaderRow(const CStringList& names, bool replace) {
    // No table yet. A sheet that already holds rows (written since it was
    // created) has its header in row 1 and keeps its rows.
    if (!m_Append && m_Rows.empty()) {
        // Set before WriteRow, which refuses a workbook header narrower than the current count.
        m_ColumnCount = static_cast<int16_t>(std::min<size_t>(names.size(), INT16_MAX));
        if (!WriteRow(names, 1, true)) return false;
        m_TotalRows = 1;
        return true;
    }
    if (replace) return WriteRow(names, 1, true);

    CStringList header;
    if (!ReadRow(header, 1)) return false;
    if (m_Workbook) {
        // Compares the new names with the existing header only; duplicates among the new names
        // themselves are caught by WriteRow.
        for (const auto& name : names) {
            if (std::find(header.begin(), header.end(), name) != header.end()) {
                m_LastError = qp::Format("Duplicate header row field:%s\n", name.c_str());
                return false;
            }
        }
    }
    // New fields go to the right end, so the existing columns keep their numbers and the data rows
    // stay valid.
    header.insert(header.end(), names.begin(), names.end());
    if (!WriteRow(header, 1, true)) {
        // Replaces the more specific text that WriteRow has set.
        m_LastError = "Problems with adding headers\n";
        return false;
    }
    if (static_cast<int32_t>(header.size()) > m_ColumnCount)
        m_ColumnCount = static_cast<int16_t>(std::min<size_t>(header.size(), INT16_MAX));
    return true;
}

// ---- Columns and cells ---------------------------------------------------------

int16_t CSpreadSheet::ColumnNumber(const std::string& text, bool automatic) {
    const std::string name = automatic ? qp::ToUpper(text) : text;
    // In automatic mode one or two characters are read as column letters and never looked up as a
    // field name. A is 65 - 64 = 1; a digit gives a negative number, such as -15 for 1, which
    // RejectBadColumn refuses.
    if (automatic && name.size() == 1) return static_cast<int16_t>(static_cast<unsigned char>(name[0]) - 64);
    if (automatic && name.size() == 2)
        return static_cast<int16_t>(static_cast<unsigned char>(name[0]) * 26 + static_cast<unsigned char>(name[1]) -
                                    1728);
    // In automatic mode the name is in upper case by now and the comparison is exact, so fields
    // with lower-case letters are found only with automatic off.
    for (size_t i = 0; i < m_HeaderNames.size(); ++i)
        if (m_HeaderNames[i] == name) return static_cast<int16_t>(i + 1);
    m_LastError = "Invalid field name or column alphabet\n";
    return 0;
}

bool CSpreadSheet::ReadColumn(CStringList& values, int16_t column) {
    if (RejectBadColumn(column)) return false;
    // ReadRow moves the current row, so it is put back on both ways out.
    const int32_t current = m_CurrentRow;
    values.clear();
    CStringList row;
    for (int32_t r = 1; r <= static_cast<int32_t>(m_Rows.size()); ++r) {
        if (!ReadRow(row, r)) {
            m_CurrentRow = current;
            m_LastError = "Error reading row\n";
            return false;
        }
        // Rows too short for the column give an empty string, which keeps one entry per row, the
        // header's included.
        values.push_back(row.size() >= static_cast<size_t>(column) ? row[static_cast<size_t>(column - 1)]
                                                                   : std::string());
    }
    m_CurrentRow = current;
    return true;
}

bool CSpreadSheet::ReadColumn(CStringList& values, const std::string& column, bool automatic) {
    const int16_t number = ColumnNumber(column, automatic);
    return number != 0 && ReadColumn(values, number);
}

bool CSpreadSheet::ReadCell(std::string& value, int16_t column, int32_t row) {
    if (RejectBadColumn(column) || RejectBadRow(row)) return false;
    const int32_t current = m_CurrentRow;
    // The row is handed over through m_CurrentRow, so that one call serves both an explicit row
    // and row 0. As the old position is restored at the end, reading with row 0 does not advance.
    if (row != 0) m_CurrentRow = row;
    CStringList values;
    if (!ReadRow(values, 0)) {
        m_CurrentRow = current;
        m_LastError = "Error reading row\n";
        return false;
    }
    // A column beyond the width of the row clears the value and returns false without an error
    // text, while an unreadable row leaves the value untouched.
    bool found = values.size() >= static_cast<size_t>(column);
    if (found) {
        value = values[static_cast<size_t>(column - 1)];
    } else {
        value.clear();
    }
    m_CurrentRow = current;
    return found;
}

bool CSpreadSheet::ReadCell(std::string& value, const std::string& column, int32_t row, bool automatic) {
    const int16_t number = ColumnNumber(column, automatic);
    return number != 0 && ReadCell(value, number, row);
}

void CSpreadSheet::GetHeaderNames(CStringList& names) const { names = m_HeaderNames; }

// ---- Whole sheet ------------------------------------------------------------------

bool CSpreadSheet::ClearSheet() {
    if (m_Workbook) {
        if (!ClearSheet(m_SheetName)) {
            m_LastError = "Error deleting sheet\n";
            return false;
        }
        return true;
    }
    m_Rows.clear();
    m_HeaderNames.clear();
    m_TotalRows = 0;
    m_ColumnCount = 0;
    if (!m_Transaction) Commit();
    // Makes the next AddHeaderRow start a new table instead of extending row 1, which no longer
    // exists.
    m_Append = false;
    return true;
}

bool CSpreadSheet::ClearSheet(const std::string& sheetName) {
    // A text file has no named sheets, so the name is ignored and the whole table is cleared.
    if (!m_Workbook) return ClearSheet();
    Connect();
    if (!m_Database->Execute("DROP TABLE " + SheetRange(sheetName, kLastSheetRow), {})) {
        m_LastError = m_Database->LastError();
        m_Database->Close();
        return false;
    }
    m_Database->Close();
    m_Rows.clear();
    m_HeaderNames.clear();
    m_TotalRows = 0;
    m_ColumnCount = 0;
    return true;
}

// Only a successful Commit or RollBack ends the transaction; after a failed one the changes still
// count as pending.
void CSpreadSheet::StartTransaction() { m_Transaction = true; }

bool CSpreadSheet::RollBack() {
    // Undoing is a fresh load from the file or workbook. For a workbook, a failure to connect
    // comes out as an exception instead of false.
    if (!Open()) {
        m_LastError = "Error in returning to previous state\n";
        return false;
    }
    m_Transaction = false;
    return true;
}

bool CSpreadSheet::Commit() { return m_Workbook ? CommitWorkbook() : CommitText(); }

bool CSpreadSheet::CommitText() {
    std::ofstream out(qp::MapPath(m_File), std::ios::binary | std::ios::trunc);
    for (const auto& line : m_Rows) {
        if (!out) break;
        // The stream is binary, so the CRLF is written out in full; OpenText takes it off again.
        out << line << "\r\n";
    }
    // Pushes out the buffered data first, so that a write error shows in the test below.
    out.flush();
    if (!out) {
        m_LastError = "Error writing file\n";
        return false;
    }
    m_Transaction = false;
    return true;
}

bool CSpreadSheet::CommitWorkbook() {
    Connect();  // a failure here reaches the caller
    // The connection's error text is fetched before it is closed.
    auto fail = [this] {
        m_LastError = m_Database->LastError();
        m_Database->Close();
        return false;
    };
    std::string table = Bracket(m_SheetName);
    // An existing table is dropped and built anew. From here until the last INSERT the current
    // content is held only by m_Rows, so nothing in between may change it.
    if (m_Append) {
        table = SheetRange(m_SheetName, kLastSheetRow);
        if (!m_Database->Execute("DROP TABLE " + table, {})) return fail();
    }
    std::string columns;
    // Every column is text of up to 255 characters; numbers are stored as text too.
    for (const auto& name : m_HeaderNames) columns += (columns.empty() ? "" : ", ") + Bracket(name) + " char(255)";
    if (!m_Database->Execute("CREATE TABLE " + table + " (" + columns + ")", {})) return fail();
    // Noted as soon as the table exists, so that a Commit repeated after a failed INSERT drops it
    // first.
    if (!m_Append) {
        m_ColumnCount = static_cast<int16_t>(std::min<size_t>(m_HeaderNames.size(), INT16_MAX));
        m_Append = true;
    }

    // Reading the rows back must not move the caller's current row.
    const int32_t current = m_CurrentRow;
    CStringList values;
    // Row 1 went in as the column names, so the k-th INSERT takes row k + 1. Its range ends at row
    // k, which covers the header and the k - 1 rows inserted before it.
    for (int32_t k = 1; k <= m_TotalRows - 1; ++k) {
        if (!ReadRow(values, k + 1)) {
            m_CurrentRow = current;
            m_Database->Close();
            return false;
        }
        // The loop below uses the position of each value as an index into m_HeaderNames, so a
        // longer row has to stop here.
        if (values.size() > m_HeaderNames.size()) {
            m_CurrentRow = current;
            m_LastError = "Number of columns to be added cannot be greater than the number of fields\n";
            m_Database->Close();
            return false;
        }
        // A row of two values in a table of three fields names only the first two and gets the
        // marks ?, ?; the third field stays NULL.
        std::string names, marks;
        for (size_t i = 0; i < values.size(); ++i) {
            names += (i == 0 ? "" : ", ") + Bracket(m_HeaderNames[i]);
            marks += i == 0 ? "?" : ", ?";
        }
        if (!m_Database->Execute("INSERT INTO " + SheetRange(m_SheetName, k) + " (" + names + ") VALUES (" + marks + ")",
                                 values)) {
            m_CurrentRow = current;
            return fail();
        }
    }
    m_CurrentRow = current;
    m_Database->Close();
    m_Transaction = false;
    return true;
}

bool CSpreadSheet::ReplaceMatchingRows(const CStringList& newValues, const CStringList& oldValues) {
    if (!m_Workbook) {
        m_LastError = "Function not available for text delimited file\n";
        return false;
    }
    // The last old value takes no part in the condition; without a condition
    // every row would be changed, which is refused.
    if (oldValues.size() < 2) {
        m_LastError = "No row condition to match\n";
        return false;
    }
    // The subtraction cannot wrap, as fewer than two old values were refused above.
    if (newValues.size() > m_HeaderNames.size() || oldValues.size() - 1 > m_HeaderNames.size()) {
        m_LastError = "Number of columns to be added cannot be greater than the number of fields\n";
        return false;
    }
    // With fields N and M, new values x, y and old values a, b, c, this builds SET [N] = ?, [M] =
    // ? WHERE [N] = ? AND [M] = ?. The parameters x, y, a, b must be in the order of the marks.
    std::string assignments, condition;
    CStringList parameters;
    for (size_t i = 0; i < newValues.size(); ++i) {
        assignments += (i == 0 ? "" : ", ") + Bracket(m_HeaderNames[i]) + " = ?";
        parameters.push_back(newValues[i]);
    }
    for (size_t j = 0; j + 1 < oldValues.size(); ++j) {
        condition += (j == 0 ? "" : " AND ") + Bracket(m_HeaderNames[j]) + " = ?";
        parameters.push_back(oldValues[j]);
    }
    Connect();
    if (!m_Database->Execute("UPDATE " + Bracket(m_SheetName) + " SET " + assignments + " WHERE " + condition,
                             parameters)) {
        m_LastError = m_Database->LastError();
        m_Database->Close();
        return false;
    }
    m_Database->Close();
    // The UPDATE changed the workbook and not the rows in memory, so they are loaded again. Writes
    // not yet committed are replaced by this and have to be committed before the call.
    Open();
    return true;
}

bool CSpreadSheet::ConvertFormat(const std::string& sheetOrSeparator) {
    // Takes the extension to be four characters long: report.xls is converted to report.csv, and
    // data.csv to data.xls.
    const std::string stem = m_File.size() >= 4 ? m_File.substr(0, m_File.size() - 4) : m_File;
    CSpreadSheet target(stem + (m_Workbook ? ".csv" : ".xls"), sheetOrSeparator, false);
    // A target that already has columns is not overwritten.
    if (target.GetColumnCount() != 0) return false;

    CStringList values;
    if (m_Workbook) {
        // Collects all rows so that the text file is written once, by the Commit at the end.
        target.StartTransaction();
        for (int32_t i = 1; i <= m_TotalRows; ++i)
            if (!ReadRow(values, i) || !target.WriteRow(values, i, false)) return false;
        return target.Commit();
    }

    const CStringList names = m_HeaderNames;
    bool duplicate = false;
    for (size_t i = 0; i < names.size(); ++i) {
        for (size_t j = i + 1; j < names.size(); ++j) {
            if (names[i] == names[j]) {
                // This text stays set even when the conversion below succeeds, so it tells the
                // caller why the fields are numbered.
                m_LastError = qp::Format("Duplicate header row field:%s\n", names[i].c_str());
                duplicate = true;
            }
        }
    }
    if (duplicate) {
        // Keep every row, the old header included, under made-up names.
        CStringList numbers;
        // Three columns give the fields 1, 2 and 3. The old header then moves down to row 2 as
        // data, which is why the loop writes to i + 1.
        for (int16_t c = 1; c <= m_ColumnCount; ++c) numbers.push_back(qp::Format("%d", c));
        if (!target.AddHeaderRow(numbers)) return false;
        for (int32_t i = 1; i <= m_TotalRows; ++i)
            if (!ReadRow(values, i) || !target.WriteRow(values, i + 1, false)) return false;
        return true;
    }
    // The header goes first because a workbook refuses data rows while it has no columns; the loop
    // therefore starts at row 2.
    if (!target.AddHeaderRow(names)) return false;
    for (int32_t i = 2; i <= m_TotalRows; ++i)
        if (!ReadRow(values, i) || !target.WriteRow(values, i, false)) return false;
    return true;
}
