/*
 * Sets the sort-margin flag on construction and lists the pins from kPins.
 */
#include "modules/midi/ug_midi_automator.h"

#include "catalogue/interface_object.h"

ug_midi_automator::ug_midi_automator() { SetFlag(UGF_SORT_MARGIN); }

void ug_midi_automator::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }
