// The about box of the plug-in's panel ("About..." in the panel's menu,
// CWirebloomDocVST::ShowAbout): the project's about text with the VST credit
// and an OK button, shown in a user-interface thread of its own so that the
// host's GUI thread does not wait for it. The box goes through the
// message-box sink.
#pragma once

// The about boxes whose threads have not ended yet. Any thread.
int RunningAboutBoxes();
