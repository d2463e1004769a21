// The built-in registration list: one row per registration, in the order of
// shell/builtin_modules.h, each naming the type's descriptor
// (catalogue/module_descriptor.h) and the factories of its objects. The
// descriptions of forms B to D are in catalogue/builtin_pin_tables.h.

#include "shell/builtin_modules.h"

#include <mutex>
#include <type_traits>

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
    // The factory gives up ownership: it returns a raw pointer and keeps nothing. `new T` without
    // parentheses zeroes nothing by itself, so a DSP class has to give its built-in members their
    // first values in its own constructor or member initialisers.
    return new T;
}

// Turns a document class into a plain function whose address a row can store. One class can serve
// several types: the rows for kFloatToVoltsType and kVoltsToFloatType both use NewDocument<CUG>,
// and the Module_Info argument is all that differs between their calls.
template <class T>
CUG* NewDocument(Module_Info* type) {
    // T must derive from CUG and have a constructor that accepts a Module_Info*; a class that
    // lacks either stops the build here as soon as a row names it.
    return new T(type);
}

// The rows of the four forms.
template <class T, class Document = void>
constexpr BuiltinTypeRow Module(const ModuleDescriptor& type = T::kType) {
    // Null stays in place for a row that names no document class, as in Module<ug_adder2>(), where
    // Document is the default void. Module<ug_led, Ctl_LED>() replaces it with
    // NewDocument<Ctl_LED>.
    DocumentFactory document = nullptr;
    // The test has to be `if constexpr`: a plain `if` would still instantiate NewDocument<void>,
    // whose `new void(type)` is ill-formed, and the rows without a document class would not
    // compile.
    if constexpr (!std::is_void_v<Document>)
        document = NewDocument<Document>;
    // The row keeps the descriptor's address, not a copy, so the descriptor needs static storage;
    // the constexpr table accepts nothing else. The default argument T::kType is looked up only
    // when a row leaves it out. That lets ug_multiplier and ug_step_sequencer appear in two rows
    // each, one DSP class under two descriptors.
    return {BuiltinTypeRow::kModule, &type, nullptr, NewDsp<T>, document, nullptr};
}

// A GUI row carries its description in `gui` and leaves `type`, `dsp` and `document` null, so code
// that walks the rows has to look at `form` before it follows `type`.
constexpr BuiltinTypeRow Gui(const GuiModuleDescription& type, GuiFactory gui) {
    // The fields are set by position and must follow the member order of BuiltinTypeRow: form,
    // type, gui, dsp, document, guiFactory. A member inserted in the middle of the struct means a
    // change in all four row helpers.
    return {BuiltinTypeRow::kGui, nullptr, &type, nullptr, nullptr, gui};
}

// The parameters come document first, while BuiltinTypeRow holds dsp first; the return statement
// exchanges them. The kContainerDspType row passes both factories, the kBoolSplitterType row
// passes nullptr for dsp.
constexpr BuiltinTypeRow Table(const ModuleDescriptor& type, DocumentFactory document, DspFactory dsp) {
    return {BuiltinTypeRow::kTable, &type, nullptr, dsp, document, nullptr};
}

// Takes no document factory, because the registration record of this form has no field for one.
// Its one user is the kPatchAutomatorDspType row; the kPatchAutomatorGui row, earlier in the
// table, brings the GUI side with CreatePatchSelDecorator.
constexpr BuiltinTypeRow TableNoGui(const ModuleDescriptor& type, DspFactory dsp) {
    return {BuiltinTypeRow::kTableNoGui, &type, nullptr, dsp, nullptr, nullptr};
}

// One row per type, one more for each type whose two halves register apart.
constexpr BuiltinTypeRow kBuiltinTypes[] = {
    Gui(kContainerGui, CreateContainerGui),
    Module<ug_vst_plugin, Ctl_VST_Plugin>(),
    Gui(kImage2Gui, CreateImage2Gui),
    Gui(kImageJoystickGui, CreateImageJoystickGui),
    Gui(kImageTintedGui, CreateImageTintedGui),
    Gui(kPanelGroup2Gui, CreatePanelGroupGui),
    Gui(kPatchAutomatorGui, CreatePatchSelDecorator),
    Module<ug_step_sequencer, CStepSeq2>(ug_step_sequencer::kStepSequencerType),
    Module<ug_8_stage>(),
    Module<ug_adder2>(),
    Module<ug_adder_midi>(),
    Module<ug_adsr>(),
    Module<ug_clipper>(),
    Module<ug_combobox, Ctl_Combo>(),
    Module<ug_comparator>(),
    Table(kContainerDspType, NewDocument<CContainer>, NewDsp<ug_container>),
    Module<ug_control_plugs, CControlPlugs>(),
    Module<ug_cross_fade>(),
    Module<ug_cv_midi>(),
    Module<ug_delay>(),
    Module<ug_delay2>(),
    Module<ug_denormal_detect>(),
    Module<ug_denormal_stop>(),
    Module<ug_drum_trigger>(),
    Module<ug_envelope_ms, Ctl_Env_Edit>(),
    Module<ug_feedback_delay, CFeedbackDelay>(),
    Module<ug_filter_1pole_hp>(),
    Module<ug_filter_1pole>(),
    Module<ug_filter_allpass>(),
    Module<ug_filter_biquad>(),
    Module<ug_filter_eq_parametric>(),
    Module<ug_filter_sv>(),
    Module<ug_fixed_values>(),
    Table(kFloatToVoltsType, NewDocument<CUG>, NewDsp<ug_float_to_volts>),
    Module<ug_freq_anal, Ctl_FreqAn>(),
    Module<ug_inverter>(),
    Module<ug_io_mod>(),
    Module<ug_peak_meter, Ctl_PeakMeter>(),
    Module<ug_led, Ctl_LED>(),
    Module<ug_logic_Bin_Count>(),
    Module<ug_logic_counter2>(),
    Module<ug_logic_counter>(),
    Module<ug_logic_decade>(),
    Module<ug_logic_NOR>(),
    Module<ug_logic_NAND>(),
    Module<ug_logic_XOR>(),
    Module<ug_logic_OR>(),
    Module<ug_logic_AND>(),
    Module<ug_logic_not>(),
    Module<ug_logic_shift>(),
    Module<ug_math_ceil>(),
    Module<ug_math_div>(),
    Module<ug_math_floor>(),
    Module<ug_math_mult>(),
    Module<ug_math_sub>(),
    Module<ug_midi_automator, CMidiAutomator>(),
    Module<ug_patch_automator_out>(),
    Module<ug_midi_controllers>(),
    Module<ug_midi_filter>(),
    Module<ug_midi_in>(),
    Module<ug_midi_keyboard, Ctl_Keyboard2>(),
    Module<ug_midi_monitor, Ctl_tty>(),
    Module<ug_midi_out>(),
    Module<ug_midi_player>(),
    Module<ug_midi_recorder>(),
    Module<ug_midi_to_cv>(),
    Module<ug_monitor, Ctl_tty>(),
    Module<ug_monostable>(),
    Module<ug_multiplier>(ug_multiplier::kRingModulatorType),
    Module<ug_multiplier>(ug_multiplier::kLevelAdjType),
    Module<ug_obs_UPushButton>(),
    Module<ug_obs_USwitch_v1>(),
    Module<ug_obs_USwitch2_v1>(),
    Module<ug_osc_sf, Cosc_sf>(),
    Module<ug_oscillator2>(),
    Module<ug_oscillator_pd>(),
    Module<ug_pan>(),
    TableNoGui(kPatchAutomatorDspType, NewDsp<ug_patch_automator>),
    Module<ug_patch_param_setter>(),
    Module<ug_patch_param_watcher>(),
    Module<ug_peak_det>(),
    Module<ug_plugin>(),
    Module<ug_quantiser>(),
    Module<ug_random>(),
    Module<ug_rectifier>(),
    Module<ug_sample_hold>(),
    Module<ug_sample_player2, Ctl_SamplePlay2>(),
    Module<ug_slider, Ctl_Slider>(),
    Module<ug_soundcard_in>(),
    Module<ug_soundcard_out>(),
    Module<ug_step_sequencer, CDrumSeq>(ug_step_sequencer::kDrumSequencerType),
    Module<ug_switch>(),
    Module<ug_switch2>(),
    Module<ug_system_command>(),
    Module<ug_test_tone>(),
    Module<ug_text_entry, Ctl_Text>(),
    Module<ug_vca>(),
    Module<ug_voice_combiner>(),
    Module<ug_voice_monitor>(),
    Module<ug_voice_splitter>(),
    Module<ug_volt_meter, Ctl_VoltMeter>(),
    Module<ug_voltage_to_enum>(),
    Table(kVoltsToFloatType, NewDocument<CUG>, NewDsp<ug_volts_to_float>),
    Module<ug_vst_in>(),
    Module<ug_vst_out>(),
    Module<ug_wave_in>(),
    Module<ug_wave_out>(),
    Module<ug_wave_player>(),
    Module<ug_wave_recorder>(),
    Module<ug_wave_shaper, Ctl_WaveShape>(),
    Module<ug_wave_shaper2, Ctl_WaveShape2>(),
    Table(kUiAnimationScaleDbType, NewDocument<ui_animation_scaler_db>, nullptr),
    Table(kBoolSplitterType, NewDocument<ui_bool_splitter>, nullptr),
    Table(kBoolsToListType, NewDocument<ui_bools_to_enum>, nullptr),
    Table(kEnumToIntTextType, NewDocument<ui_conv_enum_int_text>, nullptr),
    Table(kIntTextToEnumType, NewDocument<ui_conv_int_text_enum>, nullptr),
    Table(kListToBoolsType, NewDocument<ui_enum_to_bools>, nullptr),
    Gui(kFileDialogGui, CreateFileDialog),
    Table(kUiFloatScalerType, NewDocument<ui_float_scaler>, nullptr),
    Table(kIncrementType, NewDocument<ui_incrementor>, nullptr),
    Table(kIncrement2Type, NewDocument<ui_incrementor2>, nullptr),
    Gui(kListEntry3Gui, CreateListEntry3),
    Gui(kPopupMenuGui, CreateMenuPopup),
    Table(kPatchMemListInBType, NewDocument<ui_param_enum_in_B>, nullptr),
    Gui(kQueMonitorGui, CreateQueMonitor),
    Table(kSystemCommand2Type, NewDocument<ui_system_command>, nullptr),
    Gui(kTextEntry3Gui, CreateTextEntry3),
    Table(kTextToFloatType, NewDocument<ui_text_to_float>, nullptr),
    Module<UThrasher>(),
};

// Translates one row into the single registry call its form needs. It does not look for ids that
// are already registered, so what a second row with the same id does is decided by the registry
// and by the order of the rows.
void Register(ModuleRegistry& registry, const BuiltinTypeRow& row) {
    // Null for a kGui row. Copying the pointer is fine there, but only the other three cases may
    // follow it.
    const ModuleDescriptor* type = row.type;
    // There is no default case: a row whose form has no case here registers nothing and reports
    // nothing, so a new Form value needs a case here along with its row helper.
    switch (row.form) {
    case BuiltinTypeRow::kModule:
        // The Module_Info is made on the heap and handed over; this function neither keeps the
        // pointer nor deletes it. Unlike the two table forms, no pins are passed. For the ug_led
        // row the call receives the ids and flags of ug_led::kType with NewDocument<Ctl_LED> and
        // NewDsp<ug_led>, document before DSP.
        registry.RegisterModule(new Module_Info(type->typeId, type->nameStringId, type->categoryStringId, row.document,
                                                row.dsp, type->flags));
        break;
    // The info and pin entries are passed on without being called here, together with the factory
    // that makes the GUI object.
    case BuiltinTypeRow::kGui: registry.RegisterGuiModule(row.gui->info, row.gui->pins, row.guiFactory); break;
    case BuiltinTypeRow::kTable: {
        // The record is a local of this block, so its address is good only until the case ends:
        // the registry has to take what it needs during the call. The braces around the case are
        // needed too, as the later case label would otherwise jump past the record's
        // initialisation, which does not compile.
        const StaticModuleRecord record{0,
                                        type->typeId,
                                        type->nameStringId,
                                        type->categoryStringId,
                                        row.document,
                                        row.dsp,
                                        type->flags,
                                        type->staticPins.data(),
                                        static_cast<std::int32_t>(type->staticPins.size())};
        // An empty staticPins arrives as a count of 0, so the count and not the pointer says
        // whether there are pins. A null row.dsp, as in the kIncrementType row, goes into the
        // record unchanged.
        registry.RegisterStaticDspModule(&record);
        break;
    }
    case BuiltinTypeRow::kTableNoGui: {
        // This record type has no document field, so row.document, null in this form, is not
        // passed on. The values are again set by position and must keep to the record's member
        // order.
        const StaticModuleRecordNoGui record{type->typeId,
                                             type->nameStringId,
                                             type->categoryStringId,
                                             row.dsp,
                                             type->flags,
                                             type->staticPins.data(),
                                             static_cast<std::int32_t>(type->staticPins.size())};
        // The same lifetime rule holds as for the record above: it is gone once this case ends.
        registry.RegisterStaticModuleNoGui(&record);
        break;
    }
    }
}

// The run-time class records through which the project archive recreates
// objects by class name, grouped by the base their record names. The classes
// not built yet are listed in the comments.
void RegisterArchiveClasses() {
    // The braced list is walked front to back, so the records register in the order written; CUG,
    // for example, comes before CContainer, and Ctl_Soundfont_base before Cosc_sf. A new class
    // that projects store goes into the group of its base.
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

} // namespace

// The span refers to a constexpr table, so it stays valid for the whole run and can be read before
// RegisterBuiltinModules is called. It shows what the list contains, not what the registry
// currently holds.
std::span<const BuiltinTypeRow> BuiltinTypeRows() { return kBuiltinTypes; }

// Takes no lock and has no once flag of its own; the call from RegisterBuiltinModules is covered
// by the flag there. The feedback delay and the wave shaper are each given a plain function, so
// neither class has to know where that function comes from.
void InstallSubsystemHooks() {
    // Document factories of the catalogue.
    InstallDocumentModel();
    // The feedback delay's document object makes the DSP of its output half.
    CFeedbackDelay::SetOutputHalfFactory(MakeFeedbackDelayOutput);
    // The second wave shaper's formulas are the controls' evaluator's.
    ug_wave_shaper2::SetFormulaEvaluator(EvaluateShapeFormula);
    // The GUI bindings: typed variables and controls of plugs and the patch
    // memory bridge.
    InstallGuiBindings();
    // Module plug-in files register while projects load, after the list.
    InstallSdk2Hosting();
    // AdoptEmbeddedFiles in shell/cwirebloom_app.cpp is one place where such files arrive: it
    // writes a library carried by the project to the data folder and passes its path to
    // RegisterPluginFile.
    InstallSdk3GuiHosting();
}

// On a normal return the hooks are set and every row has been passed to the registry, whichever
// thread did the work: a thread that arrives during the first call waits in call_once until that
// call is done.
void RegisterBuiltinModules() {
    // One flag for all callers, and nothing resets it, so a process cannot run the list again
    // after it has completed, not even for a second instance.
    static std::once_flag once;
    // An exception that leaves the lambda does not set the flag, and the next caller would start
    // again from the hooks. Nothing reached from here may call RegisterBuiltinModules: the flag is
    // not yet set, so the nested call would wait for its own thread.
    std::call_once(once, [] {
        // Comes first so that no factory can be reached through the catalogue before its hook is
        // set. CFeedbackDelay, for instance, has its output half factory before the
        // ug_feedback_delay row registers.
        InstallSubsystemHooks();
        // The process-wide objects that registrations and readers use exist
        // before the first type registers.
        GetSdk2LoadingLock();
        // The results of these calls are dropped on purpose: they are made only so that the
        // objects exist from here on. A line that looks idle must therefore stay, and stay above
        // the row loop.
        GetVstLoadingLock();
        GetFallbackPinDescription();
        GetXmlEntityTable();
        GetDefaultXmlParseOptions();
        GetDefaultXmlWriteOptions();
        // Runs ahead of the rows, so the class record of Module_Info is registered before the
        // first kModule row creates a Module_Info.
        RegisterArchiveClasses();
        // The persistable parameter classes, in the order 1, 0, 6, 4, 8, 10, 20 to 28.
        RegisterPatchParameterClasses();
        // Table order is registration order, so moving a row can change the result wherever two
        // rows share a type. As a trace, the second row, ug_vst_plugin, has form kModule and
        // creates a Module_Info, while the third, kImage2Gui, goes to RegisterGuiModule.
        for (const BuiltinTypeRow& row : kBuiltinTypes)
            Register(ModuleRegistry::Instance(), row);
    });
}
