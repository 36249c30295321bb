#pragma once

#include <cstddef>

// Windows' own player for a short sound held in memory: it hands a WAV to the system, which plays it on a
// thread of its own, and returns at once, cutting off a sound of this program that still plays. False when
// the system refuses it there and then; a sound it cannot play (no device) stays silent either way. The
// bytes must stay alive and unchanged until the next call or the program's end: the system reads them
// while it plays.
// Only Windows builds have it; elsewhere the desk plays through Qt Multimedia.
bool playWavInMemory(const void *wav, std::size_t size);

// Stops a sound that playWavInMemory started, before its bytes go away.
void stopWavInMemory();
