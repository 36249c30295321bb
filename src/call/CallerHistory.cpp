#include "CallerHistory.h"

#include "CallerCard.h"
#include "board/CellTexts.h"
#include "common/Telephone.h"
#include "orders/CompletedSearch.h"

#include <algorithm>
#include <vector>

CallerHistory CallerHistory::fromReply(const QByteArray &bytes, const QString &digits)
{
    using enum OrderMember;
    using CompletedList::Members;
    using C = CallerCard;
    CallerHistory history;
    // By record: this number's, and delivered. A reply the one-pass reader gives up on is read again from
    // its first record, so a record can be made twice; the second making holds.
    std::vector<bool> ours;
    std::vector<bool> delivered;
    QByteArray address;
    history.past = CompletedList::read(
        bytes,
        [&](GridRow &line, int index, const QByteArrayView *m, bool) {
            const QByteArrayView state = m[Members::at(State2)];
            const bool same = sameTelephone(QString::fromUtf8(m[Members::at(EndTel)]), digits);
            if (std::size_t(index) >= ours.size()) {
                ours.resize(std::size_t(index) + 1, false);
                delivered.resize(std::size_t(index) + 1, false);
            }
            ours[std::size_t(index)] = same;
            delivered[std::size_t(index)] = CompletedList::isDelivered(state);
            line.reserve(C::PastColumnCount, 256);
            // "YYYY-MM-DD HH:NN:SS" shows as "MM-DD HH:NN", which the narrow card has room for.
            const QByteArrayView regdate = m[Members::at(Regdate)];
            line.append(regdate.size() == 19 ? regdate.sliced(5, 11) : regdate);
            line.append(m[Members::at(CompanyName)]);
            line.append(addressUtf8(m[Members::at(EndAddr1)], m[Members::at(EndAddr2)],
                                    m[Members::at(EndAddr3)], address));
            line.append(m[Members::at(Amount)]);
            line.append(CompletedList::kindUtf8(state));
            line.append(m[Members::at(CenterId)]);
            line.append(m[Members::at(CompanyId)]);
            line.append(m[Members::at(SomNo)]);
            line.append(m[Members::at(EndAddr1)]);
            line.append(m[Members::at(EndAddr2)]);
            line.append(m[Members::at(EndAddr3)]);
            line.append(regdate);
        },
        &history.refused);

    // Only the number's own orders, the newest by order time first; rows left empty after a fault go.
    // The counts are those of the rows kept, every one of them, before the card's share is cut.
    std::vector<GridRow> kept;
    for (std::size_t i = 0; i < history.past.rows.size(); ++i) {
        if (i < ours.size() && ours[i] && history.past.rows[i].cellCount() == C::PastColumnCount) {
            ++(delivered[i] ? history.delivered : history.cancelled);
            kept.push_back(std::move(history.past.rows[i]));
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const GridRow &a, const GridRow &b) {
        return a.utf8(C::PastRegdateFull) > b.utf8(C::PastRegdateFull);
    });
    if (kept.size() > std::size_t(kShown))
        kept.resize(std::size_t(kShown));
    history.past.rows = std::move(kept);
    return history;
}
