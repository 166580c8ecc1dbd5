/*
 * Lets the parameter loader run on a page without its real dialog and turns what it leaves behind
 * into input for the writer. The constructor fills the lists and then sets the handlers; Load runs
 * the loader over controls, members and handlers, and WriteInput gathers the values from all of
 * these places. The form factor and the pretest flag are set by handlers alone, so WriteInput has
 * its full values only after Load. Selections are positions in a list, so the order of the entries
 * matters as much as their text.
 */
#pragma once
// A stand-in for the Set Param page's controls, members and handlers as the
// loader, the writer and the file operations use them: the lists with the
// page's entries, the handlers that the load runs reduced to what they do
// to the values written (form factor, SATA speed, pretest flag).
#include <string>
#include <vector>

#include "ui/production/ControlPage.h"
#include "ui/settings/ParamLoader.h"
#include "ui/settings/ParamWriter.h"

namespace loadtest {

using namespace settings::load_ids;
using production::ControlKind;

// Adds the numbers from the first to the last, both included, after the given entries. How many
// entries stand in front decides how a position relates to its number: with one entry and a start
// at 1, as in {"default"}, 1, 560, position 5 is "5". If from is above to, the entries come back
// as they were.
inline std::vector<std::string> Numbered(std::vector<std::string> head, int from, int to)
{
    for (int n = from; n <= to; ++n)
        head.push_back(std::to_string(n));
    return head;
}

class LoaderPage : public production::ControlPage {
public:
    LoaderPage() : ControlPage(106)
    {
        for (int id : {kWorkingOrder, kModelName, kMpBinEdit, kRdtBinEdit, kDdrSize, kTotalCapacity, kSsdSizeEdit,
                       kLoopEdit, kSlcLoopEdit, kStartSerial, kRdtEraseCount, kRdtProgramCount, kRdtReadCount,
                       kFirmwareName, kPathEdit})
            AddControl(id, ControlKind::Edit, "", {}, true);
        for (int id : {kScanBarCode, kScanWwn, kDevSlpControl, kSetSsdSize, kCheckSelfBurnInTable, kDoSelfBurnInPretest,
                       kPutThermalSensor, kFlashClock200, kOnlyDoIsp, kUseSameSerial, kIndustrialSpec, kCheckBurnInMark,
                       kTestingCycle, kSlcTestingCycle, kSmartC4, kSmartC7, kSmart01, kResetSmart, kSkipSdr, kSmartC2,
                       kCheckKeepRdt, kSataSsc, kDevSlpEnable, kCeMapEnable, kSataSpeedOverride, kOpenConfigFile,
                       settings::writer_ids::kUsePartialSize})
            AddControl(id, ControlKind::CheckBox, "", {}, true);
        // The ids within each group of eight must follow one another. The two groups have separate
        // starting ids, so they need not adjoin.
        for (int i = 0; i < 8; ++i) {
            AddControl(kCe0 + i, ControlKind::CheckBox, "", {}, true);
            AddControl(kCe8 + i, ControlKind::CheckBox, "", {}, true);
        }
        for (int id : {kCapacityLabel, kCapacityUnitLabel, kDeviceTypeLabel, kDdrLabel, kDdrUnitLabel, kSataSpeedLabel,
                       kSsdSizeUnitLabel, kTestStationLabel})
            AddControl(id, ControlKind::Label, "", {}, true);
        for (int id : {kCreateIni, kSave, kSaveAs, kEdit, kCancel})
            AddControl(id, ControlKind::PushButton, "", {}, true);
        AddControl(kAnimation, ControlKind::Label, "", {}, false);
        AddControl(kMessageList, ControlKind::ListBox, "", {}, false);
        List(kTestStation, {"EraseAll", "RDT", "RDTResult", "MP", "EraseMP", "QC", "UpdateFW", "ReRDT", "SortMP",
                            "SortRDT", "ScanBB", "RMADBG"});
        List(kControllerType, {"MV5180"});
        // Ten digits and 26 letters give positions 0 to 35, so "A" is at position 10.
        std::vector<std::string> fw;
        for (int n = 0; n < 10; ++n)
            fw.push_back(std::to_string(n));
        for (char c = 'A'; c <= 'Z'; ++c)
            fw.push_back(std::string(1, c));
        for (int id : {kFwVersion1, kFwVersion2, kFwVersion3, kFwVersion5})
            List(id, fw);
        // Only the fourth field can also hold a dot, at position 36. List takes its entries by
        // value, so the four lists filled before do not get it.
        fw.push_back(".");
        List(kFwVersion4, fw);
        List(kSataSpeed, {"GEN1(1.5G)", "GEN2(3.0G)", "GEN3(6.0G)"});
        List(kDeviceType, {"2.5\"", "1.8\"", "Module(<1.8\")", "CFast", "mSATA", "BGA-NAND uSSD", "M.2", "mSATA mini",
                           "SFM", "Half Slim", "2.5 Lite"});
        List(kFlash, {"Unknown", "Hynix-TLC_8K-128GB"});
        List(kPretest, {});
        List(kEccThreshold, Numbered({"default"}, 1, 560));
        List(kSlcEccThreshold, Numbered({"default"}, 1, 560));
        List(kMaxBadPercent, Numbered({"default"}, 1, 99));
        List(kRdtMaxBadPercent, Numbered({"Don't care", "Auto"}, 1, 99));
        for (int id : {kRdtEraseFail, kRdtProgramFail, kRdtReadFail})
            List(id, Numbered({"Don't care"}, 1, 99));
        // Two words stand in front and the numbers start at 2, so here too the position equals the
        // number: "2" is at position 2.
        List(kFixedTemperature, Numbered({"External", "Internal"}, 2, 99));
        List(kMaxTemperature, Numbered({}, 0, 99));
        List(kFlashInterface, {"Default", "Toggle 2", "Toggle 1"});
        List(kBoardType, {"Default", "25INCH", "UNIT", "OneSIDE", "MO297", "M2"});
        std::vector<std::string> capacities;
        // Both capacity lists are built from the settings code's own list, so a position means the
        // same size in each.
        for (int gb : settings::ParamCapacityList())
            capacities.push_back(std::to_string(gb));
        List(kMaxCapacity, capacities);
        List(kMinCapacity, capacities);
        Control(kPathEdit).text = ".\\param.ini";

        handlers.onSelchangeDeviceType = [this] {
            // One name for each entry of the device type list, in the same order, so the two must
            // be changed together. Positions 2, 7, 8 and 9 all give "Module".
            static const char* const kForms[] = {"2.5\"", "1.8\"", "Module", "CFast", "mSATA", "BGA_NAND_uSSD",
                                                 "M.2",   "Module", "Module", "Module", "2.5 Lite"};
            // Cleared before the selection is checked, so it happens even when nothing is
            // selected; the form factor and the DDR size then stay as they were.
            Control(settings::writer_ids::kUsePartialSize).checked = false;
            const int at = Control(kDeviceType).selection;
            if (at < 0 || at > 10)
                return;
            formFactor = kForms[at];
            // Choosing a device type puts the DDR size back to 32, so a size from the file has to
            // be shown after this handler has run.
            Control(kDdrSize).text = "32";
        };
        // The speed is the position plus one: "GEN3(6.0G)" at position 2 gives 3. Without a
        // selection the earlier speed is kept.
        handlers.onSelchangeSataSpeed = [this] {
            if (Control(kSataSpeed).selection >= 0)
                members.sataSpeed = Control(kSataSpeed).selection + 1;
        };
        handlers.onChkSelfBurnInPreTest = [this] { pretestFlag = Control(kDoSelfBurnInPretest).checked; };
        // Knows a single flash ID, and accepts it with a count of 4 or 0. It answers 1, the
        // position of the Hynix entry in the flash list and in Candidate, or 0 for no match; the
        // last two arguments play no part.
        handlers.matchFlashIdInDb = [](const std::string& id, uint32_t count, const std::string&, const std::string&) {
            return id == "ad de 14 a7 42 4a 00" && (count == 0 || count == 4) ? 1 : 0;
        };
    }

    void Load() { settings::LoadParamIni(*this, members, handlers); }

    // What the page hands the writer after a load (Save's step 8).
    settings::ParamWriteInput WriteInput() const
    {
        // The values come from where the load leaves them, some from controls and some from
        // members. The DDR size is taken from the members, so the text "32" set by the device type
        // handler does not reach the writer by itself.
        settings::ParamWriteInput in;
        in.station = members.station;
        in.workingOrder = Control(kWorkingOrder).text;
        in.modelName = Control(kModelName).text;
        in.sn = members.sn;
        in.mpBinPath = members.mpBinPath;
        in.rdtBinPath = members.rdtBinPath;
        in.formFactor = formFactor;
        in.sataSpeed = members.sataSpeed;
        in.ddrSizeMb = members.ddrSizeMb;
        // The size counts only while its box is ticked; otherwise 0 is handed over. Text that does
        // not start with a number also gives 0.
        in.ssdSizeGb = Control(kSetSsdSize).checked ? std::atoi(Control(kSsdSizeEdit).text.c_str()) : 0;
        in.burnInMark = Control(kCheckBurnInMark).checked;
        in.selfBurnInPretest = pretestFlag;
        in.keptPositions = members.keptPositions;
        return in;
    }
    // The record behind the one flash the page knows, with the same ID as in the match handler.
    // Its 131072 MB are the 128GB of the list entry, and any other position gives an empty record.
    static settings::ParamFlashRecord Candidate(int position)
    {
        if (position != 1)
            return {};
        return {"TLC_8K", "Hynix", 131072, 4, "ad de 14 a7 42 4a 00"};
    }

    settings::ParamLoadMembers members;
    settings::ParamLoadHandlers handlers;
    std::string formFactor;
    bool pretestFlag = false;

private:
    // Adds a drop-down list with its entries in the order given, which fixes their positions.
    void List(int id, std::vector<std::string> items)
    {
        AddControl(id, ControlKind::EditableDrop, "", {}, true).items = std::move(items);
    }
};

}  // namespace loadtest
