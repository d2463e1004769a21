/*
 * Lists the pins and, at opening, keeps a time 0 to 15 past the clock, from the low four bits of
 * one random draw.
 */
#include "modules/utility/ug_thrasher.h"

#include "catalogue/interface_object.h"
#include "modules/sound/sound_pins.h"
#include "engine/wb_audio_master.h"

void UThrasher::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int UThrasher::Open() {
    const int result = ug_base::Open();
    nextTestTime_ = GetClock() + static_cast<uint32_t>(AudioMaster()->RandomState().Next() & 15);
    return result;
}
