// Menu records, their items and the menu list.
#include "menus/menu_internal.h"

#include "events/events_internal.h"
#include "menus/menu_template.h"
#include "windows/template_reader.h"
#include "windows/wind_template.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace {

// Every menu that NewMenu made and DisposeMenu has not yet deleted. Membership is what makes a
// MenuRef valid, whether or not the menu is in one of the two lists below.
std::unordered_set<const OpaqueMenuRef*> gLive;
std::vector<MenuRef> gMenuBar;  // InsertMenu with beforeID >= 0
std::vector<MenuRef> gHierarchical;  // InsertMenu with beforeID -1

// A menu holds at most this many items: more would only be a runaway loop.
constexpr size_t kMaxItems = 4096;

std::string Text(ConstStr255Param s) {
  return s ? std::string(reinterpret_cast<const char*>(s + 1), s[0]) : std::string();
}

// Writes a Pascal string: a length byte, then at most 255 characters, so longer text is cut. The
// buffer must have room for 256 bytes.
void Store(const std::string& s, Str255 out) {
  size_t n = std::min<size_t>(s.size(), 255);
  out[0] = static_cast<unsigned char>(n);
  std::memcpy(out + 1, s.data(), n);
}

void RemoveFromList(MenuRef m) {
  for (auto* list : {&gMenuBar, &gHierarchical}) list->erase(std::remove(list->begin(), list->end(), m), list->end());
}

// One item of AppendMenu's classic syntax.
OpaqueMenuRef::Item ParseItem(const std::string& itemText) {
  // Metacharacters set attributes and the rest becomes the text: "Cut/X" gives the text "Cut" with
  // key equivalent X, and "Bold<B" sets style bit 1. One that needs an argument but ends the
  // string is dropped, so "Save/" gives just "Save".
  OpaqueMenuRef::Item item;
  for (size_t i = 0; i < itemText.size(); ++i) {
    char c = itemText[i];
    bool hasArg = i + 1 < itemText.size();
    switch (c) {
      case '(': item.enabled = false; break;
      case '^':
        if (hasArg) item.icon = static_cast<uint8_t>(itemText[++i] - '0');
        break;
      case '!':
        if (hasArg) item.mark = static_cast<uint8_t>(itemText[++i]);
        break;
      case '/':
        if (hasArg) item.keyEquivalent = static_cast<uint8_t>(itemText[++i]);
        break;
      case '<':
        if (hasArg) {
          switch (itemText[++i]) {
            case 'B': item.style |= 1; break;
            case 'I': item.style |= 2; break;
            case 'U': item.style |= 4; break;
            case 'O': item.style |= 8; break;
            case 'S': item.style |= 16; break;
            default: break;
          }
        }
        break;
      default: item.text += c;
    }
  }
  // A separator can't be chosen, so "-" ends up disabled just as "(-" does.
  if (item.Separator()) item.enabled = false;
  return item;
}

// Inserts after item number `after`, where 0 means before the first item and anything past the end
// appends. Items over the limit are dropped from the end of the batch: with 4090 items present,
// only the first 6 of 10 go in.
void InsertItems(MenuRef m, std::vector<OpaqueMenuRef::Item> items, int32_t after) {
  after = std::clamp<int32_t>(after, 0, static_cast<int32_t>(m->items.size()));
  size_t room = kMaxItems - std::min(kMaxItems, m->items.size());
  if (items.size() > room) items.resize(room);
  m->items.insert(m->items.begin() + after, items.begin(), items.end());
}

// Splits at semicolons and returns before any metacharacter is read, so neither can be a
// metacharacter's argument. There is always one item more than there are separators: "A;B" gives
// two, and an empty string gives one item with empty text.
std::vector<OpaqueMenuRef::Item> ParseItems(ConstStr255Param data) {
  std::vector<OpaqueMenuRef::Item> items;
  std::string s = Text(data), part;
  for (char c : s) {
    if (c == ';' || c == '\r') {
      items.push_back(ParseItem(part));
      part.clear();
    } else {
      part += c;
    }
  }
  items.push_back(ParseItem(part));
  return items;
}

}  // namespace

namespace tbmenu {

// Looks up the address without reading through it, so a pointer to a deleted menu can be tested
// too.
bool Valid(MenuRef m) { return m && gLive.count(m); }

// Item numbers start at 1. The pointer goes straight into the menu's vector, so inserting or
// deleting items can leave it dangling.
OpaqueMenuRef::Item* ItemAt(MenuRef m, int32_t item) {
  if (!Valid(m) || item < 1 || item > static_cast<int32_t>(m->items.size())) return nullptr;
  return &m->items[static_cast<size_t>(item - 1)];
}

void DisposeMenusInList() {
  // Works on a copy because DisposeMenu erases each menu from the lists being walked. Menus that
  // are in neither list stay alive.
  std::vector<MenuRef> all = gMenuBar;
  all.insert(all.end(), gHierarchical.begin(), gHierarchical.end());
  for (MenuRef m : all) DisposeMenu(m);
}

}  // namespace tbmenu

TB_API MenuRef NewMenu(MenuID menuID, ConstStr255Param menuTitle) {
  auto* m = new OpaqueMenuRef;
  m->id = menuID;
  m->title = Text(menuTitle);
  gLive.insert(m);
  return m;
}

TB_API MenuRef GetMenu(int16_t resourceID) {
  tbtmpl::MenuTemplate t;
  std::string why;
  // The menu is created only once the template has loaded, so a failure leaves nothing to dispose
  // of.
  if (!tbtmpl::LoadTemplate('MENU', resourceID, tbtmpl::ParseMENU, &t, &why)) {
    tbev::ReportError(why);
    return nullptr;
  }
  MenuRef m = NewMenu(t.id, nullptr);
  m->title = t.title;
  // Bit 0 enables the menu and bit n enables item n: flags of 5 enable the menu and item 2 but not
  // item 1. The test for items past 31 comes first below, since shifting a 32-bit value by 32 or
  // more is undefined.
  m->enabled = (t.enableFlags & 1) != 0;
  size_t n = std::min(t.items.size(), kMaxItems);
  for (size_t i = 0; i < n; ++i) {
    const auto& src = t.items[i];
    OpaqueMenuRef::Item item;
    item.text = src.text;
    item.icon = src.icon;
    item.keyEquivalent = src.keyEquivalent;
    item.mark = src.mark;
    item.style = src.style;
    // Items past 31 have no flag and are enabled.
    item.enabled = i + 1 > 31 || (t.enableFlags & (1u << (i + 1))) != 0;
    m->items.push_back(item);
  }
  return m;
}

TB_API void DisposeMenu(MenuRef theMenu) {
  if (!tbmenu::Valid(theMenu)) return;
  // Leaves the lists before the record is deleted, because GetMenuHandle reads the id of every
  // menu in them.
  RemoveFromList(theMenu);
  gLive.erase(theMenu);
  theMenu->magic = 0;
  delete theMenu;
}

TB_API void InsertMenu(MenuRef theMenu, MenuID beforeID) {
  // An ID can be in the two lists only once, so inserting a menu whose ID is already there does
  // nothing.
  if (!tbmenu::Valid(theMenu) || GetMenuHandle(theMenu->id)) return;
  if (beforeID == hierMenu) {
    gHierarchical.push_back(theMenu);
    return;
  }
  // When no menu in the bar has beforeID, the search returns the end and the menu is appended, as
  // it is for 0.
  auto it = std::find_if(gMenuBar.begin(), gMenuBar.end(), [&](MenuRef m) { return m->id == beforeID; });
  gMenuBar.insert(beforeID == 0 ? gMenuBar.end() : it, theMenu);
}

// Only takes the menu out of its list; the record stays valid and can be inserted again or
// disposed of.
TB_API void DeleteMenu(MenuID menuID) {
  MenuRef m = GetMenuHandle(menuID);
  if (m) RemoveFromList(m);
}

// Finds inserted menus only; one fresh from NewMenu or GetMenu gives NULL until InsertMenu.
TB_API MenuRef GetMenuHandle(MenuID menuID) {
  for (auto* list : {&gMenuBar, &gHierarchical})
    for (MenuRef m : *list)
      if (m->id == menuID) return m;
  return nullptr;
}

TB_API MenuID GetMenuID(MenuRef menu) { return tbmenu::Valid(menu) ? menu->id : 0; }

TB_API void GetMenuTitle(MenuRef menu, Str255 title) {
  if (!title) return;
  title[0] = 0;
  if (tbmenu::Valid(menu)) Store(menu->title, title);
}

TB_API void SetMenuTitle(MenuRef menu, ConstStr255Param title) {
  if (tbmenu::Valid(menu)) menu->title = Text(title);
}

TB_API uint16_t CountMenuItems(MenuRef theMenu) {
  return tbmenu::Valid(theMenu) ? static_cast<uint16_t>(theMenu->items.size()) : 0;
}

TB_API void EnableMenuItem(MenuRef theMenu, MenuItemIndex item) {
  if (!tbmenu::Valid(theMenu)) return;
  // Item 0 is the menu itself. Its flag is separate, so the items keep their own flags while the
  // menu is disabled.
  if (item == 0) {
    theMenu->enabled = true;
  } else if (auto* it = tbmenu::ItemAt(theMenu, item)) {
    it->enabled = true;
  }
}

TB_API void DisableMenuItem(MenuRef theMenu, MenuItemIndex item) {
  if (!tbmenu::Valid(theMenu)) return;
  if (item == 0) {
    theMenu->enabled = false;
  } else if (auto* it = tbmenu::ItemAt(theMenu, item)) {
    it->enabled = false;
  }
}

TB_API Boolean IsMenuItemEnabled(MenuRef menu, MenuItemIndex item) {
  if (!tbmenu::Valid(menu)) return false;
  if (item == 0) return menu->enabled;
  // Reports the item's own flag, even when the whole menu is disabled.
  auto* it = tbmenu::ItemAt(menu, item);
  return it && it->enabled;
}

TB_API void CheckMenuItem(MenuRef theMenu, int16_t item, Boolean checked) {
  // An item has one mark, so checking replaces whatever SetItemMark put there and unchecking
  // clears it.
  if (auto* it = tbmenu::ItemAt(theMenu, item)) it->mark = checked ? checkMark : noMark;
}

TB_API void SetItemMark(MenuRef theMenu, int16_t item, CharParameter markChar) {
  if (auto* it = tbmenu::ItemAt(theMenu, item)) it->mark = static_cast<uint8_t>(markChar);
}

TB_API void GetItemMark(MenuRef theMenu, int16_t item, CharParameter* markChar) {
  if (!markChar) return;
  auto* it = tbmenu::ItemAt(theMenu, item);
  *markChar = it ? it->mark : 0;
}

TB_API void SetMenuItemText(MenuRef theMenu, MenuItemIndex item, ConstStr255Param itemString) {
  // The text is taken literally, metacharacters included, and the item's other attributes stay.
  if (auto* it = tbmenu::ItemAt(theMenu, item)) it->text = Text(itemString);
}

TB_API void GetMenuItemText(MenuRef theMenu, MenuItemIndex item, Str255 itemString) {
  if (!itemString) return;
  itemString[0] = 0;
  if (auto* it = tbmenu::ItemAt(theMenu, item)) Store(it->text, itemString);
}

TB_API void AppendMenu(MenuRef menu, ConstStr255Param data) {
  if (!tbmenu::Valid(menu) || !data) return;
  InsertItems(menu, ParseItems(data), static_cast<int32_t>(menu->items.size()));
}

TB_API void InsertMenuItem(MenuRef theMenu, ConstStr255Param itemString, int16_t afterItem) {
  if (!tbmenu::Valid(theMenu) || !itemString) return;
  // A batch keeps its order: "A;B" after item 2 become items 3 and 4.
  InsertItems(theMenu, ParseItems(itemString), afterItem);
}

TB_API OSStatus AppendMenuItemText(MenuRef menu, ConstStr255Param inString) {
  if (!tbmenu::Valid(menu) || !inString) return paramErr;
  return InsertMenuItemText(menu, inString, static_cast<MenuItemIndex>(std::min<size_t>(menu->items.size(), 0xFFFF)));
}

TB_API OSStatus InsertMenuItemText(MenuRef menu, ConstStr255Param inString, MenuItemIndex afterItem) {
  if (!tbmenu::Valid(menu) || !inString) return paramErr;
  // InsertItems would silently drop the item from a full menu, so the limit is tested here to
  // report an error.
  if (menu->items.size() >= kMaxItems) return memFullErr;
  OpaqueMenuRef::Item item;
  // Skips ParseItem, so "Read/Write" keeps its slash and gets no key equivalent.
  item.text = Text(inString);
  InsertItems(menu, {item}, afterItem);
  return noErr;
}

TB_API void DeleteMenuItem(MenuRef theMenu, MenuItemIndex item) {
  // ItemAt checks both the menu and the range, so the erase below stays in bounds. Later items
  // move down by one number.
  if (!tbmenu::ItemAt(theMenu, item)) return;
  theMenu->items.erase(theMenu->items.begin() + (item - 1));
}
