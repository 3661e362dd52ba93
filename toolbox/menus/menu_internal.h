// The menu record.
#pragma once
#include <toolbox/Menus.h>

#include <string>
#include <vector>

struct OpaqueMenuRef {
  static constexpr uint32_t kMagic = 0x4D454E55;  // 'MENU'
  struct Item {
    std::string text;  // Mac OS Roman
    bool enabled = true;
    uint8_t mark = 0;
    uint8_t icon = 0;
    uint8_t keyEquivalent = 0;
    uint8_t style = 0;
    bool Separator() const { return text == "-"; }
  };

  uint32_t magic = kMagic;
  MenuID id = 0;
  std::string title;
  bool enabled = true;
  std::vector<Item> items;
};

namespace tbmenu {

bool Valid(MenuRef m);
// The item, or NULL outside 1..count.
OpaqueMenuRef::Item* ItemAt(MenuRef m, int32_t item);
// PopUpMenuSelect with a smallest width (a pop-up button's menu is as wide as its box).
int32_t PopUp(MenuRef menu, int16_t top, int16_t left, int16_t popUpItem, int16_t minWidth);

}  // namespace tbmenu
