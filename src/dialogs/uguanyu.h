#pragma once

#include "dialogs/fixeddialog.h"

#include <memory>

namespace Ui {
class Tguanyu;
}

// The about dialog: what the monitor is for and its latest change note. The
// note can be edited but nothing is kept.
class Tguanyu : public FixedDialog
{
    Q_OBJECT
public:
    explicit Tguanyu(QWidget* parent = nullptr);
    ~Tguanyu() override;

    void btn11Click();

    std::unique_ptr<Ui::Tguanyu> ui;
};
