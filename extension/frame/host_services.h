// The host's services as plain functions, one per line of sdk/services.def.
// Each call goes through the table pointer that Main1 stored last, so a
// service is always the one of the host that is calling us right now.
#pragma once
#include <cstdint>
#include <sdk/host_table.h>
#include <toolbox/MacTypes.h>

// Rewritten at the start of every Main1 call; never cleared.
extern HostTable* gHostTable;

#define HOST_SERVICE(index, name, result, params, args)                        \
  inline result name params {                                                  \
    using Entry = result(*) params;                                            \
    return reinterpret_cast<Entry>(gHostTable->entry[index]) args;            \
  }
#include <sdk/services.def>
#undef HOST_SERVICE
