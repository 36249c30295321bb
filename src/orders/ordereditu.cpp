#include "ordereditu.h"

Tordereditf::Tordereditf(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("배달정보 수정 및 배달취소"));
}
