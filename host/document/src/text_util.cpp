#include "text_util.h"

#include <cstdio>

namespace kymo::doc::detail {

std::string FormatNumber(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

}  // namespace kymo::doc::detail
