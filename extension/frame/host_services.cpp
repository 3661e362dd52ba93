/*
 * Defines the shared table pointer, null until the first dispatched message.
 */
#include "frame/host_services.h"

HostTable* gHostTable = nullptr;
