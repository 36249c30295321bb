/*
 * Runs two HTTP GETs as coroutines: one reads a small control file into memory, the other streams
 * a program file to disk while hashing it. Both start through startGet and watch the reply with
 * handlers that set flags in the coroutine's frame and abort it. After the wait, those flags, the
 * HTTP status and the reply's error are turned into a result. A scope guard calls release(), so
 * that no handler runs after the coroutine has ended. A failed download can leave a partial file
 * at the target, which the caller removes.
 */
#include "UpdateExchange.h"

#include "ProgramSwap.h"
#include "UpdateLog.h"

#include "service/TlsTrust.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QTimer>

#include <QCoro/QCoroNetworkReply>

#include <openssl/evp.h>

#include <memory>

namespace {

// A control file is a few hundred bytes.
constexpr qint64 kMaxControlSize = 64 * 1024;

struct MdCtxFree
{
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

void log(const QString &line)
{
    UpdateLog::line(line);
}

QNetworkRequest makeRequest(const QUrl &url, int timeoutMs)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("TWebUpdate"));
    // A cached control file could hide a newer version, so the request bypasses any cache.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // This limit counts only time without any transfer; each exchange adds its own limit on the
    // total time.
    request.setTransferTimeout(timeoutMs);
    return request;
}

// Starts a GET as a child of the owner; the guard lets it go, with its handlers, when the exchange ends.
QNetworkReply *startGet(const UpdateExchange::Settings &settings, const QUrl &url)
{
    QNetworkReply *reply = settings.network->get(makeRequest(url, settings.timeoutMs));
    TlsTrust::acceptAuthorityFile(reply, settings.tlsCaFile);
    reply->setParent(settings.owner);
    return reply;
}

// The handlers hold references to the coroutine's local variables, while deleteLater() frees the
// reply only once the event loop runs again. Disconnecting first keeps a late signal from reaching
// variables that are gone.
void release(QNetworkReply *reply)
{
    QObject::disconnect(reply, nullptr, reply, nullptr);
    reply->deleteLater();
}

} // namespace

QCoro::Task<UpdateExchange::ControlReply> UpdateExchange::fetchControl(Settings settings, QUrl url)
{
    QNetworkReply *reply = startGet(settings, url);
    const auto released = qScopeGuard([reply] { release(reply); });
    bool oversized = false;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, &oversized](qint64 received, qint64) {
                         // The flag makes sure the abort is posted once. The abort is queued so
                         // that the reply is not torn down inside its own signal.
                         if (received > kMaxControlSize && !oversized) {
                             oversized = true;
                             QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
                         }
                     });
    // The time-out bounds the whole exchange, not only each silence: a server that drips the control
    // file never holds the sign-in back longer than that.
    auto waitForReply = qCoro(reply).waitForFinished(std::chrono::milliseconds(settings.timeoutMs));
    const bool finished = co_await std::move(waitForReply);
    if (!finished) {
        reply->abort();
        log(QStringLiteral("no answer within %1 ms").arg(settings.timeoutMs));
        co_return ControlReply{ControlReply::NoConnection, {}};
    }
    // No status code means that no HTTP answer arrived at all, which counts as a missing
    // connection; any answer, even an error page, goes on to the next test.
    const QVariant httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!httpStatus.isValid()) {
        log(QStringLiteral("no connection: %1").arg(reply->errorString()));
        co_return ControlReply{ControlReply::NoConnection, {}};
    }
    // `oversized` is tested on its own because the reply may finish before the queued abort gets
    // its turn and then shows no error.
    if (httpStatus.toInt() != 200 || reply->error() != QNetworkReply::NoError || oversized) {
        log(QStringLiteral("control file not available: HTTP %1%2")
                .arg(httpStatus.toInt())
                .arg(oversized ? QStringLiteral(", too large") : QString()));
        co_return ControlReply{ControlReply::NotServed, {}};
    }
    co_return ControlReply{ControlReply::Read, reply->readAll()};
}

// Hashes the bytes on their way to the file, so the file need not be read again. Size and hash are
// judged only after the transfer has ended; until the result is true, the target must not be used.
QCoro::Task<bool> UpdateExchange::download(Settings settings, QUrl url, UpdateControl::Offer offer,
                                           QString target, Progress progress)
{
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        log(QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(target), out.errorString()));
        co_return false;
    }
    MdCtx sha(EVP_MD_CTX_new());
    if (!sha || EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr) != 1)
        co_return false;

    // Filled in by the handlers and read after the wait. Either flag also makes take() ignore
    // further data.
    struct Received
    {
        qint64 received = 0;
        bool tooLarge = false;
        bool writeFailed = false;
    } got;
    const QString name = QFileInfo(url.path()).fileName();
    const qint64 expected = offer.size;

    QNetworkReply *reply = startGet(settings, url);
    const auto released = qScopeGuard([reply] { release(reply); });
    // Bytes go to the file as they arrive; the download stops as soon as it outgrows the signed size.
    auto take = [&] {
        // An aborted reply is closed, and the last call of take() after the wait may meet one.
        if (got.tooLarge || got.writeFailed || !reply->isOpen())
            return;
        const QByteArray chunk = reply->readAll();
        // Tested before writing, so the file never grows past the signed size. With 1000 signed
        // and 900 received, a chunk of 100 is taken, while one of 101 stops the download.
        if (got.received + chunk.size() > expected) {
            got.tooLarge = true;
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
            return;
        }
        got.received += chunk.size();
        if (out.write(chunk) != chunk.size() ||
            EVP_DigestUpdate(sha.get(), chunk.constData(), static_cast<size_t>(chunk.size())) != 1) {
            got.writeFailed = true;
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, expected, &got] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A declared length above the signed size ends the download before the body has to arrive.
        // A missing or smaller one proves nothing, so take() counts regardless.
        if (length.isValid() && length.toLongLong() > expected && !got.tooLarge) {
            got.tooLarge = true;
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [&progress, name, expected](qint64 received, qint64) {
                         // Capped at the signed size, so listeners never see a position beyond the
                         // end.
                         if (progress)
                             progress(name, expected, qMin(received, expected));
                     });
    // The idle time-out does not stop a server that sends a little now and then.
    bool overDeadline = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, [reply, &overDeadline] {
        overDeadline = true;
        reply->abort();
    });
    deadline.start(settings.downloadDeadlineMs);

    co_await reply;
    deadline.stop();
    // Collects bytes still buffered in the reply when it finished, before anything is judged.
    take();

    const int httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The three flags come before the reply's own error: each of them aborts the reply, and the
    // general message would then hide the real reason in the log.
    if (overDeadline) {
        log(QStringLiteral("the download did not finish within %1 ms; the update is dropped for this start")
                .arg(settings.downloadDeadlineMs));
        co_return false;
    }
    if (got.tooLarge) {
        log(QStringLiteral("the download is larger than the signed size"));
        co_return false;
    }
    if (got.writeFailed) {
        log(QStringLiteral("cannot write the download: %1").arg(out.errorString()));
        co_return false;
    }
    if (reply->error() != QNetworkReply::NoError || httpStatus != 200) {
        log(QStringLiteral("download failed: HTTP %1, %2").arg(httpStatus).arg(reply->errorString()));
        co_return false;
    }
    // Needs the file still open, so it precedes close().
    if (!ProgramSwap::syncToDisk(out)) {
        log(QStringLiteral("cannot write the download: %1").arg(out.errorString()));
        co_return false;
    }
    out.close();
    // Too many bytes were caught above, so a difference here means the file came up short.
    if (got.received != expected) {
        log(QStringLiteral("the download has %1 bytes, the signed size is %2")
                .arg(got.received)
                .arg(expected));
        co_return false;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(sha.get(), digest, &length) != 1)
        co_return false;
    const QString hex =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), length).toHex());
    // toHex() writes lower case, the form the control file's reader insists on, so a plain text
    // comparison is enough.
    if (hex != offer.sha256) {
        log(QStringLiteral("the download's SHA-256 does not match the signed one"));
        co_return false;
    }
    co_return true;
}
