#include "AddressEntry.h"

#include "DeliveryDistance.h"
#include "Geocode.h"
#include "common/Async.h"
#include "common/OrderLabels.h"
#include "common/func.h"
#include "jusou.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>

#include <functional>
#include <utility>

AddressEntry::AddressEntry(const Controls &panel, Services services, GeoConvSource geoConv,
                           QWidget *dialogOwner, QObject *parent)
    : QObject(parent), m_panel(panel), m_services(std::move(services)), m_geoConv(std::move(geoConv)),
      m_dialogOwner(dialogOwner)
{}

void AddressEntry::btn_juso1Click()
{
    if (m_busy)
        return;
    m_busy = true;
    setButtonTag(m_panel.btn_juso1, 0);
    auto *dialog = new Tjusof(m_panel, m_services.juso, m_dialogOwner);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog = dialog;
    // The dialog's end is taken up by a connection, so an entry destroyed meanwhile leaves nothing
    // waiting on it.
    connect(dialog, &QDialog::finished, this,
            [this] { Async::start(afterDialog(), Async::OnError::Swallow, "AddressEntry::btn_juso1Click"); });
    dialog->open();
}

bool AddressEntry::commitAddress(const AddressCommit &chosen)
{
    if (m_busy)
        return false;
    m_busy = true;
    writeAddressCommit(m_panel, chosen);
    setButtonTag(m_panel.btn_juso1, 1);
    Async::start(afterDialog(), Async::OnError::Swallow, "AddressEntry::commitAddress");
    return true;
}

QCoro::Task<> AddressEntry::afterDialog()
{
    QPointer<AddressEntry> self(this);
    // Whatever happens below, the button comes back, the entry ends and the order may be sent again.
    const auto done = qScopeGuard([self] {
        if (self)
            self->finish();
    });
    if (buttonTag(m_panel.btn_juso1) != 1)
        co_return;
    const QString split = m_panel.lbl_end_addr1_split ? m_panel.lbl_end_addr1_split->text() : QString();
    const AddressSplit address = AddressSplit::fromLabel(split);
    setGeocoding(true);
    emit statusMessage(
        QStringLiteral("주소의 좌표를 찾는 중입니다. 끝날 때까지 배달입력과 매장선택은 기다립니다."));
    QCoro::Task<GeocodeResult> geocode =
        GeocodeAddress(m_services.geocode, address.name, address.number, m_geoConv);
    const GeocodeResult result = co_await std::move(geocode);
    if (!self)
        co_return;

    // The panel was emptied or holds another address by now: these coordinates are not its.
    if (!m_panel.lbl_end_addr1_split || m_panel.lbl_end_addr1_split->text() != split) {
        emit statusMessage(QStringLiteral("주소가 바뀌어 앞 주소의 좌표는 쓰지 않았습니다."));
        co_return;
    }
    if (m_panel.lbl_end_xy_latlng1)
        m_panel.lbl_end_xy_latlng1->setText(geocodePlace(result.record).labelText());
    if (QLineEdit *detail = m_panel.edt_end_addr1_2) {
        detail->setFocus();
        detail->setCursorPosition(detail->text().size());
    }
    if (m_panel.lbl_end_xy_latlng1 && m_panel.lbl_shop_xy_latlng1 && m_panel.edt_delivery_distance1) {
        if (const std::optional<QString> distance =
                deliveryDistanceText(m_panel.lbl_end_xy_latlng1->text(), m_panel.lbl_shop_xy_latlng1->text()))
            m_panel.edt_delivery_distance1->setText(*distance);
    }
    // Without coordinates the order would go out unplaced; the agent must know before saving it.
    emit statusMessage(result.located ? QString() : QStringLiteral("주소의 좌표를 찾지 못했습니다."));
}

void AddressEntry::setGeocoding(bool inFlight)
{
    // Calls that change nothing send no signal, so finish may pass false even when no fetch ever
    // began.
    if (m_geocoding == inFlight)
        return;
    m_geocoding = inFlight;
    if (m_panel.btn_juso1)
        m_panel.btn_juso1->setEnabled(!inFlight);
    emit geocodingChanged(inFlight);
}

void AddressEntry::finish()
{
    setButtonTag(m_panel.btn_juso1, 0);
    m_busy = false;
    setGeocoding(false);
    emit entryFinished();
}
