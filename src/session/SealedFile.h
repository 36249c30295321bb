#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

class Codec;

// The shape of the desk's own files that hold personal data: a first line in the clear naming the
// format and its version ("<magic><version>\n"), then the content, led by its SHA-256, encrypted with
// the settings file's codec. The digest is there because the codec's mode carries no check of its own:
// a damaged block, or a wrong key that happens to end in valid padding, would decrypt to other text.
namespace SealedFile {

enum class State {
    Opened,         // read whole
    Broken,         // not a file of this magic, or no version
    DoesNotDecrypt, // another password, or damaged cipher text
    Newer,          // a version beyond `version`, whose content this desk cannot know
};

struct Opened
{
    State state = State::Broken;
    int version = 0;
    QByteArray content; // meaningful when Opened; the caller wipes it when done
};

// The file's bytes; no value when the codec has no password or fails.
std::optional<QByteArray> seal(QByteArrayView magic, int version, const QByteArray &content,
                               const Codec &codec);
Opened open(QByteArrayView magic, int version, const QByteArray &bytes, const Codec &codec);

// Overwrites the bytes before they are let go.
void wipe(QByteArray &bytes);

} // namespace SealedFile
