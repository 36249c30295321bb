#pragma once

#include <QByteArray>
#include <QObject>
#include <QTemporaryDir>

#include <memory>

class QSoundEffect;

// The short sound of an order that turns late. The sound is a small WAV the desk makes itself at start
// (a soft two-tone chime), kept in a temporary folder for the program's life and played through Qt
// Multimedia; on Windows the system's own player takes the same bytes from memory. Without a sound
// device the desk goes on silently: play() asks and nothing more.
class LateSound : public QObject
{
    Q_OBJECT
public:
    explicit LateSound(QObject *parent = nullptr);
    ~LateSound() override;

    void play();
    // How many times the sound was asked for, heard or not.
    int timesAsked() const { return m_asked; }

    // The WAV: 16-bit mono PCM at 22,050 Hz, about a third of a second.
    static QByteArray makeChime();

private:
#ifdef Q_OS_WIN
    QByteArray m_wav;
#else
    QTemporaryDir m_dir;
    QSoundEffect *m_effect = nullptr;
#endif
    int m_asked = 0;
};
