#include "modules/utility/ug_thrasher.h"

#include "catalogue/interface_object.h"
#include "modules/sound/sound_pins.h"
#include "platform/win/crt_random.h"

void UThrasher::ListPins(PlugDescriptionList& list) {
    list.push_back(AudioPin(&inputPtr_, u"Signal in", 0, u"0", u"", IO_NON_LINEAR));
    list.push_back(AudioPin(&freqPtr_, u"Freq", 1, u"", u"", IO_NON_LINEAR));
    list.push_back(AudioPin(&resonancePtr_, u"Resonance", 1, u"", u"", IO_NON_LINEAR));
    list.push_back(new InterfaceObject(&testPoints_, PinValueType::Double, u"Number of test points", 0, DT_DOUBLE,
                                       u"20", u"", IO_MINIMISED));
}

int UThrasher::Open() {
    const int result = ug_base::Open();
    nextTestTime_ = GetClock() + static_cast<uint32_t>(CrtRand() & 15);
    return result;
}
