#pragma once

#include <QDialog>
#include <QString>

// The settings dialog: edits the poll interval in config.ini.
class Tfset : public QDialog
{
    Q_OBJECT
public:
    // directory: where config.ini is, normally the executable's.
    explicit Tfset(const QString& directory, QWidget* parent = nullptr);
};
