// The injector of faults.h over either system's table: which calls fail, and
// the count of every call; the wrappers themselves are each system's own.
#include <cstdlib>
#include <utility>

#include "fault_state.h"
#include "platform.h"

namespace {

struct STATE {
  bool active = false;
  PLAT_CALLS real{};
  FAULT_SET kinds;
  long nth = 0;
  FAULT_MODE mode = FAULT_ONCE;
  long counted = 0;
  long injected = 0;
  long calls[FC_COUNT] = {};
  long injected_kind[FC_COUNT] = {};
  std::function<void(FAULT_CALL, long)> hook;
};

STATE state;

}  // namespace

// Every call adds to its kind's total, but only selected kinds advance the counter compared with
// nth. With nth 3, FAULT_ONCE fails the third selected call alone, and the other mode fails the
// third and all later ones. An nth of zero or less injects nothing.
bool fault_hits(FAULT_CALL kind) {
  ++state.calls[kind];
  if (!state.kinds[kind] || state.nth <= 0) return false;
  ++state.counted;
  const bool hit =
      state.mode == FAULT_ONCE ? state.counted == state.nth : state.counted >= state.nth;
  if (!hit) return false;
  ++state.injected;
  ++state.injected_kind[kind];
  return true;
}

void fault_report(FAULT_CALL kind) {
  // The hook gets the kind and that kind's running total, whether or not it was selected to fail.
  if (state.hook) state.hook(kind, state.calls[kind]);
}

PLAT_CALLS& fault_real_calls() { return state.real; }

FAULT_SET fault_set(std::initializer_list<FAULT_CALL> kinds) {
  FAULT_SET set;
  for (FAULT_CALL k : kinds) set.set(k);
  return set;
}

// The complement: an empty list selects every kind.
FAULT_SET fault_set_except(std::initializer_list<FAULT_CALL> kinds) { return ~fault_set(kinds); }

const char* fault_mode_name(FAULT_MODE mode) {
  return mode == FAULT_ONCE ? "once" : "from then on";
}

FAULT_INJECTOR::FAULT_INJECTOR(FAULT_SET kinds, long nth, FAULT_MODE mode) {
  if (state.active) abort();  // one at a time: the wrappers keep one state
  // Clears the counts and hook of the previous injector, so it must come before the fields are
  // filled in.
  state = STATE();
  state.active = true;
  // Saved before the table is replaced; otherwise the destructor would put the wrappers back
  // instead of the real calls.
  state.real = plat_calls;
  state.kinds = kinds;
  state.nth = nth;
  state.mode = mode;
  plat_calls = FAULT_WRAPPERS;
}

FAULT_INJECTOR::~FAULT_INJECTOR() {
  plat_calls = state.real;
  // Drops whatever the hook captured, since state outlives the injector.
  state.hook = nullptr;
  state.active = false;
}

long FAULT_INJECTOR::counted() const { return state.counted; }
long FAULT_INJECTOR::injected() const { return state.injected; }
long FAULT_INJECTOR::injected(FAULT_CALL kind) const { return state.injected_kind[kind]; }
long FAULT_INJECTOR::calls(FAULT_CALL kind) const { return state.calls[kind]; }

void FAULT_INJECTOR::after(std::function<void(FAULT_CALL, long)> hook) {
  state.hook = std::move(hook);
}
