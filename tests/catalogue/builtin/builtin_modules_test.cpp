#include "catalogue/builtin_modules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>

#include "catalogue/module_registry.h"
#include "core/ccontainer.h"
#include "core/cug.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "gui/cvisualob.h"
#include "parameters/dsp_patch_parameter.h"
#include "parameters/host_control_parameters.h"
#include "parameters/patch_parameter.h"
#include "parameters/persistance_registry.h"
#include "platform/classlib/carchive.h"
#include "platform/classlib/cfile.h"
#include "platform/classlib/class_records.h"
#include "platform/classlib/cobject.h"
#include "platform/win/message_box.h"
#include "shell/vst_entry.h"

namespace {

// The built-in registration table, row by row in the order the rows
// register: type id, form, name and category string ids (A, C, D), name and
// category texts (B), the flags the row ORs in, the classes of the document,
// DSP and GUI objects it makes (null: none, or "unchanged" for the
// document), and the GUI pins its pin callback gives (B).
struct Row {
    int number;
    const char* typeId;
    char form;
    std::int32_t nameId;
    std::int32_t categoryId;
    const char16_t* nameText;
    const char16_t* categoryText;
    std::int32_t flags;
    const char* document;
    const char* dsp;
    const char* gui;
    int guiPins;
};

const Row kTable[] = {
    {1, "Container", 'B', 0, 0, u"Container", u"", 0x180, "CUG2", nullptr, "control_group_auto_size", 4},
    {2, "VST Plugin", 'A', 440, 32829, u"", u"", 0x1188, "Ctl_VST_Plugin", "ug_vst_plugin", nullptr, 0},
    {3, "Image2", 'B', 0, 0, u"Image2", u"Sub-Controls", 0x180, "CUG2", nullptr, "CMyBmpCtrl3", 9},
    {4, "ImageJoystick", 'B', 0, 0, u"Joystick Image2", u"Sub-Controls", 0x180, "CUG2", nullptr, "CMyBmpCtrl3Joystick",
     11},
    {5, "ImageTinted", 'B', 0, 0, u"Tinted Image2", u"Sub-Controls", 0x180, "CUG2", nullptr, "CMyBmpCtrl3Tinted", 15},
    {6, "Panel Group2", 'B', 0, 0, u"Panel Group2", u"Controls", 0x80, "CUG2", nullptr, "CPanelBoxWnd", 1},
    {7, "WB Patch Automator", 'B', 0, 0, u"Patch Automator", u"MIDI", 0x2180, "CUG2", nullptr, "CPatchSelDecorator",
     16},
    {8, "Step Sequencer", 'A', 444, 32829, u"", u"", 0x1180, "CStepSeq2", "ug_step_sequencer", nullptr, 0},
    {9, "8 Stage Env", 'A', 450, 32829, u"", u"", 0x1100, "CUG", "ug_8_stage", nullptr, 0},
    {10, "Float Adder2", 'A', 474, 32829, u"", u"", 0x1008, "CUG", "ug_adder2", nullptr, 0},
    {11, "MIDI Adder2", 'A', 474, 32829, u"", u"", 0x1008, "CUG", "ug_adder_midi", nullptr, 0},
    {12, "ADSR", 'A', 402, 144, u"", u"", 0x1100, "CUG", "ug_adsr", nullptr, 0},
    {13, "Clipper", 'A', 419, 317, u"", u"", 0x1100, "CUG", "ug_clipper", nullptr, 0},
    {14, "List Entry", 'A', 407, 32828, u"", u"", 0x1180, "Ctl_Combo", "ug_combobox", nullptr, 0},
    {15, "Comparator", 'A', 498, 303, u"", u"", 0x1100, "CUG", "ug_comparator", nullptr, 0},
    {16, "Container", 'C', 403, 0, u"", u"", 0x103, "CContainer", "ug_container", nullptr, 0},
    {17, "Control Plugs", 'A', 521, 32829, u"", u"", 0x1100, "CControlPlugs", "ug_control_plugs", nullptr, 0},
    {18, "X-Mix", 'A', 442, 303, u"", u"", 0x1100, "CUG", "ug_cross_fade", nullptr, 0},
    {19, "Trigger to MIDI", 'A', 484, 292, u"", u"", 0x1100, "CUG", "ug_cv_midi", nullptr, 0},
    {20, "Delay", 'A', 417, 32829, u"", u"", 0x1100, "CUG", "ug_delay", nullptr, 0},
    {21, "Delay2", 'A', 517, 317, u"", u"", 0x1100, "CUG", "ug_delay2", nullptr, 0},
    {22, "Denormal Detector", 'A', 505, 324, u"", u"", 0x1100, "CUG", "ug_denormal_detect", nullptr, 0},
    {23, "Denormal Cleaner", 'A', 504, 324, u"", u"", 0x1100, "CUG", "ug_denormal_stop", nullptr, 0},
    {24, "Drum Trigger", 'A', 414, 292, u"", u"", 0x1160, "CUG", "ug_drum_trigger", nullptr, 0},
    {25, "Multistage Env", 'A', 496, 32829, u"", u"", 0x1180, "Ctl_Env_Edit", "ug_envelope_ms", nullptr, 0},
    {26, "Feedback Delay", 'A', 524, 324, u"", u"", 0x1100, "CFeedbackDelay", "ug_feedback_delay", nullptr, 0},
    {27, "1 Pole HP", 'A', 501, 301, u"", u"", 0x1100, "CUG", "ug_filter_1pole_hp", nullptr, 0},
    {28, "1 Pole LP", 'A', 458, 301, u"", u"", 0x1100, "CUG", "ug_filter_1pole", nullptr, 0},
    {29, "All Pass", 'A', 467, 301, u"", u"", 0x1100, "CUG", "ug_filter_allpass", nullptr, 0},
    {30, "Moog Filter", 'A', 448, 301, u"", u"", 0x1100, "CUG", "ug_filter_biquad", nullptr, 0},
    {31, "Parametric EQ", 'A', 509, 32829, u"", u"", 0x1100, "CUG", "ug_filter_eq_parametric", nullptr, 0},
    {32, "SV Filter", 'A', 412, 301, u"", u"", 0x1100, "CUG", "ug_filter_sv", nullptr, 0},
    {33, "Fixed Values", 'A', 462, 32828, u"", u"", 0x1100, "CUG", "ug_fixed_values", nullptr, 0},
    {34, "FloatToVolts", 'C', 141, 299, u"", u"", 0x100, "CUG", "ug_float_to_volts", nullptr, 0},
    {35, "Freq Analyser", 'A', 468, 32828, u"", u"", 0x1180, "Ctl_FreqAn", "ug_freq_anal", nullptr, 0},
    {36, "Inverter", 'A', 426, 144, u"", u"", 0x1100, "CUG", "ug_inverter", nullptr, 0},
    {37, "IO Mod", 'A', 404, 0, u"", u"", 0x1106, "CUG", "ug_io_mod", nullptr, 0},
    {38, "Peak Meter", 'A', 460, 32829, u"", u"", 0x1180, "Ctl_PeakMeter", "ug_peak_meter", nullptr, 0},
    {39, "LED Indicator", 'A', 449, 32829, u"", u"", 0x1180, "Ctl_LED", "ug_led", nullptr, 0},
    {40, "Binary Counter", 'A', 482, 325, u"", u"", 0x1100, "CUG", "ug_logic_Bin_Count", nullptr, 0},
    {41, "Step Counter2", 'A', 525, 325, u"", u"", 0x1100, "CUG", "ug_logic_counter2", nullptr, 0},
    {42, "Step Counter", 'A', 493, 32829, u"", u"", 0x1100, "CUG", "ug_logic_counter", nullptr, 0},
    {43, "Decade Counter", 'A', 483, 32829, u"", u"", 0x1100, "CUG", "ug_logic_decade", nullptr, 0},
    {44, "NOR Gate", 'A', 357, 325, u"", u"", 0x1100, "CUG", "ug_logic_NOR", nullptr, 0},
    {45, "NAND Gate", 'A', 455, 325, u"", u"", 0x1100, "CUG", "ug_logic_NAND", nullptr, 0},
    {46, "XOR Gate", 'A', 454, 325, u"", u"", 0x1100, "CUG", "ug_logic_XOR", nullptr, 0},
    {47, "OR Gate", 'A', 453, 325, u"", u"", 0x1100, "CUG", "ug_logic_OR", nullptr, 0},
    {48, "AND Gate", 'A', 452, 325, u"", u"", 0x1100, "CUG", "ug_logic_AND", nullptr, 0},
    {49, "NOT Gate", 'A', 456, 325, u"", u"", 0x1100, "CUG", "ug_logic_not", nullptr, 0},
    {50, "Shift Register", 'A', 485, 325, u"", u"", 0x1100, "CUG", "ug_logic_shift", nullptr, 0},
    {51, "Ceil", 'A', 512, 312, u"", u"", 0x1100, "CUG", "ug_math_ceil", nullptr, 0},
    {52, "Divide", 'A', 507, 312, u"", u"", 0x1100, "CUG", "ug_math_div", nullptr, 0},
    {53, "Floor", 'A', 511, 312, u"", u"", 0x1100, "CUG", "ug_math_floor", nullptr, 0},
    {54, "Multiply", 'A', 506, 312, u"", u"", 0x1100, "CUG", "ug_math_mult", nullptr, 0},
    {55, "Subtract", 'A', 508, 312, u"", u"", 0x1100, "CUG", "ug_math_sub", nullptr, 0},
    {56, "MIDI Automator", 'A', 490, 32829, u"", u"", 0x1140, "CMidiAutomator", "ug_midi_automator", nullptr, 0},
    {57, "MIDI Automator Output", 'A', 491, 32829, u"", u"", 0x1008, "CUG", "ug_patch_automator_out", nullptr, 0},
    {58, "Controllers", 'A', 431, 292, u"", u"", 0x1100, "CUG", "ug_midi_controllers", nullptr, 0},
    {59, "MIDI Filter", 'A', 492, 292, u"", u"", 0x1100, "CUG", "ug_midi_filter", nullptr, 0},
    {60, "MIDI In", 'A', 416, 292, u"", u"", 0x1100, "CUG", "ug_midi_in", nullptr, 0},
    {61, "KeyBoard", 'A', 464, 32828, u"", u"", 0x1180, "Ctl_Keyboard2", "ug_midi_keyboard", nullptr, 0},
    {62, "MIDI Monitor", 'A', 477, 292, u"", u"", 0x1180, "Ctl_tty", "ug_midi_monitor", nullptr, 0},
    {63, "MIDI Out", 'A', 430, 292, u"", u"", 0x1100, "CUG", "ug_midi_out", nullptr, 0},
    {64, "MIDI Player", 'A', 408, 292, u"", u"", 0x1100, "CUG", "ug_midi_player", nullptr, 0},
    {65, "MIDI Recorder", 'A', 481, 32829, u"", u"", 0x1100, "CUG", "ug_midi_recorder", nullptr, 0},
    {66, "Midi to CV", 'A', 409, 292, u"", u"", 0x1160, "CUG", "ug_midi_to_cv", nullptr, 0},
    {67, "Monitor", 'A', 420, 324, u"", u"", 0x1180, "Ctl_tty", "ug_monitor", nullptr, 0},
    {68, "Monostable", 'A', 489, 325, u"", u"", 0x1100, "CUG", "ug_monostable", nullptr, 0},
    {69, "Ring Modulator", 'A', 461, 317, u"", u"", 0x1100, "CUG", "ug_multiplier", nullptr, 0},
    {70, "Level Adj", 'A', 411, 303, u"", u"", 0x1100, "CUG", "ug_multiplier", nullptr, 0},
    {71, "Button", 'A', 0, 32829, u"", u"", 0x1108, "CUG", "ug_obs_UPushButton", nullptr, 0},
    {72, "Switch_obs", 'A', 0, 32829, u"", u"", 0x1108, "CUG", "ug_obs_USwitch_v1", nullptr, 0},
    {73, "Switch2_obs", 'A', 0, 32829, u"", u"", 0x1108, "CUG", "ug_obs_USwitch2_v1", nullptr, 0},
    {74, "Soundfont Oscillator", 'A', 514, 144, u"", u"", 0x1180, "Cosc_sf", "ug_osc_sf", nullptr, 0},
    {75, "Oscillator", 'A', 32819, 32820, u"", u"", 0x1100, "CUG", "ug_oscillator2", nullptr, 0},
    {76, "Phase Dist Osc", 'A', 32822, 32820, u"", u"", 0x1100, "CUG", "ug_oscillator_pd", nullptr, 0},
    {77, "Pan", 'A', 437, 303, u"", u"", 0x1100, "CUG", "ug_pan", nullptr, 0},
    {78, "WB Patch Automator", 'D', 415, 292, u"", u"", 0x140, nullptr, "ug_patch_automator", nullptr, 0},
    {79, "WB Patch Parameter Setter", 'A', 146, 32829, u"", u"", 0x1100, "CUG", "ug_patch_param_setter", nullptr, 0},
    {80, "WB Patch Parameter Watcher", 'A', 153, 32829, u"", u"", 0x1100, "CUG", "ug_patch_param_watcher", nullptr, 0},
    {81, "Peak Follower", 'A', 441, 303, u"", u"", 0x1100, "CUG", "ug_peak_det", nullptr, 0},
    {82, "Plugin", 'A', 513, 32829, u"", u"", 0x1100, "CUG", "ug_plugin", nullptr, 0},
    {83, "Quantiser", 'A', 503, 303, u"", u"", 0x1100, "CUG", "ug_quantiser", nullptr, 0},
    {84, "random", 'A', 148, 324, u"", u"", 0x1100, "CUG", "ug_random", nullptr, 0},
    {85, "Rectifier", 'A', 451, 303, u"", u"", 0x1100, "CUG", "ug_rectifier", nullptr, 0},
    {86, "Sample and Hold", 'A', 465, 303, u"", u"", 0x1100, "CUG", "ug_sample_hold", nullptr, 0},
    {87, "Soundfont Player", 'A', 486, 144, u"", u"", 0x11E0, "Ctl_SamplePlay2", "ug_sample_player2", nullptr, 0},
    {88, "Slider", 'A', 405, 32828, u"", u"", 0x1180, "Ctl_Slider", "ug_slider", nullptr, 0},
    {89, "Sound In", 'A', 516, 323, u"", u"", 0x1100, "CUG", "ug_soundcard_in", nullptr, 0},
    {90, "Sound Out", 'A', 515, 323, u"", u"", 0x1100, "CUG", "ug_soundcard_out", nullptr, 0},
    {91, "Drum Sequencer", 'A', 446, 32829, u"", u"", 0x1180, "CDrumSeq", "ug_step_sequencer", nullptr, 0},
    {92, "Switch (1->Many)", 'A', 438, 239, u"", u"", 0x1100, "CUG", "ug_switch", nullptr, 0},
    {93, "Switch (Many->1)", 'A', 439, 239, u"", u"", 0x1100, "CUG", "ug_switch2", nullptr, 0},
    {94, "OS Command", 'A', 510, 324, u"", u"", 0x1100, "CUG", "ug_system_command", nullptr, 0},
    {95, "1 KHz Tone", 'A', 480, 32829, u"", u"", 0x1100, "CUG", "ug_test_tone", nullptr, 0},
    {96, "Text Entry", 'A', 406, 32828, u"", u"", 0x1180, "Ctl_Text", "ug_text_entry", nullptr, 0},
    {97, "VCA", 'A', 413, 303, u"", u"", 0x1100, "CUG", "ug_vca", nullptr, 0},
    {98, "Voice Combiner", 'A', 518, 324, u"", u"", 0x1100, "CUG", "ug_voice_combiner", nullptr, 0},
    {99, "VoiceMonitor", 'A', 0, 32829, u"", u"", 0x1008, "CUG", "ug_voice_monitor", nullptr, 0},
    {100, "VoiceSplitter", 'A', 152, 324, u"", u"", 0x1100, "CUG", "ug_voice_splitter", nullptr, 0},
    {101, "Volt Meter", 'A', 500, 32828, u"", u"", 0x1180, "Ctl_VoltMeter", "ug_volt_meter", nullptr, 0},
    {102, "Voltage To List", 'A', 499, 299, u"", u"", 0x1100, "CUG", "ug_voltage_to_enum", nullptr, 0},
    {103, "VoltsToFloat", 'C', 142, 299, u"", u"", 0x100, "CUG", "ug_volts_to_float", nullptr, 0},
    {104, "VST Input", 'A', 494, 32829, u"", u"", 0x1008, "CUG", "ug_vst_in", nullptr, 0},
    {105, "VST Output", 'A', 495, 32829, u"", u"", 0x1008, "CUG", "ug_vst_out", nullptr, 0},
    {106, "Audio In", 'A', 429, 323, u"", u"", 0x1108, "CUG", "ug_wave_in", nullptr, 0},
    {107, "Audio Out", 'A', 401, 323, u"", u"", 0x1108, "CUG", "ug_wave_out", nullptr, 0},
    {108, "Wave Player", 'A', 522, 323, u"", u"", 0x1100, "CUG", "ug_wave_player", nullptr, 0},
    {109, "Wave Recorder", 'A', 523, 323, u"", u"", 0x1100, "CUG", "ug_wave_recorder", nullptr, 0},
    {110, "WaveShaper", 'A', 447, 32829, u"", u"", 0x1180, "Ctl_WaveShape", "ug_wave_shaper", nullptr, 0},
    {111, "WaveShaper2", 'A', 476, 303, u"", u"", 0x1180, "Ctl_WaveShape2", "ug_wave_shaper2", nullptr, 0},
    {112, "UiAnimationScaleDb", 'C', 147, 131, u"", u"", 0x100, "ui_animation_scaler_db", nullptr, nullptr, 0},
    {113, "Bool Splitter", 'C', 137, 131, u"", u"", 0x100, "ui_bool_splitter", nullptr, nullptr, 0},
    {114, "Bools to List", 'C', 133, 131, u"", u"", 0x100, "ui_bools_to_enum", nullptr, nullptr, 0},
    {115, "Sdk2 Enum To IntText", 'C', 201, 131, u"", u"", 0x100, "ui_conv_enum_int_text", nullptr, nullptr, 0},
    {116, "Sdk2 IntText to Enum", 'C', 154, 131, u"", u"", 0x100, "ui_conv_int_text_enum", nullptr, nullptr, 0},
    {117, "List To Bools", 'C', 130, 131, u"", u"", 0x100, "ui_enum_to_bools", nullptr, nullptr, 0},
    {118, "WB FileDialog", 'B', 0, 0, u"File Dialog", u"Sub-Controls", 0x2180, "CUG2", nullptr, "ui_file_dialog", 4},
    {119, "UiFloatScaler", 'C', 145, 131, u"", u"", 0x100, "ui_float_scaler", nullptr, nullptr, 0},
    {120, "Increment", 'C', 32837, 32829, u"", u"", 0x100, "ui_incrementor", nullptr, nullptr, 0},
    {121, "Increment2", 'C', 191, 144, u"", u"", 0x100, "ui_incrementor2", nullptr, nullptr, 0},
    {122, "ListEntry3", 'B', 0, 0, u"List Entry3", u"Sub-Controls", 0x180, "CUG2", nullptr, "ui_list_entry3", 8},
    {123, "WB Popup Menu", 'B', 0, 0, u"Popup Menu", u"Sub-Controls", 0x180, "CUG2", nullptr, "ui_menu_popup", 10},
    {124, "PatchMemListIn_B", 'C', 196, 32829, u"", u"", 0x100, "ui_param_enum_in_B", nullptr, nullptr, 0},
    {125, "WB Que Monitor", 'B', 0, 0, u"Que Monitor", u"Special", 0x180, "CUG2", nullptr, "ui_que_monitor", 0},
    {126, "System Command2", 'C', 134, 131, u"", u"", 0x100, "ui_system_command", nullptr, nullptr, 0},
    {127, "TextEntry3", 'B', 0, 0, u"Text Entry3", u"Sub-Controls", 0x180, "CUG2", nullptr, "ui_text_entry3", 9},
    {128, "Text To Float", 'C', 32841, 144, u"", u"", 0x100, "ui_text_to_float", nullptr, nullptr, 0},
    {129, "Thrasher", 'A', 422, 32829, u"", u"", 0x1100, "CUG", "UThrasher", nullptr, 0},
};

// The class of an object, as its C++ type names it.
template <class T>
std::string ClassOf(const T& object) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(object).name(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 ? std::string(name.get()) : std::string(typeid(object).name());
}

struct ClassRecord {
    const char* base;
    unsigned schema;
    bool versionable;
};

// The archive class records: base named in the record and schema.
const std::map<std::string, ClassRecord> kClassRecords = [] {
    std::map<std::string, ClassRecord> records;
    const auto add = [&](const char* base, std::initializer_list<const char*> names) {
        for (const char* name : names)
            records[name] = {base, 1, false};
    };
    add("CObject", {"CDocOb", "imbedded_file", "InterfaceObject", "CPatchManager", "PlugDescriptionDecorator",
                    "PlugDescriptionSelfContained", "CSkinBitmap", "SkinInfo", "SkinFontInfo", "Module_Info"});
    records["CPlug2"] = {"CObject", 2, true};
    add("CDocOb", {"CLine2", "control_ob_base", "CUG"});
    add("CUG", {"CControlPlugs",
                "CFeedbackDelay",
                "CMidiAutomator",
                "CControl",
                "CPlugin",
                "CSwitch",
                "Ctl_Keyboard2",
                "Ctl_SelfDrawing2",
                "CUG_with_patches",
                "CStepSeq",
                "CUG2",
                "ui_animation_scaler_db",
                "ui_bool_splitter",
                "ui_bools_to_enum",
                "ui_conv_enum_int_text",
                "ui_conv_int_text_enum",
                "ui_enum_to_bools",
                "ui_float_scaler",
                "ui_incrementor",
                "ui_incrementor2",
                "ui_param_enum_in_B",
                "ui_system_command",
                "ui_text_to_float"});
    records["CContainer"] = {"CUG", 95, true};
    add("CControl", {"Ctl_Combo", "Ctl_Keyboard", "Ctl_LED", "Ctl_PeakMeter", "Ctl_PushButton", "Ctl_SelfDrawing",
                     "Ctl_Slider", "Ctl_Text", "Ctl_VoltMeter", "CPattSeq", "ui_control2"});
    add("Ctl_SelfDrawing", {"Ctl_Env_Edit", "Ctl_FreqAn", "Ctl_Soundfont_base", "Ctl_tty"});
    add("Ctl_Soundfont_base", {"Cosc_sf", "Ctl_SamplePlay2"});
    add("Ctl_SelfDrawing2", {"Ctl_WaveShape"});
    add("Ctl_WaveShape", {"Ctl_WaveShape2"});
    add("CUG_with_patches", {"Ctl_VST_Plugin"});
    add("CPattSeq", {"CDrumSeq", "CStepSeq2"});
    add("control_ob_base", {"control_ob"});
    add("CSkinBitmap", {"CAnimBitmap"});
    add("CWnd", {"CGraphicObject"});
    add("Module_Info", {"Module_Info3"});
    add("PlugDescriptionDecorator", {"CPlug4", "Plug_decorator_autoduplicate", "Plug_decorator_default",
                                     "Plug_decorator_namable", "Plug_decorator_sdk2"});
    add("CPlug4", {"CPlugIO4", "CPlugSdk2Dynamic"});
    add("CPlugin", {"CPlugin2"});
    return records;
}();

class BuiltinModules : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterBuiltinModules();
        RegisterBuiltinModules(); // a second call changes nothing
        // What the plug-in's entry point registers before its first use.
        EnsureShellRegistrations();
    }
};

std::set<std::string> TableIds() {
    std::set<std::string> ids;
    for (const Row& row : kTable)
        ids.insert(row.typeId);
    return ids;
}

// What a type's rows give together: the flags they OR in, the last document
// class set, the DSP and GUI classes and GUI pins of the row that has them.
struct Expected {
    std::int32_t flags = 0;
    const char* document = nullptr;
    const char* dsp = nullptr;
    const char* gui = nullptr;
    int guiPins = 0;
    std::int32_t nameId = 0;
    std::int32_t categoryId = 0;
    const char16_t* nameText = u"";
    const char16_t* categoryText = u"";
    std::string rows;
};

std::map<std::string, Expected> ExpectedEntries() {
    std::map<std::string, Expected> entries;
    for (const Row& row : kTable) {
        Expected& e = entries[row.typeId];
        e.flags |= row.flags;
        if (row.document != nullptr)
            e.document = row.document;
        if (row.dsp != nullptr)
            e.dsp = row.dsp;
        if (row.gui != nullptr)
            e.gui = row.gui;
        if (row.form == 'B') {
            e.guiPins = row.guiPins;
            e.nameText = row.nameText;
            e.categoryText = row.categoryText;
        } else {
            e.nameId = row.nameId;
            e.categoryId = row.categoryId;
        }
        e.rows += (e.rows.empty() ? "row " : ", ") + std::to_string(row.number);
    }
    return entries;
}

} // namespace

TEST_F(BuiltinModules, TheCatalogueHoldsExactlyTheTableTypes) {
    EXPECT_EQ(std::size(kTable), 129u);
    const std::set<std::string> ids = TableIds();
    EXPECT_EQ(ids.size(), 127u);
    std::set<std::string> registered;
    for (const auto& [key, type] : ModuleRegistry::Instance().Types()) {
        registered.insert(key);
        EXPECT_EQ(type->GetTypeId().ToCp1252(), key);
        EXPECT_TRUE(type->IsCatalogueEntry() || type->IsGuiDescribed()) << key;
    }
    EXPECT_EQ(registered, ids);
}

// The list registers every row itself, "VST Input" and "VST Output" (rows
// 104 and 105) among them, so that any user of the list gets all 127 types,
// and shows no message while it does. Checked in a process of its own that
// calls the list and nothing else (a death test of the "threadsafe" style
// runs the binary afresh), so that no registration made by another test of
// this binary (the shell's entry point, a fixture) can stand in for it.
TEST(BuiltinList, AloneRegistersEveryRowWithoutAMessage) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            int faults = 0;
            {
                MessageBoxCapture capture;
                RegisterBuiltinModules();
                for (const std::u16string& text : capture.Texts()) {
                    std::fprintf(stderr, "message: %s\n", CString(text.c_str()).ToCp1252().c_str());
                    ++faults;
                }
            }
            for (const std::string& id : TableIds()) {
                if (ModuleRegistry::Instance().Find(CString::FromCp1252(id)) == nullptr) {
                    std::fprintf(stderr, "not registered by the list: %s\n", id.c_str());
                    ++faults;
                }
            }
            std::exit(faults == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(BuiltinModules, EveryTypeAsItsRowsGiveIt) {
    const ModuleRegistry& registry = ModuleRegistry::Instance();
    for (const auto& [id, e] : ExpectedEntries()) {
        SCOPED_TRACE(id + " (" + e.rows + ")");
        Module_Info* type = registry.Find(CString::FromCp1252(id));
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->GetFlags(), e.flags);
        EXPECT_EQ(type->GetNameStringId(), e.nameId);
        EXPECT_EQ(type->GetCategoryStringId(), e.categoryId);
        EXPECT_EQ(type->NameText(), CString(e.nameText));
        EXPECT_EQ(type->CategoryText(), CString(e.categoryText));
        std::unique_ptr<CUG> document(type->CreateDocumentObject());
        ASSERT_NE(document, nullptr);
        EXPECT_STREQ(document->GetRuntimeClass()->m_lpszClassName, e.document);
        if (e.dsp == nullptr) {
            EXPECT_EQ(type->GetDspFactory(), nullptr);
        } else {
            std::unique_ptr<ug_base> dsp(type->CreateDspObject());
            ASSERT_NE(dsp, nullptr);
            EXPECT_EQ(ClassOf(*dsp), e.dsp);
        }
        if (e.gui == nullptr) {
            EXPECT_EQ(type->GetGuiFactory(), nullptr);
        } else {
            ASSERT_NE(type->GetGuiFactory(), nullptr);
            std::unique_ptr<CVisualOb> gui(type->CreateGuiObject());
            ASSERT_NE(gui, nullptr);
            EXPECT_EQ(ClassOf(*gui), e.gui);
        }
        EXPECT_EQ(type->GuiPins().size(), static_cast<size_t>(e.guiPins));
    }
}

TEST_F(BuiltinModules, ExactlyTheArchiveClassRecordsWithTheirBasesAndSchemas) {
    EXPECT_EQ(kClassRecords.size(), 72u);
    std::set<std::string> registered;
    for (const CRuntimeClass* record : RegisteredClassRecords())
        registered.insert(record->m_lpszClassName);
    std::set<std::string> expected;
    for (const auto& [name, record] : kClassRecords)
        expected.insert(name);
    EXPECT_EQ(registered, expected);
    for (const auto& [name, expected] : kClassRecords) {
        const CRuntimeClass* record = CRuntimeClass::FromName(name);
        ASSERT_NE(record, nullptr) << name;
        EXPECT_STREQ(record->m_lpszClassName, name.c_str());
        ASSERT_NE(record->m_pBaseClass, nullptr) << name;
        EXPECT_STREQ(record->m_pBaseClass->m_lpszClassName, expected.base) << name;
        EXPECT_EQ(record->GetSchemaNumber(), expected.schema) << name;
        EXPECT_EQ(record->IsVersionable(), expected.versionable) << name;
        EXPECT_NE(record->m_pfnCreateObject, nullptr) << name;
    }
}

TEST_F(BuiltinModules, ContainerMergesItsTwoHalves) {
    Module_Info* container = ModuleRegistry::Instance().Find(u"Container");
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->GetFlags(), 0x183);
    EXPECT_EQ(container->NameText(), CString(u"Container"));
    EXPECT_EQ(container->GetNameStringId(), 403);
    ASSERT_EQ(container->GuiPins().size(), 4u);
    ASSERT_EQ(container->DspPins().size(), 4u);
    EXPECT_EQ(container->GuiPlugAt(0)->NameRef(), CString(u"Controls on Parent"));
    EXPECT_EQ(container->GuiPlugAt(0)->GetDirection(), 1);
    EXPECT_EQ(container->DspPlugAt(0)->NameRef(), CString(u"Spare"));
    std::unique_ptr<CUG> document(container->CreateDocumentObject());
    EXPECT_NE(dynamic_cast<CContainer*>(document.get()), nullptr);
    std::unique_ptr<ug_base> dsp(container->CreateDspObject());
    EXPECT_NE(dynamic_cast<ug_container*>(dsp.get()), nullptr);
}

TEST_F(BuiltinModules, NamesAndCategories) {
    const ModuleRegistry& registry = ModuleRegistry::Instance();
    struct Case {
        const char16_t* id;
        const char16_t* name;
        const char16_t* category;
    };
    const Case cases[] = {
        {u"Oscillator", u"Oscillator", u"Waveform"},
        {u"Phase Dist Osc", u"Phase Dist Osc", u"Waveform"},
        {u"ADSR", u"", u""},
        {u"Image2", u"Image2", u"Sub-Controls"},
        {u"Panel Group2", u"Panel Group2", u"Controls"},
        {u"VST Input", u"VST Input", u""},
    };
    for (const Case& c : cases) {
        const Module_Info* type = registry.Find(c.id);
        ASSERT_NE(type, nullptr) << CString(c.id).ToUtf8();
        EXPECT_EQ(type->GetName(), CString(c.name)) << CString(c.id).ToUtf8();
        EXPECT_EQ(type->GetCategory(), CString(c.category)) << CString(c.id).ToUtf8();
    }
    EXPECT_EQ(registry.Find(u"oscillator"), nullptr);
    EXPECT_EQ(registry.Find(u"WB Que Monitor")->GuiPins().size(), 0u);
}

TEST_F(BuiltinModules, EveryDspFactoryWorksWithoutAnEngine) {
    for (const auto& [key, type] : ModuleRegistry::Instance().Types()) {
        if (!type->GetDspFactory())
            continue;
        std::unique_ptr<ug_base> dsp(type->CreateDspObject());
        EXPECT_NE(dsp, nullptr) << key;
        EXPECT_TRUE(type->IsDspDescribed()) << key;
    }
}

TEST_F(BuiltinModules, PersistenceRegistryAnswersById) {
    const PersistanceRegistry& registry = GetPersistanceRegistry();
    EXPECT_NE(registry.Create<PatchParameter_host_ProgramNamesList>(27), nullptr);
    EXPECT_NE((registry.Create<dsp_patch_parameter<MpBlob, MetaData_none>>(28)), nullptr);
    EXPECT_NE((registry.Create<PatchParameter<int, MetaData_enum>>(0)), nullptr);
    EXPECT_NE((registry.Create<dsp_patch_parameter<float, MetaData_ranged<float>>>(22)), nullptr);
    // An id names one class: a GUI-side id does not make a DSP-side parameter.
    EXPECT_EQ((registry.Create<dsp_patch_parameter<int, MetaData_enum>>(0)), nullptr);
    for (const std::int32_t id : {0, 1, 4, 6, 8, 10, 20, 21, 22, 23, 24, 25, 26, 27, 28}) {
        std::unique_ptr<PersistentParameter> made(registry.CreateObject(id));
        EXPECT_NE(made, nullptr) << id;
    }
    for (const std::int32_t id : {2, 3, 5, 7, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 29, -1}) {
        std::unique_ptr<PersistentParameter> made(registry.CreateObject(id));
        EXPECT_EQ(made, nullptr) << id;
    }
}

TEST_F(BuiltinModules, PatchAutomatorKeepsItsGuiHostDocument) {
    Module_Info* automator = ModuleRegistry::Instance().Find(u"WB Patch Automator");
    ASSERT_NE(automator, nullptr);
    ASSERT_TRUE(automator->IsDspDescribed());
    EXPECT_EQ(automator->GetFlags(), 0x21C0);
    EXPECT_EQ(automator->GuiPins().size(), 16u);
    EXPECT_EQ(automator->DspPins().size(), 5u);
    EXPECT_EQ(automator->NameText(), CString(u"Patch Automator"));
    EXPECT_EQ(automator->CategoryText(), CString(u"MIDI"));
    EXPECT_EQ(automator->GetNameStringId(), 415);
    EXPECT_EQ(automator->GetCategoryStringId(), 292);
    EXPECT_TRUE(automator->GetName().IsEmpty());
    std::unique_ptr<CUG> document(automator->CreateDocumentObject());
    EXPECT_NE(dynamic_cast<CUG2*>(document.get()), nullptr);
    EXPECT_EQ(dynamic_cast<CContainer*>(document.get()), nullptr);
}

TEST_F(BuiltinModules, SchemasDecideWhatTheArchiveAccepts) {
    const CRuntimeClass* cug = CRuntimeClass::FromName("CUG");
    ASSERT_NE(cug, nullptr);
    // A CUG stored under schema 2 is refused before its record is read.
    CMemFile file;
    {
        CArchive out(&file, CArchive::store);
        const CRuntimeClass stored{"CUG", 0, 2, nullptr, nullptr};
        struct Stored : CObject {
            explicit Stored(const CRuntimeClass* record) : record_(record) {}
            const CRuntimeClass* GetRuntimeClass() const override { return record_; }
            void Serialize(CArchive&) override {}
            const CRuntimeClass* record_;
        } object(&stored);
        out << static_cast<const CObject*>(&object);
        out.Close();
    }
    CMemFile in(file.Detach());
    CArchive archive(&in, CArchive::load);
    try {
        archive.ReadObject(cug);
        ADD_FAILURE() << "a CUG of schema 2 was read";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::badSchema);
    }
    // A container is read wherever a module is.
    EXPECT_TRUE(CRuntimeClass::FromName("CContainer")->IsDerivedFrom(cug));
    EXPECT_TRUE(CRuntimeClass::FromName("CContainer")->IsVersionable());
    EXPECT_TRUE(CRuntimeClass::FromName("CPlug2")->IsVersionable());
}
