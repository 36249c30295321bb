#pragma once

// Panels to keep, and the support log's lines, for the kept-orders tests.

#include "../orders/EntryTestSupport.h"
#include "common/SupportLog.h"
#include "orders/PanelDraft.h"
#include "widgets/MoneyEdit.h"

#include <QDateTimeEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace drafttest {

// The support log's lines so far.
inline QStringList supportLines()
{
    QFile file(SupportLog::fileName());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// A panel as the address search, the geocoding and the shop choice leave it, with the telephone given.
inline void fillPanel(const entrytest::Panel &p, const QString &telephone)
{
    p->edt_end_addr1_1->setText(QStringLiteral("서울 강남구 역삼동 825"));
    p->edt_end_addr1_2->setText(QStringLiteral("3층 301호"));
    p->lbl_end_addr1_split->setText(QStringLiteral("서울 강남구 역삼동|825"));
    p->lbl_end_road1_split->setText(QStringLiteral("강남대로|396"));
    p->lbl_end_xy_latlng1->setText(QStringLiteral("37.4979|127.0276|314300.5|544500.25"));
    p->edt_end_tel1->setText(telephone);
    p->edt_shop_name1->setText(QStringLiteral("펠로라 역삼점"));
    p->edt_shop_code1->setText(QStringLiteral("P1001"));
    p->edt_shop_addr1->setText(QStringLiteral("서울 강남구 역삼동 823-1 1층"));
    p->edt_shop_tel1->setText(QStringLiteral("02-555-1234"));
    p->lbl_center_id1->setText(QStringLiteral("C1100"));
    p->lbl_company_id1->setText(QStringLiteral("1001"));
    p->lbl_shop_addr1_split->setText(QStringLiteral("서울 강남구 역삼동|823-1|1층"));
    p->lbl_shop_xy_latlng1->setText(QStringLiteral("37.497900|127.027600|314214.756|544414.484"));
    p->lbl_shop_vaninfo1->setText(QStringLiteral("한국정보통신|KICC0101"));
    p->lbl_businessno1->setText(QStringLiteral("214-81-10231"));
    p->edt_delivery_distance1->setText(QStringLiteral("850"));
    p->edt_amount1->setText(QStringLiteral("23000"));
    p->edt_memo1->setText(QStringLiteral("문 앞에 두세요"));
    p->rdo_time_60->click();
}

} // namespace drafttest
