#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

#include "board/PostQueue.h" // QPointer members need the whole type
#include "common/ShopQuote.h"

// The shops' delivery-time quotes from one finished-order search of today (no search word): each shop's
// median time from registration to completion over its delivered orders registered today. Cancelled
// orders and orders of another day are left out; a record whose times cannot be read, or that ends
// before it began, counts for nothing. Runs on any thread and throws nothing: a reply that cannot be read
// gives the quotes of the records read before the fault.
ShopQuotes readShopQuotes(const QByteArray &reply, const QDate &today);

// The quotes the desk keeps: asked on the board's request line when the shop window opens, kept for
// kKeepFor and asked again only at an open after that (or on another day). The window never waits: it
// shows what is kept and takes the new quotes when they come (quotesChanged). One request at a time; an
// open while one is out asks nothing.
class DeliveryQuotes : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::minutes kKeepFor{5};

    explicit DeliveryQuotes(PostQueue *select, QObject *parent = nullptr);
    ~DeliveryQuotes() override;

    // Asks for the quotes unless fresh ones are kept or a request is out.
    void askIfStale();
    const ShopQuotes &quotes() const { return m_quotes; }
    // Whether a request is out, and how many were asked for so far.
    bool isAsking() const { return m_asking; }
    int requests() const { return m_requests; }
    // When the kept quotes were asked for, by the desk's clock; none before the first answer.
    std::optional<QDateTime> keptSince() const { return m_keptSince; }

signals:
    void quotesChanged();

private:
    bool isFresh(const QDateTime &now) const;
    QCoro::Task<> ask(QDateTime now);

    QPointer<PostQueue> m_select;
    ShopQuotes m_quotes;
    std::optional<QDateTime> m_keptSince;
    bool m_asking = false;
    int m_requests = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
