/*
 * Lists the shared pins, bound to this instance's members, and starts idle.
 */
#include "engine/ug_control.h"

#include "catalogue/interface_object.h"
#include "engine/dsp_helpers.h"

ug_control::ug_control() { SetProcessFunction(&ug_base::SleepWhenIdle); }

void ug_control::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }
