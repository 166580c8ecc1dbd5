/*
 * Builds the object that the device steps run on, and holds the small helpers those steps share.
 * Either constructor stores its identity values first, because the buffer and command set-up
 * depends on them. The station constructor also derives its paths and reads its settings once, so
 * later changes to those settings do not reach the fields filled here. Steps leave failures in the
 * error code and message, and reach the slot's display through forwarders that tolerate a null
 * view.
 */
#include "device/SsdDevice.h"

#include "device/PcIdentity.h"
#include "foundation/ErrorCode.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "foundation/Station.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/OperatorMessage.h"
#include "platform/SystemInfo.h"
#include "platform/Text.h"
#include "transport/SsdCommand.h"

CSsdDevice::CSsdDevice(int32_t deviceIndex, int32_t runMode, int32_t slotNo, std::string runFolder,
                       SlotView* slotView)
    : m_DeviceIndex(deviceIndex), m_RunMode(runMode), m_SlotNo(slotNo), m_pSlotView(slotView) {
    m_CENumber = 0;
    m_TestStation = GetTestStation();

    m_SnSettingFile = GetSnSettingPath();
    // The parameter is moved from here, so the paths below must be built from the member.
    // SetLogNames also reads it and has to come after this line.
    m_ReportFolder = std::move(runFolder);
    m_ReportDir = m_ReportFolder + "\\D_Reports\\";
    m_RecordSnFile = m_ReportFolder + "\\SATA_RecordSN.ini";
    m_BinInfoDir = m_ReportFolder + "\\BINInfo\\";
    m_PcName = ReportPcName();
    SetLogNames();

    const std::string param = ParamIniPath.Get();
    m_MaxCurrent = qp::IniReadInt("General Info", "MaxCurrent", 400, param);
    // Just the value 1 switches this on; 2 or -1 counts as 0, unlike the statistics flags below,
    // which accept any nonzero value.
    m_DevSlpControl = qp::IniReadInt("Options", "DEVSLP_Control", 0, param) == 1 ? 1 : 0;

    m_ProductionRun = 1;
    m_SwitchBoard = 1;

    AllocateBuffers(1024);

    m_FwVersion = "0.0";
    m_FwVersion2 = "0.0";
    m_CodeModeText = "NA";

    m_StandbyStatistics = qp::IniReadInt("Current Check", "Statistics_StandBy", 0, param) != 0 ? 1 : 0;
    m_WRStatistics = qp::IniReadInt("Current Check", "Statistics_WR", 0, param) != 0 ? 1 : 0;
    m_StandbyCurrentText = m_StandbyStatistics ? "0000" : "NoRecord";
    m_WRCurrentText = m_WRStatistics ? "0000" : "NoRecord";
    const int32_t delay = qp::IniReadInt("Options", "PowerOnDelayTime", 0, param);
    // Integer division drops the remainder: a setting of 255 gives 25, while 1 to 9 give 0, the
    // same as no delay.
    m_PowerOnDelayCode = delay != 0 ? static_cast<uint32_t>(delay) / 10u : 0;
}

CSsdDevice::CSsdDevice(int32_t deviceIndex, int32_t creatorMode, std::string mpBinPath,
                       uint8_t switchBoard)
    : m_BinFilePath(std::move(mpBinPath)), m_CreatorMode(creatorMode), m_DeviceIndex(deviceIndex) {
    m_ProductionRun = creatorMode == 11 ? 1 : 0;
    m_TestStation = GetTestStation();
    m_SwitchBoard = switchBoard;
    AllocateBuffers(512);
}

// Defined here because the header only forward-declares CSsdCommand, and the unique_ptr needs the
// complete type to delete it.
CSsdDevice::~CSsdDevice() = default;

// The make_unique arrays start zeroed and throw when memory runs out. Page buffers are tested
// instead.
void CSsdDevice::AllocateBuffers(std::size_t registerBufferSize) {
    m_RegisterBufferSize = registerBufferSize;
    m_RegisterBuffer = std::make_unique<uint8_t[]>(registerBufferSize);
    m_DataBuffer = std::make_unique<uint8_t[]>(kDataBufferSize);
    m_FlashIdList = std::make_unique<std::string[]>(kFlashIdCount);
    m_SecondInfo = std::make_unique<uint8_t[]>(kInfoBlockSize);
    m_InfoBlockImage = std::make_unique<uint8_t[]>(kInfoBlockSize);

    PageBuffer* buffers[] = {&m_PageBuffer1, &m_PageBuffer2, &m_PageBuffer3};
    const std::size_t sizes[] = {kPageBuffer1Size, kPageBuffer2Size, kPageBuffer3Size};
    for (int i = 0; i < 3; ++i) {
        *buffers[i] = PageBuffer(sizes[i]);
        // Construction goes on after this message, so a step must call RequirePageBuffer before it
        // uses one.
        if (!*buffers[i]) qp::ShowOperatorMessage("Cannot allocate page memory !");
    }

    m_pCommand = std::make_unique<CSsdCommand>(m_DeviceIndex);
}

// Run modes 1 and 4 select the Init pair and other modes the Debug pair; the station number plays
// no part.
void CSsdDevice::SetLogNames() {
    const bool init = m_RunMode == 1 || m_RunMode == 4;
    m_TotalLogFile = m_ReportFolder + (init ? "\\Total_Init.log" : "\\Total_Debug.log");
    m_ErrorLogFile = m_ReportFolder + (init ? "\\Error_Init.log" : "\\Error_Debug.log");
}

void CSsdDevice::SetTestStation(int32_t station) {
    m_TestStation = station;
    SetLogNames();
}

std::string CSsdDevice::GetErrorCodeNumber(std::string code) const {
    return LookupErrorCodeNumber(std::move(code));
}

// With 'A', "I_x24" becomes "I_A24". A code without a lower-case 'x' stays as it is, so a second
// call by an outer step keeps the first letter.
void CSsdDevice::ApplyStepLetter(char letter) {
    for (char& c : m_ErrorCode) {
        if (c == 'x') c = letter;
    }
}

// On failure this sets the code and message but writes no failure block; that is left to the
// caller.
bool CSsdDevice::RequirePageBuffer(const PageBuffer& buffer, const char* failCode) {
    if (buffer) return true;
    return Fail(failCode, "Cannot allocate page memory !");
}

void CSsdDevice::ShowSlotText(const std::string& text) {
    if (m_pSlotView) m_pSlotView->SetStatusText(text);
}
void CSsdDevice::ShowSlotColors(uint32_t textColor, uint32_t backgroundColor) {
    if (m_pSlotView) m_pSlotView->SetStatusColors(textColor, backgroundColor);
}
void CSsdDevice::ShowSlotFontSize(int32_t height, int32_t width) {
    if (m_pSlotView) m_pSlotView->SetStatusFontSize(height, width);
}
void CSsdDevice::ShowElapsedText(const std::string& text) {
    if (m_pSlotView) m_pSlotView->SetElapsedText(text);
}
void CSsdDevice::ShowProgressRange(int32_t low, int32_t high) {
    if (m_pSlotView) m_pSlotView->SetProgressRange(low, high);
}
void CSsdDevice::ShowProgressPosition(int32_t position) {
    if (m_pSlotView) m_pSlotView->SetProgressPosition(position);
}
