#include "engine/ug_io_mod.h"

ug_io_mod::ug_io_mod() { SetFlag(UGF_CONTAINER_IO | UGF_MIXES_VOICES); }

int ug_io_mod::Open() {
    // The module only forwards values; it sleeps once its events are done.
    SetProcessFunction(&ug_base::SleepWhenIdle);
    return ug_base::Open();
}
