// HostGetText: texts the host supplies to an extension's own. Text 1 is what
// follows the prefix of a snapshot item's title: the document's name.
#include <string>

#include "core/services.h"
#include "services/data_document.h"

extern "C" void KymoHostGetText(StringPtr text, uint32_t which) {
  if (!text) return;
  kymo::Host& host = kymo::TheHost();
  if (which != 1) {
    text[0] = 0;
    host.ReportProblem("HostGetText: text " + std::to_string(which) + " is not one the host supplies");
    return;
  }
  const kymo::doc::Recording* recording = kymo::AttachedRecording(host);
  kymo::UTF8ToPascal(recording ? recording->FileName() : std::string("untitled"), text);
}
