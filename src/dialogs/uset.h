#pragma once

#include "components/inifile.h"
#include "dialogs/fixeddialog.h"

#include <QString>
#include <memory>

namespace Ui {
class Tfset;
}

// config.ini, held open by the settings dialog while one exists: opened by
// Tfset::FormCreate, released by the dialog's destructor; empty otherwise.
extern std::unique_ptr<IniFile> con;

// The settings dialog: edits the poll interval "时间" in config.ini. Saving
// ends the program; the new interval is read when it is started again.
class Tfset : public FixedDialog
{
    Q_OBJECT
public:
    // directory: where config.ini is, normally the executable's.
    explicit Tfset(const QString& directory, QWidget* parent = nullptr);
    ~Tfset() override;

    void FormCreate(const QString& directory);
    void FormShow();
    void edt1Change(const QString& text);
    void btn1Click();
    void btn11Click();

    Ui::Tfset* ui = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};
