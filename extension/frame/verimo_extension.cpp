#include "frame/verimo_extension.h"

#include <bit>
#include <cstring>
#include <type_traits>

#include "frame/host_services.h"

constinit VerimoExtension gExtension;
static_assert(std::is_trivially_destructible_v<VerimoExtension>);

namespace {
constexpr int32_t kFlipperTooShort = -4940;
constexpr int32_t kFlipperTooLong = -4941;
}  // namespace

int32_t VerimoExtension::SettingsFlipper(void* data, uint32_t size, Boolean /*dataIsNative*/) {
  if (size <= settings::kRecordSize - 1) return kFlipperTooShort;
  if (size > settings::kRecordSize) return kFlipperTooLong;
  if (!data) return kFlipperTooShort;  // nothing to convert
  // Stored order is big-endian: on a big-endian machine both orders agree,
  // on a little-endian one both directions are the same swap.
  if constexpr (std::endian::native == std::endian::little) {
    auto* bytes = static_cast<unsigned char*>(data);
    for (size_t offset : settings::kWordOffsets) {
      unsigned char first = bytes[offset];
      bytes[offset] = bytes[offset + 1];
      bytes[offset + 1] = first;
    }
  }
  return 0;
}

Boolean VerimoExtension::Message2Query() { return true; }

void VerimoExtension::RegisterFlippers() { RegisterFlipper(kCommandApplySettingsRecord, SettingsFlipperCallback); }

void VerimoExtension::Message3Hook() {}

int32_t SettingsFlipperCallback(void* data, int32_t /*reserved*/, uint32_t size, uint32_t toStorage) {
  return gExtension.SettingsFlipper(data, size, toStorage != 0);
}
