#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One reply of the order service: a JSON object with "results", "records", "returnmsg" and, on success,
// "rows". The commands that change orders read no row, so a succeeded reply without "rows" reads as a
// success; only a reader that asks for rows (rowCount, text, row, rowTexts, forEachRow) then throws.
// Every text read from it is trimmed of blanks and control characters at both ends; a JSON
// number counts as its text exactly as it stands in the reply. Anything that cannot be read the way the
// commands need it throws DeskError with a text for the general error report.
class OrderReply
{
public:
    // Far above any real board or search; a reply with more rows is a reading error, so that a broken or
    // hostile service cannot make a desk size a grid of millions of rows.
    static constexpr int kMaxRows = 500000;

    // The JSON readers. simdjson reads a reply whose bytes are all UTF-8 several times faster; RapidJSON
    // reads every other reply (a memo saved in another code page shows U+FFFD) and says what is wrong with
    // one that cannot be read. A reply reads the same whichever of them took it.
    enum class Reader { Simdjson, RapidJson };

    // Reads the bytes of PostResult: UTF-8, one JSON object, the three head members. With Simdjson first,
    // RapidJSON reads what simdjson leaves.
    static OrderReply read(const QByteArray &bytes, Reader first = Reader::Simdjson);
    // The reader that read this reply.
    Reader reader() const;
    // A reply of many rows read in one pass with simdjson, with no document kept: `take` gets what
    // forEachRow would give, row by row. Whether the reply succeeded, or nothing when simdjson cannot read
    // it as read() would (then what `take` was given counts for nothing, and read() is the way).
    static std::optional<bool>
    streamRows(const QByteArray &bytes, const QList<QByteArray> &members,
               const std::function<void(int row, const QByteArrayView *texts)> &take);
    // The trimmed text of one member of a reply that is a plain JSON object without the envelope (the
    // safe-number service's); throws DeskError as text() does.
    static QString objectMemberText(const QByteArray &bytes, QByteArrayView member);

    qint64 results() const { return m_results; }
    qint64 records() const { return m_records; }
    const QString &returnMsg() const { return m_returnMsg; }
    // "results" and "records" both above 0; only then are the rows read.
    bool succeeded() const { return m_results > 0 && m_records > 0; }

    // 0 unless the reply succeeded; throws DeskError for a succeeded reply without "rows".
    int rowCount() const;
    // The trimmed text of one member of one row; throws DeskError when the row or the member is missing
    // or the member holds no text (null, true, false, an object or an array).
    QString text(int row, QByteArrayView member) const;
    // The same members of every row, in the order asked: the whole board in one pass.
    // With `stoppedBy`, a row that cannot be read ends the reading instead of throwing: the rows before it
    // come back and the error is left there, so a reader can write what it got before reporting it.
    std::vector<std::vector<QString>> rowTexts(const QList<QByteArray> &members,
                                               std::exception_ptr *stoppedBy = nullptr) const;
    // The same pass without making texts: `take` gets each row's index and the trimmed bytes of its
    // members in the order asked, valid during the call only (bytes that are not UTF-8 are passed on as
    // they are). Rows stop as in rowTexts; whatever `take` throws leaves as it is.
    void forEachRow(const QList<QByteArray> &members,
                    const std::function<void(int row, const QByteArrayView *texts)> &take,
                    std::exception_ptr *stoppedBy = nullptr) const;

private:
    struct Document;

public:
    // One row; it keeps the reply's document alive, so it may outlive the OrderReply it came from.
    class Row
    {
    public:
        // The trimmed text of a member; throws DeskError as OrderReply::text does.
        QString text(QByteArrayView member) const;

    private:
        friend class OrderReply;
        Row(std::shared_ptr<const Document> document, int row) : m_document(std::move(document)), m_row(row)
        {}
        std::shared_ptr<const Document> m_document;
        int m_row;
    };
    // Throws DeskError for a row the reply does not hold.
    Row row(int index) const;

private:
    static std::optional<OrderReply> readQuickly(const QByteArray &bytes);

    std::shared_ptr<const Document> m_document;
    qint64 m_results = 0;
    qint64 m_records = 0;
    QString m_returnMsg;
};
