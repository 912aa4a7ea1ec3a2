#pragma once

#include <QDialog>

// A dialog laid out at fixed pixel places: its client size is the one its
// layout file gives and cannot be resized; the caption offers only the system
// menu, minimise and close; it opens centred on the screen. Escape does not
// close it and Enter presses only the button that has the focus, so nothing is
// saved or dismissed by a stray key.
class FixedDialog : public QDialog
{
    Q_OBJECT
protected:
    explicit FixedDialog(QWidget* parent);

    // Call after setupUi: fixes the current size and sets the dialog's font.
    void fixFrame();

    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
