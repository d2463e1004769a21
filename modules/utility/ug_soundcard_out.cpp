#include "modules/utility/ug_soundcard_out.h"

#include <string>

#include "modules/sound/sound_pins.h"

ug_soundcard_out::ug_soundcard_out() { SetFlag(UGF_MIXES_VOICES); }

void ug_soundcard_out::ListPins(PlugDescriptionList& list) {
    for (int i = 0; i < kChannels; ++i) {
        const std::string digits = std::to_string(i + 1); // pins are named by channel number
        const std::u16string name(digits.begin(), digits.end());
        list.push_back(AudioPin(&inputs_[static_cast<size_t>(i)], name.c_str(), 0, u"", u"", IO_LINEAR_INPUT));
    }
}
