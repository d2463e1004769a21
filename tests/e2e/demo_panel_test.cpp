// The demo synth's panel on an X display (scripts/test runs these under
// xvfb; without DISPLAY they are skipped): its picture against the stored one
// that the README shows, and mouse drags made through the X server (XTest)
// on every knob and slider, which the host must see as automation.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "testing/demo_panel_layout.h"
#include "tests/e2e/demo_plugin.h"
#include "tools/editor_window.h"

namespace {

// A channel may differ this much where fonts rasterise a little differently.
constexpr int kChannelTolerance = 48;
// The share of pixels allowed to differ by more than that.
constexpr double kDifferingShare = 0.02;
// Drags move the pointer in steps, as a hand does.
constexpr int kDragSteps = 6;
constexpr int kDragStepPixels = 8;

bool HaveDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

std::string ReferencePicture() {
    const char* source = std::getenv("WB_SOURCE_DIR");
    return std::string(source ? source : ".") + "/docs/demo-panel.png";
}

int ChannelDifference(std::uint32_t a, std::uint32_t b) {
    int largest = 0;
    for (int shift : {0, 8, 16})
        largest =
            std::max(largest, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return largest;
}

// Pixels of the rectangle that differ between two pictures of one size.
int DifferingPixels(const EditorImage& a, const EditorImage& b, int left, int top, int right, int bottom) {
    int count = 0;
    for (int y = std::max(0, top); y < std::min(bottom, a.height); ++y)
        for (int x = std::max(0, left); x < std::min(right, a.width); ++x)
            count += ChannelDifference(a.At(x, y), b.At(x, y)) > 0 ? 1 : 0;
    return count;
}

// A press and release of the left button at a screen point, through the X server.
void Click(EditorWindow& editor, int x, int y) {
    Display* display = editor.XDisplay();
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    editor.Idle(2);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    editor.Idle(4);
}

// Where the editor window's top-left corner lies on the screen.
struct ScreenPoint {
    int x;
    int y;
};
ScreenPoint ScreenOrigin(EditorWindow& editor) {
    Display* display = editor.XDisplay();
    int x = 0;
    int y = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, editor.XWindow(), DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return ScreenPoint{x, y};
}

class DemoPanel : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveDisplay())
            GTEST_SKIP() << "no X display";
    }

    // The demo loaded in this process, its editor open in a window of ours
    // and painted.
    static void OpenEditor(DemoInstance& synth, EditorWindow& editor) {
        ASSERT_TRUE(synth.Loaded()) << synth.Error();
        std::string error;
        ASSERT_TRUE(editor.Open(synth.Effect(), error)) << error;
        editor.Idle(10);
    }
    // Drags on every knob and slider of a plug-in built from the demo.
    static void DragEveryKnobAndSlider(const std::string& plugin) {
        DemoInstance synth(plugin);
        EditorWindow editor;
        ASSERT_NO_FATAL_FAILURE(OpenEditor(synth, editor));
        Display* display = editor.XDisplay();
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor))
            << "the X server has no XTest";
        const ScreenPoint origin = ScreenOrigin(editor);

        for (const demo_panel::Place& place : demo_panel::kDragged) {
            SCOPED_TRACE(place.title);
            const int index = synth.ParameterIndex(place.title);
            ASSERT_GE(index, 0);
            const float before = synth.GetParameter(index);
            const EditorImage painted = editor.Capture();
            synth.Host().ClearAutomation();

            // Upwards raises the value: drag towards the middle of the range.
            const int step = before > 0.5f ? kDragStepPixels : -kDragStepPixels;
            int x = origin.x + place.left + 24;
            int y = origin.y + place.top + 40;
            XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
            XTestFakeButtonEvent(display, 1, True, CurrentTime);
            editor.Idle(2);
            for (int i = 0; i < kDragSteps; ++i) {
                y += step;
                XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
                editor.Idle(2);
            }
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
            editor.Idle(4);

            const float after = synth.GetParameter(index);
            EXPECT_GT(std::abs(after - before), 0.05f) << before << " -> " << after;
            EXPECT_EQ(after > before, step < 0);
            const auto& automated = synth.Host().Automated();
            const bool reported = std::any_of(automated.begin(), automated.end(), [&](const VstHost::Automation& a) {
                return a.index == index && std::abs(a.value - after) < 1e-4f;
            });
            EXPECT_TRUE(reported) << "the host saw no automation of parameter " << index;
            const EditorImage repainted = editor.Capture();
            EXPECT_GT(DifferingPixels(painted, repainted, place.left, place.top, place.left + 64, place.top + 170), 20)
                << "the control was not repainted";
        }
        editor.Close();
    }
};

} // namespace

TEST(DemoPanelWithoutDisplay, TheEditorPictureIsRefusedWithTheReason) {
    const std::string picture = ScratchPath("no-display.png");
    const ToolRun run = RunTool(WBHOST_PATH, {Demo().plugin, "--editor-png", picture}, {{"DISPLAY", ""}});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("the editor cannot open: no X display"), std::string::npos) << run.err;
    EXPECT_EQ(run.Value("editor"), "");
}

TEST_F(DemoPanel, PaintsEveryControlAsTheStoredPictureShows) {
    const std::string picture = ScratchPath("panel.png");
    const ToolRun run = RunTool(WBHOST_PATH, {Demo().plugin, "--editor-png", picture});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.Value("editor"), std::to_string(demo_panel::kWidth) + "x" + std::to_string(demo_panel::kHeight));
    EXPECT_EQ(run.err, "") << "every image of the skin is found";

    std::string error;
    EditorImage painted;
    ASSERT_TRUE(ReadPngFile(picture, painted, error)) << error;
    if (std::getenv("WB_UPDATE_REFERENCE") != nullptr) {
        ASSERT_TRUE(WritePngFile(ReferencePicture(), painted, error)) << error;
        GTEST_SKIP() << "wrote " << ReferencePicture();
    }
    EditorImage reference;
    ASSERT_TRUE(ReadPngFile(ReferencePicture(), reference, error)) << error;
    ASSERT_EQ(painted.width, reference.width);
    ASSERT_EQ(painted.height, reference.height);
    int differing = 0;
    for (std::size_t i = 0; i < painted.pixels.size(); ++i)
        differing += ChannelDifference(painted.pixels[i], reference.pixels[i]) > kChannelTolerance ? 1 : 0;
    EXPECT_LE(differing, static_cast<int>(kDifferingShare * static_cast<double>(painted.pixels.size())))
        << "pixels unlike the stored picture: " << differing << "; WB_UPDATE_REFERENCE=1 stores the new one";
}

// The picture shows the program and parameter values given on the command
// line: each changes its own control from the picture of the defaults.
TEST_F(DemoPanel, TheEditorPictureShowsTheProgramAndParametersGiven) {
    std::string error;
    EditorImage defaults;
    {
        const std::string picture = ScratchPath("defaults.png");
        const ToolRun run = RunTool(WBHOST_PATH, {Demo().plugin, "--editor-png", picture});
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_TRUE(ReadPngFile(picture, defaults, error)) << error;
    }
    DemoInstance synth;
    ASSERT_TRUE(synth.Loaded()) << synth.Error();
    const int cutoff = synth.ParameterIndex(demo_panel::kCutoff.title);
    ASSERT_GE(cutoff, 0);
    const float far = synth.GetParameter(cutoff) > 0.5f ? 0.0f : 1.0f;
    struct Case {
        std::vector<std::string> options;
        demo_panel::Place changed;
    };
    const Case cases[] = {
        {{"--program", "1"}, demo_panel::kProgramList},
        {{"--param", std::to_string(cutoff) + "=" + std::to_string(far)},
         {"Cutoff", demo_panel::kCutoff.left, demo_panel::kCutoff.top, demo_panel::kCutoff.left + 64,
          demo_panel::kCutoff.top + 170}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0]);
        const std::string picture = ScratchPath("given.png");
        std::vector<std::string> arguments = {Demo().plugin, "--editor-png", picture};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ToolRun run = RunTool(WBHOST_PATH, arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        EditorImage painted;
        ASSERT_TRUE(ReadPngFile(picture, painted, error)) << error;
        ASSERT_EQ(painted.width, defaults.width);
        ASSERT_EQ(painted.height, defaults.height);
        EXPECT_GT(DifferingPixels(defaults, painted, c.changed.left, c.changed.top, c.changed.right, c.changed.bottom),
                  20)
            << "the control does not show the value given";
    }
}

TEST_F(DemoPanel, DragsOnEveryKnobAndSliderAutomateTheHostAndRepaint) { DragEveryKnobAndSlider(Demo().plugin); }

// A project that carries no skin at all draws with the plug-in's default
// skin: no image is missing, the panel has its background, and the knobs
// and sliders are real ones that drags turn.
TEST_F(DemoPanel, WithoutSkinFilesTheDefaultSkinDrawsEveryControl) {
    std::string error;
    const std::string plugin = PackProject("no-skin", {"--no-skin"}, error);
    ASSERT_NE(plugin, "") << error;
    const std::string picture = ScratchPath("no-skin-panel.png");
    const ToolRun run = RunTool(WBHOST_PATH, {plugin, "--editor-png", picture});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "no image is missing";
    EditorImage painted;
    ASSERT_TRUE(ReadPngFile(picture, painted, error)) << error;
    ASSERT_EQ(painted.width, demo_panel::kWidth);
    ASSERT_EQ(painted.height, demo_panel::kHeight);

    // The background between the group boxes: the default skin's light grey
    // with its blue cast, not the window colour.
    for (const auto& [x, y] : {std::pair{476, 100}, std::pair{240, 200}, std::pair{2, 2}}) {
        const std::uint32_t p = painted.At(x, y);
        const int r = static_cast<int>(p >> 16 & 0xFF), b = static_cast<int>(p & 0xFF);
        EXPECT_TRUE(r > 180 && r < 230 && b > r) << x << "," << y << ": " << std::hex << p;
    }
    // A knob's body and a slider's groove are dark slate (blue above red);
    // a missing image's 20 x 20 placeholder and the black text are grey.
    for (const demo_panel::Place& place : demo_panel::kDragged) {
        int slate = 0;
        for (int y = place.top; y < place.top + 170; ++y)
            for (int x = place.left; x < place.left + 64; ++x) {
                const std::uint32_t p = painted.At(x, y);
                const int r = static_cast<int>(p >> 16 & 0xFF), b = static_cast<int>(p & 0xFF);
                slate += r < 110 && b - r >= 10 ? 1 : 0;
            }
        EXPECT_GT(slate, 300) << place.title;
    }
    DragEveryKnobAndSlider(plugin);
}

TEST_F(DemoPanel, TheLevelMeterLightsWhileANotePlays) {
    DemoInstance synth;
    EditorWindow editor;
    ASSERT_NO_FATAL_FAILURE(OpenEditor(synth, editor));
    const EditorImage silent = editor.Capture();
    synth.Render(Score().Seconds(0.4).Note(57, 120, 0.0, 0.4));
    editor.Idle(4);
    const EditorImage playing = editor.Capture();
    editor.Close();
    const demo_panel::Place& meter = demo_panel::kLevel;
    EXPECT_GT(DifferingPixels(silent, playing, meter.left, meter.top, meter.left + 40, meter.top + 130), 50)
        << "the meter shows no level";
    const demo_panel::Place& box = demo_panel::kOscillatorBox;
    EXPECT_EQ(DifferingPixels(silent, playing, box.left, box.top, box.right, box.bottom), 0)
        << "what does not follow the sound stays as it was";
}

TEST_F(DemoPanel, TheProgramListOpensOnTheFirstClickAndChoosesAProgram) {
    HostCallLog log;
    DemoInstance synth(log);
    EditorWindow editor;
    ASSERT_NO_FATAL_FAILURE(OpenEditor(synth, editor));
    const ScreenPoint origin = ScreenOrigin(editor);
    const demo_panel::Place& list = demo_panel::kProgramList;
    ASSERT_EQ(synth.GetProgram(), 0);
    Click(editor, origin.x + list.left + 40, origin.y + (list.top + list.bottom) / 2);
    const EditorImage dropped = editor.Capture();
    // The second entry of the dropped list, below the list's own line.
    Click(editor, origin.x + list.left + 40, origin.y + list.bottom + 27);
    editor.Idle(4);
    EXPECT_EQ(synth.GetProgram(), 1);
    const EditorImage chosen = editor.Capture();
    EXPECT_GT(DifferingPixels(dropped, chosen, list.left, list.top, list.right, list.bottom), 20)
        << "the list shows the new program";
    editor.Close();
    // The host is told, can name the program, and gets it back from a
    // session it saved.
    EXPECT_GE(log.Count(audioMasterUpdateDisplay), 1);
    EXPECT_EQ(synth.ProgramName(synth.GetProgram()), "Soft Pad");
    const std::vector<uint8_t> bank = synth.GetChunk(false);
    DemoInstance reopened;
    ASSERT_TRUE(reopened.Loaded());
    reopened.SetChunk(bank);
    EXPECT_EQ(reopened.GetProgram(), 1);
}

TEST_F(DemoPanel, ChoosingAWaveformFromItsListAutomatesTheHost) {
    DemoInstance synth;
    EditorWindow editor;
    ASSERT_NO_FATAL_FAILURE(OpenEditor(synth, editor));
    const ScreenPoint origin = ScreenOrigin(editor);
    const int index = synth.ParameterIndex("Waveform");
    ASSERT_GE(index, 0);
    const float saw = synth.GetParameter(index);
    synth.Host().ClearAutomation();
    // The box lies under the title; its list drops below it, an entry of
    // about 16 pixels each: the third is "Ramp".
    const demo_panel::Place& list = demo_panel::kWaveform;
    Click(editor, origin.x + list.left + 20, origin.y + list.top + 22);
    Click(editor, origin.x + list.left + 20, origin.y + list.top + 74);
    const float ramp = synth.GetParameter(index);
    EXPECT_GT(ramp, saw);
    const auto& automated = synth.Host().Automated();
    EXPECT_TRUE(std::any_of(automated.begin(), automated.end(), [&](const VstHost::Automation& a) {
        return a.index == index && a.value == ramp;
    })) << "the host saw no automation of the waveform";
    editor.Close();
}

namespace {

// The host saw one edit of `index`: a begin, that parameter's values, an end.
void ExpectOneEdit(const std::vector<VstHost::Edit>& edits, int index) {
    ASSERT_GE(edits.size(), 3u);
    EXPECT_EQ(edits.front().opcode, audioMasterBeginEdit);
    EXPECT_EQ(edits.back().opcode, audioMasterEndEdit);
    for (std::size_t i = 0; i < edits.size(); ++i) {
        EXPECT_EQ(edits[i].index, index) << "call " << i;
        if (i > 0 && i + 1 < edits.size()) {
            EXPECT_EQ(edits[i].opcode, audioMasterAutomate) << "call " << i;
        }
    }
}

} // namespace

TEST_F(DemoPanel, ADragIsOneEditFromTheFirstChangeToTheRelease) {
    DemoInstance synth;
    EditorWindow editor;
    ASSERT_NO_FATAL_FAILURE(OpenEditor(synth, editor));
    Display* display = editor.XDisplay();
    const ScreenPoint origin = ScreenOrigin(editor);

    for (const demo_panel::Place& place : demo_panel::kDragged) {
        SCOPED_TRACE(place.title);
        const int index = synth.ParameterIndex(place.title);
        ASSERT_GE(index, 0);
        const int step = synth.GetParameter(index) > 0.5f ? kDragStepPixels : -kDragStepPixels;
        synth.Host().ClearAutomation();
        const int x = origin.x + place.left + 24;
        int y = origin.y + place.top + 40;
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        editor.Idle(2);
        for (int i = 0; i < kDragSteps; ++i) {
            y += step;
            XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
            editor.Idle(2);
        }
        // Held: the edit is open, with every value so far inside it.
        const std::vector<VstHost::Edit> held = synth.Host().Edits();
        ASSERT_GE(held.size(), 3u) << "a begin and the drag's values";
        EXPECT_EQ(held.front().opcode, audioMasterBeginEdit);
        EXPECT_EQ(std::count_if(held.begin(), held.end(),
                                [](const VstHost::Edit& e) { return e.opcode == audioMasterEndEdit; }),
                  0);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        editor.Idle(4);
        ExpectOneEdit(synth.Host().Edits(), index);
    }
    editor.Close();
}

TEST_F(DemoPanel, AChoiceFromAListIsOneEdit) {
    DemoInstance synth;
    EditorWindow editor;
    ASSERT_NO_FATAL_FAILURE(OpenEditor(synth, editor));
    const ScreenPoint origin = ScreenOrigin(editor);
    const int index = synth.ParameterIndex("Waveform");
    ASSERT_GE(index, 0);
    synth.Host().ClearAutomation();
    const demo_panel::Place& list = demo_panel::kWaveform;
    Click(editor, origin.x + list.left + 20, origin.y + list.top + 22);
    Click(editor, origin.x + list.left + 20, origin.y + list.top + 74);
    ExpectOneEdit(synth.Host().Edits(), index);
    EXPECT_EQ(synth.Host().Edits().size(), 3u) << "one value";
    editor.Close();
}
