// The whole state of one analysis window, and the stored settings record.
// LocalDataType is a plain record in a relocatable host handle: no
// constructors, no virtual functions, so it can be cleared, copied and moved
// by the memory manager like any other block.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <sdk/host_table.h>
#include <sdk/records.h>
#include <toolbox/MacTypes.h>

constexpr int kLeadCount = 6;            // I, II, III, aVR, aVL, aVF
constexpr int kLeadCoefficientCount = 216;  // 6 derived x 6 primary x 6 secondary
constexpr int32_t kMaxSampleCount = 16000;
// The range of the zoom factor.
constexpr int16_t kMinZoom = 1;
constexpr int16_t kMaxZoom = 32;

// Values of dataStatus.
enum : int16_t {
  kDataValid = 0,
  kDataNoSelection = 1,
  kDataNoChannelData = 2,
  kDataNoMemory = 3,
  kDataUnitsIncompatible = 4,
  kDataBlockNotJoined = 7,
  kDataStale = 9,
};

// Geometry of one lead trace panel.
struct TracePanel {
  Rect rect;         // the panel's box
  double xStep;      // pixels per sample
  double yScale;     // pixels per data unit; negative, larger values go up
  double xOrigin;    // x of sample 0
  double baselineY;  // y of data value 0
};

// Clipped text drawing: the port's text settings and clip are saved at Begin
// and put back at End.
struct TextArea {
  Rect destination;
  int16_t font;
  int16_t size;
  GrafPtr savedPort;
  int16_t savedFont;
  int16_t savedSize;
  RgnHandle savedClip;  // NULL when none is held
};

struct LocalDataType {
  Handle uiStrings;          // 'STR#' 2900, detached
  Handle messageStrings;     // 'STR#' 2901, detached
  Handle labelStrings;       // 'STR#' 2902, detached
  WindowRef window;          // 'WIND' 2900
  DialogRef settingsDialog;  // 'DLOG' 2910
  HostObject hostWindowEntry;
  MenuRef channelMenu;       // 'MENU' 2900 or NULL
  MenuRef loopStyleMenu;     // 'MENU' 2901 or NULL
  ControlRef settingsButton; // 'CNTL' 2900 or NULL
  int16_t channelCount;
  int8_t leadCoefficients[kLeadCoefficientCount][4];  // a, b, c, d from 'cTab' 128
  Rect playButtonRect;
  ControlRef scrollBar;      // 'CNTL' 2901 or NULL
  Boolean playing;
  double playPosition;
  double playbackStep;
  double currentAxis;
  int32_t currentIndex;
  uint32_t nextPlaybackTick;
  int16_t dataStatus;
  int32_t sampleCount;
  Handle leadSamples[kLeadCount];  // float arrays or NULL
  double leadScaleRatio;
  float leadMean[kLeadCount];
  UnitsRecord leadUnits;
  BlockInfoRecord blockInfo;
  double meanAxis;
  Rect plotRect;
  Rect headerRect;
  Rect dialRect;
  TracePanel tracePanel[kLeadCount];
  Point dialCenter;
  double loopScaleX;
  double loopScaleY;
  Point labelAnchor[kLeadCount];
  Rect leadLabelRect[kLeadCount];
  Point loopMarker;
  Rect zoomInButtonRect;
  Rect zoomOutButtonRect;
  Rect loopStyleButtonRect;
  Boolean settingsDirty;
  int16_t leadChannel[kLeadCount];
  int16_t primaryLead;
  int16_t secondaryLead;
  Boolean removeOffset;
  Boolean loopPlayback;
  Boolean showLoopArrows;
  Boolean spareOption;
  Boolean showVectorLine;
  Boolean showMeanVector;
  Boolean showTraces;
  Boolean showTraceValues;
  Boolean showTraceScale;
  int16_t loopStyle;
  int16_t spareMode;
  int16_t zoom;
  int16_t playbackSpeed;
  int16_t pictureScale;
  Rect pictureRect;
  TextArea readoutArea;
  Boolean windowActive;
  Boolean applyMoves;
};

static_assert(std::is_trivial_v<LocalDataType> && std::is_standard_layout_v<LocalDataType>,
              "the local data live in a relocatable handle and must stay a plain record");

typedef LocalDataType** LocalDataHandle;

// The 52-byte settings record, as stored in the document ('ExtS' "Axis
// Settings") and carried by command 3. Byte offsets; 16-bit fields are
// big-endian when stored and native while the record is built or applied.
namespace settings {
constexpr int16_t kVersion = 4097;
constexpr uint32_t kRecordSize = 52;
constexpr size_t kVersionOffset = 0;
constexpr size_t kLeadChannelOffset = 2;  // six 16-bit channels, leads 1..6
constexpr size_t kPrimaryLeadOffset = 14;
constexpr size_t kSecondaryLeadOffset = 16;
constexpr size_t kRemoveOffsetOffset = 18;
constexpr size_t kLoopPlaybackOffset = 19;
constexpr size_t kShowLoopArrowsOffset = 20;
constexpr size_t kSpareOptionOffset = 21;
constexpr size_t kShowVectorLineOffset = 22;
constexpr size_t kShowMeanVectorOffset = 23;
constexpr size_t kShowTracesOffset = 24;
constexpr size_t kShowTraceValuesOffset = 25;
constexpr size_t kShowTraceScaleOffset = 26;
constexpr size_t kReserved1Offset = 27;
constexpr size_t kLoopStyleOffset = 28;
constexpr size_t kSpareModeOffset = 30;
constexpr size_t kZoomOffset = 32;
constexpr size_t kPlaybackSpeedOffset = 34;
constexpr size_t kPictureScaleOffset = 36;
constexpr size_t kWindowVisibleOffset = 38;
constexpr size_t kReserved2Offset = 39;
constexpr size_t kWindowRectOffset = 40;  // top, left, bottom, right (global)
constexpr size_t kDialogTopOffset = 48;
constexpr size_t kDialogLeftOffset = 50;

// Every 16-bit field, in record order: the ones the byte-order routine swaps.
constexpr size_t kWordOffsets[] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 28, 30, 32, 34, 36, 40, 42, 44, 46, 48, 50};
}  // namespace settings

// The same record as a structure, for code that builds or reads it in memory.
#pragma pack(push, 2)
struct SettingsRecord {
  int16_t version;
  int16_t leadChannel[kLeadCount];
  int16_t primaryLead;
  int16_t secondaryLead;
  uint8_t removeOffset;
  uint8_t loopPlayback;
  uint8_t showLoopArrows;
  uint8_t spareOption;
  uint8_t showVectorLine;
  uint8_t showMeanVector;
  uint8_t showTraces;
  uint8_t showTraceValues;
  uint8_t showTraceScale;
  uint8_t reserved1;
  int16_t loopStyle;
  int16_t spareMode;
  int16_t zoom;
  int16_t playbackSpeed;
  int16_t pictureScale;
  uint8_t windowVisible;
  uint8_t reserved2;
  Rect windowRect;
  int16_t dialogTop;
  int16_t dialogLeft;
};
#pragma pack(pop)
static_assert(sizeof(SettingsRecord) == settings::kRecordSize);
static_assert(offsetof(SettingsRecord, leadChannel) == settings::kLeadChannelOffset);
static_assert(offsetof(SettingsRecord, primaryLead) == settings::kPrimaryLeadOffset);
static_assert(offsetof(SettingsRecord, secondaryLead) == settings::kSecondaryLeadOffset);
static_assert(offsetof(SettingsRecord, removeOffset) == settings::kRemoveOffsetOffset);
static_assert(offsetof(SettingsRecord, loopPlayback) == settings::kLoopPlaybackOffset);
static_assert(offsetof(SettingsRecord, showLoopArrows) == settings::kShowLoopArrowsOffset);
static_assert(offsetof(SettingsRecord, spareOption) == settings::kSpareOptionOffset);
static_assert(offsetof(SettingsRecord, showVectorLine) == settings::kShowVectorLineOffset);
static_assert(offsetof(SettingsRecord, showMeanVector) == settings::kShowMeanVectorOffset);
static_assert(offsetof(SettingsRecord, showTraces) == settings::kShowTracesOffset);
static_assert(offsetof(SettingsRecord, showTraceValues) == settings::kShowTraceValuesOffset);
static_assert(offsetof(SettingsRecord, showTraceScale) == settings::kShowTraceScaleOffset);
static_assert(offsetof(SettingsRecord, reserved1) == settings::kReserved1Offset);
static_assert(offsetof(SettingsRecord, loopStyle) == settings::kLoopStyleOffset);
static_assert(offsetof(SettingsRecord, spareMode) == settings::kSpareModeOffset);
static_assert(offsetof(SettingsRecord, zoom) == settings::kZoomOffset);
static_assert(offsetof(SettingsRecord, playbackSpeed) == settings::kPlaybackSpeedOffset);
static_assert(offsetof(SettingsRecord, pictureScale) == settings::kPictureScaleOffset);
static_assert(offsetof(SettingsRecord, windowVisible) == settings::kWindowVisibleOffset);
static_assert(offsetof(SettingsRecord, reserved2) == settings::kReserved2Offset);
static_assert(offsetof(SettingsRecord, windowRect) == settings::kWindowRectOffset);
static_assert(offsetof(SettingsRecord, dialogTop) == settings::kDialogTopOffset);
static_assert(offsetof(SettingsRecord, dialogLeft) == settings::kDialogLeftOffset);
