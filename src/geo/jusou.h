#pragma once

#include <QDialog>

// The road-name address search dialog.
class Tjusof : public QDialog
{
    Q_OBJECT
public:
    explicit Tjusof(QWidget *parent = nullptr);
};
