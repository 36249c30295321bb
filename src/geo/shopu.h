#pragma once

#include <QColor>
#include <QDialog>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <memory>

#include "common/ShopLoad.h"
#include "common/ShopQuote.h"

namespace Ui {
class Tshopf;
}
class QLabel;
class QLineEdit;
class StringGrid;
class TWebPost;

// The main window's shop fields that a committed shop is written into.
struct ShopFields
{
    QLineEdit *edt_shop_name1 = nullptr;
    QLineEdit *edt_shop_code1 = nullptr;
    QLineEdit *edt_shop_addr1 = nullptr;
    QLineEdit *edt_delivery_distance1 = nullptr;
    QLineEdit *edt_shop_tel1 = nullptr;
    QLabel *lbl_shop_xy_latlng1 = nullptr;
    QLabel *lbl_center_id1 = nullptr;
    QLabel *lbl_company_id1 = nullptr;
    QLabel *lbl_shop_addr1_split = nullptr;
    QLabel *lbl_shop_vaninfo1 = nullptr;
    QLabel *lbl_businessno1 = nullptr;
};

// The shop selection window: lists the shops around the customer's position ("shoplist"), nearest first
// as the service sends them, and writes the one the agent commits into the main window's shop fields.
// It ends with the result kCommitted when a shop was committed, the sign the shop button waits for.
//
// The shop current at open is always one a commit takes, and a row it refuses says why in the window's
// line, which stays until another row is current.
class Tshopf : public QDialog
{
    Q_OBJECT
public:
    enum Column {
        ColName = 0,
        ColAddress = 1,
        ColDistance = 2,
        ColX = 3,
        ColY = 4,
        ColTel = 5,
        ColCenterId = 6,
        ColCompanyPart = 7,
        ColCompanyCode = 8,
        ColCompanyId = 9,
        ColLat = 10,
        ColLng = 11,
        ColAddr1 = 12,
        ColAddr2 = 13,
        ColAddr3 = 14,
        ColVanCompany = 15,
        ColVanCode = 16,
        ColBusinessNo = 17,
        // The shop's load by the board's rows when the window opened: orders in progress, and those of
        // them past their requested time.
        ColInProgress = 18,
        ColLate = 19,
        // The shop's delivery time today ("약 42분"), filled when the quotes come; the warning colour
        // when some of its orders in progress are late.
        ColQuote = 20,
        ColumnCount = 21
    };
    static constexpr int kCommitted = 1;

    // Without fields (the instance made at start and never shown) a commit writes nothing.
    explicit Tshopf(QWidget *parent = nullptr, const ShopFields &fields = {});
    ~Tshopf() override;

    QLabel *lbl_company_part() const;
    QLabel *lbl_latlng() const;
    StringGrid *grid_shop() const;
    TWebPost *Select_WebPost1() const { return m_post; }

    // Loads the list, as on every show. A reply that cannot be read, or a row whose member cannot be read,
    // throws DeskError for the general error report; the rows read before it stay.
    QCoro::Task<> loadShopList();
    // Writes the selected shop into the main window and closes with kCommitted; a row without its shop
    // code, centre or company identifier commits nothing, the window stays open and its line says why.
    void commit();
    // The same for the row that was double-clicked.
    void commitRow(int row);
    // The shops' loads counted from the board as the window opens; each listed shop shows its own.
    void setShopLoads(const ShopLoads &loads) { m_loads = loads; }
    // The shops' delivery-time quotes; the rows listed take theirs at once, and so do those listed later.
    void setShopQuotes(const ShopQuotes &quotes);
    // The text colour a late shop's quote is shown in.
    static QColor warningColor();
    // The loading started by the last show, or nothing yet; tests wait on it.
    bool isLoading() const { return m_loading; }
    // Whether the panel's payment is card: the nearest shop with a card network is then current at
    // open, otherwise the nearest shop.
    void setPreferCard(bool card) { m_preferCard = card; }
    // Whether the panel holds a delivery address, with or without its position: the window's line says
    // which of the two is missing when the position is.
    void setAddressGiven(bool given) { m_addressGiven = given; }
    // The row current at open: the nearest shop a commit takes (with a card network when card is
    // preferred and one has it). A distance the service gave as no number counts after every real one.
    // 0 when no row can be committed.
    int preferredRow() const;
    // Why a commit refuses the row, or the empty text when it takes it.
    QString refusalOf(int row) const;
    // The window's line: what is missing for the distances, and why the last commit was refused.
    QString noteText() const;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showNote();
    void showQuote(int row);
    QVariant quoteHint(int col, int row, int role) const;

    std::unique_ptr<Ui::Tshopf> m_ui;
    ShopFields m_fields;
    TWebPost *m_post;
    bool m_loading = false;
    ShopLoads m_loads;
    ShopQuotes m_quotes;
    bool m_quotesKnown = false;
    bool m_preferCard = false;
    bool m_addressGiven = false;
    // Per grid row: the service's distance is a number.
    QList<bool> m_measured;
    QString m_placeNote;
    QString m_refusal;
};
