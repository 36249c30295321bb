#pragma once

#include <QObject>
#include <QPointer>

#include "geo/ShopChoice.h"        // QPointer members need the whole type
#include "orders/DeliveryQuotes.h" // QPointer members need the whole type

class OrderEntry;
class QHBoxLayout;
#include <QLabel>

// The shops' delivery-time quotes on the main window: the shop window's "예상" column, and the chosen
// shop's quote beside the delivery-time choice ("예상 약 42분"). The quotes are asked for as the shop
// window opens and reach it whenever they come; the delivery-time choice stays the agent's.
class ShopQuoteDesk : public QObject
{
    Q_OBJECT
public:
    struct Controls
    {
        QHBoxLayout *layout_time1 = nullptr; // the delivery-time choice's row
        QLabel *lbl_company_id1 = nullptr;   // the chosen shop
    };

    ShopQuoteDesk(const Controls &controls, PostQueue *select, ShopChoice *shopChoice, OrderEntry *entry,
                  QObject *parent = nullptr);

    DeliveryQuotes *quotes() const { return m_quotes; }
    // The line beside the delivery-time choice; empty while no shop with a quote is chosen.
    QLabel *quoteLabel() const { return m_label; }

private:
    void showChosen();

    Controls m_c;
    DeliveryQuotes *m_quotes;
    QPointer<ShopChoice> m_shopChoice;
    QPointer<QLabel> m_label;
};
