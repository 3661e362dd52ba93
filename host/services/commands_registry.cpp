// Command selectors and the byte-order routines of command payloads.
#include "core/services.h"

extern "C" int32_t KymoHostGetCommandSelector(int32_t commandNumber, int32_t extensionId) {
  // The command number arrives as an unsigned 16-bit value.
  return kymo::TheHost().CommandSelector(extensionId, static_cast<uint16_t>(commandNumber));
}

extern "C" void KymoHostRegisterPayloadFlipper(uint32_t selector, PayloadFlipperProc flipper) {
  kymo::TheHost().RegisterFlipper(selector, flipper);
}
