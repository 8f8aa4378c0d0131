// The handles the compressor has given its host: a source or an output file
// it opened and has not closed since. Closing goes through this table, so
// that a second close, or any number the host did not get from the
// compressor (its standard error, a file it opened itself), closes nothing.
#pragma once

#include "hovra/compress/compressor_state.h"

namespace hovra {

// Whether one more handle can be given out.
bool HasRoomForHostHandle(const CompressorState& state);

// Records `handle`, just opened, as given to the host. Call only when
// HasRoomForHostHandle holds.
void KeepHostHandle(CompressorState& state, os::Handle handle);

// Closes `handle` when it is one of the recorded ones and forgets it: 0, or
// -1 when the close failed. -1, with nothing closed, for any other number.
int CloseHostHandle(CompressorState& state, os::Handle handle);

}  // namespace hovra
