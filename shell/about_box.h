// The about box of the plug-in's panel ("About..." in the panel's menu,
// CWirebloomDocVST::ShowAbout): the project's about text in the about dialog
// with the VST credit and an OK button, run modally on the GUI thread (the
// window layer is GUI-thread only). Without a display the text goes through
// the message-box sink instead.
#pragma once

// [any] The about boxes open now.
int RunningAboutBoxes();
