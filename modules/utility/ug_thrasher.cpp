#include "modules/utility/ug_thrasher.h"

#include "catalogue/interface_object.h"
#include "modules/sound/sound_pins.h"
#include "platform/win/crt_random.h"

void UThrasher::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int UThrasher::Open() {
    const int result = ug_base::Open();
    nextTestTime_ = GetClock() + static_cast<uint32_t>(CrtRand() & 15);
    return result;
}
