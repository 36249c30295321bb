#include "MoneyEdit.h"

#include "common/func.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QValidator>

namespace {

// Digits and the point count as "significant"; grouping commas do not. The cursor keeps the same number
// of significant characters to its right when the text is regrouped.
bool isSignificant(QChar c)
{
    return (c >= u'0' && c <= u'9') || c == u'.';
}

int significantRightOf(const QString &text, int position)
{
    int count = 0;
    for (int i = position; i < text.size(); ++i)
        count += isSignificant(text.at(i)) ? 1 : 0;
    return count;
}

// Refuses a keystroke or a paste that would put more digits before the point than the box takes.
class DigitCapValidator : public QValidator
{
public:
    DigitCapValidator(int maxDigits, QObject *parent) : QValidator(parent), m_maxDigits(maxDigits) {}
    State validate(QString &input, int &) const override
    {
        // Looks at the digit count alone; letters and other stray characters are accepted here and
        // removed by the regrouping that follows.
        return MoneyEdit::wholeDigits(input) > m_maxDigits ? Invalid : Acceptable;
    }

private:
    int m_maxDigits;
};

} // namespace

MoneyEdit::MoneyEdit(QWidget *parent) : QLineEdit(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(this, &QLineEdit::textChanged, this, &MoneyEdit::regroup);
}

void MoneyEdit::setSuffix(const QString &suffix)
{
    m_suffix = suffix;
    updateMargins();
    update();
}

void MoneyEdit::setMaxDigits(int digits)
{
    m_maxDigits = qMax(0, digits);
    const QValidator *previous = validator();
    setValidator(m_maxDigits > 0 ? new DigitCapValidator(m_maxDigits, this) : nullptr);
    // The new validator is in place before the old one goes. One with another parent is not this
    // box's to delete.
    if (previous && previous->parent() == this)
        delete previous;
    // Applies the new limit to the text already there: with 4 digits "1,234,567" becomes "1,234".
    regroup();
}

void MoneyEdit::setWholeNumbers(bool on)
{
    m_wholeNumbers = on;
    regroup();
}

qint64 MoneyEdit::value() const
{
    return ToInt64Def(text());
}

void MoneyEdit::setValue(qint64 value)
{
    setText(QString::number(value));
}

QString MoneyEdit::grouped(const QString &text, int maxDigits)
{
    QString sign;
    QString whole;
    QString fraction;
    bool point = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'-' && i == 0) {
            sign = QStringLiteral("-");
        } else if (c == u'.' && !point) {
            // A bare "-" or a trailing point is kept so that typing can go on from it. A second
            // point is dropped and its digits join the fraction: "1.2.3" becomes "1.23".
            point = true;
        } else if (c >= u'0' && c <= u'9') {
            if (point)
                fraction += c;
            else if (maxDigits <= 0 || whole.size() < maxDigits)
                whole += c;
        }
    }
    QString out;
    for (int i = 0; i < whole.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: in 1234567 before the 2
        // (six left) and before the 5 (three left).
        if (i > 0 && (whole.size() - i) % 3 == 0)
            out += u',';
        out += whole.at(i);
    }
    if (point)
        out += u'.' + fraction;
    return sign + out;
}

void MoneyEdit::regroup()
{
    if (m_regrouping)
        return;
    const QString current = text();
    // What the agent types may be a point on its way to a fraction; it goes once the box is left.
    const QString wanted = m_wholeNumbers && !m_typing
                               ? grouped(IntText(current, QStringLiteral("0")), m_maxDigits)
                               : grouped(current, m_maxDigits);
    if (wanted == current)
        return;
    const int keepRight = significantRightOf(current, cursorPosition());
    m_regrouping = true;
    setText(wanted);
    m_regrouping = false;
    // The leftmost place with as many digits to its right as before: just after the digit typed, not
    // after a comma that the grouping put behind it.
    int position = 0;
    while (position < wanted.size() && significantRightOf(wanted, position) > keepRight)
        ++position;
    setCursorPosition(position);
}

void MoneyEdit::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    m_typing = true;
    QLineEdit::keyPressEvent(event);
    m_typing = false;
    if (enter && m_enterMovesFocus)
        focusNextChild();
}

void MoneyEdit::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    if (m_suffix.isEmpty())
        return;
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(area.adjusted(0, 0, -2, 0), Qt::AlignRight | Qt::AlignVCenter, m_suffix);
}

void MoneyEdit::inputMethodEvent(QInputMethodEvent *event)
{
    m_typing = true;
    QLineEdit::inputMethodEvent(event);
    m_typing = false;
}

void MoneyEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    if (m_wholeNumbers)
        regroup();
}

void MoneyEdit::updateMargins()
{
    // A suffix 20 pixels wide reserves 24; paintEvent draws it 2 pixels in from the right edge,
    // which leaves 2 between it and the number.
    const int room = m_suffix.isEmpty() ? 0 : fontMetrics().horizontalAdvance(m_suffix) + 4;
    QMargins margins = textMargins();
    margins.setRight(room);
    setTextMargins(margins);
}

int MoneyEdit::wholeDigits(const QString &text)
{
    int count = 0;
    for (const QChar c : text) {
        if (c == u'.')
            break;
        count += (c >= u'0' && c <= u'9') ? 1 : 0;
    }
    return count;
}
