// The interfaces between this system and a module plug-in library of the newer
// SDK generation: reference-counted objects found by interface identifier,
// the library's factory, the plug-in's audio and GUI interfaces, and the host
// interfaces the system implements for them.
//
// Written from what the two sides exchange. Each interface is a class of pure
// virtual operations in the order given (the C++ virtual-call layout of this
// platform), every result an int32 (MP_OK = success). Texts are UTF-16.
// Memory a plug-in hands over stays the plug-in's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gmpi {

// An interface identifier: {data1-data2-data3-data4[0..1]-data4[2..7]}.
struct MpGuid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};

constexpr bool operator==(const MpGuid& a, const MpGuid& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3)
        return false;
    for (int i = 0; i < 8; ++i) {
        if (a.data4[i] != b.data4[i])
            return false;
    }
    return true;
}

enum ReturnCode : std::int32_t {
    MP_OK = 0,
    MP_FAIL = 1,
    MP_NOSUPPORTINTERFACE = -2,
};

// {00000000-0000-C000-0000-000000000046}
constexpr MpGuid MP_IID_UNKNOWN = {0x00000000, 0x0000, 0xC000, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {9A7904B7-7F7F-4D61-B558-C1A6695BB638}
constexpr MpGuid MP_IID_FACTORY = {0x9A7904B7, 0x7F7F, 0x4D61, {0xB5, 0x58, 0xC1, 0xA6, 0x69, 0x5B, 0xB6, 0x38}};
// {2B0DFC7E-A539-49CD-B72D-32FF9DF0D9E4}
constexpr MpGuid MP_IID_AUDIO_PLUGIN = {0x2B0DFC7E, 0xA539, 0x49CD, {0xB7, 0x2D, 0x32, 0xFF, 0x9D, 0xF0, 0xD9, 0xE4}};
// {4F1B532F-3C46-4927-A498-614867425BE7}
constexpr MpGuid MP_IID_HOST = {0x4F1B532F, 0x3C46, 0x4927, {0xA4, 0x98, 0x61, 0x48, 0x67, 0x42, 0x5B, 0xE7}};
// {CACB3203-4A57-4209-9E00-0C4B950457F6}
constexpr MpGuid MP_IID_GUI_PLUGIN = {0xCACB3203, 0x4A57, 0x4209, {0x9E, 0x00, 0x0C, 0x4B, 0x95, 0x04, 0x57, 0xF6}};
// {0157347B-3FD3-4CEE-947E-88F694349254}
constexpr MpGuid MP_IID_GRAPHICS_COMPOSITED = {
    0x0157347B, 0x3FD3, 0x4CEE, {0x94, 0x7E, 0x88, 0xF6, 0x94, 0x34, 0x92, 0x54}};
// {76FAC807-0C89-465D-9FAF-49B12D964118}
constexpr MpGuid MP_IID_GRAPHICS_WINDOW = {
    0x76FAC807, 0x0C89, 0x465D, {0x9F, 0xAF, 0x49, 0xB1, 0x2D, 0x96, 0x41, 0x18}};
// {174F9DDC-1850-40DB-BAF0-E0B41D079645}
constexpr MpGuid MP_IID_UI_HOST = {0x174F9DDC, 0x1850, 0x40DB, {0xBA, 0xF0, 0xE0, 0xB4, 0x1D, 0x07, 0x96, 0x45}};
// {2A3F4D28-52C5-4A31-BF85-B79853265F65}
constexpr MpGuid MP_IID_GRAPHICS_HOST_COMPOSITED = {
    0x2A3F4D28, 0x52C5, 0x4A31, {0xBF, 0x85, 0xB7, 0x98, 0x53, 0x26, 0x5F, 0x65}};
// {E52FAA41-42C3-40A6-A11A-E69DB335CE50}
constexpr MpGuid MP_IID_GRAPHICS_HOST_WINDOW = {
    0xE52FAA41, 0x42C3, 0x40A6, {0xA1, 0x1A, 0xE6, 0x9D, 0xB3, 0x35, 0xCE, 0x50}};
// {B1EFF8C9-9ADC-450B-BCD6-D359CFDC8275}
constexpr MpGuid MP_IID_GRAPHICS_HOST_WINDOW2 = {
    0xB1EFF8C9, 0x9ADC, 0x450B, {0xBC, 0xD6, 0xD3, 0x59, 0xCF, 0xDC, 0x82, 0x75}};

// The root of every interface.
class IMpUnknown {
public:
    // Writes the interface or null; MP_NOSUPPORTINTERFACE when there is none.
    virtual std::int32_t queryInterface(const MpGuid& iid, void** returnInterface) = 0;
    virtual std::int32_t addRef() = 0;
    virtual std::int32_t release() = 0;

protected:
    ~IMpUnknown() = default;
};

// Kinds a factory is asked to make.
enum PluginKind : std::int32_t {
    MP_SUB_TYPE_AUDIO = 0,
    MP_SUB_TYPE_GUI = 1,
};

// The library's factory (MP_IID_FACTORY), reached through MP_GetFactory.
class IMpFactory : public IMpUnknown {
public:
    // MP_OK with a new object (one reference) in returnInterface.
    virtual std::int32_t createInstance(const char16_t* typeId, std::int32_t kind, IMpUnknown* host,
                                        void** returnInterface) = 0;
    // The SDK's version × 10000 and a text of at most bufferSize characters.
    virtual std::int32_t getSdkInformation(std::int32_t* version, std::int32_t bufferSize, char16_t* text) = 0;

protected:
    ~IMpFactory() = default;
};

// The library's entry point: an IMpUnknown from which the factory is queried.
using MpGetFactoryFunction = std::int32_t (*)(void** returnInterface);

// One event handed to an audio plug-in's process call: the engine event's
// fields, its time relative to the call's first sample, chained through
// `next` (null ends the list). The data is inline when at most 4 bytes
// (parm2 = byte count), else at extraData; both valid during the call only.
struct MpEvent {
    std::int32_t timeDelta;
    std::int32_t eventType; // 100 pin value, 101/102 streaming start/stop, 103 MIDI, 6 program change, 1, 5, 23
    std::int32_t parm1;     // pin index for pin events
    std::int32_t parm2;     // byte count for pin and MIDI events
    union {
        std::int32_t parm3;
        std::uint8_t inlineData[4];
    };
    std::int32_t parm4;
    const std::uint8_t* extraData;
    const MpEvent* next;
};
static_assert(offsetof(MpEvent, extraData) == 24);
static_assert(sizeof(MpEvent) == 40);

// The audio plug-in (MP_IID_AUDIO_PLUGIN).
class IMpAudioPlugin : public IMpUnknown {
public:
    virtual std::int32_t open() = 0;
    // The address of sample 0 of the coming process calls in that pin's block.
    virtual std::int32_t setBuffer(std::int32_t pinId, float* buffer) = 0;
    virtual void process(std::int32_t count, const MpEvent* events) = 0;
    virtual std::int32_t receiveMessageFromGui(std::int32_t id, std::int32_t size, const void* messageData) = 0;

protected:
    ~IMpAudioPlugin() = default;
};

// The host of an audio plug-in (MP_IID_HOST).
class IMpHost : public IMpUnknown {
public:
    virtual std::int32_t setPin(std::int32_t timestamp, std::int32_t pinId, std::int32_t size, const void* data) = 0;
    virtual std::int32_t setPinStreaming(std::int32_t timestamp, std::int32_t pinId, std::int32_t streaming) = 0;
    virtual std::int32_t sleep() = 0;
    virtual std::int32_t sendMessageToGui(std::int32_t id, std::int32_t size, const void* messageData) = 0;
    virtual std::int32_t getBlockSize(std::int32_t* returnBlockSize) = 0;
    virtual std::int32_t getSampleRate(float* returnSampleRate) = 0;
    virtual std::int32_t getHandle(std::int32_t* returnHandle) = 0;
    virtual std::int32_t getHostId(std::int32_t maxChars, char16_t* returnString) = 0;
    virtual std::int32_t getHostVersion(std::int32_t* returnValue) = 0;
    virtual std::int32_t getRegisteredName(std::int32_t maxChars, char16_t* returnString) = 0;
    virtual std::int32_t reserved1(std::int32_t* returnValue) = 0;
    virtual std::int32_t isClonedPerVoice(std::int32_t* returnValue) = 0;
    virtual std::int32_t reserved2(std::int32_t* returnValue) = 0;
    virtual std::int32_t allocateSharedMemory(const char16_t* tableName, float** returnPointer, float sampleRate,
                                              std::int32_t size, std::int32_t* needsInitialise) = 0;
    virtual std::int32_t resolveFilename(const char16_t* shortFilename, std::int32_t maxChars,
                                         char16_t* returnFullFilename) = 0;

protected:
    ~IMpHost() = default;
};

// The GUI plug-in (MP_IID_GUI_PLUGIN).
class IMpGuiPlugin : public IMpUnknown {
public:
    virtual std::int32_t open() = 0;
    virtual std::int32_t setPin(std::int32_t pinIndex, std::int32_t voice, std::int32_t size, const void* data) = 0;
    virtual std::int32_t notifyPin(std::int32_t pinIndex, std::int32_t voice) = 0;
    virtual std::int32_t receiveMessageFromAudio(std::int32_t id, std::int32_t size, const void* messageData) = 0;
    virtual std::int32_t populateContextMenu() = 0;
    virtual std::int32_t onContextMenu(std::int32_t itemIndex) = 0;

protected:
    ~IMpGuiPlugin() = default;
};

// The host of a GUI plug-in (MP_IID_UI_HOST).
class IMpUserInterfaceHost : public IMpUnknown {
public:
    virtual std::int32_t setPin(std::int32_t pinIndex, std::int32_t voice, std::int32_t size, const void* data) = 0;
    virtual std::int32_t sendMessageToAudio(std::int32_t id, std::int32_t size, const void* messageData) = 0;
    virtual std::int32_t reserved1(std::int32_t value) = 0;
    virtual std::int32_t getHandle(std::int32_t* returnHandle) = 0;
    virtual std::int32_t getHostId(std::int32_t maxChars, char16_t* returnString) = 0;
    virtual std::int32_t getHostVersion(std::int32_t* returnValue) = 0;
    virtual std::int32_t reserved2(std::int32_t* returnValue) = 0;
    virtual std::int32_t resolveFilename(const char16_t* shortFilename, std::int32_t maxChars,
                                         char16_t* returnFullFilename) = 0;
    virtual std::int32_t addContextMenuItem(const char16_t* menuText, std::int32_t index) = 0;
    virtual std::int32_t getPinCount(std::int32_t* returnCount) = 0;

protected:
    ~IMpUserInterfaceHost() = default;
};

// The five-word record a graphics host fills for a skin font style: size,
// colour (0x00BBGGRR), background colour (-1 none), style flags and the
// average character height of the style's font.
struct MpFontInfo {
    std::int32_t size;
    std::int32_t colour;
    std::int32_t backgroundColour;
    std::int32_t flags;
    std::int32_t charHeight;
};
static_assert(sizeof(MpFontInfo) == 20);

// A rectangle in the GUI part's coordinates.
struct MpRect {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

struct MpSize {
    std::int32_t width;
    std::int32_t height;
};

// A GUI part that draws into the panel's off-screen tile
// (MP_IID_GRAPHICS_COMPOSITED). The device context is the host's drawing
// context, its viewport origin at the object's top-left.
class IMpGraphicsComposited : public IMpUnknown {
public:
    virtual std::int32_t paint(void* deviceContext) = 0;
    virtual std::int32_t measure(std::int32_t availableWidth, std::int32_t availableHeight, MpSize* returnSize) = 0;
    virtual std::int32_t arrange(MpRect rect) = 0;
    virtual std::int32_t open() = 0;
    virtual std::int32_t close() = 0;
    virtual std::int32_t onLButtonDown(std::int32_t flags, std::int32_t x, std::int32_t y) = 0;
    virtual std::int32_t onMouseMove(std::int32_t flags, std::int32_t x, std::int32_t y) = 0;
    virtual std::int32_t onLButtonUp(std::int32_t flags, std::int32_t x, std::int32_t y) = 0;

protected:
    ~IMpGraphicsComposited() = default;
};

// A GUI part that makes its own child window (MP_IID_GRAPHICS_WINDOW).
class IMpGraphicsWindow : public IMpUnknown {
public:
    virtual std::int32_t measure(std::int32_t availableWidth, std::int32_t availableHeight, MpSize* returnSize) = 0;
    virtual std::int32_t setWindowRect(MpRect rect) = 0;
    // parentWindow: the panel's window handle; returnWindow: the child made.
    virtual std::int32_t open(void* parentWindow, void** returnWindow) = 0;
    virtual std::int32_t close() = 0;

protected:
    ~IMpGraphicsWindow() = default;
};

// The host of a composited GUI part (MP_IID_GRAPHICS_HOST_COMPOSITED).
class IMpGraphicsHostComposited : public IMpUnknown {
public:
    virtual std::int32_t setCapture() = 0;
    virtual std::int32_t getCapture(std::int32_t* returnValue) = 0;
    virtual std::int32_t releaseCapture() = 0;
    // Null: the whole object.
    virtual std::int32_t invalidateRect(const MpRect* rect) = 0;
    // In place, object to screen coordinates.
    virtual std::int32_t mapPointToScreen(std::int32_t* point) = 0;
    virtual std::int32_t getFont(const char16_t* styleName, MpFontInfo* returnInfo, void** returnFont) = 0;

protected:
    ~IMpGraphicsHostComposited() = default;
};

// The host of a window-owning GUI part (MP_IID_GRAPHICS_HOST_WINDOW and
// MP_IID_GRAPHICS_HOST_WINDOW2).
class IMpGraphicsHostWinGdi : public IMpUnknown {
public:
    virtual std::int32_t getFont(const char16_t* styleName, MpFontInfo* returnInfo, void** returnFont) = 0;

protected:
    ~IMpGraphicsHostWinGdi() = default;
};

} // namespace gmpi

// The host id and version the newer SDK's plug-ins are told.
inline constexpr const char16_t* kGmpiHostId = u"Wirebloom";
constexpr std::int32_t kGmpiHostVersion = 118000;
