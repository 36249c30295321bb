#include "shopu.h"

Tshopf::Tshopf(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("매장 찾기"));
}
