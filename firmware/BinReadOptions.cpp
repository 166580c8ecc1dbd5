/*
 * Builds the option set for each way of reading a firmware file, so that the shared reading steps
 * need no knowledge of who called them. Each preset starts from the defaults of the structure, or
 * from another preset, and sets what differs; a field it does not set keeps that starting value. A
 * changed default or base preset therefore reaches those built on it.
 */
#include "firmware/BinReadOptions.h"

#include <utility>

BinReadOptions BinReadOptions::IspProgramPram(bool rdt) {
    BinReadOptions o;
    o.stepLetter = 'C';
    // The same flag picks the file, the bin-type key and the RDT mark check. These must agree, or
    // an RDT file would be searched with an MP bin type.
    o.file = rdt ? BinFileChoice::Rdt : BinFileChoice::Mp;
    o.trim = BinPathTrim::Both;
    o.reportPath = true;
    o.openAttempts = 2;
    o.retryLine = "ISPPRAM, retry Create BIN File handle!!";
    o.openMessage = BinOpenMessage::WithErrorAndPaths;
    o.failureReport = BinFailureReport::ErrorReport;
    o.checksumMessage = "MP Bin Code Fail";
    o.checksumBoxFirst = true;
    o.binTypeSource = BinTypeSource::Setting;
    o.rdtBinType = rdt;
    o.sumSelector = BinSumPram;
    o.rdtRequired = rdt;
    return o;
}

BinReadOptions BinReadOptions::IspProgramPramWithBinType(std::string binType) {
    // Starts from the MP preset, so path, retry and checksum behaviour stay the same and only the
    // origin of the bin type changes.
    BinReadOptions o = IspProgramPram(false);
    o.binTypeSource = BinTypeSource::Caller;
    o.binType = std::move(binType);
    return o;
}

BinReadOptions BinReadOptions::IspProgramPramFromFile(std::string path, bool byFlashId,
                                                      std::string flashIdText) {
    BinReadOptions o;
    o.stepLetter = 'C';
    o.file = BinFileChoice::GivenPath;
    o.givenPath = std::move(path);
    o.trim = BinPathTrim::None;
    o.reportPath = true;
    o.openAttempts = 1;
    // Together with the single attempt this means one open, of the given path alone.
    o.useAlternativePath = false;
    o.openMessage = BinOpenMessage::Short;
    o.failureReport = BinFailureReport::MessageBox;
    o.checksumMessage = "MP Bin Code Fail!!!";
    o.checksumBoxFirst = false;  // the failure's own box shows the message
    o.binTypeSource = byFlashId ? BinTypeSource::ByFlashId : BinTypeSource::MpSettingOnly;
    o.flashIdText = std::move(flashIdText);
    // The header is still checked, but neither code sum is.
    o.sumSelector = BinSumNone;
    o.rdtRequired = false;
    return o;
}

BinReadOptions BinReadOptions::IspProgramFlash(bool rdt, std::string binTypeOverride) {
    BinReadOptions o;
    o.stepLetter = 'F';
    o.file = rdt ? BinFileChoice::Rdt : BinFileChoice::Mp;
    o.trim = BinPathTrim::Right;
    o.reportPath = true;
    o.openAttempts = 2;
    o.retryLine = "ISPFlash, retry Create BIN File handle!!";
    o.openMessage = BinOpenMessage::WithErrorAndPaths;
    o.failureReport = BinFailureReport::ErrorReport;
    o.checksumMessage = "MP Bin Code Fail";
    o.checksumBoxFirst = true;
    o.binTypeSource = BinTypeSource::Setting;
    o.rdtBinType = rdt;
    // An empty override leaves the setting in force, as the source above stays Setting.
    o.binType = std::move(binTypeOverride);
    o.reportNewBinType = true;
    o.sumSelector = BinSumNormal;
    o.rdtRequired = rdt;
    return o;
}

BinReadOptions BinReadOptions::VerifyFlashFirmware() {
    BinReadOptions o;
    o.stepLetter = 'F';
    o.file = BinFileChoice::Mp;
    o.trim = BinPathTrim::Right;
    o.reportPath = false;
    // One round still covers the alternative path, whose default of true is not changed here.
    o.openAttempts = 1;
    o.openMessage = BinOpenMessage::Short;
    o.failureReport = BinFailureReport::ErrorReport;
    o.checksumMessage = "MP Bin Code Fail!";
    o.checksumBoxFirst = false;
    o.binTypeSource = BinTypeSource::MpSettingOnly;
    o.sumSelector = BinSumNormal;
    o.rdtRequired = false;
    return o;
}

BinReadOptions BinReadOptions::DownLoadMicroCode() {
    // Any change to the verify preset also changes the microcode download, which differs only in
    // taking the last matching entry.
    BinReadOptions o = VerifyFlashFirmware();
    o.lastMatch = true;
    return o;
}
