#include "dialogs/uguanyu.h"

#include "ui_uguanyu.h"

Tguanyu::Tguanyu(QWidget* parent)
    : FixedDialog(parent)
    , ui(new Ui::Tguanyu)
{
    ui->setupUi(this);
    fixFrame();
    ui->lbl1->adjustSize();
    connect(ui->btn11, &QPushButton::clicked, this, &Tguanyu::btn11Click);
}

Tguanyu::~Tguanyu()
{
    delete ui;
}

void Tguanyu::btn11Click()
{
    close();
}
