#pragma once

#include <QWidget>

// The centre-status gauge: a ring that fills from its minimum to its maximum, with step marks and, in
// its middle, a text made from its digit format (a quoted literal shows a word instead of the number).
// A new position is reached by animation.
class CircularGauge : public QWidget
{
    Q_OBJECT
public:
    explicit CircularGauge(QWidget *parent = nullptr);

    void setRange(int minimum, int maximum);
    void setStep(int step);
    void setAnimationFactor(int factor);
    int position() const;
    void setPosition(int position);
    // The digit format: "%d" shows the number; text in double quotes is shown as it stands.
    QString digitFormat() const;
    void setDigitFormat(const QString &format);
    // What the middle of the gauge shows now.
    QString displayText() const;
};
