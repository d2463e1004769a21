// The built-in registration list: every built-in module type, archive class
// record and persistable parameter class enters its registry here, once, in
// one fixed order, before the entry point is first used.
//
// Module types register in the order below; two consequences of the order are
// part of the result: the GUI half of "Container" (row 1) runs before its DSP
// half (row 16), whose CContainer factory replaces the GUI-host one, and the
// GUI half of "WB Patch Automator" (row 7) runs before its DSP half (row 78),
// which keeps the GUI-host factory.
//
// A row whose classes are not built yet stands as a comment:
//   A: registry.RegisterModule(new Module_Info("id", nameId, categoryId, documentFactory or nullptr, dspFactory,
//                                              flags)); (the flags shown; the constructor adds 0x1000)
//   B: registry.RegisterGuiModule(kXxxGui.info, kXxxGui.pins, guiFactory);
//   C: a constant StaticModuleRecord {0, "id", nameId, categoryId, documentFactory, dspFactory, flags,
//      kXxxPins.pins, kXxxPins.count} and registry.RegisterStaticDspModule(&record);
//   D: a constant StaticModuleRecordNoGui and registry.RegisterStaticModuleNoGui(&record).
// The pin tables and GUI descriptions named in the rows are in
// catalogue/builtin_pin_tables.h. Replace a comment by its statement, in place.

#include "catalogue/builtin_modules.h"

#include <mutex>

#include "catalogue/builtin_pin_tables.h"
#include "catalogue/interface_object.h"
#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "platform/classlib/cobject.h"

namespace {

// The run-time class records through which the project archive recreates
// objects by class name. The classes not built yet are listed after the
// statements.
void RegisterArchiveClasses()
{
    CRuntimeClass::Register(RUNTIME_CLASS(InterfaceObject));
    CRuntimeClass::Register(RUNTIME_CLASS(Module_Info));
    // Base CObject: CDocOb, imbedded_file, CPatchManager, CPlug2 (versionable, 2),
    //   PlugDescriptionDecorator, PlugDescriptionSelfContained, CSkinBitmap, SkinInfo, SkinFontInfo.
    // Base CDocOb: CLine2, control_ob_base, CUG.
    // Base CUG: CContainer (versionable, 95), CControlPlugs, CFeedbackDelay, CMidiAutomator, CControl,
    //   CPlugin, CSwitch, Ctl_Keyboard2, Ctl_SelfDrawing2, CUG_with_patches, CStepSeq, CUG2,
    //   ui_animation_scaler_db, ui_bool_splitter, ui_bools_to_enum, ui_conv_enum_int_text,
    //   ui_conv_int_text_enum, ui_enum_to_bools, ui_float_scaler, ui_incrementor, ui_incrementor2,
    //   ui_param_enum_in_B, ui_system_command, ui_text_to_float.
    // Base CControl: Ctl_Combo, Ctl_Keyboard, Ctl_LED, Ctl_PeakMeter, Ctl_PushButton, Ctl_SelfDrawing,
    //   Ctl_Slider, Ctl_Text, Ctl_VoltMeter, CPattSeq, ui_control2.
    // Base Ctl_SelfDrawing: Ctl_Env_Edit, Ctl_FreqAn, Ctl_Soundfont_base, Ctl_tty.
    // Base Ctl_Soundfont_base: Cosc_sf, Ctl_SamplePlay2. Base Ctl_SelfDrawing2: Ctl_WaveShape.
    // Base Ctl_WaveShape: Ctl_WaveShape2. Base CUG_with_patches: Ctl_VST_Plugin.
    // Base CPattSeq: CDrumSeq, CStepSeq2. Base control_ob_base: control_ob.
    // Base CSkinBitmap: CAnimBitmap. Base CWnd: CGraphicObject. Base Module_Info: Module_Info3.
    // Base PlugDescriptionDecorator: CPlug4, Plug_decorator_autoduplicate, Plug_decorator_default,
    //   Plug_decorator_namable, Plug_decorator_sdk2.
    // Base CPlug4: CPlugIO4, CPlugSdk2Dynamic. Base CPlugin: CPlugin2.
}

// The persistable parameter classes, by persistence id, in this order:
// 1 PatchParameter<CString, MetaData_filename>, 0 PatchParameter<int, MetaData_enum>,
// 6 PatchParameter<float, MetaData_ranged<float>>, 4 PatchParameter<bool, MetaData_none>,
// 8 PatchParameter<int, MetaData_ranged<int>>, 10 PatchParameter<MpBlob, MetaData_none>,
// 20 dsp_patch_parameter<CString, MetaData_filename>, 21 dsp_patch_parameter<int, MetaData_enum>,
// 22 dsp_patch_parameter<float, MetaData_ranged<float>>, 23 dsp_patch_parameter<bool, MetaData_none>,
// 24 dsp_patch_parameter<int, MetaData_ranged<int>>, 25 PatchParameter_host_Program,
// 26 PatchParameter_host_ProgramName, 27 PatchParameter_host_ProgramNamesList,
// 28 dsp_patch_parameter<MpBlob, MetaData_none>.
void RegisterPersistentClasses()
{
}

void RegisterModuleTypes(ModuleRegistry& registry)
{
    //   1 B kContainerGui: control_group_auto_size
    //   2 A "VST Plugin" 440 32829 0x188: Ctl_VST_Plugin, ug_vst_plugin
    //   3 B kImage2Gui: CMyBmpCtrl3
    //   4 B kImageJoystickGui: CMyBmpCtrl3Joystick
    //   5 B kImageTintedGui: CMyBmpCtrl3Tinted
    //   6 B kPanelGroup2Gui: CPanelBoxWnd
    RegisterPersistentClasses();
    //   7 B kPatchAutomatorGui: CPatchSelDecorator
    //   8 A "Step Sequencer" 444 32829 0x180: CStepSeq2, ug_step_sequencer
    //   9 A "8 Stage Env" 450 32829 0x100: CUG, ug_8_stage
    //  10 A "Float Adder2" 474 32829 0x8: CUG, ug_adder2
    //  11 A "MIDI Adder2" 474 32829 0x8: CUG, ug_adder_midi
    //  12 A "ADSR" 402 144 0x100: CUG, ug_adsr
    //  13 A "Clipper" 419 317 0x100: CUG, ug_clipper
    //  14 A "List Entry" 407 32828 0x180: Ctl_Combo, ug_combobox
    //  15 A "Comparator" 498 303 0x100: CUG, ug_comparator
    //  16 C "Container" 403 0 0x103 kContainerDspPins: CContainer, ug_container
    //  17 A "Control Plugs" 521 32829 0x100: CControlPlugs, ug_control_plugs
    //  18 A "X-Mix" 442 303 0x100: CUG, ug_cross_fade
    //  19 A "Trigger to MIDI" 484 292 0x100: CUG, ug_cv_midi
    //  20 A "Delay" 417 32829 0x100: CUG, ug_delay
    //  21 A "Delay2" 517 317 0x100: CUG, ug_delay2
    //  22 A "Denormal Detector" 505 324 0x100: CUG, ug_denormal_detect
    //  23 A "Denormal Cleaner" 504 324 0x100: CUG, ug_denormal_stop
    //  24 A "Drum Trigger" 414 292 0x160: CUG, ug_drum_trigger
    //  25 A "Multistage Env" 496 32829 0x180: Ctl_Env_Edit, ug_envelope_ms
    //  26 A "Feedback Delay" 524 324 0x100: CFeedbackDelay, ug_feedback_delay
    //  27 A "1 Pole HP" 501 301 0x100: CUG, ug_filter_1pole_hp
    //  28 A "1 Pole LP" 458 301 0x100: CUG, ug_filter_1pole
    //  29 A "All Pass" 467 301 0x100: CUG, ug_filter_allpass
    //  30 A "Moog Filter" 448 301 0x100: CUG, ug_filter_biquad
    //  31 A "Parametric EQ" 509 32829 0x100: CUG, ug_filter_eq_parametric
    //  32 A "SV Filter" 412 301 0x100: CUG, ug_filter_sv
    //  33 A "Fixed Values" 462 32828 0x100: CUG, ug_fixed_values
    //  34 C "FloatToVolts" 141 299 0x100 kFloatToVoltsPins: CUG, ug_float_to_volts
    //  35 A "Freq Analyser" 468 32828 0x180: Ctl_FreqAn, ug_freq_anal
    //  36 A "Inverter" 426 144 0x100: CUG, ug_inverter
    //  37 A "IO Mod" 404 0 0x106: CUG, ug_io_mod
    //  38 A "Peak Meter" 460 32829 0x180: Ctl_PeakMeter, ug_peak_meter
    //  39 A "LED Indicator" 449 32829 0x180: Ctl_LED, ug_led
    //  40 A "Binary Counter" 482 325 0x100: CUG, ug_logic_Bin_Count
    //  41 A "Step Counter2" 525 325 0x100: CUG, ug_logic_counter2
    //  42 A "Step Counter" 493 32829 0x100: CUG, ug_logic_counter
    //  43 A "Decade Counter" 483 32829 0x100: CUG, ug_logic_decade
    //  44 A "NOR Gate" 357 325 0x100: CUG, ug_logic_NOR
    //  45 A "NAND Gate" 455 325 0x100: CUG, ug_logic_NAND
    //  46 A "XOR Gate" 454 325 0x100: CUG, ug_logic_XOR
    //  47 A "OR Gate" 453 325 0x100: CUG, ug_logic_OR
    //  48 A "AND Gate" 452 325 0x100: CUG, ug_logic_AND
    //  49 A "NOT Gate" 456 325 0x100: CUG, ug_logic_not
    //  50 A "Shift Register" 485 325 0x100: CUG, ug_logic_shift
    //  51 A "Ceil" 512 312 0x100: CUG, ug_math_ceil
    //  52 A "Divide" 507 312 0x100: CUG, ug_math_div
    //  53 A "Floor" 511 312 0x100: CUG, ug_math_floor
    //  54 A "Multiply" 506 312 0x100: CUG, ug_math_mult
    //  55 A "Subtract" 508 312 0x100: CUG, ug_math_sub
    //  56 A "MIDI Automator" 490 32829 0x140: CMidiAutomator, ug_midi_automator
    //  57 A "MIDI Automator Output" 491 32829 0x8: CUG, ug_patch_automator_out
    //  58 A "Controllers" 431 292 0x100: CUG, ug_midi_controllers
    //  59 A "MIDI Filter" 492 292 0x100: CUG, ug_midi_filter
    //  60 A "MIDI In" 416 292 0x100: CUG, ug_midi_in
    //  61 A "KeyBoard" 464 32828 0x180: Ctl_Keyboard2, ug_midi_keyboard
    //  62 A "MIDI Monitor" 477 292 0x180: Ctl_tty, ug_midi_monitor
    //  63 A "MIDI Out" 430 292 0x100: CUG, ug_midi_out
    //  64 A "MIDI Player" 408 292 0x100: CUG, ug_midi_player
    //  65 A "MIDI Recorder" 481 32829 0x100: CUG, ug_midi_recorder
    //  66 A "Midi to CV" 409 292 0x160: CUG, ug_midi_to_cv
    //  67 A "Monitor" 420 324 0x180: Ctl_tty, ug_monitor
    //  68 A "Monostable" 489 325 0x100: CUG, ug_monostable
    //  69 A "Ring Modulator" 461 317 0x100: CUG, ug_multiplier
    //  70 A "Level Adj" 411 303 0x100: CUG, ug_multiplier
    //  71 A "Button" 0 32829 0x108: CUG, ug_obs_UPushButton
    //  72 A "Switch_obs" 0 32829 0x108: CUG, ug_obs_USwitch_v1
    //  73 A "Switch2_obs" 0 32829 0x108: CUG, ug_obs_USwitch2_v1
    //  74 A "Soundfont Oscillator" 514 144 0x180: Cosc_sf, ug_osc_sf
    //  75 A "Oscillator" 32819 32820 0x100: CUG, ug_oscillator2
    //  76 A "Phase Dist Osc" 32822 32820 0x100: CUG, ug_oscillator_pd
    //  77 A "Pan" 437 303 0x100: CUG, ug_pan
    //  78 D "WB Patch Automator" 415 292 0x40 kPatchAutomatorDspPins: ug_patch_automator
    //  79 A "WB Patch Parameter Setter" 146 32829 0x100: CUG, ug_patch_param_setter
    //  80 A "WB Patch Parameter Watcher" 153 32829 0x100: CUG, ug_patch_param_watcher
    //  81 A "Peak Follower" 441 303 0x100: CUG, ug_peak_det
    //  82 A "Plugin" 513 32829 0x100: CUG, ug_plugin
    //  83 A "Quantiser" 503 303 0x100: CUG, ug_quantiser
    //  84 A "random" 148 324 0x100: CUG, ug_random
    //  85 A "Rectifier" 451 303 0x100: CUG, ug_rectifier
    //  86 A "Sample and Hold" 465 303 0x100: CUG, ug_sample_hold
    //  87 A "Soundfont Player" 486 144 0x1E0: Ctl_SamplePlay2, ug_sample_player2
    //  88 A "Slider" 405 32828 0x180: Ctl_Slider, ug_slider
    //  89 A "Sound In" 516 323 0x100: CUG, ug_soundcard_in
    //  90 A "Sound Out" 515 323 0x100: CUG, ug_soundcard_out
    //  91 A "Drum Sequencer" 446 32829 0x180: CDrumSeq, ug_step_sequencer
    //  92 A "Switch (1->Many)" 438 239 0x100: CUG, ug_switch
    //  93 A "Switch (Many->1)" 439 239 0x100: CUG, ug_switch2
    //  94 A "OS Command" 510 324 0x100: CUG, ug_system_command
    //  95 A "1 KHz Tone" 480 32829 0x100: CUG, ug_test_tone
    //  96 A "Text Entry" 406 32828 0x180: Ctl_Text, ug_text_entry
    //  97 A "VCA" 413 303 0x100: CUG, ug_vca
    //  98 A "Voice Combiner" 518 324 0x100: CUG, ug_voice_combiner
    //  99 A "VoiceMonitor" 0 32829 0x8: CUG, ug_voice_monitor
    // 100 A "VoiceSplitter" 152 324 0x100: CUG, ug_voice_splitter
    // 101 A "Volt Meter" 500 32828 0x180: Ctl_VoltMeter, ug_volt_meter
    // 102 A "Voltage To List" 499 299 0x100: CUG, ug_voltage_to_enum
    // 103 C "VoltsToFloat" 142 299 0x100 kVoltsToFloatPins: CUG, ug_volts_to_float
    // 104 A "VST Input" 494 32829 0x8: CUG, ug_vst_in
    // 105 A "VST Output" 495 32829 0x8: CUG, ug_vst_out
    // 106 A "Audio In" 429 323 0x108: CUG, ug_wave_in
    // 107 A "Audio Out" 401 323 0x108: CUG, ug_wave_out
    // 108 A "Wave Player" 522 323 0x100: CUG, ug_wave_player
    // 109 A "Wave Recorder" 523 323 0x100: CUG, ug_wave_recorder
    // 110 A "WaveShaper" 447 32829 0x180: Ctl_WaveShape, ug_wave_shaper
    // 111 A "WaveShaper2" 476 303 0x180: Ctl_WaveShape2, ug_wave_shaper2
    // 112 C "UiAnimationScaleDb" 147 131 0x100 kUiAnimationScaleDbPins: ui_animation_scaler_db
    // 113 C "Bool Splitter" 137 131 0x100 kBoolSplitterPins: ui_bool_splitter
    // 114 C "Bools to List" 133 131 0x100 kBoolsToListPins: ui_bools_to_enum
    // 115 C "Sdk2 Enum To IntText" 201 131 0x100 kEnumToIntTextPins: ui_conv_enum_int_text
    // 116 C "Sdk2 IntText to Enum" 154 131 0x100 kIntTextToEnumPins: ui_conv_int_text_enum
    // 117 C "List To Bools" 130 131 0x100 kListToBoolsPins: ui_enum_to_bools
    // 118 B kFileDialogGui: ui_file_dialog
    // 119 C "UiFloatScaler" 145 131 0x100 kUiFloatScalerPins: ui_float_scaler
    // 120 C "Increment" 32837 32829 0x100 kIncrementPins: ui_incrementor
    // 121 C "Increment2" 191 144 0x100 kIncrement2Pins: ui_incrementor2
    // 122 B kListEntry3Gui: ui_list_entry3
    // 123 B kPopupMenuGui: ui_menu_popup
    // 124 C "PatchMemListIn_B" 196 32829 0x100 kPatchMemListInBPins: ui_param_enum_in_B
    // 125 B kQueMonitorGui: ui_que_monitor
    // 126 C "System Command2" 134 131 0x100 kSystemCommand2Pins: ui_system_command
    // 127 B kTextEntry3Gui: ui_text_entry3
    // 128 C "Text To Float" 32841 144 0x100 kTextToFloatPins: ui_text_to_float
    // 129 A "Thrasher" 422 32829 0x100: CUG, UThrasher
    (void)registry;
}

} // namespace

void RegisterBuiltinModules()
{
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterArchiveClasses();
        RegisterModuleTypes(ModuleRegistry::Instance());
    });
}
