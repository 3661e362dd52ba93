// Menu services: the entries extensions add to the host's menus, their front
// mark, and filling a menu with the document's channel names.
#include "services/menus.h"

#include <string>
#include <toolbox/Menus.h>

#include "core/services.h"

// The document's channel names come from the channel-name service when the
// data services are linked in; the reference is weak so that the menus do not
// depend on them.
extern "C" __attribute__((weak)) void KymoHostGetChannelName(int32_t channel, StringPtr name);

namespace kymo {

MenuCommandEntry* MenuCommands::Add(MenuCommandEntry entry) {
  entries_.push_back(std::move(entry));
  return &entries_.back();
}

MenuCommandEntry* MenuCommands::Find(HostObject object) {
  for (MenuCommandEntry& e : entries_)
    if (static_cast<void*>(&e) == object) return &e;
  return nullptr;
}

bool MenuCommands::ChannelName(int32_t channel, std::string* name) const {
  if (channelNames_) {
    *name = channelNames_(channel);
    return true;
  }
  if (&KymoHostGetChannelName) {
    Str255 text;
    text[0] = 0;
    KymoHostGetChannelName(channel, text);
    *name = PascalToUTF8(text);
    return true;
  }
  return false;
}

}  // namespace kymo

namespace {
kymo::MenuCommands& Commands() { return kymo::TheHost().Component<kymo::MenuCommands>(); }
}  // namespace

extern "C" HostObject KymoHostAddMenuCommand(ConstStr255Param title, int32_t charCode, uint32_t selector) {
  kymo::Host& host = kymo::TheHost();
  if (!host.CommandOfSelector(selector))
    host.ReportProblem("HostAddMenuCommand: selector " + std::to_string(selector) + " was never given out");
  kymo::MenuCommandEntry* e = Commands().Add({kymo::PascalToUTF8(title), charCode, selector, false});
  return static_cast<HostObject>(e);
}

extern "C" void KymoHostSetMenuCommandFront(HostObject entry, uint32_t isFront) {
  kymo::MenuCommandEntry* e = Commands().Find(entry);
  if (!e) {
    kymo::TheHost().ReportProblem("HostSetMenuCommandFront: not a menu entry of this host");
    return;
  }
  e->front = isFront != 0;
}

// Items firstItem, firstItem + 1, ... get the names of channels 1, 2, ...:
// existing items are renamed, the others appended. Names are taken as they
// stand: a ';' or '(' in a channel's name is part of the name. With numbered
// set each name is preceded by its channel number ("3  V1").
extern "C" void KymoHostFillChannelMenu(MenuRef menu, int32_t firstItem, uint32_t numbered, void* reserved) {
  (void)reserved;
  kymo::Host& host = kymo::TheHost();
  if (!menu) {
    host.ReportProblem("HostFillChannelMenu: no menu");
    return;
  }
  if (firstItem < 1 || firstItem > 1000) {
    host.ReportProblem("HostFillChannelMenu: first item " + std::to_string(firstItem) + " is out of range");
    return;
  }
  int32_t count = host.Value(sdk::kValueChannelCount).value_or(0);
  if (count <= 0) return;
  if (count > 1000) count = 1000;  // a menu of more is of no use to anyone
  for (int32_t channel = 1; channel <= count; ++channel) {
    std::string name;
    if (!Commands().ChannelName(channel, &name)) {
      host.ReportProblem("HostFillChannelMenu: the host has no channel names");
      return;
    }
    if (numbered) name = std::to_string(channel) + "  " + name;
    // An empty item text reads as a separator to some menus, and "-" to every one.
    if (name.empty() || name == "-") name = " " + name;
    Str255 text;
    kymo::UTF8ToPascal(name, text);
    int32_t item = firstItem + channel - 1;
    int32_t have = CountMenuItems(menu);
    if (item <= have) {
      SetMenuItemText(menu, static_cast<MenuItemIndex>(item), text);
    } else {
      // Items missing before firstItem are filled with blanks so the numbering holds.
      for (int32_t i = have + 1; i < item; ++i) AppendMenuItemText(menu, reinterpret_cast<ConstStr255Param>("\x01 "));
      AppendMenuItemText(menu, text);
    }
  }
}
