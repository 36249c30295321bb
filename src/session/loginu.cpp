#include "loginu.h"

Tloginf::Tloginf(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("상담원 사용 인증"));
}
