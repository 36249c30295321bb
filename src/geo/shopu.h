#pragma once

#include <QDialog>

// The shop selection dialog.
class Tshopf : public QDialog
{
    Q_OBJECT
public:
    explicit Tshopf(QWidget *parent = nullptr);
};
