/*
 * Lists the pins of the sound-card input from its table.
 */
#include "modules/utility/ug_soundcard_in.h"

void ug_soundcard_in::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }
