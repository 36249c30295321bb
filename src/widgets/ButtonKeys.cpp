/*
 * Turns a plain Enter on a focused button into a click, through one event filter on the
 * application. Returning false lets the key travel on as usual; returning true ends it here.
 */
#include "ButtonKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

namespace {

class EnterPressesButtons : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        // The keypad's Enter carries KeypadModifier itself, so that one is let through;
        // Shift+Enter or Ctrl+Enter is left to the window.
        if (key->modifiers() & ~Qt::KeypadModifier)
            return false;
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (!button || !button->hasFocus() || !button->isEnabled() || !button->isVisible())
            return false;
        // An option or a switch is chosen with Space; Enter on it goes on to the window as before.
        if (button->isCheckable())
            return false;
        button->click();
        return true;
    }
};

// Becomes null when the application deletes the filter, its child.
QPointer<EnterPressesButtons> installed;

} // namespace

void installEnterPressesButtons()
{
    if (installed || !qApp)
        return;
    installed = new EnterPressesButtons(qApp);
    qApp->installEventFilter(installed);
}
