#pragma once
// The fail serial-number record: a failed drive's serial number and error
// code under a short key (the last four characters of the PC's MAC text and
// a four-digit counter), kept in "<report folder>\<mode word>_FailSNRecord.log"
// and copied to the server's FailSNLog folder. Copies that fail stay queued
// under [WaitForUpload] and are tried again with the next record.
#include <cstdint>
#include <string>
#include <string_view>

struct FailSnRecordInput {
    std::string reportFolder;
    int32_t mode = 1;          // 1 "F1", 4 "QC"; no record in other modes
    std::string macText;       // "" reads as "xxxxxxxxxxxx"
    std::string serialNumber;
    std::string errorCode;
    std::string workOrder;
    std::string serverDrive;   // param.ini [Options] SetServerPath; "" is drive P
};

struct FailSnRecordResult {
    bool recorded = false;     // the mapping and its queue entry are written
    std::string key;           // the mapping key shown on the slot
    std::string error;         // why nothing (or not all) was written
    int32_t stillQueued = 0;   // entries whose copy did not succeed
};

// "%s\%s_FailSNRecord.log" of the report folder and the mode word.
std::string FailSnRecordPath(std::string_view reportFolder, std::string_view modeWord);
// "F1" for mode 1, "QC" for mode 4, "" otherwise.
std::string FailSnModeWord(int32_t mode);
// Writes one record, queues it and copies every queued entry.
FailSnRecordResult RecordFailSerialNumber(const FailSnRecordInput& input);
// Copies every entry queued in the record file to the server; a copy that
// succeeds removes its entry. Returns the count still queued, or -1 when the
// server drive is not a drive letter (nothing is copied).
int32_t UploadQueuedFailSnRecords(std::string_view recordPath, std::string_view workOrder,
                                  std::string_view modeWord, std::string_view serverDrive);
