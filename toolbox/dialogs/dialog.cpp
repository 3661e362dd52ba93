// Dialog records: creation from 'DLOG' and 'DITL', items, drawing and hit testing.
#include "dialogs/dialog_template.h"

#include "controls/control_internal.h"
#include "events/events_internal.h"
#include "quickdraw/qd_internal.h"
#include "text/text_internal.h"
#include "windows/template_reader.h"
#include "windows/wind_template.h"
#include "windows/window_internal.h"

#include <toolbox/Appearance.h>
#include <toolbox/Dialogs.h>
#include <toolbox/MacMemory.h>
#include <toolbox/Resources.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace {

constexpr int16_t kHiddenOffset = 16384;  // HideDialogItem moves an item this far right

// The kind decides which of control, text, proc and other is in use; SetDialogItem clears the
// rest. While hidden is set, rect holds the shifted position, not the one on screen.
struct Item {
  DialogItemType kind = 0;  // without itemDisable
  bool disabled = false;
  Rect rect{0, 0, 0, 0};
  bool hidden = false;
  Handle text = nullptr;  // static and edit text
  ControlRef control = nullptr;
  int16_t resID = 0;
  UserItemUPP proc = nullptr;
  Handle other = nullptr;  // what SetDialogItem gave for other kinds
};

}  // namespace

// The window points back here through its dialog field. Item numbers start at 1, so item n is
// items[n - 1] and a defaultItem of 0 means none.
struct OpaqueDialogPtr {
  static constexpr uint32_t kMagic = 0x444C4F47;  // 'DLOG'
  uint32_t magic = kMagic;
  WindowRef window = nullptr;
  std::vector<Item> items;
  // Kept apart from the items because SetDialogItem can replace an item's handle, and the one made
  // here must still be disposed of.
  std::vector<Handle> ownedText;  // text handles the dialog made, disposed of with it
  DialogItemIndex defaultItem = 0;
  DialogItemIndex cancelItem = 0;
};

namespace {

// Every dialog between Build and DisposeDialog. Valid looks the pointer up here without reading
// through it, so a stale one can be turned down.
std::unordered_set<const OpaqueDialogPtr*> gLive;

bool Valid(DialogRef d) { return d && gLive.count(d); }

// Takes a number from 1 and returns null for a bad dialog or number. The pointer goes into the
// items vector, so it must not be kept past the dialog's disposal.
Item* ItemAt(DialogRef d, int32_t index) {
  if (!Valid(d) || index < 1 || index > static_cast<int32_t>(d->items.size())) return nullptr;
  return &d->items[static_cast<size_t>(index - 1)];
}

// Relies on the four control kinds having consecutive values.
bool IsControlKind(DialogItemType kind) { return kind >= kButtonDialogItem && kind <= kResourceControlDialogItem; }

Handle NewTextHandle(const std::string& s) {
  Handle h = NewHandle(static_cast<Size>(s.size()));
  if (h && !s.empty()) std::memcpy(*h, s.data(), s.size());
  return h;
}

// Copies at most 255 bytes, so the result fits a Str255, which GetDialogItemText relies on. A null
// or empty handle gives an empty string.
std::string HandleText(Handle h) {
  if (!h || !*h) return {};
  Size n = std::min<Size>(GetHandleSize(h), 255);
  return std::string(*h, static_cast<size_t>(std::max<Size>(0, n)));
}

void Fore(const RGBColor& c) { RGBForeColor(&c); }

// The TextWidth of runs of a text, from running sums of its bytes' widths: each byte is
// measured once however many runs hold it, and only bytes up to the furthest run asked.
class RunWidths {
 public:
  // Holds a reference, so the text must outlive this object. The leading 0 is the width of no
  // bytes, which lets Width subtract two sums for any run.
  explicit RunWidths(const std::string& text) : text_(text) { sums_.push_back(0); }
  // TextWidth(text, from, to - from), from < to <= the text's length.
  int16_t Width(size_t from, size_t to) {
    // Extends the sums in steps of at most 256 bytes. With 10 bytes known, a run ending at 300
    // measures 256 and then 34. The widths come from the current port, so its font must stay the
    // same while this object is in use.
    while (to >= sums_.size()) {
      const size_t known = sums_.size() - 1;
      int32_t widths[256];
      const size_t count = std::min<size_t>(to - known, 256);
      tbtext::MeasureEach(QDCurrentPort(), reinterpret_cast<const unsigned char*>(text_.data()) + known,
                          static_cast<int32_t>(count), widths);
      for (size_t k = 0; k < count; ++k) sums_.push_back(sums_.back() + widths[k]);
    }
    return tbtext::Clamp16(sums_[to] - sums_[from]);
  }

 private:
  const std::string& text_;
  std::vector<int64_t> sums_;  // sums_[i]: the width of the first i bytes
};

// While it lives, the current port is the dialog's, in the state its items are drawn in
// (the theme's normal state, system font at 12 points); the port and its state come back
// after.
class DialogDrawing {
 public:
  explicit DialogDrawing(const OpaqueDialogPtr* d) {
    GetPort(&saved_);
    SetPort(GetWindowPort(d->window));
    // Taken after SetPort, since the state belongs to the current port. The destructor goes the
    // other way: it restores the state while the dialog's port is still current, then switches
    // back.
    GetThemeDrawingState(&state_);
    NormalizeThemeDrawingState();
    TextFont(0);
    TextSize(12);
  }
  ~DialogDrawing() {
    // The true argument also disposes of the saved state.
    if (state_) SetThemeDrawingState(state_, true);
    SetPort(saved_);
  }
  DialogDrawing(const DialogDrawing&) = delete;
  DialogDrawing& operator=(const DialogDrawing&) = delete;

 private:
  GrafPtr saved_ = nullptr;
  ThemeDrawingState state_ = nullptr;
};

// Classic text box: words wrapped into the rectangle, left aligned, clipped to it.
void TextBox(const std::string& text, const Rect& r) {
  FontInfo fi;
  GetFontInfo(&fi);
  int16_t lineHeight = static_cast<int16_t>(fi.ascent + fi.descent + fi.leading);
  int32_t width = r.right - r.left;
  // y is a baseline. With ascent 12, descent 3 and leading 1, a rectangle top of 10 gives
  // baselines at 22, 38 and so on.
  int32_t y = r.top + fi.ascent;
  size_t i = 0, n = text.size();
  RunWidths runs(text);
  while (i < n && y - fi.ascent < r.bottom) {
    // The longest run of whole words that fits; a word too long for a line is cut.
    size_t lineEnd = i, best = i;
    // Each pass adds the spaces before a word and the word itself, so the width tested is that of
    // the whole line so far. A word that goes over leaves best at the end of the word before it.
    while (lineEnd < n && text[lineEnd] != '\r' && text[lineEnd] != '\n') {
      size_t next = lineEnd;
      while (next < n && text[next] == ' ') ++next;
      while (next < n && text[next] != ' ' && text[next] != '\r' && text[next] != '\n') ++next;
      if (runs.Width(i, next) > width) break;
      lineEnd = next;
      best = next;
    }
    const bool blank = best == i && (text[i] == '\r' || text[i] == '\n');  // a line break alone: an empty line
    if (best == i && !blank) {
      // Nothing fits whole: as many characters as fit (at least one).
      best = i + 1;
      while (best < n && text[best] != '\r' && text[best] != '\n' && runs.Width(i, best + 1) <= width) ++best;
    }
    if (!blank) {
      MoveTo(r.left, static_cast<int16_t>(y));
      DrawText(text.data(), static_cast<int16_t>(i), static_cast<int16_t>(best - i));
    }
    // Spaces at the wrap are dropped, then at most one line break. So "a\r\rb" gives a line, an
    // empty line and another line: the second break is left for the next pass, which finds it
    // blank.
    i = best;
    while (i < n && text[i] == ' ') ++i;
    if (i < n && (text[i] == '\r' || text[i] == '\n')) ++i;
    y += lineHeight;
  }
}

// An 'ICON' is 32 rows of 4 bytes, one bit a pixel, so fewer than 128 bytes cannot be drawn. The
// icon goes at the rectangle's top left unscaled, and clear bits leave the background as it is.
void DrawIcon(int16_t id, const Rect& r) {
  Handle h = GetResource('ICON', id);
  if (!h || !*h || GetHandleSize(h) < 128) return;
  uint8_t bits[128];
  // Copied out first, because a handle's block may move while drawing calls run.
  std::memcpy(bits, *h, 128);
  Fore(tbwin::kBlack);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // The leftmost pixel is the highest bit: x 10 in row 2 is byte 9, mask 0x20.
      if (bits[y * 4 + x / 8] & (0x80 >> (x % 8))) {
        Rect px{static_cast<int16_t>(r.top + y), static_cast<int16_t>(r.left + x), static_cast<int16_t>(r.top + y + 1),
                static_cast<int16_t>(r.left + x + 1)};
        PaintRect(&px);
      }
    }
  }
}

// Draws into the current port with its current text settings, so callers set up a DialogDrawing
// first. A bad number or a hidden item draws nothing.
void DrawItem(DialogRef d, DialogItemIndex index) {
  Item* it = ItemAt(d, index);
  if (!it || it->hidden) return;
  switch (it->kind) {
    case kButtonDialogItem:
    case kCheckBoxDialogItem:
    case kRadioButtonDialogItem:
    case kResourceControlDialogItem:
      if (it->control) Draw1Control(it->control);
      if (index == d->defaultItem && it->control) {
        // The heavy outline of the default button.
        Rect outer;
        GetControlBounds(it->control, &outer);
        // A button from 20 to 40 gets an outer edge from 16 to 44 and an inner one from 19 to 41:
        // a ring 3 pixels thick with a 1 pixel gap around the button.
        InsetRect(&outer, -4, -4);
        Rect inner = outer;
        InsetRect(&inner, 3, 3);
        RgnHandle ring = NewRgn(), hole = NewRgn();
        tbctl::RoundRectRgn(ring, outer, 8);
        tbctl::RoundRectRgn(hole, inner, 5);
        DiffRgn(ring, hole, ring);
        Fore(IsControlActive(it->control) ? tbwin::kBlack : tbwin::kDimText);
        PaintRgn(ring);
        DisposeRgn(ring);
        DisposeRgn(hole);
      }
      break;
    case kStaticTextDialogItem:
      Fore(tbwin::kBlack);
      TextBox(HandleText(it->text), it->rect);
      break;
    case kEditTextDialogItem: {
      Rect frame = it->rect;
      // The frame lies 3 pixels outside the item's rectangle, so the text keeps the whole
      // rectangle.
      InsetRect(&frame, -3, -3);
      Fore(tbwin::kBlack);
      FrameRect(&frame);
      TextBox(HandleText(it->text), it->rect);
      break;
    }
    case kIconDialogItem: DrawIcon(it->resID, it->rect); break;
    case kPictureDialogItem: {
      Handle pict = GetResource('PICT', it->resID);
      if (pict) DrawPicture(reinterpret_cast<PicHandle>(pict), &it->rect);
      break;
    }
    case kUserDialogItem:
      if (it->proc) {
        // The proc may change colors, font or pen; putting the state back keeps that from reaching
        // the items drawn after it.
        ThemeDrawingState state = nullptr;
        GetThemeDrawingState(&state);
        it->proc(d, index);
        if (state) SetThemeDrawingState(state, true);
      }
      break;
    default: break;
  }
}

// Makes the window, registers the dialog, then fills in its items. The window is created hidden
// and shown only at the end, so that it first appears with its items in place. Null means the
// window could not be made, and then no dialog exists.
DialogRef Build(const Rect& bounds, const std::string& title, bool visible, int16_t procID, WindowRef behind,
                bool goAway, int32_t refCon, const std::vector<tbtmpl::DitlItem>& items) {
  Str255 t;
  t[0] = static_cast<unsigned char>(std::min<size_t>(title.size(), 255));
  std::memcpy(t + 1, title.data(), t[0]);
  WindowRef w = NewCWindow(nullptr, &bounds, t, false, procID, behind, goAway, refCon);
  if (!w) return nullptr;
  auto* d = new OpaqueDialogPtr;
  d->window = w;
  w->dialog = d;
  w->kind = kDialogWindowKind;
  gLive.insert(d);
  for (const auto& src : items) {
    Item it;
    it.kind = src.kind;
    it.disabled = src.disabled;
    it.rect = src.rect;
    it.resID = src.resID;
    Str255 title;
    title[0] = static_cast<unsigned char>(std::min<size_t>(src.text.size(), 255));
    std::memcpy(title + 1, src.text.data(), title[0]);
    switch (src.kind) {
      case kButtonDialogItem:
      case kCheckBoxDialogItem:
      case kRadioButtonDialogItem:
        // The offset from the first control kind is the control's procID: 0 for a push button, 1
        // for a check box, 2 for a radio button.
        it.control = NewControl(w, &src.rect, title, true, 0, 0, 1, static_cast<int16_t>(src.kind - kButtonDialogItem),
                                0);
        break;
      case kResourceControlDialogItem:
        it.control = GetNewControl(src.resID, w);
        // The item list's rectangle replaces the one the control was loaded with. If the load
        // fails the item stays with a null control, which drawing and hit testing pass over.
        if (it.control) SetControlBounds(it.control, &src.rect);
        break;
      case kStaticTextDialogItem:
      case kEditTextDialogItem:
        it.text = NewTextHandle(src.text);
        if (it.text) d->ownedText.push_back(it.text);
        break;
      default: break;
    }
    d->items.push_back(it);
  }
  if (visible) ShowWindow(w);
  return d;
}

}  // namespace

namespace tbdlg {

void DisposeDialogOfWindow(DialogRef dialog) { DisposeDialog(dialog); }

}  // namespace tbdlg

// The UPP is the routine pointer itself; NoteUPP only keeps count. Null is not counted here or in
// DisposeUserItemUPP, so the two stay in balance.
TB_API UserItemUPP NewUserItemUPP(UserItemProcPtr userRoutine) {
  if (userRoutine) tbev::NoteUPP(+1);
  return userRoutine;
}

TB_API void DisposeUserItemUPP(UserItemUPP userUPP) {
  if (userUPP) tbev::NoteUPP(-1);
}

TB_API void InvokeUserItemUPP(DialogRef theDialog, DialogItemIndex itemNo, UserItemUPP userUPP) {
  if (userUPP) userUPP(theDialog, itemNo);
}

// Both resources are loaded and parsed before Build runs, so a bad template is reported without a
// window having been made. The storage argument is ignored.
TB_API DialogRef GetNewDialog(int16_t dialogID, void*, WindowRef behind) {
  tbtmpl::DlogTemplate t;
  std::string why;
  if (!tbtmpl::LoadTemplate('DLOG', dialogID, tbtmpl::ParseDLOG, &t, &why)) {
    tbev::ReportError(why);
    return nullptr;
  }
  std::vector<uint8_t> bytes;
  if (!tbtmpl::LoadResourceBytes('DITL', t.itemsID, &bytes, &why)) {
    tbev::ReportError(tbtmpl::ResourceName('DLOG', dialogID) + ": its item list " + why);
    return nullptr;
  }
  std::vector<tbtmpl::DitlItem> items;
  if (!tbtmpl::ParseDITL(bytes.data(), bytes.size(), &items, &why)) {
    tbev::ReportError(tbtmpl::ResourceName('DITL', t.itemsID) + ": " + why);
    return nullptr;
  }
  WindowStyle style = tbwin::StyleForProc(t.procID, t.goAway);
  Rect bounds = tbtmpl::ApplyPositioning(t.bounds, t.positioning, tbwin::DesktopBounds(),
                                         tbwin::StructureMargins(style).top);
  return Build(bounds, t.title, t.visible, t.procID, behind, t.goAway, t.refCon, items);
}

// Parses a copy of the item list and does not keep the handle, which stays the caller's. A null
// list gives a dialog without items.
TB_API DialogRef NewDialog(void*, const Rect* boundsRect, ConstStr255Param title, Boolean visible, int16_t procID,
                           WindowRef behind, Boolean goAwayFlag, int32_t refCon, Handle items) {
  if (!boundsRect) return nullptr;
  std::vector<tbtmpl::DitlItem> parsed;
  if (items && *items) {
    Size n = GetHandleSize(items);
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<Size>(0, n)));
    if (!bytes.empty()) std::memcpy(bytes.data(), *items, bytes.size());
    std::string why;
    if (!tbtmpl::ParseDITL(bytes.data(), bytes.size(), &parsed, &why)) {
      tbev::ReportError("dialog item list: " + why);
      return nullptr;
    }
  }
  std::string t = title ? std::string(reinterpret_cast<const char*>(title + 1), title[0]) : std::string();
  return Build(*boundsRect, t, visible, procID, behind, goAwayFlag, refCon, parsed);
}

TB_API void DisposeDialog(DialogRef theDialog) {
  if (!Valid(theDialog)) return;
  // Removed first, so a call that comes back with this dialog while its window goes is turned away
  // by Valid.
  gLive.erase(theDialog);
  WindowRef w = theDialog->window;
  if (tbwin::Valid(w)) {
    // Cleared before the window is disposed of, so the window no longer leads to a dialog that is
    // about to be deleted.
    w->dialog = nullptr;
    tbwin::DisposeWindowRecord(w);
  }
  // Only handles made by Build are here; those given to SetDialogItem are not disposed of.
  for (Handle h : theDialog->ownedText) DisposeHandle(h);
  theDialog->magic = 0;
  delete theDialog;
}

TB_API WindowRef GetDialogWindow(DialogRef dialog) { return Valid(dialog) ? dialog->window : nullptr; }

TB_API DialogRef GetDialogFromWindow(WindowRef window) {
  return tbwin::Valid(window) && Valid(window->dialog) ? window->dialog : nullptr;
}

TB_API CGrafPtr GetDialogPort(DialogRef dialog) { return Valid(dialog) ? GetWindowPort(dialog->window) : nullptr; }

TB_API DialogItemIndex CountDITL(DialogRef theDialog) {
  return Valid(theDialog) ? static_cast<DialogItemIndex>(theDialog->items.size()) : 0;
}

// A bad number gives type 0, a null item and an empty box. What item holds depends on the kind: a
// control, a user proc or a text handle cast to Handle. For a hidden item the box is the shifted
// one.
TB_API void GetDialogItem(DialogRef theDialog, DialogItemIndex itemNo, DialogItemType* itemType, Handle* item,
                          Rect* box) {
  Item* it = ItemAt(theDialog, itemNo);
  if (itemType) *itemType = it ? static_cast<DialogItemType>(it->kind | (it->disabled ? itemDisable : 0)) : 0;
  if (item) {
    *item = nullptr;
    if (it) {
      if (IsControlKind(it->kind))
        *item = reinterpret_cast<Handle>(it->control);
      else if (it->kind == kUserDialogItem)
        *item = reinterpret_cast<Handle>(it->proc);
      else if (it->kind == kStaticTextDialogItem || it->kind == kEditTextDialogItem)
        *item = it->text;
      else
        *item = it->other;
    }
  }
  if (box) *box = it ? it->rect : Rect{0, 0, 0, 0};
}

TB_API void SetDialogItem(DialogRef theDialog, DialogItemIndex itemNo, DialogItemType itemType, Handle item,
                          const Rect* box) {
  Item* it = ItemAt(theDialog, itemNo);
  if (!it) return;
  // The low seven bits are the kind and the top bit is the disable flag: 136 becomes kind 8,
  // disabled.
  it->kind = static_cast<DialogItemType>(itemType & 0x7F);
  it->disabled = (itemType & itemDisable) != 0;
  if (box) it->rect = *box;
  // All four are cleared so that nothing from the former kind remains. A text handle made by Build
  // stays in ownedText until the dialog goes.
  it->control = nullptr;
  it->proc = nullptr;
  it->text = nullptr;
  it->other = nullptr;
  if (IsControlKind(it->kind))
    it->control = reinterpret_cast<ControlRef>(item);
  else if (it->kind == kUserDialogItem)
    it->proc = reinterpret_cast<UserItemUPP>(item);
  else if (it->kind == kStaticTextDialogItem || it->kind == kEditTextDialogItem)
    it->text = item;
  else
    it->other = item;
}

TB_API OSErr GetDialogItemAsControl(DialogRef inDialog, int16_t inItemNo, ControlRef* outControl) {
  // Cleared first, so every failure leaves null. A missing item is paramErr; an item without a
  // control is errItemNotControl.
  if (outControl) *outControl = nullptr;
  Item* it = ItemAt(inDialog, inItemNo);
  if (!it) return paramErr;
  if (!IsControlKind(it->kind) || !it->control) return errItemNotControl;
  if (outControl) *outControl = it->control;
  return noErr;
}

TB_API void HideDialogItem(DialogRef theDialog, DialogItemIndex itemNo) {
  Item* it = ItemAt(theDialog, itemNo);
  if (!it || it->hidden) return;
  WindowRef w = theDialog->window;
  if (it->control) {
    HideControl(it->control);
  } else {
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPort(GetWindowPort(w));
    // Erasing and invalidating use the rectangle before it is shifted below, while it still covers
    // what is on screen.
    EraseRect(&it->rect);
    SetPort(saved);
    InvalWindowRect(w, &it->rect);
  }
  it->hidden = true;
  // FindDialogItem does not look at hidden; the shift is what keeps clicks off the item. A left
  // edge of 20 becomes 16404.
  OffsetRect(&it->rect, kHiddenOffset, 0);
}

TB_API void ShowDialogItem(DialogRef theDialog, DialogItemIndex itemNo) {
  Item* it = ItemAt(theDialog, itemNo);
  if (!it || !it->hidden) return;
  it->hidden = false;
  // Moved back before the invalidation, which needs the place on screen. The hidden test above
  // keeps a second call from shifting the item twice.
  OffsetRect(&it->rect, -kHiddenOffset, 0);
  if (it->control) ShowControl(it->control);
  InvalWindowRect(theDialog->window, &it->rect);
}

// Returns an index from 0, or -1 for none, unlike the item numbers used elsewhere. Where items
// overlap the first in the list wins, and disabled items are found too.
TB_API DialogItemIndex FindDialogItem(DialogRef theDialog, Point thePt) {
  if (!Valid(theDialog)) return -1;
  for (size_t i = 0; i < theDialog->items.size(); ++i)
    if (PtInRect(thePt, &theDialog->items[i].rect)) return static_cast<DialogItemIndex>(i);
  return -1;
}

TB_API void GetDialogItemText(Handle item, Str255 text) {
  if (!text) return;
  std::string s = HandleText(item);
  text[0] = static_cast<unsigned char>(s.size());
  std::memcpy(text + 1, s.data(), s.size());
}

TB_API void SetDialogItemText(Handle item, ConstStr255Param text) {
  if (!item || !text) return;
  SetHandleSize(item, text[0]);
  // A failed resize leaves the handle too small for the copy, so nothing is written or redrawn.
  if (MemError() != noErr || GetHandleSize(item) != text[0]) return;
  if (text[0]) std::memcpy(*item, text + 1, text[0]);
  // Drawn again where it is shown.
  for (const OpaqueDialogPtr* d : gLive) {
    // The caller passes only a handle, so its item is looked for in each live dialog. Only text
    // items carry a text handle, so no user proc runs here that could change gLive during the
    // loop.
    for (size_t i = 0; i < d->items.size(); ++i) {
      const Item& it = d->items[i];
      if (it.text != item || it.hidden) continue;
      // In the dialog's own text settings, as UpdateDialog draws it, whatever the port holds.
      const DialogDrawing drawing(d);
      EraseRect(&it.rect);
      DrawItem(const_cast<DialogRef>(d), static_cast<DialogItemIndex>(i + 1));
    }
  }
}

// Only records the number; the outline appears at the next drawing. A number that matches no
// button draws no outline.
TB_API OSErr SetDialogDefaultItem(DialogRef theDialog, DialogItemIndex newItem) {
  if (!Valid(theDialog)) return paramErr;
  theDialog->defaultItem = newItem;
  return noErr;
}

TB_API OSErr SetDialogCancelItem(DialogRef theDialog, DialogItemIndex newItem) {
  if (!Valid(theDialog)) return paramErr;
  theDialog->cancelItem = newItem;
  return noErr;
}

TB_API void DrawDialog(DialogRef theDialog) { UpdateDialog(theDialog, nullptr); }

// A null region draws every item that is not hidden; otherwise items whose widened rectangle
// misses the region are skipped. The 4 pixels also take in the frame of edit text.
TB_API void UpdateDialog(DialogRef theDialog, RgnHandle updateRgn) {
  if (!Valid(theDialog)) return;
  const DialogDrawing drawing(theDialog);
  for (size_t i = 0; i < theDialog->items.size() && Valid(theDialog); ++i) {
    Rect r = theDialog->items[i].rect;
    if (updateRgn) {
      InsetRect(&r, -4, -4);  // the default button's outline lies outside the item
      if (!RectInRgn(&r, updateRgn)) continue;
    }
    DrawItem(theDialog, static_cast<DialogItemIndex>(i + 1));
  }
}

TB_API DialogItemIndex TBDialogHitItem(DialogRef dialog, Point localPoint) {
  DialogItemIndex index = FindDialogItem(dialog, localPoint);
  if (index < 0) return 0;
  // From index to item number: index 2 is item 3, which leaves 0 free to mean no hit.
  DialogItemIndex itemNo = static_cast<DialogItemIndex>(index + 1);
  Item* it = ItemAt(dialog, itemNo);
  if (!it || it->disabled || it->hidden) return 0;
  if (IsControlKind(it->kind)) {
    if (!it->control) return 0;
    ControlRef c = it->control;
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPort(GetWindowPort(dialog->window));
    // The -1 makes TrackControl use the control's own action. This returns only after the mouse is
    // released, and a release off the part counts as no hit. Other enabled items count as hit at
    // once, without tracking.
    ControlPartCode part = TrackControl(c, localPoint, reinterpret_cast<ControlActionUPP>(-1));
    SetPort(saved);
    return part ? itemNo : 0;
  }
  return itemNo;
}
