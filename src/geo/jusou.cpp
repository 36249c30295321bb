#include "jusou.h"

Tjusof::Tjusof(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("주소 찾기"));
}
