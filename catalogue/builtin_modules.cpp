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
// A GUI-side row (B) registers as soon as its document class exists: its GUI
// object factory stays null, and the module shows nothing on the panel, until
// the GUI class named beside it is built. Any other row whose classes are not
// built yet stands as a comment:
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
#include "catalogue/loading_locks.h"
#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "catalogue/xml_node.h"
#include "controls/cmybmpctrl3.h"
#include "controls/cpanelboxwnd.h"
#include "controls/cpattseq.h"
#include "controls/ctl_combo.h"
#include "controls/ctl_env_edit.h"
#include "controls/ctl_freqan.h"
#include "controls/ctl_keyboard.h"
#include "controls/ctl_meters.h"
#include "controls/ctl_selfdrawing.h"
#include "controls/ctl_selfdrawing_control.h"
#include "controls/ctl_slider.h"
#include "controls/ctl_soundfont.h"
#include "controls/ctl_text.h"
#include "controls/ctl_tty.h"
#include "controls/ctl_waveshape.h"
#include "controls/evaluator.h"
#include "core/ccontainer.h"
#include "core/cdocob.h"
#include "core/cline2.h"
#include "core/cplug2.h"
#include "core/cplug4.h"
#include "core/cug.h"
#include "core/document_model.h"
#include "core/cug_programs.h"
#include "core/embedded_file.h"
#include "core/plug_decorators.h"
#include "core/simple_modules.h"
#include "gui_bindings/cpatchseldecorator.h"
#include "gui_bindings/gui_binding_ops.h"
#include "gui_bindings/ui_bool_modules.h"
#include "gui_bindings/ui_converters.h"
#include "gui_bindings/ui_que_monitor.h"
#include "gui_bindings/ui_scalers.h"
#include "controls/ui_sub_controls.h"
#include "gui_bindings/ui_system_command.h"
#include "engine/ug_adder2.h"
#include "gui/cgraphicobject.h"
#include "controls/visual_builder.h"
#include "engine/ug_container.h"
#include "engine/ug_io_mod.h"
#include "gui/anim_bitmap.h"
#include "gui/skin_info.h"
#include "hosting/cplugin2.h"
#include "hosting/ctl_vst_plugin.h"
#include "hosting/module_info3.h"
#include "hosting/ui_plugin3.h"
#include "core/plug_description_self_contained.h"
#include "hosting/ug_plugin.h"
#include "hosting/ug_vst_plugin.h"
#include "modules/midi/ug_cv_midi.h"
#include "modules/midi/ug_drum_trigger.h"
#include "modules/midi/ug_midi_automator.h"
#include "modules/midi/ug_midi_controllers.h"
#include "modules/midi/ug_midi_filter.h"
#include "modules/midi/ug_midi_in.h"
#include "modules/midi/ug_midi_keyboard.h"
#include "modules/midi/ug_midi_to_cv.h"
#include "modules/midi/ug_patch_automator.h"
#include "modules/midi/ug_patch_automator_out.h"
#include "modules/midi/ug_patch_param_setter.h"
#include "modules/players/ug_midi_player.h"
#include "modules/players/ug_midi_recorder.h"
#include "modules/players/ug_osc_sf.h"
#include "modules/players/ug_sample_player2.h"
#include "modules/players/ug_step_sequencer.h"
#include "modules/players/ug_wave_in.h"
#include "modules/players/ug_wave_out.h"
#include "modules/sound/ug_combobox.h"
#include "modules/sound/ug_control_plugs.h"
#include "modules/sound/ug_delay.h"
#include "modules/sound/ug_envelope.h"
#include "modules/sound/ug_envelope_ms.h"
#include "modules/sound/ug_feedback_delay.h"
#include "modules/sound/ug_filter_1pole.h"
#include "modules/sound/ug_filter_allpass.h"
#include "modules/sound/ug_filter_biquad.h"
#include "modules/sound/ug_filter_eq_parametric.h"
#include "modules/sound/ug_filter_sv.h"
#include "modules/sound/ug_oscillator2.h"
#include "modules/sound/ug_oscillator_pd.h"
#include "modules/utility/ug_clipper.h"
#include "modules/utility/ug_comparator.h"
#include "modules/utility/ug_fixed_values.h"
#include "modules/utility/ug_float_to_volts.h"
#include "modules/utility/ug_generic_1_1.h"
#include "modules/utility/ug_freq_anal.h"
#include "modules/utility/ug_led.h"
#include "modules/utility/ug_logic_complex.h"
#include "modules/utility/ug_logic_gate.h"
#include "modules/utility/ug_math_base.h"
#include "modules/utility/ug_monitor.h"
#include "modules/utility/ug_monostable.h"
#include "modules/utility/ug_obsolete.h"
#include "modules/utility/ug_pan.h"
#include "modules/utility/ug_peak_det.h"
#include "modules/utility/ug_random.h"
#include "modules/utility/ug_sample_hold.h"
#include "modules/utility/ug_slider.h"
#include "modules/utility/ug_soundcard_in.h"
#include "modules/utility/ug_soundcard_out.h"
#include "modules/utility/ug_switch.h"
#include "modules/utility/ug_system_command.h"
#include "modules/utility/ug_test_tone.h"
#include "modules/utility/ug_thrasher.h"
#include "modules/utility/ug_vca.h"
#include "modules/utility/ug_voice_combiner.h"
#include "modules/utility/ug_voice_monitor.h"
#include "modules/utility/ug_voice_splitter.h"
#include "modules/utility/ug_volt_meter.h"
#include "parameters/patch_manager.h"
#include "parameters/persistance_registry.h"
#include "platform/classlib/cobject.h"
#include "shell/ug_vst_io.h"

namespace {

// The factories the rows hand to the catalogue.
template <class T>
ug_base* NewDsp() {
    return new T;
}

template <class T>
CUG* NewDocument(Module_Info* type) {
    return new T(type);
}

// The run-time class records through which the project archive recreates
// objects by class name, grouped by the base their record names. The classes
// not built yet are listed in the comments.
void RegisterArchiveClasses() {
    for (const CRuntimeClass* record : {
             // Base CObject (PlugDescriptionSelfContained: with plug-in hosting, below).
             RUNTIME_CLASS(CDocOb),
             RUNTIME_CLASS(imbedded_file),
             RUNTIME_CLASS(InterfaceObject),
             RUNTIME_CLASS(CPlug2),
             RUNTIME_CLASS(PlugDescriptionDecorator),
             RUNTIME_CLASS(Module_Info),
             RUNTIME_CLASS(CPatchManager),
             RUNTIME_CLASS(CSkinBitmap),
             RUNTIME_CLASS(SkinInfo),
             RUNTIME_CLASS(SkinFontInfo),
             // Base CDocOb.
             RUNTIME_CLASS(CLine2),
             RUNTIME_CLASS(control_ob_base),
             RUNTIME_CLASS(CUG),
             // Base CUG.
             RUNTIME_CLASS(CContainer),
             RUNTIME_CLASS(CUG_with_patches),
             RUNTIME_CLASS(CControlPlugs),
             RUNTIME_CLASS(CFeedbackDelay),
             RUNTIME_CLASS(ui_animation_scaler_db),
             RUNTIME_CLASS(ui_bool_splitter),
             RUNTIME_CLASS(ui_bools_to_enum),
             RUNTIME_CLASS(ui_conv_enum_int_text),
             RUNTIME_CLASS(ui_conv_int_text_enum),
             RUNTIME_CLASS(ui_enum_to_bools),
             RUNTIME_CLASS(ui_float_scaler),
             RUNTIME_CLASS(ui_incrementor),
             RUNTIME_CLASS(ui_incrementor2),
             RUNTIME_CLASS(ui_param_enum_in_B),
             RUNTIME_CLASS(ui_system_command),
             RUNTIME_CLASS(ui_text_to_float),
             RUNTIME_CLASS(CMidiAutomator),
             RUNTIME_CLASS(CPlugin),
             RUNTIME_CLASS(CSwitch),
             RUNTIME_CLASS(CUG2),
             RUNTIME_CLASS(Ctl_SelfDrawing2),
             RUNTIME_CLASS(CControl),
             RUNTIME_CLASS(Ctl_Keyboard2),
             // Base CControl.
             RUNTIME_CLASS(Ctl_PushButton),
             RUNTIME_CLASS(Ctl_SelfDrawing),
             // The sequencer documents (the old one on CUG) and the envelope and wave-shape editors.
             RUNTIME_CLASS(CStepSeq),
             RUNTIME_CLASS(CPattSeq),
             RUNTIME_CLASS(CDrumSeq),
             RUNTIME_CLASS(CStepSeq2),
             RUNTIME_CLASS(Ctl_Env_Edit),
             RUNTIME_CLASS(Ctl_WaveShape),
             RUNTIME_CLASS(Ctl_WaveShape2),
             RUNTIME_CLASS(Ctl_Combo),
             RUNTIME_CLASS(Ctl_LED),
             RUNTIME_CLASS(Ctl_PeakMeter),
             RUNTIME_CLASS(Ctl_Slider),
             RUNTIME_CLASS(Ctl_Text),
             RUNTIME_CLASS(Ctl_VoltMeter),
             RUNTIME_CLASS(Ctl_Keyboard),
             RUNTIME_CLASS(ui_control2),
             // Base Ctl_SelfDrawing.
             RUNTIME_CLASS(Ctl_tty),
             RUNTIME_CLASS(Ctl_FreqAn),
             RUNTIME_CLASS(Ctl_Soundfont_base),
             // Base Ctl_Soundfont_base.
             RUNTIME_CLASS(Cosc_sf),
             RUNTIME_CLASS(Ctl_SamplePlay2),
             // Base Module_Info, CPlug4 and CPlugin: with plug-in hosting, below.
             // Base control_ob_base.
             RUNTIME_CLASS(control_ob),
             // Base CObject: a window object of old projects, read and dropped.
             RUNTIME_CLASS(CGraphicObject),
             // Base CSkinBitmap.
             RUNTIME_CLASS(CAnimBitmap),
             // Base PlugDescriptionDecorator.
             RUNTIME_CLASS(CPlug4),
             RUNTIME_CLASS(Plug_decorator_autoduplicate),
             RUNTIME_CLASS(Plug_decorator_default),
             RUNTIME_CLASS(Plug_decorator_namable),
             RUNTIME_CLASS(Plug_decorator_sdk2),
             // Base CPlug4.
             RUNTIME_CLASS(CPlugIO4),
             RUNTIME_CLASS(CPlugSdk2Dynamic),
             // Plug-in hosting: base CObject, base Module_Info, base CPlugin.
             RUNTIME_CLASS(PlugDescriptionSelfContained),
             RUNTIME_CLASS(Module_Info3),
             RUNTIME_CLASS(CPlugin2),
             // Plug-in hosting: base CUG_with_patches.
             RUNTIME_CLASS(Ctl_VST_Plugin),
         })
        CRuntimeClass::Register(record);
}

void RegisterModuleTypes(ModuleRegistry& registry) {
    registry.RegisterGuiModule(kContainerGui.info, kContainerGui.pins, CreateContainerGui);
    registry.RegisterModule(
        new Module_Info("VST Plugin", 440, 32829, NewDocument<Ctl_VST_Plugin>, NewDsp<ug_vst_plugin>, 0x188));
    registry.RegisterGuiModule(kImage2Gui.info, kImage2Gui.pins, CreateImage2Gui);
    registry.RegisterGuiModule(kImageJoystickGui.info, kImageJoystickGui.pins, CreateImageJoystickGui);
    registry.RegisterGuiModule(kImageTintedGui.info, kImageTintedGui.pins, CreateImageTintedGui);
    registry.RegisterGuiModule(kPanelGroup2Gui.info, kPanelGroup2Gui.pins, CreatePanelGroupGui);
    // The persistable parameter classes register here, in the order 1, 0, 6, 4, 8, 10, 20 to 28.
    RegisterPatchParameterClasses();
    registry.RegisterGuiModule(kPatchAutomatorGui.info, kPatchAutomatorGui.pins, CreatePatchSelDecorator);
    registry.RegisterModule(
        new Module_Info("Step Sequencer", 444, 32829, NewDocument<CStepSeq2>, NewDsp<ug_step_sequencer>, 0x180));
    registry.RegisterModule(new Module_Info("8 Stage Env", 450, 32829, nullptr, NewDsp<ug_8_stage>, 0x100));
    registry.RegisterModule(new Module_Info("Float Adder2", 474, 32829, nullptr, NewDsp<ug_adder2>, 0x8));
    registry.RegisterModule(new Module_Info("MIDI Adder2", 474, 32829, nullptr, NewDsp<ug_adder_midi>, 0x8));
    registry.RegisterModule(new Module_Info("ADSR", 402, 144, nullptr, NewDsp<ug_adsr>, 0x100));
    registry.RegisterModule(new Module_Info("Clipper", 419, 317, nullptr, NewDsp<ug_clipper>, 0x100));
    registry.RegisterModule(
        new Module_Info("List Entry", 407, 32828, NewDocument<Ctl_Combo>, NewDsp<ug_combobox>, 0x180));
    registry.RegisterModule(new Module_Info("Comparator", 498, 303, nullptr, NewDsp<ug_comparator>, 0x100));
    static const StaticModuleRecord container{0,
                                              "Container",
                                              403,
                                              0,
                                              NewDocument<CContainer>,
                                              NewDsp<ug_container>,
                                              0x103,
                                              kContainerDspPins.pins,
                                              kContainerDspPins.count};
    registry.RegisterStaticDspModule(&container);
    registry.RegisterModule(
        new Module_Info("Control Plugs", 521, 32829, NewDocument<CControlPlugs>, NewDsp<ug_control_plugs>, 0x100));
    registry.RegisterModule(new Module_Info("X-Mix", 442, 303, nullptr, NewDsp<ug_cross_fade>, 0x100));
    registry.RegisterModule(new Module_Info("Trigger to MIDI", 484, 292, nullptr, NewDsp<ug_cv_midi>, 0x100));
    registry.RegisterModule(new Module_Info("Delay", 417, 32829, nullptr, NewDsp<ug_delay>, 0x100));
    registry.RegisterModule(new Module_Info("Delay2", 517, 317, nullptr, NewDsp<ug_delay2>, 0x100));
    registry.RegisterModule(new Module_Info("Denormal Detector", 505, 324, nullptr, NewDsp<ug_denormal_detect>, 0x100));
    registry.RegisterModule(new Module_Info("Denormal Cleaner", 504, 324, nullptr, NewDsp<ug_denormal_stop>, 0x100));
    registry.RegisterModule(new Module_Info("Drum Trigger", 414, 292, nullptr, NewDsp<ug_drum_trigger>, 0x160));
    registry.RegisterModule(
        new Module_Info("Multistage Env", 496, 32829, NewDocument<Ctl_Env_Edit>, NewDsp<ug_envelope_ms>, 0x180));
    registry.RegisterModule(
        new Module_Info("Feedback Delay", 524, 324, NewDocument<CFeedbackDelay>, NewDsp<ug_feedback_delay>, 0x100));
    registry.RegisterModule(new Module_Info("1 Pole HP", 501, 301, nullptr, NewDsp<ug_filter_1pole_hp>, 0x100));
    registry.RegisterModule(new Module_Info("1 Pole LP", 458, 301, nullptr, NewDsp<ug_filter_1pole>, 0x100));
    registry.RegisterModule(new Module_Info("All Pass", 467, 301, nullptr, NewDsp<ug_filter_allpass>, 0x100));
    registry.RegisterModule(new Module_Info("Moog Filter", 448, 301, nullptr, NewDsp<ug_filter_biquad>, 0x100));
    registry.RegisterModule(
        new Module_Info("Parametric EQ", 509, 32829, nullptr, NewDsp<ug_filter_eq_parametric>, 0x100));
    registry.RegisterModule(new Module_Info("SV Filter", 412, 301, nullptr, NewDsp<ug_filter_sv>, 0x100));
    registry.RegisterModule(new Module_Info("Fixed Values", 462, 32828, nullptr, NewDsp<ug_fixed_values>, 0x100));
    static const StaticModuleRecord floatToVolts{0,     "FloatToVolts",         141,
                                                 299,   NewDocument<CUG>,       NewDsp<ug_float_to_volts>,
                                                 0x100, kFloatToVoltsPins.pins, kFloatToVoltsPins.count};
    registry.RegisterStaticDspModule(&floatToVolts);
    registry.RegisterModule(
        new Module_Info("Freq Analyser", 468, 32828, NewDocument<Ctl_FreqAn>, NewDsp<ug_freq_anal>, 0x180));
    registry.RegisterModule(new Module_Info("Inverter", 426, 144, nullptr, NewDsp<ug_inverter>, 0x100));
    registry.RegisterModule(new Module_Info("IO Mod", 404, 0, nullptr, NewDsp<ug_io_mod>, 0x106));
    registry.RegisterModule(
        new Module_Info("Peak Meter", 460, 32829, NewDocument<Ctl_PeakMeter>, NewDsp<ug_peak_meter>, 0x180));
    registry.RegisterModule(new Module_Info("LED Indicator", 449, 32829, NewDocument<Ctl_LED>, NewDsp<ug_led>, 0x180));
    registry.RegisterModule(new Module_Info("Binary Counter", 482, 325, nullptr, NewDsp<ug_logic_Bin_Count>, 0x100));
    registry.RegisterModule(new Module_Info("Step Counter2", 525, 325, nullptr, NewDsp<ug_logic_counter2>, 0x100));
    registry.RegisterModule(new Module_Info("Step Counter", 493, 32829, nullptr, NewDsp<ug_logic_counter>, 0x100));
    registry.RegisterModule(new Module_Info("Decade Counter", 483, 32829, nullptr, NewDsp<ug_logic_decade>, 0x100));
    registry.RegisterModule(new Module_Info("NOR Gate", 357, 325, nullptr, NewDsp<ug_logic_NOR>, 0x100));
    registry.RegisterModule(new Module_Info("NAND Gate", 455, 325, nullptr, NewDsp<ug_logic_NAND>, 0x100));
    registry.RegisterModule(new Module_Info("XOR Gate", 454, 325, nullptr, NewDsp<ug_logic_XOR>, 0x100));
    registry.RegisterModule(new Module_Info("OR Gate", 453, 325, nullptr, NewDsp<ug_logic_OR>, 0x100));
    registry.RegisterModule(new Module_Info("AND Gate", 452, 325, nullptr, NewDsp<ug_logic_AND>, 0x100));
    registry.RegisterModule(new Module_Info("NOT Gate", 456, 325, nullptr, NewDsp<ug_logic_not>, 0x100));
    registry.RegisterModule(new Module_Info("Shift Register", 485, 325, nullptr, NewDsp<ug_logic_shift>, 0x100));
    registry.RegisterModule(new Module_Info("Ceil", 512, 312, nullptr, NewDsp<ug_math_ceil>, 0x100));
    registry.RegisterModule(new Module_Info("Divide", 507, 312, nullptr, NewDsp<ug_math_div>, 0x100));
    registry.RegisterModule(new Module_Info("Floor", 511, 312, nullptr, NewDsp<ug_math_floor>, 0x100));
    registry.RegisterModule(new Module_Info("Multiply", 506, 312, nullptr, NewDsp<ug_math_mult>, 0x100));
    registry.RegisterModule(new Module_Info("Subtract", 508, 312, nullptr, NewDsp<ug_math_sub>, 0x100));
    registry.RegisterModule(
        new Module_Info("MIDI Automator", 490, 32829, NewDocument<CMidiAutomator>, NewDsp<ug_midi_automator>, 0x140));
    registry.RegisterModule(
        new Module_Info("MIDI Automator Output", 491, 32829, nullptr, NewDsp<ug_patch_automator_out>, 0x8));
    registry.RegisterModule(new Module_Info("Controllers", 431, 292, nullptr, NewDsp<ug_midi_controllers>, 0x100));
    registry.RegisterModule(new Module_Info("MIDI Filter", 492, 292, nullptr, NewDsp<ug_midi_filter>, 0x100));
    registry.RegisterModule(new Module_Info("MIDI In", 416, 292, nullptr, NewDsp<ug_midi_in>, 0x100));
    registry.RegisterModule(
        new Module_Info("KeyBoard", 464, 32828, NewDocument<Ctl_Keyboard2>, NewDsp<ug_midi_keyboard>, 0x180));
    registry.RegisterModule(
        new Module_Info("MIDI Monitor", 477, 292, NewDocument<Ctl_tty>, NewDsp<ug_midi_monitor>, 0x180));
    registry.RegisterModule(new Module_Info("MIDI Out", 430, 292, nullptr, NewDsp<ug_midi_out>, 0x100));
    registry.RegisterModule(new Module_Info("MIDI Player", 408, 292, nullptr, NewDsp<ug_midi_player>, 0x100));
    registry.RegisterModule(new Module_Info("MIDI Recorder", 481, 32829, nullptr, NewDsp<ug_midi_recorder>, 0x100));
    registry.RegisterModule(new Module_Info("Midi to CV", 409, 292, nullptr, NewDsp<ug_midi_to_cv>, 0x160));
    registry.RegisterModule(new Module_Info("Monitor", 420, 324, NewDocument<Ctl_tty>, NewDsp<ug_monitor>, 0x180));
    registry.RegisterModule(new Module_Info("Monostable", 489, 325, nullptr, NewDsp<ug_monostable>, 0x100));
    registry.RegisterModule(new Module_Info("Ring Modulator", 461, 317, nullptr, NewDsp<ug_multiplier>, 0x100));
    registry.RegisterModule(new Module_Info("Level Adj", 411, 303, nullptr, NewDsp<ug_multiplier>, 0x100));
    registry.RegisterModule(new Module_Info("Button", 0, 32829, nullptr, NewDsp<ug_obs_UPushButton>, 0x108));
    registry.RegisterModule(new Module_Info("Switch_obs", 0, 32829, nullptr, NewDsp<ug_obs_USwitch_v1>, 0x108));
    registry.RegisterModule(new Module_Info("Switch2_obs", 0, 32829, nullptr, NewDsp<ug_obs_USwitch2_v1>, 0x108));
    registry.RegisterModule(
        new Module_Info("Soundfont Oscillator", 514, 144, NewDocument<Cosc_sf>, NewDsp<ug_osc_sf>, 0x180));
    registry.RegisterModule(new Module_Info("Oscillator", 32819, 32820, nullptr, NewDsp<ug_oscillator2>, 0x100));
    registry.RegisterModule(new Module_Info("Phase Dist Osc", 32822, 32820, nullptr, NewDsp<ug_oscillator_pd>, 0x100));
    registry.RegisterModule(new Module_Info("Pan", 437, 303, nullptr, NewDsp<ug_pan>, 0x100));
    static const StaticModuleRecordNoGui patchAutomator{"WB Patch Automator",        415,  292,
                                                        NewDsp<ug_patch_automator>,  0x40, kPatchAutomatorDspPins.pins,
                                                        kPatchAutomatorDspPins.count};
    registry.RegisterStaticModuleNoGui(&patchAutomator);
    registry.RegisterModule(
        new Module_Info("WB Patch Parameter Setter", 146, 32829, nullptr, NewDsp<ug_patch_param_setter>, 0x100));
    registry.RegisterModule(
        new Module_Info("WB Patch Parameter Watcher", 153, 32829, nullptr, NewDsp<ug_patch_param_watcher>, 0x100));
    registry.RegisterModule(new Module_Info("Peak Follower", 441, 303, nullptr, NewDsp<ug_peak_det>, 0x100));
    registry.RegisterModule(new Module_Info("Plugin", 513, 32829, nullptr, NewDsp<ug_plugin>, 0x100));
    registry.RegisterModule(new Module_Info("Quantiser", 503, 303, nullptr, NewDsp<ug_quantiser>, 0x100));
    registry.RegisterModule(new Module_Info("random", 148, 324, nullptr, NewDsp<ug_random>, 0x100));
    registry.RegisterModule(new Module_Info("Rectifier", 451, 303, nullptr, NewDsp<ug_rectifier>, 0x100));
    registry.RegisterModule(new Module_Info("Sample and Hold", 465, 303, nullptr, NewDsp<ug_sample_hold>, 0x100));
    registry.RegisterModule(
        new Module_Info("Soundfont Player", 486, 144, NewDocument<Ctl_SamplePlay2>, NewDsp<ug_sample_player2>, 0x1E0));
    registry.RegisterModule(new Module_Info("Slider", 405, 32828, NewDocument<Ctl_Slider>, NewDsp<ug_slider>, 0x180));
    registry.RegisterModule(new Module_Info("Sound In", 516, 323, nullptr, NewDsp<ug_soundcard_in>, 0x100));
    registry.RegisterModule(new Module_Info("Sound Out", 515, 323, nullptr, NewDsp<ug_soundcard_out>, 0x100));
    registry.RegisterModule(
        new Module_Info("Drum Sequencer", 446, 32829, NewDocument<CDrumSeq>, NewDsp<ug_step_sequencer>, 0x180));
    registry.RegisterModule(new Module_Info("Switch (1->Many)", 438, 239, nullptr, NewDsp<ug_switch>, 0x100));
    registry.RegisterModule(new Module_Info("Switch (Many->1)", 439, 239, nullptr, NewDsp<ug_switch2>, 0x100));
    registry.RegisterModule(new Module_Info("OS Command", 510, 324, nullptr, NewDsp<ug_system_command>, 0x100));
    registry.RegisterModule(new Module_Info("1 KHz Tone", 480, 32829, nullptr, NewDsp<ug_test_tone>, 0x100));
    registry.RegisterModule(
        new Module_Info("Text Entry", 406, 32828, NewDocument<Ctl_Text>, NewDsp<ug_text_entry>, 0x180));
    registry.RegisterModule(new Module_Info("VCA", 413, 303, nullptr, NewDsp<ug_vca>, 0x100));
    registry.RegisterModule(new Module_Info("Voice Combiner", 518, 324, nullptr, NewDsp<ug_voice_combiner>, 0x100));
    registry.RegisterModule(new Module_Info("VoiceMonitor", 0, 32829, nullptr, NewDsp<ug_voice_monitor>, 0x8));
    registry.RegisterModule(new Module_Info("VoiceSplitter", 152, 324, nullptr, NewDsp<ug_voice_splitter>, 0x100));
    registry.RegisterModule(
        new Module_Info("Volt Meter", 500, 32828, NewDocument<Ctl_VoltMeter>, NewDsp<ug_volt_meter>, 0x180));
    registry.RegisterModule(new Module_Info("Voltage To List", 499, 299, nullptr, NewDsp<ug_voltage_to_enum>, 0x100));
    static const StaticModuleRecord voltsToFloat{0,     "VoltsToFloat",         142,
                                                 299,   NewDocument<CUG>,       NewDsp<ug_volts_to_float>,
                                                 0x100, kVoltsToFloatPins.pins, kVoltsToFloatPins.count};
    registry.RegisterStaticDspModule(&voltsToFloat);
    registry.RegisterModule(new Module_Info("VST Input", 494, 32829, nullptr, NewDsp<ug_vst_in>, 8));
    registry.RegisterModule(new Module_Info("VST Output", 495, 32829, nullptr, NewDsp<ug_vst_out>, 8));
    registry.RegisterModule(new Module_Info("Audio In", 429, 323, nullptr, NewDsp<ug_wave_in>, 0x108));
    registry.RegisterModule(new Module_Info("Audio Out", 401, 323, nullptr, NewDsp<ug_wave_out>, 0x108));
    registry.RegisterModule(new Module_Info("Wave Player", 522, 323, nullptr, NewDsp<ug_wave_player>, 0x100));
    registry.RegisterModule(new Module_Info("Wave Recorder", 523, 323, nullptr, NewDsp<ug_wave_recorder>, 0x100));
    registry.RegisterModule(
        new Module_Info("WaveShaper", 447, 32829, NewDocument<Ctl_WaveShape>, NewDsp<ug_wave_shaper>, 0x180));
    ug_wave_shaper2::SetFormulaEvaluator(EvaluateShapeFormula);
    registry.RegisterModule(
        new Module_Info("WaveShaper2", 476, 303, NewDocument<Ctl_WaveShape2>, NewDsp<ug_wave_shaper2>, 0x180));
    static const StaticModuleRecord uiAnimationScaleDb{0,
                                                       "UiAnimationScaleDb",
                                                       147,
                                                       131,
                                                       NewDocument<ui_animation_scaler_db>,
                                                       nullptr,
                                                       0x100,
                                                       kUiAnimationScaleDbPins.pins,
                                                       kUiAnimationScaleDbPins.count};
    registry.RegisterStaticDspModule(&uiAnimationScaleDb);
    static const StaticModuleRecord boolSplitter{0,
                                                 "Bool Splitter",
                                                 137,
                                                 131,
                                                 NewDocument<ui_bool_splitter>,
                                                 nullptr,
                                                 0x100,
                                                 kBoolSplitterPins.pins,
                                                 kBoolSplitterPins.count};
    registry.RegisterStaticDspModule(&boolSplitter);
    static const StaticModuleRecord boolsToList{0,
                                                "Bools to List",
                                                133,
                                                131,
                                                NewDocument<ui_bools_to_enum>,
                                                nullptr,
                                                0x100,
                                                kBoolsToListPins.pins,
                                                kBoolsToListPins.count};
    registry.RegisterStaticDspModule(&boolsToList);
    static const StaticModuleRecord enumToIntText{0,
                                                  "Sdk2 Enum To IntText",
                                                  201,
                                                  131,
                                                  NewDocument<ui_conv_enum_int_text>,
                                                  nullptr,
                                                  0x100,
                                                  kEnumToIntTextPins.pins,
                                                  kEnumToIntTextPins.count};
    registry.RegisterStaticDspModule(&enumToIntText);
    static const StaticModuleRecord intTextToEnum{0,
                                                  "Sdk2 IntText to Enum",
                                                  154,
                                                  131,
                                                  NewDocument<ui_conv_int_text_enum>,
                                                  nullptr,
                                                  0x100,
                                                  kIntTextToEnumPins.pins,
                                                  kIntTextToEnumPins.count};
    registry.RegisterStaticDspModule(&intTextToEnum);
    static const StaticModuleRecord listToBools{0,
                                                "List To Bools",
                                                130,
                                                131,
                                                NewDocument<ui_enum_to_bools>,
                                                nullptr,
                                                0x100,
                                                kListToBoolsPins.pins,
                                                kListToBoolsPins.count};
    registry.RegisterStaticDspModule(&listToBools);
    registry.RegisterGuiModule(kFileDialogGui.info, kFileDialogGui.pins, CreateFileDialog);
    static const StaticModuleRecord uiFloatScaler{0,
                                                  "UiFloatScaler",
                                                  145,
                                                  131,
                                                  NewDocument<ui_float_scaler>,
                                                  nullptr,
                                                  0x100,
                                                  kUiFloatScalerPins.pins,
                                                  kUiFloatScalerPins.count};
    registry.RegisterStaticDspModule(&uiFloatScaler);
    static const StaticModuleRecord increment{0,
                                              "Increment",
                                              32837,
                                              32829,
                                              NewDocument<ui_incrementor>,
                                              nullptr,
                                              0x100,
                                              kIncrementPins.pins,
                                              kIncrementPins.count};
    registry.RegisterStaticDspModule(&increment);
    static const StaticModuleRecord increment2{0,
                                               "Increment2",
                                               191,
                                               144,
                                               NewDocument<ui_incrementor2>,
                                               nullptr,
                                               0x100,
                                               kIncrement2Pins.pins,
                                               kIncrement2Pins.count};
    registry.RegisterStaticDspModule(&increment2);
    registry.RegisterGuiModule(kListEntry3Gui.info, kListEntry3Gui.pins, CreateListEntry3);
    registry.RegisterGuiModule(kPopupMenuGui.info, kPopupMenuGui.pins, CreateMenuPopup);
    static const StaticModuleRecord patchMemListInB{0,
                                                    "PatchMemListIn_B",
                                                    196,
                                                    32829,
                                                    NewDocument<ui_param_enum_in_B>,
                                                    nullptr,
                                                    0x100,
                                                    kPatchMemListInBPins.pins,
                                                    kPatchMemListInBPins.count};
    registry.RegisterStaticDspModule(&patchMemListInB);
    registry.RegisterGuiModule(kQueMonitorGui.info, kQueMonitorGui.pins, CreateQueMonitor);
    static const StaticModuleRecord systemCommand2{0,
                                                   "System Command2",
                                                   134,
                                                   131,
                                                   NewDocument<ui_system_command>,
                                                   nullptr,
                                                   0x100,
                                                   kSystemCommand2Pins.pins,
                                                   kSystemCommand2Pins.count};
    registry.RegisterStaticDspModule(&systemCommand2);
    registry.RegisterGuiModule(kTextEntry3Gui.info, kTextEntry3Gui.pins, CreateTextEntry3);
    static const StaticModuleRecord textToFloat{0,
                                                "Text To Float",
                                                32841,
                                                144,
                                                NewDocument<ui_text_to_float>,
                                                nullptr,
                                                0x100,
                                                kTextToFloatPins.pins,
                                                kTextToFloatPins.count};
    registry.RegisterStaticDspModule(&textToFloat);
    registry.RegisterModule(new Module_Info("Thrasher", 422, 32829, nullptr, NewDsp<UThrasher>, 0x100));
}

} // namespace

void InstallSubsystemHooks() {
    // Document factories of the catalogue.
    InstallDocumentModel();
    // The feedback delay's document object makes the DSP of its output half.
    CFeedbackDelay::SetOutputHalfFactory(MakeFeedbackDelayOutput);
    // The GUI framework builds the visuals of document objects.
    InstallVisualObjects();
    // The GUI bindings: typed variables and controls of plugs, the patch
    // memory bridge, then the GUI pins of panel building.
    InstallGuiBindings();
    InstallGuiVisualBindings();
    // Module plug-in files register while projects load, after the list.
    InstallSdk2Hosting();
    InstallSdk3GuiHosting();
}

void RegisterBuiltinModules() {
    static std::once_flag once;
    std::call_once(once, [] {
        InstallSubsystemHooks();
        // The process-wide objects that registrations and readers use exist
        // before the first type registers.
        GetSdk2LoadingLock();
        GetVstLoadingLock();
        GetFallbackPinDescription();
        GetXmlEntityTable();
        GetDefaultXmlParseOptions();
        GetDefaultXmlWriteOptions();
        RegisterArchiveClasses();
        RegisterModuleTypes(ModuleRegistry::Instance());
    });
}
