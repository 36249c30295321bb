#include "../WavSound.h"

#include <windows.h>

#include <mmsystem.h>

// SND_NODEFAULT: when the bytes cannot be played the system would sound its own default beep instead;
// the desk is silent then, as without a device.
bool playWavInMemory(const void *wav, std::size_t size)
{
    if (!wav || size == 0)
        return false;
    return PlaySoundW(static_cast<LPCWSTR>(wav), nullptr, SND_MEMORY | SND_ASYNC | SND_NODEFAULT) != FALSE;
}

void stopWavInMemory()
{
    PlaySoundW(nullptr, nullptr, 0);
}
