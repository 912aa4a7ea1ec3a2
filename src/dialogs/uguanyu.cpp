#include "dialogs/uguanyu.h"

#include "ui_uguanyu.h"

Tguanyu::Tguanyu(QWidget* parent)
    : FixedDialog(parent)
    , ui(std::make_unique<Ui::Tguanyu>())
{
    ui->setupUi(this);
    fixFrame();
    ui->lbl1->adjustSize();
    connect(ui->btn11, &QPushButton::clicked, this, &Tguanyu::btn11Click);
}

Tguanyu::~Tguanyu() = default; // here, where Ui::Tguanyu is complete

void Tguanyu::btn11Click()
{
    close();
}
