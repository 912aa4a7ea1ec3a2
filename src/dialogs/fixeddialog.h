#pragma once

#include <QDialog>

class QScrollArea;

// A dialog laid out at fixed pixel places: its client size is the one its
// layout file gives and cannot be resized; the caption offers only the system
// menu, minimise and close; it opens centred on the screen. Escape does not
// close it and Enter presses only the button that has the focus, so nothing is
// saved or dismissed by a stray key.
//
// It is always wholly on the screen's free area: on a screen too small for it
// (800 x 600) it takes the room there is and its controls, at their places,
// scroll inside it, so every button can be reached (and Tab scrolls to the
// control it reaches).
class FixedDialog : public QDialog
{
    Q_OBJECT
protected:
    explicit FixedDialog(QWidget* parent);

    // Call after setupUi: fixes the current size and sets the dialog's font.
    void fixFrame();

    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Makes the dialog, frame included, no larger than area.
    void fitInto(const QRect& area);
    // The controls move into a scroll area of the dialog's size.
    void scrollControls();

    QSize m_designSize;
    QScrollArea* m_scroll = nullptr;
};
