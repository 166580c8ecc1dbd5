#pragma once
// A table of text cells kept in one of two stores: a sheet of a workbook file
// (name ending in ".xls", reached through the workbook driver with SQL) or a
// delimited text file. The whole table is loaded at construction; every change
// is written back at once, or at Commit inside a transaction.
//
// Row format: every value between double quotes, the values joined by the
// separator (text file: the separator given; workbook: ",;.?"). Nothing is
// escaped, so a value holding the separator splits there when read back.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using CStringList = std::vector<std::string>;

// A failure to open the workbook connection. It is not caught by the table:
// it reaches the caller with the driver's text.
class CWorkbookDbException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The workbook store's connection: ODBC in the program, a stand-in in tests.
class WorkbookConnection {
public:
    virtual ~WorkbookConnection() = default;
    // The installed driver names; false when the list cannot be had.
    virtual bool InstalledDrivers(CStringList& names) = 0;
    // Throws CWorkbookDbException with the driver's text on failure.
    virtual void Open(const std::string& connectionString) = 0;
    virtual void Close() = 0;
    // A statement whose "?" marks take the parameters, each as text.
    // False: LastError() holds the driver's text.
    virtual bool Execute(const std::string& statement, const CStringList& parameters) = 0;
    // A forward-only, read-only select: the result's column names.
    virtual bool Query(const std::string& statement, CStringList& columns) = 0;
    // The next record of the select: 1 read, 0 at the end, -1 failure.
    virtual int Fetch(CStringList& values) = 0;
    virtual void EndQuery() = 0;
    virtual std::string LastError() const = 0;
};
using WorkbookConnectionFactory = std::function<std::unique_ptr<WorkbookConnection>()>;
// Replaces the ODBC connection (empty: back to ODBC).
void SetWorkbookConnectionFactory(WorkbookConnectionFactory factory);

class CSpreadSheet {
public:
    CSpreadSheet(const std::string& file, const std::string& sheetOrSeparator, bool backup = true);
    ~CSpreadSheet();
    CSpreadSheet(const CSpreadSheet&) = delete;
    CSpreadSheet& operator=(const CSpreadSheet&) = delete;

    bool AddHeaderRow(const CStringList& names, bool replace = false);
    bool WriteRow(const CStringList& values, int32_t row = 0, bool replace = false);  // row 0 appends
    bool WriteCell(const std::string& value, int16_t column, int32_t row = 0);
    bool WriteCell(const std::string& value, const std::string& column, int32_t row = 0, bool automatic = false);
    bool ReplaceMatchingRows(const CStringList& newValues, const CStringList& oldValues);
    bool ReadRow(CStringList& values, int32_t row = 0);  // row 0: the current row, then the next
    bool ReadColumn(CStringList& values, int16_t column);
    bool ReadColumn(CStringList& values, const std::string& column, bool automatic = false);
    bool ReadCell(std::string& value, int16_t column, int32_t row = 0);
    bool ReadCell(std::string& value, const std::string& column, int32_t row = 0, bool automatic = false);
    bool ClearSheet();
    bool ClearSheet(const std::string& sheetName);
    void StartTransaction();
    bool Commit();
    bool RollBack();
    bool ConvertFormat(const std::string& sheetOrSeparator);
    void GetHeaderNames(CStringList& names) const;
    int16_t GetColumnCount() const { return m_ColumnCount; }
    const std::string& GetLastError() const { return m_LastError; }

private:
    void Connect();
    bool Open();
    bool OpenWorkbook();
    bool OpenText();
    bool CommitWorkbook();
    bool CommitText();
    void FindExcelDriver();
    int16_t ColumnNumber(const std::string& text, bool automatic);
    std::string RowLine(const CStringList& values) const;
    std::string FillerLine() const;
    void AppendLine(const std::string& line, int32_t row);
    bool HasDuplicate(const CStringList& names);  // true (and the message) when two are equal
    bool RejectBadColumn(int16_t column);
    bool RejectBadRow(int32_t row);
    std::string SheetRange(const std::string& sheet, int32_t lastRow) const;

    bool m_Append = false;
    bool m_Backup = false;
    bool m_Workbook = false;
    bool m_Transaction = false;
    int32_t m_CurrentRow = 1;
    int32_t m_TotalRows = 0;
    int16_t m_ColumnCount = 0;
    std::string m_SelectStatement;
    std::string m_ConnectionString;
    std::string m_SheetName;
    std::string m_DriverName;
    std::string m_File;
    std::string m_Separator;
    std::string m_LastError;
    CStringList m_HeaderNames;
    CStringList m_Rows;
    std::unique_ptr<WorkbookConnection> m_Database;
};
