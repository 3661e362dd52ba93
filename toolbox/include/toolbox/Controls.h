// Control Manager stand-in: push buttons, check boxes, radio buttons, scroll bars and
// pop-up menu buttons in a window's content, drawn in a plain classic look. Bounds and
// points are in the owning window's local coordinates.
#pragma once
#include <toolbox/MacTypes.h>
#include <toolbox/Quickdraw.h>

// Control definition IDs: the classic ones and their Appearance equivalents.
enum : int16_t {
  pushButProc = 0,
  checkBoxProc = 1,
  radioButProc = 2,
  useWFont = 8,  // add to the above: title in the window's font
  scrollBarProc = 16,
  popupMenuProc = 1008,
  kControlPushButtonProc = 368,
  kControlCheckBoxProc = 369,
  kControlRadioButtonProc = 370,
  kControlScrollBarProc = 384,
  kControlScrollBarLiveProc = 386,
  kControlPopupButtonProc = 400,
};

// Pop-up variation codes (added to popupMenuProc) and the title styles and
// justifications a 'CNTL' keeps in its value field.
enum : int16_t {
  popupFixedWidth = 0x0001,
  popupVariableWidth = 0x0002,
  popupUseAddResMenu = 0x0004,
  popupUseWFont = 0x0008,
};
enum : uint16_t {
  popupTitleBold = 0x0100,
  popupTitleItalic = 0x0200,
  popupTitleUnderline = 0x0400,
  popupTitleOutline = 0x0800,
  popupTitleShadow = 0x1000,
  popupTitleCondense = 0x2000,
  popupTitleExtend = 0x4000,
  popupTitleNoStyle = 0x8000,
  popupTitleLeftJust = 0x0000,
  popupTitleCenterJust = 0x0001,
  popupTitleRightJust = 0x00FF,
};

// Part codes.
enum : ControlPartCode {
  kControlNoPart = 0,
  kControlLabelPart = 1,
  kControlMenuPart = 2,  // a pop-up button
  kControlButtonPart = 10,
  kControlCheckBoxPart = 11,
  kControlRadioButtonPart = 11,
  kControlUpButtonPart = 20,    // up arrow, or left arrow of a horizontal scroll bar
  kControlDownButtonPart = 21,  // down arrow, or right arrow
  kControlPageUpPart = 22,      // the track above (left of) the thumb
  kControlPageDownPart = 23,    // the track below (right of) the thumb
  kControlIndicatorPart = 129,  // the thumb
  kControlDisabledPart = 254,
  kControlInactivePart = 255,
  inButton = 10,
  inCheckBox = 11,
  inUpButton = 20,
  inDownButton = 21,
  inPageUp = 22,
  inPageDown = 23,
  inThumb = 129,
};

enum : int16_t {
  kControlCheckBoxUncheckedValue = 0,
  kControlCheckBoxCheckedValue = 1,
  kControlCheckBoxMixedValue = 2,
  kControlRadioButtonUncheckedValue = 0,
  kControlRadioButtonCheckedValue = 1,
};

enum : OSErr {
  errUnknownControl = -30584,
  errNoRootControl = -30586,
  errRootAlreadyExists = -30587,
  errInvalidPartCode = -30588,
  errItemNotControl = -30596,
};

typedef void (*ControlActionProcPtr)(ControlRef theControl, ControlPartCode partCode);
typedef ControlActionProcPtr ControlActionUPP;

TB_API ControlActionUPP NewControlActionUPP(ControlActionProcPtr userRoutine);
TB_API void DisposeControlActionUPP(ControlActionUPP userUPP);
TB_API void InvokeControlActionUPP(ControlRef theControl, ControlPartCode partCode, ControlActionUPP userUPP);

// Creation. GetNewControl reads 'CNTL' resourceID from the current resource chain (NULL
// when it is missing or malformed). A pop-up's minimum field is the id of its menu,
// which is taken from the menu list or loaded with GetMenu and inserted as a
// hierarchical menu; the control then has minimum 1, maximum the item count, value 1.
TB_API ControlRef GetNewControl(int16_t resourceID, WindowRef owningWindow);
TB_API ControlRef NewControl(WindowRef owningWindow, const Rect* boundsRect, ConstStr255Param controlTitle,
                             Boolean initiallyVisible, int16_t initialValue, int16_t minimumValue,
                             int16_t maximumValue, int16_t procID, int32_t controlReference);
TB_API OSErr CreateRootControl(WindowRef inWindow, ControlRef* outControl);
TB_API OSErr GetRootControl(WindowRef inWindow, ControlRef* outControl);
TB_API void DisposeControl(ControlRef theControl);
TB_API void KillControls(WindowRef theWindow);

TB_API WindowRef GetControlOwner(ControlRef control);
TB_API void MoveControl(ControlRef theControl, int16_t h, int16_t v);
TB_API void SizeControl(ControlRef theControl, int16_t w, int16_t h);
TB_API Rect* GetControlBounds(ControlRef control, Rect* bounds);
TB_API void SetControlBounds(ControlRef control, const Rect* bounds);

// Values are kept within minimum..maximum (a maximum below the minimum is raised to it).
TB_API int16_t GetControlValue(ControlRef theControl);
TB_API void SetControlValue(ControlRef theControl, int16_t newValue);
TB_API int16_t GetControlMinimum(ControlRef theControl);
TB_API void SetControlMinimum(ControlRef theControl, int16_t newMinimum);
TB_API int16_t GetControlMaximum(ControlRef theControl);
TB_API void SetControlMaximum(ControlRef theControl, int16_t newMaximum);
// A scroll bar with a view size above 0 has a proportional thumb.
TB_API int32_t GetControlViewSize(ControlRef theControl);
TB_API void SetControlViewSize(ControlRef theControl, int32_t newViewSize);
TB_API int32_t GetControlReference(ControlRef theControl);
TB_API void SetControlReference(ControlRef theControl, int32_t data);
TB_API void GetControlTitle(ControlRef theControl, Str255 title);
TB_API void SetControlTitle(ControlRef theControl, ConstStr255Param title);
TB_API ControlActionUPP GetControlAction(ControlRef theControl);
TB_API void SetControlAction(ControlRef theControl, ControlActionUPP actionProc);
TB_API MenuRef GetControlPopupMenuHandle(ControlRef control);
TB_API void SetControlPopupMenuHandle(ControlRef control, MenuRef popupMenu);

// Highlighting: 0 active, 1..253 that part pressed, 254 and 255 inactive (drawn greyed;
// FindControl and TrackControl ignore the control).
TB_API void HiliteControl(ControlRef theControl, ControlPartCode hiliteState);
TB_API ControlPartCode GetControlHilite(ControlRef control);
TB_API Boolean IsControlActive(ControlRef inControl);
TB_API OSErr ActivateControl(ControlRef inControl);
TB_API OSErr DeactivateControl(ControlRef inControl);
TB_API void ShowControl(ControlRef theControl);
TB_API void HideControl(ControlRef theControl);
TB_API Boolean IsControlVisible(ControlRef inControl);

TB_API void DrawControls(WindowRef theWindow);
TB_API void Draw1Control(ControlRef theControl);
TB_API void UpdateControls(WindowRef inWindow, RgnHandle inUpdateRegion);

// The part of an active, visible control under a local point; *theControl is that
// control, or NULL (and 0 is returned) when there is none. A scroll bar whose maximum
// is not above its minimum has no parts.
TB_API ControlPartCode FindControl(Point testPoint, WindowRef theWindow, ControlRef* theControl);
TB_API ControlPartCode TestControl(ControlRef theControl, Point testPoint);
// Follows the mouse (input source) from startPoint until the button is released and
// returns the part released in, or 0 when released outside it. While the mouse is held
// in the part the action procedure is called at least once a tick (NULL: none;
// (ControlActionUPP)-1: the control's own, SetControlAction). The thumb follows the
// mouse and the value is set on release (129 is returned); with an action procedure the
// value follows the thumb and the procedure is called with part 129 after each move. A
// pop-up button shows its menu and returns kControlMenuPart when an item was chosen,
// which then becomes its value.
TB_API ControlPartCode TrackControl(ControlRef theControl, Point startPoint, ControlActionUPP actionProc);
