#pragma once

#include <QDialog>

// The about dialog.
class Tguanyu : public QDialog
{
    Q_OBJECT
public:
    explicit Tguanyu(QWidget* parent = nullptr);
};
