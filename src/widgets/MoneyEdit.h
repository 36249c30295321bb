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

private:
    void regroup();
    void updateMargins();

    QString m_suffix;
    int m_maxDigits = 0;
    bool m_enterMovesFocus = true;
    bool m_regrouping = false;
};
