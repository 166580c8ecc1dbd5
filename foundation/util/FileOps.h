#pragma once
// Copy, move, delete and rename of files and folder trees, on program path
// texts (backslashes; mapped onto the file system only when a file is touched).
// A copy never replaces an existing file: it picks "Copy of <name>", then
// "Copy (1) of <name>", "Copy (2) of <name>", ... Deleting a read-only file
// asks the operator first. Public operations return true or false and keep the
// last error as a text and a code; inside, failures travel as CFExeption.
#include <cstdint>
#include <string>
#include <vector>

class CFExeption {
public:
    // The system's message for a system error number ("" when it has none).
    explicit CFExeption(uint32_t systemError);
    explicit CFExeption(const std::string& text);  // code 0

    std::string GetErrorText() const { return m_ErrorText; }
    uint32_t GetErrorCode() const { return m_ErrorCode; }

private:
    std::string m_ErrorText;
    uint32_t m_ErrorCode = 0;
};

class CFileOps {
public:
    bool Copy(const std::string& source, const std::string& destination);
    bool Move(const std::string& source, const std::string& destination);
    bool Delete(const std::string& path);
    bool Rename(const std::string& source, const std::string& destination);

    const std::string& GetLastErrorText() const { return m_LastErrorText; }
    uint32_t GetLastErrorCode() const { return m_LastErrorCode; }
    bool IsAborted() const { return m_Aborted; }
    int32_t GetRecursionLimit() const { return m_RecursionLimit; }

protected:
    void CopyEntry(const std::string& source, const std::string& destination, bool deleteSource);
    void CopyTree(const std::string& sourceMask, const std::string& destinationFolder, bool deleteSource);
    void CopyOneFile(const std::string& source, std::string destination, bool deleteSource);
    void CopyLink(const std::string& source, const std::string& destination, bool deleteSource);
    void RemoveTree(const std::string& path);
    void RenameEntry(const std::string& source, const std::string& destination);

    // 0 missing, 1 file, 2 folder, -1 unreadable (the system error is kept).
    int32_t PathKind(const std::string& path);
    bool FileExists(const std::string& path) const;
    static std::string AddTrailingBackslash(const std::string& path);
    static std::string LastFolderName(const std::string& path);
    static std::string NextCopyName(const std::string& path);
    bool ConfirmReadOnly(const std::string& path);
    void LimitSelfRecursion(const std::string& source, const std::string& destination);
    bool IsCopyIntoOwnParent(const std::string& source, const std::string& destination);

private:
    void KeepError(const CFExeption& error);

    std::string m_LastErrorText = "No error";
    uint32_t m_LastErrorCode = 0;
    bool m_AskReadOnly = true;
    bool m_Overwrite = false;
    bool m_Aborted = false;
    int32_t m_RecursionLimit = -1;
    uint32_t m_LastSystemError = 0;  // of the last PathKind that could not read a path
};
