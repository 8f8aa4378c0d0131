#include "host_handles.h"

namespace hovra {

bool HasRoomForHostHandle(const CompressorState& state) {
  return state.hostHandleCount < kHostHandleSlots;
}

void KeepHostHandle(CompressorState& state, os::Handle handle) {
  if (handle < 0 || !HasRoomForHostHandle(state)) return;
  state.hostHandles[state.hostHandleCount++] = handle;
}

int CloseHostHandle(CompressorState& state, os::Handle handle) {
  if (handle < 0) return -1;
  for (int i = 0; i < state.hostHandleCount; ++i) {
    if (state.hostHandles[i] != handle) continue;
    // The last entry takes the freed place; the order carries no meaning.
    state.hostHandles[i] = state.hostHandles[--state.hostHandleCount];
    return os::Close(handle);
  }
  return -1;
}

}  // namespace hovra
