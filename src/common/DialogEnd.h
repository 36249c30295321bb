#pragma once

#include <QDialog>

#include <coroutine>
#include <memory>

// Awaits a dialog opened with open() (header only: it needs Qt Widgets, which its users link): resumes its
// awaiter once the dialog has finished, or once it is gone without finishing (its owner closed). The awaiter
// holds plain pointers only: a trivially destructible awaiter stays clear of the compiler that mishandles
// temporaries with destructors in co_await.
struct DialogEnd
{
    QDialog *dialog;

    bool await_ready() const noexcept { return dialog == nullptr; }
    void await_suspend(std::coroutine_handle<> awaiting) const
    {
        auto resumed = std::make_shared<bool>(false);
        const auto resume = [awaiting, resumed] {
            if (*resumed)
                return;
            *resumed = true;
            awaiting.resume();
        };
        QObject::connect(dialog, &QDialog::finished, dialog, resume, Qt::QueuedConnection);
        QObject::connect(dialog, &QObject::destroyed, dialog, resume);
    }
    void await_resume() const noexcept {}
};
