#include "modules/utility/ug_soundcard_in.h"

#include <string>

#include "modules/sound/sound_pins.h"

void ug_soundcard_in::ListPins(PlugDescriptionList& list) {
    for (int i = 0; i < kChannels; ++i) {
        const std::string digits = std::to_string(i + 1); // pins are named by channel number
        const std::u16string name(digits.begin(), digits.end());
        list.push_back(AudioPin(&outputs_[static_cast<size_t>(i)], name.c_str(), 1, u"", u"", 0));
    }
}
