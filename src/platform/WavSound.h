#pragma once

#include <cstddef>

// Windows' own player for a short sound held in memory (Windows builds only; elsewhere the desk plays
// through Qt Multimedia). It returns at once, cutting off a sound of this program that still plays; false
// when the system refuses it there and then, and silent without a device. The system reads the bytes
// while it plays, so they must stay alive and unchanged until the next call or the program's end.
bool playWavInMemory(const void *wav, std::size_t size);

// Stops a sound that playWavInMemory started, before its bytes go away.
void stopWavInMemory();
