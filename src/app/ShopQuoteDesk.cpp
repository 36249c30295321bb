/*
 * Keeps a quote label in step with the chosen shop and hands the quotes to the shop window.
 * Signals from the shop choice, the quotes and the order entry drive it, and the label is rebuilt
 * from current state each time. Absent controls or sources are skipped.
 */
#include "ShopQuoteDesk.h"

#include "orders/OrderEntry.h"

#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

ShopQuoteDesk::ShopQuoteDesk(const Controls &controls, PostQueue *select, ShopChoice *shopChoice,
                             OrderEntry *entry, QObject *parent)
    : QObject(parent), m_c(controls), m_quotes(new DeliveryQuotes(select, this)), m_shopChoice(shopChoice)
{
    if (m_c.layout_time1) {
        auto *label = new QLabel;
        label->setObjectName(QStringLiteral("lbl_quote1"));
        label->setAccessibleName(QStringLiteral("예상 배달시간"));
        label->setFocusPolicy(Qt::NoFocus);
        // Right after the choices, before the row's closing stretch.
        const int stretch = m_c.layout_time1->count() - 1;
        // With three items in the row the index is 2, before the last one; an empty row gives -1,
        // raised to 0.
        m_c.layout_time1->insertWidget(std::max(stretch, 0), label);
        m_label = label;
    }
    if (shopChoice) {
        connect(shopChoice, &ShopChoice::shopWindowOpening, this, [this](Tshopf *window) {
            if (m_quotes->keptSince())
                window->setShopQuotes(m_quotes->quotes());
            // Quotes already kept show at once; newer ones arrive through quotesChanged below.
            m_quotes->askIfStale();
        });
        connect(shopChoice, &ShopChoice::shopChosen, this, &ShopQuoteDesk::showChosen);
    }
    connect(m_quotes, &DeliveryQuotes::quotesChanged, this, [this] {
        if (Tshopf *window = m_shopChoice ? m_shopChoice->shopWindow() : nullptr)
            window->setShopQuotes(m_quotes->quotes());
        showChosen();
    });
    if (entry)
        connect(entry, &OrderEntry::panelCleared, this, &ShopQuoteDesk::showChosen);
    // Signals report only later changes, so the starting state is drawn here.
    showChosen();
}

void ShopQuoteDesk::showChosen()
{
    if (!m_label)
        return;
    // Trimmed because the text is the lookup key.
    const QString shop = m_c.lbl_company_id1 ? m_c.lbl_company_id1->text().trimmed() : QString();
    if (shop.isEmpty() || !m_quotes->keptSince()) {
        m_label->clear();
        m_label->setToolTip(QString());
        return;
    }
    const ShopQuote quote = m_quotes->quotes().value(shop);
    m_label->setText(QStringLiteral("예상 ") + shopQuoteText(quote));
    // 12 deliveries with a 42-minute median give "오늘 배달 12건 중앙값 42분".
    m_label->setToolTip(
        quote.known() ? QStringLiteral("오늘 배달 %1건 중앙값 %2분").arg(quote.delivered).arg(quote.minutes)
                      : QStringLiteral("오늘 배달 %1건").arg(quote.delivered));
}
