#pragma once
// The station index of the run and its folder name, the erase type, the board
// CE map and flash CE mask, the slot result text and two small disk queries.
#include <cstdint>
#include <string>
#include <string_view>

// The station indexes that GetTestStation gives.
enum class Station : int {
    EraseAll = 0,
    RDT = 1,
    RDTResult = 2,
    MP = 3,
    EraseMP = 4,
    QC = 5,
    UpdateFW = 6,
    ReRDT = 7,
    SortMP = 8,
    SortRDT = 9,
    ScanBB = 10,
    RMADBG = 11,
};

// Station index 0..11 from [General Info] "TestStation" of the tool settings;
// an empty or unknown text gives 1 (RDT).
int GetTestStation();

// "01_EraseAll" .. "12_RMADBG"; any index outside 0..11 gives "04_MP".
std::string GetStationFolderName(int index);

// Erase type for the erase step, from [Options] "Pretest" of the parameter
// file, the station, and [DEBUG] "EraseType" of Debug.ini.
uint32_t GetEraseType();

// The board CE map text of CE n ("" when no board or flash is configured).
std::string GetFlashMapCE(int n);

// Adds a board CE name to a failing-CE list "[name,name": the first name
// opens it, a further one is added unless the list already holds that whole
// name ("U1" is not lost after "U10"). The caller closes it with "]".
void AddFlashMapName(std::string& list, const std::string& name);

// The 16-bit flash CE mask from the flash-type file's four groups.
uint16_t GetFlashCEMask();

// The slot's result text: every "0x" becomes "0"; an empty code of a pass is "PASS".
std::string FormatResultCode(std::string_view code, bool pass);

// Storage device number of a drive or volume path; false and -1 on failure.
bool GetStorageDeviceNumber(std::string_view devicePath, int32_t& number);

// The 40-byte extended geometry record of a drive; false when the drive cannot
// be opened or the request fails.
bool GetDriveGeometryEx(std::string_view devicePath, uint8_t (&geometry)[40]);
