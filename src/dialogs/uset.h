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
// ends the program, as its message says it must be restarted. (A running
// program would take the new interval at its next poll tick: each tick's pass
// of init reads config.ini again.)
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

    std::unique_ptr<Ui::Tfset> ui;

protected:
    void showEvent(QShowEvent* event) override;
};
