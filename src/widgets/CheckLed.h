#pragma once

#include <QAbstractButton>
#include <QColor>

// A switch drawn as a small lamp with its caption beside it: lit when on. Clicking it or pressing the
// space bar toggles it, as with a check box.
class CheckLed : public QAbstractButton
{
    Q_OBJECT
public:
    explicit CheckLed(QWidget *parent = nullptr);
    explicit CheckLed(const QString &caption, QWidget *parent = nullptr);

    QColor onColor() const { return m_onColor; }
    void setOnColor(const QColor &colour);
    QColor offColor() const { return m_offColor; }
    void setOffColor(const QColor &colour);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    int ledSize() const;

    QColor m_onColor = QColor(0, 220, 0);
    QColor m_offColor = QColor(0, 80, 0);
};
