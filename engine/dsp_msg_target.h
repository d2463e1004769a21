// The receiver of GUI-to-DSP messages: every DSP object that the master's
// handle map knows (modules, the master itself, DSP-side parameters). A
// message is addressed by the receiver's handle and names itself with a
// four-character message id; the receiver reads the payload from the stream.
// (The GUI-side receiver, ui_msg_target, is in types/handles.h.)
#pragma once

#include <cstdint>

#include "types/handles.h"

class my_input_stream;

class dsp_msg_target : public UniqueSnowflake {
public:
    // [audio]
    virtual void OnUiMsg(int32_t /*msgId*/, my_input_stream& /*stream*/) {}
};
