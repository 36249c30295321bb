#pragma once

#include "AddressPanel.h"
#include "Geocode.h"
#include "RoadAddress.h"
#include "jusou.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// The delivery-address entry behind "주소입력": the address search dialog, then the geocoding of the
// committed address into the customer's coordinate label, the caret on the detail line and the delivery
// distance to a shop already chosen.
//
// While the coordinates are being fetched the order cannot be sent or its shop chosen (geocodingChanged),
// and the status line says why. Coordinates of an address the panel no longer holds are dropped.
// "주소입력" comes back however the entry ends, also when something fails after the dialog closed.
class AddressEntry : public QObject
{
    Q_OBJECT
public:
    // The panel's delivery-address fields, the same the search dialog writes.
    using Controls = AddressPanel;
    struct Services
    {
        RoadAddressService juso;
        GeocodeService geocode;
    };
    // `dialogOwner` is the window the search dialog opens over.
    AddressEntry(const Controls &panel, Services services, GeoConvSource geoConv, QWidget *dialogOwner,
                 QObject *parent = nullptr);

    void btn_juso1Click();
    // An address chosen elsewhere (a past order repeated) taken as the search dialog's commit: the same
    // fields and labels, then the coordinates, the caret and the distance. False, and nothing written,
    // while an entry runs.
    bool commitAddress(const AddressCommit &chosen);
    // True from the click until the coordinates are in (or the dialog was closed without a choice).
    bool isBusy() const { return m_busy; }
    // True while the coordinates of a committed address are being fetched.
    bool isGeocoding() const { return m_geocoding; }
    Tjusof *dialog() const { return m_dialog; }

signals:
    // The entry is over: the dialog closed and, after a commit, the geocoding ended.
    void entryFinished();
    // The fetch of a committed address's coordinates began (true) or ended, however (false).
    void geocodingChanged(bool inFlight);
    // One line for the status bar (empty: the line is cleared).
    void statusMessage(const QString &text);

private:
    QCoro::Task<> afterDialog();
    void finish();
    void setGeocoding(bool inFlight);

    AddressPanel m_panel;
    Services m_services;
    GeoConvSource m_geoConv;
    QPointer<QWidget> m_dialogOwner;
    QPointer<Tjusof> m_dialog;
    bool m_busy = false;
    bool m_geocoding = false;
};
