#include "dialogs/uguanyu.h"

Tguanyu::Tguanyu(QWidget* parent)
    : QDialog(parent)
{
}
