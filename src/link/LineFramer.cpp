/*
 * Splits the stream in one pass over each chunk, joining its first piece to the bytes held from
 * earlier calls. Between calls it carries either one unfinished line or the discard flag.
 */
#include "LineFramer.h"

#include <utility>

namespace {

constexpr char kLineTerminator = '\n';

} // namespace

QList<QByteArray> LineFramer::feed(QByteArrayView chunk)
{
    QList<QByteArray> lines;
    if (m_discarding) {
        const qsizetype lf = chunk.indexOf(kLineTerminator);
        if (lf < 0)
            return lines;
        m_discarding = false;
        chunk = chunk.sliced(lf + 1);
    }
    qsizetype start = 0;
    for (qsizetype lf = chunk.indexOf(kLineTerminator); lf >= 0; lf = chunk.indexOf(kLineTerminator, start)) {
        const QByteArrayView piece = chunk.sliced(start, lf - start);
        start = lf + 1;
        // With a cap of 8, 5 held bytes and a 4-byte piece make 9, so the line is dropped though
        // its LF has come.
        if (m_buffer.size() + piece.size() <= m_maxLineLength) {
            m_buffer.append(piece);
            lines.append(std::move(m_buffer));
        } else {
            ++m_dropped;
        }
        m_buffer.clear();
    }
    const QByteArrayView rest = chunk.sliced(start);
    if (m_buffer.size() + rest.size() > m_maxLineLength) {
        m_buffer.clear();
        m_discarding = true;
        ++m_dropped;
        return lines;
    }
    m_buffer += rest;
    return lines;
}

void LineFramer::reset()
{
    m_buffer.clear();
    m_discarding = false;
}
