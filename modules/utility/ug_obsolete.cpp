/*
 * Starts a retired module through the normal base Open, shows the notice whatever that returned,
 * and passes the base result back to the caller.
 */
#include "modules/utility/ug_obsolete.h"

int ug_obsolete::Open() {
    const int result = ug_base::Open();
    ShowMessage(u" This patch contains an obsolete module, it will be disabled", 0);
    return result;
}

void ug_obs_UPushButton::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

void ug_obs_USwitch_v1::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

void ug_obs_USwitch2_v1::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }
