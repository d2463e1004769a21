/*
 * Sets the voice-mixing flag at construction and lists the pins.
 */
#include "modules/utility/ug_soundcard_out.h"

ug_soundcard_out::ug_soundcard_out() { SetFlag(UGF_MIXES_VOICES); }

void ug_soundcard_out::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }
