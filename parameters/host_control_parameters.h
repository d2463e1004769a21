// Host-control parameters: the parameters a module plug asks for by a
// host-connect text in its pin description (program, program names, MIDI
// channel, patch commands, voice-allocation mode, per-voice values, bender,
// hold pedal, channel pressure). The container's patch manager keeps one per
// text, created on first request; all are private and never stored in
// programs. Six classes keep their value in the patch manager.
//
// [gui]
#pragma once

#include <cstdint>

#include "parameters/patch_parameter.h"

// The host-control code of a host-connect text; -1 for the empty text
// (silently) and for an unknown text (after an error message box).
int32_t HostControlFromName(const CString& text);

enum HostControlCode : int32_t {
    kHostPatchCommands = 0,
    kHostMidiChannelIn = 1,
    kHostProgramNamesList = 2,
    kHostProgram = 3,
    kHostProgramName = 4,
    kHostVoiceTrigger = 5,
    kHostVoiceGate = 6,
    kHostVoicePitch = 7,
    kHostVoiceVelocityKeyOn = 8,
    kHostVoiceVelocityKeyOff = 9,
    kHostVoiceAftertouch = 10,
    kHostVoiceVirtualVoiceId = 11,
    kHostVoiceActive = 12,
    kHostUnused = 13,
    kHostVoiceAllocationMode = 14,
    kHostBender = 15,
    kHostHoldPedal = 16,
    kHostChannelPressure = 17,
};

// The new parameter of a code (not yet filed), or null for -1 and 13.
PatchParameter_base* CreateHostControlParameterOfCode(int32_t code);

class PatchParameter_host_Program : public PatchParameter_host<int, MetaData_ranged<int>> {
public:
    PatchParameter_host_Program();
    void OnProgramChange(int32_t program) override;
    // x x 127 truncated, clamped to 0..127 (the mapping stored projects
    // rely on); a program the plug-in does not offer is not chosen.
    void SetNormalised(float normalised) override;
    int GetHostValue() override;
    void SetHostValue(const int& value, int32_t voice) override;
};

class PatchParameter_host_ProgramName : public PatchParameter_host<CString, MetaData_filename> {
public:
    PatchParameter_host_ProgramName();
    void OnProgramChange(int32_t program) override;
    CString GetHostValue() override;
    void SetHostValue(const CString& value, int32_t voice) override;
};

class PatchParameter_host_ProgramNamesList : public PatchParameter_host<CString, MetaData_filename> {
public:
    PatchParameter_host_ProgramNamesList();
    // "%d:%s," for each program the plug-in offers (all 128 without a host).
    CString GetHostValue() override;
    void SetHostValue(const CString&, int32_t) override {}
};

class PatchParameter_host_MidiChannelIn : public PatchParameter_host<int, MetaData_ranged<int>> {
public:
    PatchParameter_host_MidiChannelIn();
    int GetHostValue() override;
    void SetHostValue(const int& value, int32_t voice) override;
};

class PatchParameter_host_PatchCommands : public PatchParameter_host<int, MetaData_enum> {
public:
    PatchParameter_host_PatchCommands();
    int GetHostValue() override { return 0; }
    void SetHostValue(const int& value, int32_t voice) override;
};

class PatchParameter_host_VoiceAllocationMode : public PatchParameter_host<int, MetaData_ranged<int>> {
public:
    PatchParameter_host_VoiceAllocationMode();
    int GetHostValue() override;
    void SetHostValue(const int& value, int32_t voice) override;
};
