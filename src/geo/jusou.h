#pragma once

#include "AddressPanel.h"
#include "RoadAddress.h"

#include <QCoro/QCoroTask>
#include <QDialog>

#include <memory>

namespace Ui {
class Tjusof;
}
class AlertWindow;
class StringGrid;

// Fills the search grid with road-address records, one row each under the header; one empty row when
// there is none.
void fillJusoGrid(StringGrid *grid, const QStringList &records);

// The road-name address search dialog: the agent's province and keyword go to the address service, the
// matches fill grid_juso with both address forms, and the chosen one is written into the main window's
// delivery-address fields. The column picked decides the form: the road-name address in column 0, the
// lot-number address anywhere else.
class Tjusof : public QDialog
{
    Q_OBJECT
public:
    // A dialog that writes nowhere and asks no service, as the program creates once at start.
    explicit Tjusof(QWidget *parent = nullptr);
    Tjusof(const AddressPanel &panel, RoadAddressService service, QWidget *parent = nullptr);
    ~Tjusof() override;

    AlertWindow *AdvAlert = nullptr;

    void btn_searchClick();
    void btn_saveClick();
    void grid_jusoDblClickCell(int col, int row);
    // True while a search is in flight; another one starts nothing meanwhile.
    bool isSearching() const { return m_searching; }
    // What a search would ask for now, from the province box and the keyword box.
    RoadAddressQuery currentQuery() const;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Why the window's line shows: each line goes once its reason has gone.
    enum class Note {
        None,
        NoProvince, // goes when a province is chosen
        NoMatch,    // goes when the keyword or the province differs from the search that found nothing
        Failure,    // the service failed; goes when the next search begins
    };

    void FormShow();
    QCoro::Task<> search(RoadAddressQuery query);
    void commit(int col, int row);
    // Enter in the keyword box: a changed keyword is searched, an unchanged one commits the current match.
    void keywordEnter();
    void setNote(Note why, const QString &text);
    void inputChanged();

    std::unique_ptr<Ui::Tjusof> m_ui;
    AddressPanel m_panel;
    RoadAddressService m_service;
    bool m_searching = false;
    // The query of the last search begun; Enter commits rather than searches while the boxes still say it.
    std::optional<RoadAddressQuery> m_lastQuery;
    Note m_note = Note::None;
};
