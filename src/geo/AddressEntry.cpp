#include "AddressEntry.h"

#include "DeliveryDistance.h"
#include "common/Async.h"
#include "common/func.h"
#include "jusou.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

AddressEntry::AddressEntry(const AddressPanel &panel, Services services, GeoConvSource geoConv,
                           StatusLine status, QWidget *dialogOwner, QObject *parent)
    : QObject(parent), m_panel(panel), m_services(std::move(services)), m_geoConv(std::move(geoConv)),
      m_status(std::move(status)), m_dialogOwner(dialogOwner)
{}

void AddressEntry::btn_juso1Click()
{
    if (m_busy)
        return;
    m_busy = true;
    SetButtonTag(m_panel.btn_juso1, 0);
    auto *dialog = new Tjusof(m_panel, m_services.juso, m_dialogOwner);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog = dialog;
    // The dialog's end is taken up by a connection, so an entry destroyed meanwhile leaves nothing
    // waiting on it.
    connect(dialog, &QDialog::finished, this,
            [this] { Async::start(afterDialog(), Async::OnError::Swallow, "AddressEntry::btn_juso1Click"); });
    dialog->open();
}

QCoro::Task<> AddressEntry::afterDialog()
{
    QPointer<AddressEntry> self(this);
    if (ButtonTag(m_panel.btn_juso1) != 1) {
        finish();
        co_return;
    }
    if (m_panel.btn_juso1)
        m_panel.btn_juso1->setEnabled(false);
    const QString split = m_panel.lbl_end_addr1_split ? m_panel.lbl_end_addr1_split->text() : QString();
    QCoro::Task<GeocodeResult> geocode =
        GeocodeAddress(m_services.geocode, GetToken(split, 0, u'|'), GetToken(split, 1, u'|'), m_geoConv);
    const GeocodeResult result = co_await std::move(geocode);
    if (!self)
        co_return;
    if (m_panel.btn_juso1)
        m_panel.btn_juso1->setEnabled(true);

    QStringList coordinates;
    for (int field = 5; field <= 8; ++field)
        coordinates.append(GetToken(result.record, field, u'|'));
    if (m_panel.lbl_end_xy_latlng1)
        m_panel.lbl_end_xy_latlng1->setText(coordinates.join(u'|'));
    if (QLineEdit *detail = m_panel.edt_end_addr1_2) {
        detail->setFocus();
        detail->setCursorPosition(detail->text().size());
    }
    if (m_panel.lbl_end_xy_latlng1 && m_panel.lbl_shop_xy_latlng1 && m_panel.edt_delivery_distance1) {
        if (const std::optional<QString> distance =
                DeliveryDistanceText(m_panel.lbl_end_xy_latlng1->text(), m_panel.lbl_shop_xy_latlng1->text()))
            m_panel.edt_delivery_distance1->setText(*distance);
    }
    // Without coordinates the order would go out unplaced; the agent must know before saving it.
    if (!result.located && m_status)
        m_status(QStringLiteral("주소의 좌표를 찾지 못했습니다."));
    finish();
}

void AddressEntry::finish()
{
    SetButtonTag(m_panel.btn_juso1, 0);
    m_busy = false;
    emit entryFinished();
}
