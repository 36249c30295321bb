#pragma once

#include <QAbstractItemModelTester>
#include <QStringList>
#include <QtGlobal>

// Collects what QAbstractItemModelTester finds wrong while it lives, so that a model fault fails the
// GoogleTest case: the tester in Warning mode only logs, and in Fatal mode it aborts the whole program.
// Make one before the tester and check failures() at the end of the case.
class ModelTesterLog
{
public:
    ModelTesterLog()
    {
        s_failures.clear();
        m_previous = qInstallMessageHandler(&ModelTesterLog::handler);
    }
    ~ModelTesterLog() { qInstallMessageHandler(m_previous); }
    ModelTesterLog(const ModelTesterLog &) = delete;
    ModelTesterLog &operator=(const ModelTesterLog &) = delete;

    static const QStringList &failures() { return s_failures; }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type != QtDebugMsg && qstrcmp(context.category, "qt.modeltest") == 0)
            s_failures.append(message);
    }
    static inline QStringList s_failures;
    QtMessageHandler m_previous = nullptr;
};
