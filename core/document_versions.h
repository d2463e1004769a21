// The document versions at which the project archive changed, named after
// what each one added or dropped. Every reader compares the version being read
// (GetDocumentVersion) against these names; each comment says which side of
// the comparison reads the item, as the readers test it. The values are the
// editor's and must never change: stored projects depend on every one.
#pragma once

#include <cstdint>

// The version this run time writes and the newest it reads.
constexpr int32_t kCurrentDocumentVersion = 115800;

namespace DocVersion {

// ---- Project header (CWirebloomDocVST::ReadProject) ---------------------------------

// Above: an unused int after the project notes.
constexpr int32_t kHeaderNumber = 9;
// Above, and below kTrailerTextDropped: a text after the root container.
constexpr int32_t kTrailerText = 10;
constexpr int32_t kTrailerTextDropped = 16;
// Above, and below kProjectTitleDropped: the project's title text.
constexpr int32_t kProjectTitle = 15;
constexpr int32_t kProjectTitleDropped = 49;
// Above, and below kHeaderBlocksDropped: three blocks of 60 bytes.
constexpr int32_t kHeaderBlocks = 20;
constexpr int32_t kHeaderBlocksDropped = 48;
// Above, and below kOldHeaderNumberDropped: an int before the settings.
constexpr int32_t kOldHeaderNumber = 19;
constexpr int32_t kOldHeaderNumberDropped = 94960;
// Above: an int before the settings.
constexpr int32_t kSecondHeaderNumber = 44;
// Above: the plug-in settings (unique id, skins, ...); at or below, defaults.
constexpr int32_t kPluginSettings = 55;
// Above: the panel size.
constexpr int32_t kPanelSize = 56;
// Above: an unused int and the about text.
constexpr int32_t kAboutText = 57;
// Above: a text after the unique id.
constexpr int32_t kSettingsText = 61;
// Above: the mono-input flag.
constexpr int32_t kMonoFlag = 63;
// Above: the plug-in flags, the program count and a text; above, and below
// kOldSettingsTextDropped, one more text.
constexpr int32_t kPluginFlags = 68;
constexpr int32_t kOldSettingsTextDropped = 94400;
// Above: the vendor text.
constexpr int32_t kVendorText = 70;
// Above: the project's embedded files, first in the archive.
constexpr int32_t kEmbeddedFiles = 82;
// Above: a text after the vendor.
constexpr int32_t kSecondVendorText = 85;
// Above: an unused byte before the root container.
constexpr int32_t kRootContainerByte = 95272;
// From: an unused int after the notes' number.
constexpr int32_t kThirdHeaderNumber = 111000;

// ---- Document objects, plugs and wires --------------------------------------------

// Above: plugs list their wires.
constexpr int32_t kPlugWires = 35;
// Above: modules and wires carry the document-object part; modules their
// structure rectangle.
constexpr int32_t kDocumentObjectPart = 36;
// Below: a back-reference to the parent container, read and dropped.
constexpr int32_t kParentReferenceDropped = 59;
// Above: a document object names its module type and handle; modules count
// their plugs in an int and hold described plugs (CPlug4, else CPlug2); the
// project ends with its module list; a container keeps its panel group
// position; types are reloaded with their stored pin lists.
constexpr int32_t kModuleTypesStored = 110000;
// At or below: a module plug-in names its type by text.
constexpr int32_t kPluginTypeText = 110999;
// Above: an SDK2 plug's decorator stores its parameter id.
constexpr int32_t kSdk2ParameterId = 111379;

// ---- Containers ---------------------------------------------------------------------

// Above: the view flags.
constexpr int32_t kContainerViewFlags = 8;
// Up to: children as one object list.
constexpr int32_t kContainerObjectList = 9;
// Above: the view origins.
constexpr int32_t kContainerOrigins = 27;
// Above: the skin's name.
constexpr int32_t kContainerSkinName = 47;
// Above, and at or below kContainerPatchManager: program names and the
// current program.
constexpr int32_t kContainerProgramNames = 49;
// Below: the container's type is "Container" whatever it stored.
constexpr int32_t kContainerStoredType = 94811;
// Above: the panel rectangle and the spare-plug option.
constexpr int32_t kContainerPanelRect = 94950;
// Above: the patch manager object.
constexpr int32_t kContainerPatchManager = 95269;
// From: the children end with a null object instead of following a count.
constexpr int32_t kContainerChildrenEnd = 95321;
// Above: the panel option byte.
constexpr int32_t kContainerPanelOption = 111340;

// ---- Patch managers and patch parameters -------------------------------------------

// Above: a patch manager's parameters; a parameter's bound plug.
constexpr int32_t kPatchParameters = 95310;
// From: a parameter's name.
constexpr int32_t kParameterName = 95391;
// Above: a parameter's program-change flag and controller.
constexpr int32_t kParameterController = 95400;
// Above: a parameter's private flag.
constexpr int32_t kParameterPrivate = 95600;
// From: the patch manager's MIDI channel; a parameter's SysEx text, host
// connection, owner, parameter id, stores and metadata (below: the handle is
// the record id).
constexpr int32_t kParameterStores = 111000;
// From: the patch manager's voice-allocation mode (exactly kParameterStores: a
// byte that is dropped).
constexpr int32_t kVoiceAllocationMode = 111001;
// From: a parameter's in-older-records flag.
constexpr int32_t kParameterInOlderRecords = 111360;

// ---- Panel objects and skins --------------------------------------------------------

// From: a graphic object's value.
constexpr int32_t kGraphicObjectValue = 8;
// Above: the skin count (else one skin).
constexpr int32_t kSkinCount = 58;
// From: skin images are PNG data (below: raw pixels).
constexpr int32_t kSkinImagePng = 94961;
// From: an animated image's padding.
constexpr int32_t kAnimationPadding = 95061;
// Above: a font style's background and flags.
constexpr int32_t kFontBackground = 95129;
// Above: a skin image's kind.
constexpr int32_t kSkinImageKind = 95162;
// Above: a wave shaper's panel rectangle.
constexpr int32_t kWaveShapeRect = 95270;
// Above: a self-drawing control's panel rectangle.
constexpr int32_t kSelfDrawingRect = 110999;

// ---- Step sequencer -------------------------------------------------------------------

// Exactly: one more int32 per step.
constexpr int32_t kSequencerExtraStepInt = 14;
// Below: a 16-byte block first.
constexpr int32_t kSequencerOldHeader = 18;
// From: the tie of each step.
constexpr int32_t kSequencerTie = 23;
// From: the current pattern.
constexpr int32_t kSequencerCurrentPattern = 25;
// From: the panel rectangle.
constexpr int32_t kSequencerPanelRect = 111000;

// ---- Hosted VST plug-ins ------------------------------------------------------------

// Above: the bank chunk once, before the programs (below: one per program).
constexpr int32_t kHostedBankChunk = 38;
// Above: the parameters' controller ids.
constexpr int32_t kHostedControllerIds = 41;
// Above: the module part before the library's name.
constexpr int32_t kHostedModulePart = 49;
// Above: the stored unique id.
constexpr int32_t kHostedUniqueId = 54;
// Above, and below kHostedPanelRect: the controller ids are applied.
constexpr int32_t kHostedControllersApplied = 63;
// From: the panel rectangle (and the controller ids are no longer applied).
constexpr int32_t kHostedPanelRect = 111000;

} // namespace DocVersion
