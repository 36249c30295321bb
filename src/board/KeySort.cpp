#include "KeySort.h"

#include <QByteArrayView>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// What a text sort looks at of one key: eight bytes of its text from the depth reached, as one number
// in the order of the bytes, how many bytes were left there (nine standing for "more than eight"), and
// the key's place in the lists of texts and rows. Texts equal up to that depth order as (bytes, left):
// a text that ends first is the smaller, however the missing bytes are filled.
struct TextKey
{
    quint64 bytes = 0;
    int left = 0;
    int index = 0;

    bool operator<(const TextKey &other) const
    {
        return bytes != other.bytes ? bytes < other.bytes : left < other.left;
    }
};

struct SortTexts
{
    const QByteArrayView *texts;
    const int *rows;
};

void readPiece(TextKey &key, QByteArrayView text, qsizetype depth)
{
    const qsizetype left = std::max<qsizetype>(text.size() - depth, 0);
    unsigned char bytes[8] = {};
    if (left >= 8)
        std::memcpy(bytes, text.data() + depth, 8);
    else
        for (qsizetype i = 0; i < left; ++i)
            bytes[i] = static_cast<unsigned char>(text[depth + i]);
    key.bytes = qFromBigEndian<quint64>(bytes);
    key.left = static_cast<int>(std::min<qsizetype>(left, 9));
}

const TextKey &medianOf(const TextKey &a, const TextKey &b, const TextKey &c)
{
    if (a < b)
        return b < c ? b : (a < c ? c : a);
    return a < c ? a : (b < c ? c : b);
}

// Sorts keys whose texts are equal up to `depth` by text, then row: a three-way quicksort on eight bytes
// at a time, so that texts sharing long prefixes (one shop's branches, one street's houses) and texts
// that repeat (a handful of states over a whole board) cost a few passes, not a string compare
// at every step. Past `budget` levels of partitions (input that defeats the pivots) it falls back to a
// plain sort. The keys hold their pieces at `depth`.
void sortTexts(TextKey *keys, size_t count, qsizetype depth, int budget, const SortTexts &with)
{
    while (count > 1) {
        if (count <= 16 || budget == 0) {
            std::sort(keys, keys + count, [depth, &with](const TextKey &a, const TextKey &b) {
                const QByteArrayView x = with.texts[a.index];
                const QByteArrayView y = with.texts[b.index];
                const int order =
                    x.sliced(std::min(depth, x.size())).compare(y.sliced(std::min(depth, y.size())));
                return order != 0 ? order < 0 : with.rows[a.index] < with.rows[b.index];
            });
            return;
        }
        // The middle of nine pieces spread over the run: the partitions below leave runs in turned
        // orders that fool a pivot taken from the ends.
        const size_t step = count / 8;
        const TextKey pivot = medianOf(medianOf(keys[0], keys[step], keys[2 * step]),
                                       medianOf(keys[3 * step], keys[4 * step], keys[5 * step]),
                                       medianOf(keys[6 * step], keys[7 * step], keys[count - 1]));
        size_t less = 0;
        size_t at = 0;
        size_t greater = count;
        while (at < greater) {
            if (keys[at] < pivot)
                std::swap(keys[less++], keys[at++]);
            else if (pivot < keys[at])
                std::swap(keys[at], keys[--greater]);
            else
                ++at;
        }
        sortTexts(keys, less, depth, budget - 1, with);
        sortTexts(keys + greater, count - greater, depth, budget - 1, with);
        keys += less;
        count = greater - less;
        if (pivot.left <= 8) {
            // The same text throughout: the board's order.
            std::sort(keys, keys + count, [&with](const TextKey &a, const TextKey &b) {
                return with.rows[a.index] < with.rows[b.index];
            });
            return;
        }
        depth += 8;
        for (size_t i = 0; i < count; ++i)
            readPiece(keys[i], with.texts[keys[i].index], depth);
    }
}

} // namespace

std::vector<int> sortKeyCopies(KeyCopies keys, bool ascending)
{
    const std::vector<int> &rows = keys.rows;
    std::vector<int> sorted(rows.size());
    if (keys.numbers) {
        struct NumberKey
        {
            quint64 number;
            int row;
        };
        std::vector<NumberKey> order(rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            order[i] = {keys.values[i], rows[i]};
        std::sort(order.begin(), order.end(), [ascending](const NumberKey &a, const NumberKey &b) {
            if (a.number != b.number)
                return ascending ? a.number < b.number : a.number > b.number;
            return a.row < b.row;
        });
        for (size_t i = 0; i < rows.size(); ++i)
            sorted[i] = order[i].row;
        return sorted;
    }
    std::vector<QByteArrayView> texts(rows.size());
    std::vector<TextKey> order(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const qsizetype begin = i == 0 ? 0 : keys.ends[i - 1];
        texts[i] = QByteArrayView(keys.bytes.data() + begin, keys.ends[i] - begin);
        order[i].index = static_cast<int>(i);
        readPiece(order[i], texts[i], 0);
    }
    int budget = 8;
    for (size_t n = order.size(); n > 1; n /= 2)
        budget += 3;
    sortTexts(order.data(), order.size(), 0, budget, {texts.data(), rows.data()});
    if (ascending) {
        for (size_t i = 0; i < order.size(); ++i)
            sorted[i] = rows[static_cast<size_t>(order[i].index)];
    } else {
        // Descending: the runs of one text from the last, each still in the board's order.
        size_t out = 0;
        size_t end = order.size();
        while (end > 0) {
            const QByteArrayView text = texts[static_cast<size_t>(order[end - 1].index)];
            size_t begin = end - 1;
            while (begin > 0 && texts[static_cast<size_t>(order[begin - 1].index)] == text)
                --begin;
            for (size_t i = begin; i < end; ++i)
                sorted[out++] = rows[static_cast<size_t>(order[i].index)];
            end = begin;
        }
    }
    return sorted;
}
