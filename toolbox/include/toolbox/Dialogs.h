// Dialog Manager stand-in: dialogs from 'DLOG' + 'DITL' resources, their items (buttons,
// check boxes and radio buttons as controls, resource controls, static and edit text,
// icons, pictures and user items drawn by a registered procedure) and hit testing.
// Running a dialog (modal or modeless) is the host's: see TBDialogHitItem in TBDesktop.h.
#pragma once
#include <toolbox/MacTypes.h>
#include <toolbox/Controls.h>
#include <toolbox/Windows.h>

typedef int16_t DialogItemType;

enum : DialogItemType {
  userItem = 0,
  helpItem = 1,
  ctrlItem = 4,
  btnCtrl = 0,
  chkCtrl = 1,
  radCtrl = 2,
  resCtrl = 3,
  statText = 8,
  editText = 16,
  iconItem = 32,
  picItem = 64,
  itemDisable = 128,
  kUserDialogItem = 0,
  kHelpDialogItem = 1,
  kButtonDialogItem = 4,
  kCheckBoxDialogItem = 5,
  kRadioButtonDialogItem = 6,
  kResourceControlDialogItem = 7,
  kStaticTextDialogItem = 8,
  kEditTextDialogItem = 16,
  kIconDialogItem = 32,
  kPictureDialogItem = 64,
  kItemDisableBit = 128,
};

enum : DialogItemIndex {
  kStdOkItemIndex = 1,
  kStdCancelItemIndex = 2,
  ok = 1,
  cancel = 2,
};

typedef void (*UserItemProcPtr)(DialogRef theDialog, DialogItemIndex itemNo);
typedef UserItemProcPtr UserItemUPP;

TB_API UserItemUPP NewUserItemUPP(UserItemProcPtr userRoutine);
TB_API void DisposeUserItemUPP(UserItemUPP userUPP);
TB_API void InvokeUserItemUPP(DialogRef theDialog, DialogItemIndex itemNo, UserItemUPP userUPP);

// GetNewDialog reads 'DLOG' dialogID and its 'DITL' from the current resource chain
// (NULL when either is missing or malformed; TBLastToolboxError says why). dStorage
// must be NULL. NewDialog takes the item list as a handle holding 'DITL' bytes (copied).
TB_API DialogRef GetNewDialog(int16_t dialogID, void* dStorage, WindowRef behind);
TB_API DialogRef NewDialog(void* dStorage, const Rect* boundsRect, ConstStr255Param title, Boolean visible,
                           int16_t procID, WindowRef behind, Boolean goAwayFlag, int32_t refCon, Handle items);
TB_API void DisposeDialog(DialogRef theDialog);
TB_API WindowRef GetDialogWindow(DialogRef dialog);
TB_API DialogRef GetDialogFromWindow(WindowRef window);
TB_API CGrafPtr GetDialogPort(DialogRef dialog);

// Items are numbered from 1.
TB_API DialogItemIndex CountDITL(DialogRef theDialog);
// The kind (with itemDisable), the handle (ControlRef for control items, the
// UserItemUPP of a user item, a text handle for static and edit text) and the rectangle.
TB_API void GetDialogItem(DialogRef theDialog, DialogItemIndex itemNo, DialogItemType* itemType, Handle* item,
                          Rect* box);
// For a user item the handle is its drawing procedure (a UserItemUPP cast to Handle).
TB_API void SetDialogItem(DialogRef theDialog, DialogItemIndex itemNo, DialogItemType itemType, Handle item,
                          const Rect* box);
TB_API OSErr GetDialogItemAsControl(DialogRef inDialog, int16_t inItemNo, ControlRef* outControl);
// As classic: a hidden item's rectangle is moved 16384 pixels to the right.
TB_API void HideDialogItem(DialogRef theDialog, DialogItemIndex itemNo);
TB_API void ShowDialogItem(DialogRef theDialog, DialogItemIndex itemNo);
// The item under a local point, counted from 0 (the item number minus 1); -1 for none.
// Disabled items are found too (they only do not respond to clicks).
TB_API DialogItemIndex FindDialogItem(DialogRef theDialog, Point thePt);
TB_API void GetDialogItemText(Handle item, Str255 text);
TB_API void SetDialogItemText(Handle item, ConstStr255Param text);
// The default item gets the heavy outline of a default button.
TB_API OSErr SetDialogDefaultItem(DialogRef theDialog, DialogItemIndex newItem);
TB_API OSErr SetDialogCancelItem(DialogRef theDialog, DialogItemIndex newItem);

TB_API void DrawDialog(DialogRef theDialog);
// Draws the items that intersect the region (local coordinates).
TB_API void UpdateDialog(DialogRef theDialog, RgnHandle updateRgn);
