// The host's menu entries that extensions add (HostAddMenuCommand) and where
// HostFillChannelMenu takes the document's channel names from.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include <toolbox/MacTypes.h>

#include "core/host.h"

namespace kymo {

struct MenuCommandEntry {
  std::string title;  // UTF-8
  int32_t charCode;   // the entry's key (32: none)
  uint32_t selector;  // the command issued when the entry is chosen
  bool front;         // the entry's window is the front window (a check mark in the menu)
};

class MenuCommands : public HostComponent {
 public:
  // The HostObject handed to the extension is the entry's address; entries
  // never move (a deque only grows at its end).
  MenuCommandEntry* Add(MenuCommandEntry entry);
  // NULL when the object is not one of ours.
  MenuCommandEntry* Find(HostObject object);
  const std::deque<MenuCommandEntry>& Entries() const { return entries_; }

  // Channel names for HostFillChannelMenu: channel 1..count of the document.
  // Without a source set, the host's channel-name service (540) is asked when
  // it is linked in; the count is HostGetValue's selector 1539.
  using ChannelNameSource = std::function<std::string(int32_t channel)>;
  void SetChannelNameSource(ChannelNameSource source) { channelNames_ = std::move(source); }
  // false when no name can be had for the channel.
  bool ChannelName(int32_t channel, std::string* name) const;

 private:
  std::deque<MenuCommandEntry> entries_;
  ChannelNameSource channelNames_;
};

}  // namespace kymo
