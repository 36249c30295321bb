#pragma once
// Shared pieces of the edit-dialog and completed-search tests: the scripted order service of the board
// tests standing in for the order and safe-number services, and one order as "ordermasterinfo" gives it.

#include "../board/BoardTestSupport.h"

#include "common/DeployConfig.h"
#include "common/ErrorReport.h"
#include "service/WebPost.h"
#include "widgets/AlertWindow.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace edittest {

// "ordermasterinfo" row 0 of an order in the given state; every member a string.
inline QJsonObject infoRow(const QString &state = QStringLiteral("2"))
{
    return QJsonObject{
        {"state2", state},
        {"company_name", "행복치킨 역삼점"},
        {"company_code", "S-01"},
        {"start_tel", "02-555-0101"},
        {"start_addr1", "서울특별시 강남구 역삼동"},
        {"start_addr2", "823-1"},
        {"start_addr3", "1층"},
        {"start_x", "314000.125"},
        {"start_y", "544000.5"},
        {"start_lat", "37.4999"},
        {"start_lng", "127.0311"},
        {"regdate", "2024-03-05 14:07:09"},
        {"arrive_time", "2024-03-05 15:30:00"},
        {"end_tel", "010-1234-5678"},
        {"end_ansim_tel", "05070001234"},
        {"end_addr1", "서울특별시 강남구 역삼동"},
        {"end_addr2", "737"},
        {"end_addr3", "101동 1203호"},
        {"end_x", "314300.5"},
        {"end_y", "544500.25"},
        {"end_lat", "37.5012"},
        {"end_lng", "127.0396"},
        {"end_road_name", "테헤란로"},
        {"end_road_no", "152"},
        {"distance", "1250"},
        {"businessno", "214-81-10231"},
        {"vancompany", "한국정보통신"},
        {"vancode", "KICC0101"},
        {"memo1", "문 앞에 놓아 주세요"},
        {"company_part", "치킨"},
        {"center_id", "C1"},
        {"company_id", "K1"},
        {"som_no", "240305140709"},
        {"pickup_time", ""},
        {"amount", "23000"},
        {"payment_type", "02"},
    };
}

inline std::string infoReply(const QJsonObject &row)
{
    return boardtest::reply(QStringLiteral("1"), QStringLiteral("1"), QJsonArray{row});
}

inline std::string failureReply(const QString &message)
{
    QJsonObject o{{"results", "0"}, {"records", "0"}, {"returnmsg", message}, {"rows", QJsonArray{}}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

// The form encoding of the desk sends a blank as "+", which stays a "+" once the form is decoded.
inline QString sent(const std::string &value)
{
    return QString::fromStdString(value).replace(u'+', u' ');
}

// The queued texts of an alert window, one string.
inline QString alertText(const AlertWindow &alert)
{
    return alert.messages().join(u'\n');
}

// The desk's settings pointing at the scripted service; the safe-number service on the given port.
inline DeployConfig configFor(int orderPort, int safeNumberPort)
{
    DeployConfig config;
    config.orderServer = QStringLiteral("127.0.0.1");
    config.orderPort = orderPort;
    config.requestKeyAddend = 1000;
    config.safeNumberServer = QStringLiteral("127.0.0.1");
    config.safeNumberPort = safeNumberPort;
    return config;
}

inline int visibleTopLevels()
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        n += w->isVisible() ? 1 : 0;
    return n;
}

} // namespace edittest
