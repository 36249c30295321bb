#pragma once

#include <QDialog>

// The order edit and cancel dialog.
class Tordereditf : public QDialog
{
    Q_OBJECT
public:
    explicit Tordereditf(QWidget *parent = nullptr);
};
