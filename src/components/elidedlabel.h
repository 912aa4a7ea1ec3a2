#pragma once

#include <QLabel>

// A one-line label (line breaks show as blanks) that never asks for more width than it is given: a text
// too long for it is cut at the end with "…", and its tooltip then holds the
// whole text (the tooltip is empty while nothing is cut).
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    QString fullText() const { return m_fullText; }
    // Whether the label shows less than its whole text.
    bool isCut() const { return m_cut; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString m_fullText;
    bool m_cut = false;
};
