// Receivers of the framed messages that cross between the GUI thread and the
// audio thread. A message is addressed by the receiver's handle and names
// itself with a four-character MessageId; the receiver reads exactly the
// payload its header states from the stream.
#pragma once

#include <cstdint>

class my_input_stream;

// Receiver of GUI-to-DSP messages: every DSP object the master's handle map
// knows (modules, the master itself, DSP-side parameters).
class dsp_msg_target {
public:
    virtual ~dsp_msg_target() = default;
    // Audio thread.
    virtual void OnUiMsg(int32_t /*msgId*/, my_input_stream& /*stream*/) {}

    int32_t Handle() const { return handle_; }
    void SetHandle(int32_t handle) { handle_ = handle; }

protected:
    int32_t handle_ = -1;
};

// Receiver of DSP-to-GUI messages: document modules, parameters, the
// application (handle -4).
class ui_msg_target {
public:
    virtual ~ui_msg_target() = default;
    // GUI thread.
    virtual void OnDspMsg(int32_t msgId, my_input_stream& stream) = 0;
};
