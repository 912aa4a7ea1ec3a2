#include "dialogs/uset.h"

Tfset::Tfset(const QString& directory, QWidget* parent)
    : QDialog(parent)
{
    Q_UNUSED(directory);
}
