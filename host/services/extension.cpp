// Services about the calling extension: its resource file, its name and the
// host's values it asks for.
#include <string>

#include "core/services.h"

extern "C" void KymoHostBeginResourceAccess(int32_t extensionId) { kymo::TheHost().BeginResourceAccess(extensionId); }

extern "C" void KymoHostEndResourceAccess(int32_t extensionId) { kymo::TheHost().EndResourceAccess(extensionId); }

extern "C" void KymoHostGetExtensionName(int32_t extensionId, StringPtr name) {
  if (!name) return;
  kymo::UTF8ToPascal(kymo::TheHost().ExtensionName(extensionId), name);
}

extern "C" int32_t KymoHostGetValue(int32_t selector) {
  kymo::Host& host = kymo::TheHost();
  if (auto value = host.Value(selector)) return *value;
  host.ReportProblem("HostGetValue: selector " + std::to_string(selector) + " is not implemented");
  return 0;
}
