#pragma once

#include <QFont>
#include <QStringList>

// The face of every window and dialog: "Segoe UI", with CJK faces for the
// Chinese text where Segoe UI has no glyphs (Noto Sans CJK here, Microsoft
// YaHei UI on Windows).
namespace UiFont {

// The face at a height given in pixels.
QFont pixels(int height);

} // namespace UiFont
