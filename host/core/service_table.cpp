// Filling the service table. Every implementation is referenced weakly: one
// that is not linked in has address 0 and its index gets a trap instead.
// Each entry counts its calls and, in scramble mode, moves the unlocked
// handles after the call, so a pointer kept across a service goes stale.
#include <array>
#include <string>
#include <type_traits>
#include <utility>

#include "core/host.h"

extern "C" {
#define HOST_SERVICE(index, name, result, params, args) __attribute__((weak)) result Kymo##name params;
#include <sdk/services.def>
#undef HOST_SERVICE
}

namespace kymo {
namespace {

template <int Index, auto Impl>
struct Entry;

template <int Index, typename R, typename... A, R (*Impl)(A...)>
struct Entry<Index, Impl> {
  static R Call(A... args) {
    Host& host = TheHost();
    host.NoteServiceCall(Index);
    if constexpr (std::is_void_v<R>) {
      Impl(args...);
      host.AfterServiceCall();
    } else {
      R result = Impl(args...);
      host.AfterServiceCall();
      return result;
    }
  }
};

// A trap per index, so the report names the service that was asked for.
// It answers 0 (NULL, false) to a caller that expects a result.
int32_t ReportTrap(int index) {
  Host& host = TheHost();
  host.NoteServiceCall(index);
  host.ReportProblem("host service " + std::to_string(index) + " is not implemented");
  return 0;
}

template <int Index>
int32_t Trap() {
  return ReportTrap(Index);
}

template <size_t... I>
std::array<HostService, sizeof...(I)> MakeTraps(std::index_sequence<I...>) {
  return {reinterpret_cast<HostService>(&Trap<static_cast<int>(I)>)...};
}

const std::array<HostService, kHostServiceCount>& Traps() {
  static const auto traps = MakeTraps(std::make_index_sequence<kHostServiceCount>());
  return traps;
}

struct Implementation {
  int index;
  HostService entry;  // NULL when not linked in
};

const std::array<Implementation, std::size(sdk::kServiceIndices)>& Implementations() {
  static const std::array<Implementation, std::size(sdk::kServiceIndices)> list = {{
#define HOST_SERVICE(index, name, result, params, args) \
  {index, &Kymo##name ? reinterpret_cast<HostService>(&Entry<index, &Kymo##name>::Call) : nullptr},
#include <sdk/services.def>
#undef HOST_SERVICE
  }};
  return list;
}

}  // namespace

void FillServiceTable(HostTable& table) {
  const auto& traps = Traps();
  for (int i = 0; i < kHostServiceCount; ++i) table.entry[i] = traps[static_cast<size_t>(i)];
  for (const Implementation& impl : Implementations())
    if (impl.entry) table.entry[impl.index] = impl.entry;
}

bool ServiceImplemented(int index) {
  for (const Implementation& impl : Implementations())
    if (impl.index == index) return impl.entry != nullptr;
  return false;
}

}  // namespace kymo
