// Loading the parameter file into the Set Param page.
#include "foundation/Station.h"
#include "ui/settings/SetParam.h"

namespace settings {

// The station and controller part of the load: the station from the tool
// settings, the controller's defaults and the station's layout. The keys of
// the parameter file are not read here yet: the page shows its start-up
// values for them.
void CThirdPropertyPage::LoadParamIni()
{
    m_nStation = GetTestStation();
    Control(kStation).selection = m_nStation;
    Control(kController).selection = 0;
    OnSelchangeControllerType();
    FillPretestList();
    Control(kStation).selection = m_nStation;
    if (m_nStation == 2) {
        OnSelchangeTestStation();
        Show({kOnlyUpgradeFw, kUseSameSn}, false);
        return;
    }
    if (m_nStation == 0) {
        Show({kOnlyUpgradeFw, kUseSameSn, kTotalCapLabel, kTotalCap, kTotalCapUnit, kDeviceTypeLabel, kDeviceType,
              kDdrLabel, kDdrSize, kDdrUnit, kSataSpeedLabel, kSataSpeed, kSetSsdSize, kSsdSizeUnit, kSsdSize},
             false);
        Enable({kModelName}, false);
    }
    OnSelchangeTestStation();
    OnChkSelfBurnInPreTest();
}

}  // namespace settings
