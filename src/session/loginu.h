#pragma once

#include <QDialog>

// The agent sign-in window.
class Tloginf : public QDialog
{
    Q_OBJECT
public:
    explicit Tloginf(QWidget *parent = nullptr);
};
