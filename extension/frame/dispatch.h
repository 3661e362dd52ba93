// Message dispatch of the entry point, apart from the entry point itself so
// that the same code can drive any extension object.
#pragma once
#include <cstdint>
#include <sdk/host_table.h>
#include <sdk/messages.h>

#include "frame/extension_base.h"

// Stores the table, runs the message on the object inside one exception
// guard and returns the host's 32-bit answer.
int32_t DispatchMessage(ExtensionObject& extension, int16_t message, void* block, HostTable* table);

extern "C" int32_t Main1(int16_t message, void* block, HostTable* table);

// String list and item of the alert shown when an operation throws.
constexpr int16_t kExceptionStringList = 2015;
constexpr int16_t kExceptionStringItem = 3;
