#pragma once

#include <QWidget>

class QVariantAnimation;

// The centre-status gauge: a ring that fills from its minimum to its maximum, with step marks and, in
// its middle, a text made from its digit format (a quoted literal shows a word instead of the number).
// A new position is reached by animation.
class CircularGauge : public QWidget
{
    Q_OBJECT
public:
    explicit CircularGauge(QWidget *parent = nullptr);

    void setRange(int minimum, int maximum);
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    void setStep(int step);
    int step() const { return m_step; }
    // How slowly the ring moves to a new position: each unit is 100 ms, 0 jumps at once.
    void setAnimationFactor(int factor);
    int animationFactor() const { return m_animationFactor; }
    // The position last set, at once, even while the ring is still moving towards it.
    int position() const;
    void setPosition(int position);
    // Where the ring stands in its animation now.
    double shownPosition() const { return m_shown; }
    // The digit format: "%d" shows the number; text in double quotes is shown as it stands.
    QString digitFormat() const;
    void setDigitFormat(const QString &format);
    // What the middle of the gauge shows now.
    QString displayText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int clamped(int value) const;

    int m_minimum = 0;
    int m_maximum = 100;
    int m_step = 10;
    int m_animationFactor = 5;
    int m_position = 0;
    double m_shown = 0.0;
    QString m_digitFormat = QStringLiteral("%d");
    QVariantAnimation *m_animation;
};

// The word the centre-status gauge shows for a branch load, as a quoted literal of its digit format.
QString centreLoadFormat(qint32 load);
// The centre-status gauge's one set-up: 0 to 60 with a mark every 12, showing a word rather than its
// number, at load 0.
void setUpCentreGauge(CircularGauge *gauge);
// A branch load on the centre-status gauge: the load as its position, the load's word in its middle. An
// emptied order panel shows load 0.
void showCentreLoad(CircularGauge *gauge, qint32 load);
