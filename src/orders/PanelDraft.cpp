#include "PanelDraft.h"

#include "common/func.h"
#include "widgets/MoneyEdit.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDateTimeEdit>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <array>

namespace {

using Controls = OrderEntry::Controls;

// One text of the panel: its name in the file, where the draft keeps it and the control that shows it.
struct Text
{
    const char *name;
    QString PanelDraft::*field;
    QLineEdit *(*edit)(const Controls &);
    QLabel *(*label)(const Controls &);
};

// Every text of the panel, once: the file, the reading and the putting back follow this table.
const std::array<Text, 19> kTexts = {{
    {"edt_end_addr1_1", &PanelDraft::edt_end_addr1_1, [](const Controls &c) { return c.edt_end_addr1_1; },
     nullptr},
    {"edt_end_addr1_2", &PanelDraft::edt_end_addr1_2, [](const Controls &c) { return c.edt_end_addr1_2; },
     nullptr},
    {"edt_end_tel1", &PanelDraft::edt_end_tel1, [](const Controls &c) { return c.edt_end_tel1; }, nullptr},
    {"edt_shop_name1", &PanelDraft::edt_shop_name1, [](const Controls &c) { return c.edt_shop_name1; },
     nullptr},
    {"edt_shop_code1", &PanelDraft::edt_shop_code1, [](const Controls &c) { return c.edt_shop_code1; },
     nullptr},
    {"edt_shop_addr1", &PanelDraft::edt_shop_addr1, [](const Controls &c) { return c.edt_shop_addr1; },
     nullptr},
    {"edt_shop_tel1", &PanelDraft::edt_shop_tel1, [](const Controls &c) { return c.edt_shop_tel1; }, nullptr},
    {"edt_delivery_distance1", &PanelDraft::edt_delivery_distance1,
     [](const Controls &c) -> QLineEdit * { return c.edt_delivery_distance1; }, nullptr},
    {"edt_amount1", &PanelDraft::edt_amount1, [](const Controls &c) -> QLineEdit * { return c.edt_amount1; },
     nullptr},
    {"edt_memo1", &PanelDraft::edt_memo1, [](const Controls &c) { return c.edt_memo1; }, nullptr},
    {"lbl_center_id1", &PanelDraft::lbl_center_id1, nullptr,
     [](const Controls &c) {
         return c.lbl_center_id1;
     }},
    {"lbl_company_id1", &PanelDraft::lbl_company_id1, nullptr,
     [](const Controls &c) {
         return c.lbl_company_id1;
     }},
    {"lbl_shop_addr1_split", &PanelDraft::lbl_shop_addr1_split, nullptr,
     [](const Controls &c) {
         return c.lbl_shop_addr1_split;
     }},
    {"lbl_shop_xy_latlng1", &PanelDraft::lbl_shop_xy_latlng1, nullptr,
     [](const Controls &c) {
         return c.lbl_shop_xy_latlng1;
     }},
    {"lbl_shop_vaninfo1", &PanelDraft::lbl_shop_vaninfo1, nullptr,
     [](const Controls &c) {
         return c.lbl_shop_vaninfo1;
     }},
    {"lbl_businessno1", &PanelDraft::lbl_businessno1, nullptr,
     [](const Controls &c) {
         return c.lbl_businessno1;
     }},
    {"lbl_end_addr1_split", &PanelDraft::lbl_end_addr1_split, nullptr,
     [](const Controls &c) {
         return c.lbl_end_addr1_split;
     }},
    {"lbl_end_road1_split", &PanelDraft::lbl_end_road1_split, nullptr,
     [](const Controls &c) {
         return c.lbl_end_road1_split;
     }},
    {"lbl_end_xy_latlng1", &PanelDraft::lbl_end_xy_latlng1, nullptr,
     [](const Controls &c) {
         return c.lbl_end_xy_latlng1;
     }},
}};

QString textOf(const Text &t, const Controls &c)
{
    if (t.edit)
        return t.edit(c) ? t.edit(c)->text() : QString();
    return t.label(c) ? t.label(c)->text() : QString();
}

std::array<QRadioButton *, 4> timeOptions(const Controls &c)
{
    return {c.rdo_time_60, c.rdo_time_90, c.rdo_time_120, c.rdo_time_other1};
}

const char *timeName(PanelDraft::Time time)
{
    switch (time) {
    case PanelDraft::Time::Hour:
        return "60";
    case PanelDraft::Time::HourAndHalf:
        return "90";
    case PanelDraft::Time::TwoHours:
        return "120";
    case PanelDraft::Time::Reservation:
        return "other";
    case PanelDraft::Time::None:
        break;
    }
    return "";
}

std::optional<PanelDraft::Time> timeFromName(const QString &name)
{
    for (auto time : {PanelDraft::Time::None, PanelDraft::Time::Hour, PanelDraft::Time::HourAndHalf,
                      PanelDraft::Time::TwoHours, PanelDraft::Time::Reservation})
        if (name == QLatin1String(timeName(time)))
            return time;
    return std::nullopt;
}

qint64 numberIn(const QString &text)
{
    try {
        return ToInt64Def(text);
    } catch (...) {
        return 1; // a number too long to read is still something typed
    }
}

} // namespace

PanelDraft PanelDraft::read(const Controls &c)
{
    PanelDraft d;
    for (const Text &t : kTexts)
        d.*t.field = textOf(t, c);
    const auto options = timeOptions(c);
    for (size_t i = 0; i < options.size(); ++i)
        if (options[i] && options[i]->isChecked())
            d.time = Time(i + 1);
    if (c.dtp_time_other1) {
        d.picker = c.dtp_time_other1->dateTime();
        d.pickerEnabled = c.dtp_time_other1->isEnabled();
    }
    d.payment = paymentOf(c.rdo_payment1_card && c.rdo_payment1_card->isChecked(),
                          c.rdo_payment1_advance && c.rdo_payment1_advance->isChecked());
    d.cardEnabled = !c.rdo_payment1_card || c.rdo_payment1_card->isEnabled();
    return d;
}

void PanelDraft::apply(const Controls &c) const
{
    for (const Text &t : kTexts) {
        if (t.edit && t.edit(c))
            t.edit(c)->setText(this->*t.field);
        else if (t.label && t.label(c))
            t.label(c)->setText(this->*t.field);
    }
    const auto options = timeOptions(c);
    if (time == Time::None) {
        // An exclusive group never lets its last choice go; it is opened for the moment of un-choosing.
        for (QRadioButton *option : options) {
            if (!option)
                continue;
            QButtonGroup *group = option->group();
            const bool exclusive = group && group->exclusive();
            if (group)
                group->setExclusive(false);
            option->setChecked(false);
            if (group)
                group->setExclusive(exclusive);
        }
    } else if (QRadioButton *option = options[size_t(time) - 1]) {
        option->setChecked(true);
    }
    if (c.dtp_time_other1) {
        if (picker.isValid())
            c.dtp_time_other1->setDateTime(picker);
        c.dtp_time_other1->setEnabled(pickerEnabled);
    }
    QRadioButton *pay = payment == OrderDraft::Payment::Card      ? c.rdo_payment1_card
                        : payment == OrderDraft::Payment::Advance ? c.rdo_payment1_advance
                                                                  : c.rdo_payment1_cash;
    if (pay)
        pay->setChecked(true);
    if (c.rdo_payment1_card)
        c.rdo_payment1_card->setEnabled(cardEnabled);
}

bool PanelDraft::isEmpty() const
{
    for (const Text &t : kTexts) {
        if (t.field == &PanelDraft::lbl_businessno1)
            continue;
        const QString &value = this->*t.field;
        if (t.field == &PanelDraft::edt_delivery_distance1 || t.field == &PanelDraft::edt_amount1) {
            if (numberIn(value) != 0)
                return false;
        } else if (!trimBlanks(value).isEmpty()) {
            return false;
        }
    }
    return time == Time::None;
}

QString PanelDraft::telephoneTail() const
{
    QString digits;
    for (QChar ch : edt_end_tel1)
        if (ch.isDigit())
            digits += ch;
    return digits.right(4);
}

QString PanelDraft::addressLine() const
{
    return trimBlanks(trimBlanks(edt_end_addr1_1) + u' ' + trimBlanks(edt_end_addr1_2));
}

QJsonObject PanelDraft::toJson() const
{
    QJsonObject json;
    for (const Text &t : kTexts)
        json.insert(QLatin1String(t.name), this->*t.field);
    json.insert(QLatin1String("time"), QLatin1String(timeName(time)));
    json.insert(QLatin1String("picker"), picker.toString(Qt::ISODateWithMs));
    json.insert(QLatin1String("picker_enabled"), pickerEnabled);
    json.insert(QLatin1String("payment"), paymentCode(payment));
    json.insert(QLatin1String("card_enabled"), cardEnabled);
    return json;
}

std::optional<PanelDraft> PanelDraft::fromJson(const QJsonObject &json)
{
    const auto text = [&json](const char *name) -> std::optional<QString> {
        const QJsonValue value = json.value(QLatin1String(name));
        if (value.isUndefined())
            return QString();
        if (!value.isString())
            return std::nullopt;
        return value.toString();
    };
    const auto flag = [&json](const char *name, bool fallback) -> std::optional<bool> {
        const QJsonValue value = json.value(QLatin1String(name));
        if (value.isUndefined())
            return fallback;
        if (!value.isBool())
            return std::nullopt;
        return value.toBool();
    };
    PanelDraft d;
    for (const Text &t : kTexts) {
        const auto value = text(t.name);
        if (!value)
            return std::nullopt;
        d.*t.field = *value;
    }
    const auto time = text("time");
    const auto chosen = time ? timeFromName(*time) : std::nullopt;
    const auto picker = text("picker");
    const auto pickerEnabled = flag("picker_enabled", true);
    const auto payment = text("payment");
    const auto cardEnabled = flag("card_enabled", true);
    if (!chosen || !picker || !pickerEnabled || !payment || !cardEnabled)
        return std::nullopt;
    d.time = *chosen;
    d.picker = QDateTime::fromString(*picker, Qt::ISODateWithMs);
    d.pickerEnabled = *pickerEnabled;
    d.payment = *payment == u"02"   ? OrderDraft::Payment::Card
                : *payment == u"03" ? OrderDraft::Payment::Advance
                                    : OrderDraft::Payment::Cash;
    d.cardEnabled = *cardEnabled;
    return d;
}

QJsonObject HeldOrder::toJson() const
{
    return {{QLatin1String("panel"), panel.toJson()},
            {QLatin1String("held_at"), heldAt.toString(Qt::ISODateWithMs)}};
}

std::optional<HeldOrder> HeldOrder::fromJson(const QJsonObject &json)
{
    const QJsonValue panel = json.value(QLatin1String("panel"));
    const QJsonValue heldAt = json.value(QLatin1String("held_at"));
    if (!panel.isObject() || !heldAt.isString())
        return std::nullopt;
    auto draft = PanelDraft::fromJson(panel.toObject());
    if (!draft)
        return std::nullopt;
    return HeldOrder{std::move(*draft), QDateTime::fromString(heldAt.toString(), Qt::ISODateWithMs)};
}
