// Issuing the extension's commands through the host's command services.
#include "commands/commands.h"
#include "frame/host_services.h"

namespace {
// Selectors travel zero-extended from 16 bits.
uint32_t Selector(ExtensionObject& extension, int16_t number) {
  // A selector with its top bit set would otherwise sign-extend: 0x8001 goes out as 0x00008001,
  // not 0xFFFF8001.
  return static_cast<uint16_t>(extension.CommandSelector(number));
}
}  // namespace

void IssueCommand(ExtensionObject& extension, int16_t number, int32_t subCode) {
  HostIssueCommand(Selector(extension, number), subCode);
}

// The value goes out unclamped; channel, loop style and zoom are brought into range on execution.
void IssueCommandValue(ExtensionObject& extension, int16_t number, int32_t subCode, int16_t value) {
  HostIssueCommandValue(Selector(extension, number), subCode, value);
}

void IssueCommandPair(ExtensionObject& extension, int16_t number, int32_t subCode, int16_t a, int16_t b) {
  HostIssueCommandPair(Selector(extension, number), subCode, a, b);
}

void IssueCommandFlag(ExtensionObject& extension, int16_t number, int32_t subCode, Boolean flag) {
  // Any non-zero Boolean goes out as exactly 1.
  HostIssueCommandFlag(Selector(extension, number), subCode, flag ? 1u : 0u);
}

// Length 0 with null data is allowed: ApplySettingsRecord returns before it reads the block.
// LoadSettings keeps its handle locked across this call, since data points into it.
void IssueCommandBlock(ExtensionObject& extension, int16_t number, int32_t subCode, int16_t length,
                       const void* data) {
  HostIssueCommandBlock(Selector(extension, number), subCode, length, data);
}
