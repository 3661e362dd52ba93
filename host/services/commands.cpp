// Command services: the extension issues a numbered command through one of
// five payload forms; the command log records it and hands it back with
// message 8. Also the user's choice of a host menu entry an extension added.
#include <cctype>
#include <cstring>
#include <string>

#include "core/command_log.h"
#include "core/services.h"
#include "services/menus.h"

namespace {

kymo::CommandLog& Log() { return kymo::TheHost().Component<kymo::CommandLog>(); }

// 16-bit values arrive sign-extended, bytes zero-extended: the record keeps
// what the extension passed, in its own width.
int16_t Narrow16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

extern "C" void KymoHostIssueCommand(uint32_t selector, int32_t subCode) {
  Log().Issue("HostIssueCommand", kymo::CommandForm::kPlain, selector, subCode, nullptr, 0);
}

extern "C" void KymoHostIssueCommandValue(uint32_t selector, int32_t subCode, int32_t value) {
  const int16_t v = Narrow16(value);
  Log().Issue("HostIssueCommandValue", kymo::CommandForm::kValue, selector, subCode, &v, sizeof v);
}

extern "C" void KymoHostIssueCommandPair(uint32_t selector, int32_t subCode, int32_t a, int32_t b) {
  const int16_t pair[2] = {Narrow16(a), Narrow16(b)};
  Log().Issue("HostIssueCommandPair", kymo::CommandForm::kPair, selector, subCode, pair, sizeof pair);
}

extern "C" void KymoHostIssueCommandFlag(uint32_t selector, int32_t subCode, uint32_t flag) {
  const uint8_t f = static_cast<uint8_t>(flag & 0xFF);
  Log().Issue("HostIssueCommandFlag", kymo::CommandForm::kFlag, selector, subCode, &f, sizeof f);
}

// The payload is the 16-bit length and then that many bytes. A negative length
// is kept as it came (the extension ignores such a block) with no data; a
// length with no data pointer is a problem and becomes an empty block.
extern "C" void KymoHostIssueCommandBlock(uint32_t selector, int32_t subCode, int32_t length, const void* data) {
  int16_t n = Narrow16(length);
  if (n > 0 && !data) {
    kymo::TheHost().ReportProblem("HostIssueCommandBlock: " + std::to_string(n) + " bytes announced, no data");
    n = 0;
  }
  const size_t bytes = n > 0 ? size_t(n) : 0;
  std::string payload(2 + bytes, '\0');
  std::memcpy(payload.data(), &n, 2);
  if (bytes) std::memcpy(payload.data() + 2, data, bytes);
  Log().Issue("HostIssueCommandBlock", kymo::CommandForm::kBlock, selector, subCode, payload.data(), payload.size());
}

namespace kymo {

std::vector<MenuChoice> MenuChoices(Host& host) {
  std::vector<MenuChoice> out;
  for (const MenuCommandEntry& e : host.Component<MenuCommands>().Entries()) out.push_back({e.title, e.front});
  return out;
}

bool ChooseMenuCommand(Host& host, const std::string& title, std::string* error) {
  const std::string wanted = Lower(title);
  for (const MenuCommandEntry& e : host.Component<MenuCommands>().Entries()) {
    if (Lower(e.title) != wanted) continue;
    // A menu entry carries no payload: the command comes back in the plain form.
    host.Component<CommandLog>().IssueTo(nullptr, "menu", CommandForm::kPlain, e.selector, 0, nullptr, 0);
    return true;
  }
  if (error) {
    std::string names;
    size_t count = 0;
    for (const MenuCommandEntry& e : host.Component<MenuCommands>().Entries()) {
      names += (names.empty() ? "" : ", ") + ("'" + e.title + "'");
      ++count;
    }
    *error = "no menu entry '" + title + "'" +
             (count == 0 ? " (the menu has none)" : (count == 1 ? " (there is " : " (there are ") + names + ")");
  }
  return false;
}

}  // namespace kymo
