// The 'MENU' resource: id, size placeholders, definition ID, enable flags (bit 0 the
// menu, bit n item n), title, then items (text, icon, key, mark, style) up to an empty
// text.
#pragma once
#include <toolbox/MacTypes.h>

#include <string>
#include <vector>

namespace tbtmpl {

struct MenuItemTemplate {
  std::string text;  // Mac OS Roman
  uint8_t icon = 0;
  uint8_t keyEquivalent = 0;
  uint8_t mark = 0;
  uint8_t style = 0;
};

struct MenuTemplate {
  int16_t id = 0;
  int16_t procID = 0;
  uint32_t enableFlags = 0;
  std::string title;
  std::vector<MenuItemTemplate> items;
};

// Items beyond the resource's end count as the end of the list; an item cut short is
// an error.
bool ParseMENU(const uint8_t* data, size_t size, MenuTemplate* out, std::string* error);

}  // namespace tbtmpl
