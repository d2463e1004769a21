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
// Every row is one call with the type's descriptor (catalogue/module_descriptor.h)
// and the factories of its objects, in one of four forms:
//   A  AddModule: the pins are the pin list of the DSP class, whose header
//      declares the descriptor (the catalogue adds MTF_DSP_PIN_LIST);
//   B  AddGui: the GUI side, from the info and pin callbacks;
//   C  AddTable: the pins are a static table;
//   D  AddTableNoGui: the DSP half of a type whose GUI half makes its document.
// The descriptions of forms B to D are in catalogue/builtin_pin_tables.h.

#include "catalogue/builtin_modules.h"

#include <cassert>
#include <mutex>

#include "catalogue/builtin_pin_tables.h"
#include "catalogue/interface_object.h"
#include "catalogue/loading_locks.h"
#include "catalogue/module_descriptor.h"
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

// The GUI side of a type, described by its info and pin callbacks.
void AddGui(ModuleRegistry& registry, const GuiModuleDescription& type, GuiFactory gui) {
    registry.RegisterGuiModule(type.info, type.pins, gui);
}

// A type whose pins come from its static table; the DSP factory is null for
// a type that exists on the GUI side only.
void AddTable(ModuleRegistry& registry, const ModuleDescriptor& type, DocumentFactory document, DspFactory dsp) {
    const StaticModuleRecord record{0,
                                    type.typeId,
                                    type.nameStringId,
                                    type.categoryStringId,
                                    document,
                                    dsp,
                                    type.flags,
                                    type.staticPins.data(),
                                    static_cast<std::int32_t>(type.staticPins.size())};
    registry.RegisterStaticDspModule(&record);
}

// The DSP half of a type whose document object comes from its GUI half.
void AddTableNoGui(ModuleRegistry& registry, const ModuleDescriptor& type, DspFactory dsp) {
    const StaticModuleRecordNoGui record{type.typeId,
                                         type.nameStringId,
                                         type.categoryStringId,
                                         dsp,
                                         type.flags,
                                         type.staticPins.data(),
                                         static_cast<std::int32_t>(type.staticPins.size())};
    registry.RegisterStaticModuleNoGui(&record);
}

// True when the pins the DSP class listed begin with the rows of the type's
// table: a class that lists its pins from some other table than its
// descriptor's is caught when the catalogue is built.
bool ListsDescriptorRows(const Module_Info& info, const ModuleDescriptor& type) {
    const Module_Info::PinMap& listed = info.DspPins();
    for (const ModulePin& row : type.pins) {
        const auto found = listed.find(row.pin);
        if (found == listed.end())
            return false;
        const InterfaceObject& pin = *found->second;
        if (pin.NameRef() != CString(row.name) || pin.GetDirection() != row.direction ||
            pin.Datatype() != row.datatype || pin.DefaultRef() != CString(row.defaultText) ||
            pin.MetadataRef() != CString(row.metadata) || pin.GetHint() != CString(row.hint) ||
            pin.HasOpenEnumList() != row.openEnumList || (pin.Flags() & row.flags) != row.flags)
            return false;
    }
    return true;
}

// A type whose pins are the pin list of its DSP class; a null document
// factory selects the generic one.
void AddModule(ModuleRegistry& registry, const ModuleDescriptor& type, DspFactory dsp,
               DocumentFactory document = nullptr) {
    auto* info = new Module_Info(type.typeId, type.nameStringId, type.categoryStringId, document, dsp, type.flags);
    assert(ListsDescriptorRows(*info, type));
    registry.RegisterModule(info);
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
    AddGui(registry, kContainerGui, CreateContainerGui);
    AddModule(registry, ug_vst_plugin::kType, NewDsp<ug_vst_plugin>, NewDocument<Ctl_VST_Plugin>);
    AddGui(registry, kImage2Gui, CreateImage2Gui);
    AddGui(registry, kImageJoystickGui, CreateImageJoystickGui);
    AddGui(registry, kImageTintedGui, CreateImageTintedGui);
    AddGui(registry, kPanelGroup2Gui, CreatePanelGroupGui);
    // The persistable parameter classes register here, in the order 1, 0, 6, 4, 8, 10, 20 to 28.
    RegisterPatchParameterClasses();
    AddGui(registry, kPatchAutomatorGui, CreatePatchSelDecorator);
    AddModule(registry, ug_step_sequencer::kStepSequencerType, NewDsp<ug_step_sequencer>, NewDocument<CStepSeq2>);
    AddModule(registry, ug_8_stage::kType, NewDsp<ug_8_stage>);
    AddModule(registry, ug_adder2::kType, NewDsp<ug_adder2>);
    AddModule(registry, ug_adder_midi::kType, NewDsp<ug_adder_midi>);
    AddModule(registry, ug_adsr::kType, NewDsp<ug_adsr>);
    AddModule(registry, ug_clipper::kType, NewDsp<ug_clipper>);
    AddModule(registry, ug_combobox::kType, NewDsp<ug_combobox>, NewDocument<Ctl_Combo>);
    AddModule(registry, ug_comparator::kType, NewDsp<ug_comparator>);
    AddTable(registry, kContainerDspType, NewDocument<CContainer>, NewDsp<ug_container>);
    AddModule(registry, ug_control_plugs::kType, NewDsp<ug_control_plugs>, NewDocument<CControlPlugs>);
    AddModule(registry, ug_cross_fade::kType, NewDsp<ug_cross_fade>);
    AddModule(registry, ug_cv_midi::kType, NewDsp<ug_cv_midi>);
    AddModule(registry, ug_delay::kType, NewDsp<ug_delay>);
    AddModule(registry, ug_delay2::kType, NewDsp<ug_delay2>);
    AddModule(registry, ug_denormal_detect::kType, NewDsp<ug_denormal_detect>);
    AddModule(registry, ug_denormal_stop::kType, NewDsp<ug_denormal_stop>);
    AddModule(registry, ug_drum_trigger::kType, NewDsp<ug_drum_trigger>);
    AddModule(registry, ug_envelope_ms::kType, NewDsp<ug_envelope_ms>, NewDocument<Ctl_Env_Edit>);
    AddModule(registry, ug_feedback_delay::kType, NewDsp<ug_feedback_delay>, NewDocument<CFeedbackDelay>);
    AddModule(registry, ug_filter_1pole_hp::kType, NewDsp<ug_filter_1pole_hp>);
    AddModule(registry, ug_filter_1pole::kType, NewDsp<ug_filter_1pole>);
    AddModule(registry, ug_filter_allpass::kType, NewDsp<ug_filter_allpass>);
    AddModule(registry, ug_filter_biquad::kType, NewDsp<ug_filter_biquad>);
    AddModule(registry, ug_filter_eq_parametric::kType, NewDsp<ug_filter_eq_parametric>);
    AddModule(registry, ug_filter_sv::kType, NewDsp<ug_filter_sv>);
    AddModule(registry, ug_fixed_values::kType, NewDsp<ug_fixed_values>);
    AddTable(registry, kFloatToVoltsType, NewDocument<CUG>, NewDsp<ug_float_to_volts>);
    AddModule(registry, ug_freq_anal::kType, NewDsp<ug_freq_anal>, NewDocument<Ctl_FreqAn>);
    AddModule(registry, ug_inverter::kType, NewDsp<ug_inverter>);
    AddModule(registry, ug_io_mod::kType, NewDsp<ug_io_mod>);
    AddModule(registry, ug_peak_meter::kType, NewDsp<ug_peak_meter>, NewDocument<Ctl_PeakMeter>);
    AddModule(registry, ug_led::kType, NewDsp<ug_led>, NewDocument<Ctl_LED>);
    AddModule(registry, ug_logic_Bin_Count::kType, NewDsp<ug_logic_Bin_Count>);
    AddModule(registry, ug_logic_counter2::kType, NewDsp<ug_logic_counter2>);
    AddModule(registry, ug_logic_counter::kType, NewDsp<ug_logic_counter>);
    AddModule(registry, ug_logic_decade::kType, NewDsp<ug_logic_decade>);
    AddModule(registry, ug_logic_NOR::kType, NewDsp<ug_logic_NOR>);
    AddModule(registry, ug_logic_NAND::kType, NewDsp<ug_logic_NAND>);
    AddModule(registry, ug_logic_XOR::kType, NewDsp<ug_logic_XOR>);
    AddModule(registry, ug_logic_OR::kType, NewDsp<ug_logic_OR>);
    AddModule(registry, ug_logic_AND::kType, NewDsp<ug_logic_AND>);
    AddModule(registry, ug_logic_not::kType, NewDsp<ug_logic_not>);
    AddModule(registry, ug_logic_shift::kType, NewDsp<ug_logic_shift>);
    AddModule(registry, ug_math_ceil::kType, NewDsp<ug_math_ceil>);
    AddModule(registry, ug_math_div::kType, NewDsp<ug_math_div>);
    AddModule(registry, ug_math_floor::kType, NewDsp<ug_math_floor>);
    AddModule(registry, ug_math_mult::kType, NewDsp<ug_math_mult>);
    AddModule(registry, ug_math_sub::kType, NewDsp<ug_math_sub>);
    AddModule(registry, ug_midi_automator::kType, NewDsp<ug_midi_automator>, NewDocument<CMidiAutomator>);
    AddModule(registry, ug_patch_automator_out::kType, NewDsp<ug_patch_automator_out>);
    AddModule(registry, ug_midi_controllers::kType, NewDsp<ug_midi_controllers>);
    AddModule(registry, ug_midi_filter::kType, NewDsp<ug_midi_filter>);
    AddModule(registry, ug_midi_in::kType, NewDsp<ug_midi_in>);
    AddModule(registry, ug_midi_keyboard::kType, NewDsp<ug_midi_keyboard>, NewDocument<Ctl_Keyboard2>);
    AddModule(registry, ug_midi_monitor::kType, NewDsp<ug_midi_monitor>, NewDocument<Ctl_tty>);
    AddModule(registry, ug_midi_out::kType, NewDsp<ug_midi_out>);
    AddModule(registry, ug_midi_player::kType, NewDsp<ug_midi_player>);
    AddModule(registry, ug_midi_recorder::kType, NewDsp<ug_midi_recorder>);
    AddModule(registry, ug_midi_to_cv::kType, NewDsp<ug_midi_to_cv>);
    AddModule(registry, ug_monitor::kType, NewDsp<ug_monitor>, NewDocument<Ctl_tty>);
    AddModule(registry, ug_monostable::kType, NewDsp<ug_monostable>);
    AddModule(registry, ug_multiplier::kRingModulatorType, NewDsp<ug_multiplier>);
    AddModule(registry, ug_multiplier::kLevelAdjType, NewDsp<ug_multiplier>);
    AddModule(registry, ug_obs_UPushButton::kType, NewDsp<ug_obs_UPushButton>);
    AddModule(registry, ug_obs_USwitch_v1::kType, NewDsp<ug_obs_USwitch_v1>);
    AddModule(registry, ug_obs_USwitch2_v1::kType, NewDsp<ug_obs_USwitch2_v1>);
    AddModule(registry, ug_osc_sf::kType, NewDsp<ug_osc_sf>, NewDocument<Cosc_sf>);
    AddModule(registry, ug_oscillator2::kType, NewDsp<ug_oscillator2>);
    AddModule(registry, ug_oscillator_pd::kType, NewDsp<ug_oscillator_pd>);
    AddModule(registry, ug_pan::kType, NewDsp<ug_pan>);
    AddTableNoGui(registry, kPatchAutomatorDspType, NewDsp<ug_patch_automator>);
    AddModule(registry, ug_patch_param_setter::kType, NewDsp<ug_patch_param_setter>);
    AddModule(registry, ug_patch_param_watcher::kType, NewDsp<ug_patch_param_watcher>);
    AddModule(registry, ug_peak_det::kType, NewDsp<ug_peak_det>);
    AddModule(registry, ug_plugin::kType, NewDsp<ug_plugin>);
    AddModule(registry, ug_quantiser::kType, NewDsp<ug_quantiser>);
    AddModule(registry, ug_random::kType, NewDsp<ug_random>);
    AddModule(registry, ug_rectifier::kType, NewDsp<ug_rectifier>);
    AddModule(registry, ug_sample_hold::kType, NewDsp<ug_sample_hold>);
    AddModule(registry, ug_sample_player2::kType, NewDsp<ug_sample_player2>, NewDocument<Ctl_SamplePlay2>);
    AddModule(registry, ug_slider::kType, NewDsp<ug_slider>, NewDocument<Ctl_Slider>);
    AddModule(registry, ug_soundcard_in::kType, NewDsp<ug_soundcard_in>);
    AddModule(registry, ug_soundcard_out::kType, NewDsp<ug_soundcard_out>);
    AddModule(registry, ug_step_sequencer::kDrumSequencerType, NewDsp<ug_step_sequencer>, NewDocument<CDrumSeq>);
    AddModule(registry, ug_switch::kType, NewDsp<ug_switch>);
    AddModule(registry, ug_switch2::kType, NewDsp<ug_switch2>);
    AddModule(registry, ug_system_command::kType, NewDsp<ug_system_command>);
    AddModule(registry, ug_test_tone::kType, NewDsp<ug_test_tone>);
    AddModule(registry, ug_text_entry::kType, NewDsp<ug_text_entry>, NewDocument<Ctl_Text>);
    AddModule(registry, ug_vca::kType, NewDsp<ug_vca>);
    AddModule(registry, ug_voice_combiner::kType, NewDsp<ug_voice_combiner>);
    AddModule(registry, ug_voice_monitor::kType, NewDsp<ug_voice_monitor>);
    AddModule(registry, ug_voice_splitter::kType, NewDsp<ug_voice_splitter>);
    AddModule(registry, ug_volt_meter::kType, NewDsp<ug_volt_meter>, NewDocument<Ctl_VoltMeter>);
    AddModule(registry, ug_voltage_to_enum::kType, NewDsp<ug_voltage_to_enum>);
    AddTable(registry, kVoltsToFloatType, NewDocument<CUG>, NewDsp<ug_volts_to_float>);
    AddModule(registry, ug_vst_in::kType, NewDsp<ug_vst_in>);
    AddModule(registry, ug_vst_out::kType, NewDsp<ug_vst_out>);
    AddModule(registry, ug_wave_in::kType, NewDsp<ug_wave_in>);
    AddModule(registry, ug_wave_out::kType, NewDsp<ug_wave_out>);
    AddModule(registry, ug_wave_player::kType, NewDsp<ug_wave_player>);
    AddModule(registry, ug_wave_recorder::kType, NewDsp<ug_wave_recorder>);
    AddModule(registry, ug_wave_shaper::kType, NewDsp<ug_wave_shaper>, NewDocument<Ctl_WaveShape>);
    AddModule(registry, ug_wave_shaper2::kType, NewDsp<ug_wave_shaper2>, NewDocument<Ctl_WaveShape2>);
    AddTable(registry, kUiAnimationScaleDbType, NewDocument<ui_animation_scaler_db>, nullptr);
    AddTable(registry, kBoolSplitterType, NewDocument<ui_bool_splitter>, nullptr);
    AddTable(registry, kBoolsToListType, NewDocument<ui_bools_to_enum>, nullptr);
    AddTable(registry, kEnumToIntTextType, NewDocument<ui_conv_enum_int_text>, nullptr);
    AddTable(registry, kIntTextToEnumType, NewDocument<ui_conv_int_text_enum>, nullptr);
    AddTable(registry, kListToBoolsType, NewDocument<ui_enum_to_bools>, nullptr);
    AddGui(registry, kFileDialogGui, CreateFileDialog);
    AddTable(registry, kUiFloatScalerType, NewDocument<ui_float_scaler>, nullptr);
    AddTable(registry, kIncrementType, NewDocument<ui_incrementor>, nullptr);
    AddTable(registry, kIncrement2Type, NewDocument<ui_incrementor2>, nullptr);
    AddGui(registry, kListEntry3Gui, CreateListEntry3);
    AddGui(registry, kPopupMenuGui, CreateMenuPopup);
    AddTable(registry, kPatchMemListInBType, NewDocument<ui_param_enum_in_B>, nullptr);
    AddGui(registry, kQueMonitorGui, CreateQueMonitor);
    AddTable(registry, kSystemCommand2Type, NewDocument<ui_system_command>, nullptr);
    AddGui(registry, kTextEntry3Gui, CreateTextEntry3);
    AddTable(registry, kTextToFloatType, NewDocument<ui_text_to_float>, nullptr);
    AddModule(registry, UThrasher::kType, NewDsp<UThrasher>);
}

} // namespace

void InstallSubsystemHooks() {
    // Document factories of the catalogue.
    InstallDocumentModel();
    // The feedback delay's document object makes the DSP of its output half.
    CFeedbackDelay::SetOutputHalfFactory(MakeFeedbackDelayOutput);
    // The GUI bindings: typed variables and controls of plugs and the patch
    // memory bridge.
    InstallGuiBindings();
    // Module plug-in files register while projects load, after the list.
    InstallSdk2Hosting();
    InstallSdk3GuiHosting();
    // The wave shaper's formulas, read by the controls' evaluator.
    ug_wave_shaper2::SetFormulaEvaluator(EvaluateShapeFormula);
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
