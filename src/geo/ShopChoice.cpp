/*
 * Runs the shop selection from the button click to the updates that follow a choice. The click
 * fills a new window from the main window's controls and opens it without blocking; its finished
 * signal leads to shopWindowClosed, which acts only on a commit and reads the chosen shop from the
 * shared fields.
 */
#include "ShopChoice.h"

#include "DeliveryDistance.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

ShopChoice::ShopChoice(const Controls &controls, QWidget *owner, QObject *parent)
    : QObject(parent), m_c(controls), m_owner(owner)
{
    connect(m_c.btn_shop1, &QPushButton::clicked, this, &ShopChoice::btn_shop1Click);
}

void ShopChoice::btn_shop1Click()
{
    // One selection window at a time; a second click while it is open only brings it forward.
    if (m_window) {
        m_window->raise();
        m_window->activateWindow();
        return;
    }
    m_tag = 0;
    auto *window = new Tshopf(m_owner, m_c.fields);
    // The window deletes itself on closing; m_window is a QPointer and then becomes null, which
    // lets the next click open a new one.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->lbl_company_part()->setText(QStringLiteral("펠로라"));
    window->lbl_latlng()->setText(m_c.lbl_end_xy_latlng1->text());
    window->setPreferCard(m_c.rdo_payment1_card && m_c.rdo_payment1_card->isChecked());
    bool addressGiven = false;
    // Lines holding only blanks count as no address, and a control that was not supplied is
    // skipped.
    for (const QLineEdit *line : {m_c.edt_end_addr1_1, m_c.edt_end_addr1_2})
        addressGiven = addressGiven || (line && !line->text().trimmed().isEmpty());
    window->setAddressGiven(addressGiven);
    m_window = window;
    connect(window, &QDialog::finished, this, &ShopChoice::shopWindowClosed);
    // Emitted before open(), so that listeners can still prepare the window.
    emit shopWindowOpening(window);
    window->open();
}

void ShopChoice::shopWindowClosed(int result)
{
    m_tag = result == Tshopf::kCommitted ? 1 : 0;
    if (m_tag == 1) {
        m_c.edt_amount1->setFocus(Qt::OtherFocusReason);
        emit shopChosen(m_c.fields.lbl_center_id1->text(), m_c.fields.lbl_company_id1->text());
        // A card network name and code of ten characters or more together (with the "|") mean the shop
        // takes cards at the door.
        const bool takesCards = m_c.fields.lbl_shop_vaninfo1->text().size() >= 10;
        m_c.rdo_payment1_card->setEnabled(takesCards);
        if (!takesCards && m_c.rdo_payment1_card->isChecked() && m_c.rdo_payment1_cash) {
            m_c.rdo_payment1_cash->setChecked(true);
            emit statusMessage(
                QStringLiteral("이 매장은 카드결제를 받지 않아 결제방법을 현금으로 바꿨습니다."));
        }
        // Without a computable distance the field keeps its text.
        if (const std::optional<QString> distance =
                deliveryDistanceText(m_c.lbl_end_xy_latlng1->text(), m_c.fields.lbl_shop_xy_latlng1->text()))
            m_c.fields.edt_delivery_distance1->setText(*distance);
    }
    // Cleared last, so slots called directly by the signals above still see tag() as 1.
    m_tag = 0;
}
