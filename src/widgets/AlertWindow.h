#pragma once

#include <QFrame>
#include <QStringList>
#include <QTimer>

class QLabel;
class QToolButton;

// The alert window a window owns for its short messages to the agent. It floats above everything,
// never takes the keyboard from the agent's typing, shows the first queued message centred on the
// screen, and after the display time fades out by itself; a message is dropped once it has been shown.
class AlertWindow : public QFrame
{
    Q_OBJECT
public:
    explicit AlertWindow(QWidget *owner = nullptr);

    void addMessage(const QString &text);
    QStringList messages() const { return m_messages; }
    // Shows the first queued message and starts its display time again.
    void showAlert();

    // What the window shows now: the message's rich text, and "1 of 3" while more than one waits.
    QString shownText() const;
    QString positionText() const;
    QString closeHint() const;

    int displayTime() const { return m_displayTime; }
    void setDisplayTime(int milliseconds) { m_displayTime = milliseconds; }
    int fadeTime() const { return m_fadeTime; }
    void setFadeTime(int milliseconds) { m_fadeTime = milliseconds; }
    int fadeStep() const { return m_fadeStep; }
    void setFadeStep(int step) { m_fadeStep = step; }
    // 255 is fully opaque, 0 gone.
    int opacityLevel() const { return m_opacity; }
    // Milliseconds left of the shown message's display time; negative once it is over (or none shows).
    int displayRemaining() const { return m_displayTimer.remainingTime(); }
    bool isFading() const { return m_fadeTimer.isActive(); }

signals:
    // The last queued message has been shown and the window is hidden.
    void finished();

private:
    void refresh();
    void fadeStepTimeout();
    void finishMessage();
    void placeOnScreen();

    QLabel *m_text;
    QLabel *m_position;
    QToolButton *m_close;
    QTimer m_displayTimer;
    QTimer m_fadeTimer;
    QStringList m_messages;
    int m_displayTime = 3000;
    int m_fadeTime = 10;
    int m_fadeStep = 2;
    int m_opacity = 255;
};
