#include "LateSound.h"

#include "common/SupportLog.h"

#include <QtEndian>

#ifdef Q_OS_WIN
#include "platform/WavSound.h"
#else
#include <QFile>
#include <QSoundEffect>
#include <QUrl>
#endif

#include <cmath>
#include <numbers>

namespace {

constexpr int kRate = 22050;

// WAV numbers are little-endian whatever the host's byte order.
void putLe32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void putLe16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

} // namespace

QByteArray LateSound::makeChime()
{
    // Two short tones, the second higher, each fading out so that neither ends in a click.
    constexpr double kTones[] = {880.0, 1318.5};
    constexpr int kToneSamples = kRate * 16 / 100;
    QByteArray samples;
    samples.reserve(2 * kToneSamples * 2);
    for (const double freq : kTones) {
        for (int i = 0; i < kToneSamples; ++i) {
            const double t = double(i) / kRate;
            const double fade = 1.0 - double(i) / kToneSamples;
            const double v = 0.35 * fade * std::sin(2 * std::numbers::pi * freq * t);
            putLe16(samples, static_cast<quint16>(static_cast<qint16>(v * 32767)));
        }
    }
    QByteArray wav;
    wav.append("RIFF");
    putLe32(wav, static_cast<quint32>(36 + samples.size()));
    wav.append("WAVEfmt ");
    putLe32(wav, 16);
    putLe16(wav, 1); // PCM
    putLe16(wav, 1); // mono
    putLe32(wav, kRate);
    putLe32(wav, kRate * 2);
    putLe16(wav, 2);
    putLe16(wav, 16);
    wav.append("data");
    putLe32(wav, static_cast<quint32>(samples.size()));
    wav.append(samples);
    return wav;
}

#ifdef Q_OS_WIN

LateSound::LateSound(QObject *parent) : QObject(parent), m_wav(makeChime()) {}

// The system may still read the bytes while this object goes.
LateSound::~LateSound()
{
    stopWavInMemory();
}

void LateSound::play()
{
    ++m_asked;
    // No device: nothing to hear, the flash still shows.
    playWavInMemory(m_wav.constData(), static_cast<std::size_t>(m_wav.size()));
}

#else

LateSound::LateSound(QObject *parent) : QObject(parent)
{
    if (!m_dir.isValid())
        return;
    const QString path = m_dir.filePath(QStringLiteral("late.wav"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(makeChime()) < 0) {
        SupportLog::write("LateSound",
                          QStringLiteral("the chime could not be written; the desk stays silent"));
        return;
    }
    // Closing writes out what is still buffered before the effect reads the file.
    file.close();
    m_effect = new QSoundEffect(this);
    m_effect->setSource(QUrl::fromLocalFile(path));
    m_effect->setVolume(0.8f);
}

LateSound::~LateSound() = default;

void LateSound::play()
{
    ++m_asked;
    // No device, or a sound that could not load: nothing to hear, the flash still shows.
    if (m_effect && m_effect->status() != QSoundEffect::Error)
        m_effect->play();
}

#endif
