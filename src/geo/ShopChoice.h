#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "shopu.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The main window's shop button: opens the shop selection over the main window and, once a shop is
// committed, moves on to the amount, tells the manager server which shop was chosen, allows card
// payment only for a shop with a card network, and recomputes the delivery distance. A card payment
// chosen before a shop without a card network goes back to cash, and the status line says so: a
// disabled option that stays chosen would still send the order as paid by card.
class ShopChoice : public QObject
{
    Q_OBJECT
public:
    struct Controls
    {
        QPushButton *btn_shop1 = nullptr;
        QLabel *lbl_end_xy_latlng1 = nullptr;
        QLineEdit *edt_amount1 = nullptr;
        QRadioButton *rdo_payment1_card = nullptr;
        ShopFields fields;
        QRadioButton *rdo_payment1_cash = nullptr;
        // The delivery address lines: whether there is an address at all when it has no position.
        QLineEdit *edt_end_addr1_1 = nullptr;
        QLineEdit *edt_end_addr1_2 = nullptr;
    };

    ShopChoice(const Controls &controls, QWidget *owner, QObject *parent = nullptr);

    // Opens the window with open(); the rest follows when it closes.
    void btn_shop1Click();
    Tshopf *shopWindow() const { return m_window; }
    // The tag of btn_shop1: 1 between a commit and the end of the handler, 0 otherwise.
    int tag() const { return m_tag; }

signals:
    void statusMessage(const QString &text);
    // A shop was committed (centre, company): the main window tells the manager server ("MR0041").
    void shopChosen(const QString &centerId, const QString &companyId);
    // The selection window is about to open (its list not yet asked for).
    void shopWindowOpening(Tshopf *window);

private:
    void shopWindowClosed(int result);

    Controls m_c;
    QPointer<QWidget> m_owner;
    QPointer<Tshopf> m_window;
    int m_tag = 0;
};
