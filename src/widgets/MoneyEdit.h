#pragma once

#include <QLineEdit>

// A number box for amounts and distances: right-aligned, digits grouped by thousands as they are
// typed or set, an optional suffix drawn after the number (text() never holds it), and Enter moves on
// to the next control as the agents are used to from the order form.
class MoneyEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit MoneyEdit(QWidget *parent = nullptr);

    QString suffix() const { return m_suffix; }
    void setSuffix(const QString &suffix);
    // The most digits before the point, 0 for no limit. Typing past it is refused, and a longer text set
    // by the program keeps its leading digits, so the number read back always fits what it is read into.
    int maxDigits() const { return m_maxDigits; }
    // Digits before the point: what decides whether a number fits the box.
    static int wholeDigits(const QString &text);
    void setMaxDigits(int digits);
    // A box of whole numbers (the delivery distance in metres): a text the program sets shows only its
    // whole part, grouped, and a text without a number shows 0; what the agent types keeps its fraction
    // until the box is left. The number read back is the same either way, since it never counts a fraction.
    bool wholeNumbers() const { return m_wholeNumbers; }
    void setWholeNumbers(bool on);
    bool enterMovesFocus() const { return m_enterMovesFocus; }
    void setEnterMovesFocus(bool on) { m_enterMovesFocus = on; }
    // The whole number shown, without grouping; what follows a decimal point is dropped.
    qint64 value() const;
    void setValue(qint64 value);

    // The grouped form of a number text: "-1234567.5" becomes "-1,234,567.5"; other characters go.
    // With maxDigits above 0 only the first maxDigits digits before the point are kept.
    static QString grouped(const QString &text, int maxDigits = 0);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    void regroup();
    void updateMargins();

    QString m_suffix;
    int m_maxDigits = 0;
    bool m_wholeNumbers = false;
    // A key or input-method event of the agent's is changing the text.
    bool m_typing = false;
    bool m_enterMovesFocus = true;
    bool m_regrouping = false;
};
