#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// Cuts the byte stream of the manager connection into LF-terminated lines. Bytes of an unfinished line
// wait in the framer until their LF arrives. A line longer than the cap is never handed out, not even its
// tail: once the held bytes pass the cap the framer drops them and everything up to the next LF, so what
// a flooding server costs stays bounded. Pure: no sockets, no signals, one instance per connection.
class LineFramer
{
public:
    // Longest line handed out, LF not counted.
    static constexpr qsizetype kDefaultMaxLineLength = 64 * 1024;

    explicit LineFramer(qsizetype maxLineLength = kDefaultMaxLineLength) : m_maxLineLength(maxLineLength) {}

    // Takes the next chunk of the stream and returns the whole lines it completed, in order, without their
    // LF.
    QList<QByteArray> feed(QByteArrayView chunk);
    // Forgets the held bytes and the discard state, as for a new connection.
    void reset();

    qsizetype maxLineLength() const { return m_maxLineLength; }
    // Bytes of an unfinished line held back until its LF arrives; never more than maxLineLength().
    qsizetype bufferedBytes() const { return m_buffer.size(); }
    // True while the rest of an overlong line is being dropped up to its LF.
    bool discarding() const { return m_discarding; }
    // Overlong lines dropped so far, each counted once, for a reader that must say it ignored them.
    qsizetype droppedLines() const { return m_dropped; }

private:
    qsizetype m_maxLineLength;
    QByteArray m_buffer;
    bool m_discarding = false;
    qsizetype m_dropped = 0;
};
