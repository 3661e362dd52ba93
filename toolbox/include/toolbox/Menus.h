// Menu Manager stand-in: menus from 'MENU' resources or built at run time, the menu
// list, item state and pop-up menu selection. There is no menu bar on the desktop;
// InsertMenu keeps menus in the list so that GetMenuHandle and pop-up controls find them.
#pragma once
#include <toolbox/MacTypes.h>

enum : int16_t {
  hierMenu = -1,
  kInsertHierarchicalMenu = -1,
};

enum : uint8_t {
  noMark = 0,
  checkMark = 0x12,
};

// GetMenu reads 'MENU' resourceID from the current resource chain and gives a new menu
// each call (NULL when it is missing or malformed).
TB_API MenuRef GetMenu(int16_t resourceID);
TB_API MenuRef NewMenu(MenuID menuID, ConstStr255Param menuTitle);
// Removes the menu from the menu list too.
TB_API void DisposeMenu(MenuRef theMenu);
// beforeID 0: at the end of the menu list; -1: among the hierarchical and pop-up menus;
// otherwise before the menu with that id. A menu whose id is in the list already is
// not inserted again.
TB_API void InsertMenu(MenuRef theMenu, MenuID beforeID);
TB_API void DeleteMenu(MenuID menuID);
TB_API MenuRef GetMenuHandle(MenuID menuID);
TB_API MenuID GetMenuID(MenuRef menu);
TB_API void GetMenuTitle(MenuRef menu, Str255 title);
TB_API void SetMenuTitle(MenuRef menu, ConstStr255Param title);

TB_API uint16_t CountMenuItems(MenuRef theMenu);
// Items are numbered from 1; item 0 stands for the whole menu.
TB_API void EnableMenuItem(MenuRef theMenu, MenuItemIndex item);
TB_API void DisableMenuItem(MenuRef theMenu, MenuItemIndex item);
TB_API Boolean IsMenuItemEnabled(MenuRef menu, MenuItemIndex item);
TB_API void CheckMenuItem(MenuRef theMenu, int16_t item, Boolean checked);
TB_API void SetItemMark(MenuRef theMenu, int16_t item, CharParameter markChar);
TB_API void GetItemMark(MenuRef theMenu, int16_t item, CharParameter* markChar);
TB_API void SetMenuItemText(MenuRef theMenu, MenuItemIndex item, ConstStr255Param itemString);
TB_API void GetMenuItemText(MenuRef theMenu, MenuItemIndex item, Str255 itemString);

// Classic metacharacters: ';' or Return separates items, '(' disables an item, '^' icon,
// '!' mark, '<' style, '/' command key; an item "-" or "(-" is a separator line.
TB_API void AppendMenu(MenuRef menu, ConstStr255Param data);
TB_API void InsertMenuItem(MenuRef theMenu, ConstStr255Param itemString, int16_t afterItem);
// The text is taken as it stands (no metacharacters).
TB_API OSStatus AppendMenuItemText(MenuRef menu, ConstStr255Param inString);
TB_API OSStatus InsertMenuItemText(MenuRef menu, ConstStr255Param inString, MenuItemIndex afterItem);
TB_API void DeleteMenuItem(MenuRef theMenu, MenuItemIndex item);

// Shows the menu on the desktop with item popUpItem's text at (top, left) (global) and
// follows the mouse (input source) until the button is released: the result is
// menu id << 16 | item, or 0 when released outside the menu or on a disabled item.
TB_API int32_t PopUpMenuSelect(MenuRef menu, int16_t top, int16_t left, int16_t popUpItem);
