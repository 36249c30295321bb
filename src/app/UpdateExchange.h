#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>

#include "UpdateControl.h"

class QNetworkAccessManager;
class QObject;

// The self-update's two exchanges with the update site: reading the control file and downloading the
// program file it offers. Each is bounded in size and time whatever the site sends or withholds, and
// logs what went wrong to the update log; judging what was read is the caller's.
namespace UpdateExchange {

struct Settings
{
    QNetworkAccessManager *network = nullptr;
    // Replies are this object's children while they run.
    QObject *owner = nullptr;
    QString tlsCaFile;
    // The idle time-out of both exchanges, and the whole time the control file may take.
    int timeoutMs = 5000;
    // The whole time the download may take.
    int downloadDeadlineMs = 60000;
};

struct ControlReply
{
    enum Outcome {
        Read,         // `body` holds the control file, at most 64 KB
        NoConnection, // refused, host not found, no answer in time
        NotServed,    // an answer that is not the control file: an HTTP error, or too large
    } outcome = NoConnection;
    QByteArray body;
};
QCoro::Task<ControlReply> fetchControl(Settings settings, QUrl url);

// Writes the file at `url` to `target` as it arrives and checks it against the signed size and SHA-256;
// true only when both match and it is on the disk. `progress` hears the file's name, its signed size and
// the bytes so far.
using Progress = std::function<void(const QString &name, qint64 size, qint64 position)>;
QCoro::Task<bool> download(Settings settings, QUrl url, UpdateControl::Offer offer, QString target,
                           Progress progress);

} // namespace UpdateExchange
