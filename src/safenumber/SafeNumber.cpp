#include "SafeNumber.h"

#include "common/DeployConfig.h"
#include "common/SupportLog.h"
#include "common/func.h"
#include "service/OrderReply.h"
#include "service/WebPost.h"

#include <memory>

QCoro::Task<QString> AssignSafeNumber(QString telephone, QString prior)
{
    const QString digits = IntText(telephone, QStringLiteral("0"));
    if (digits.size() < 8)
        co_return prior;
    // A number of the safe range is its own safe number.
    if (telephone.startsWith(QLatin1String("050")))
        co_return telephone;

    // A client of its own for each call: the order entry and the edit dialog may both be saving.
    auto post = std::make_unique<TWebPost>();
    const DeployConfig &config = DeployConfig::current();
    post->setServer(config.safeNumberServer);
    post->setPort(config.safeNumberPort);
    post->setAction(QString::fromUtf16(SafeNumber::kPath));
    post->setTimeOut(SafeNumber::kTimeOutMs);
    post->Items().Add("called", digits);
    post->Items().Add("term", QStringLiteral("1"));
    post->Items().Add("subcode", QStringLiteral("norik"));

    QCoro::Task<bool> exchange = post->Execute();
    if (!co_await std::move(exchange))
        co_return prior;
    try {
        const QString result = OrderReply::objectMemberText(post->PostResult(), "RESULT");
        if (result.size() == 11)
            co_return result;
    } catch (...) {
        swallowError("AssignSafeNumber");
    }
    co_return prior;
}
