#include "components/uifont.h"

namespace UiFont {

QFont pixels(int height)
{
    QFont font;
    font.setFamilies(
        { QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei UI") });
    font.setPixelSize(height);
    return font;
}

} // namespace UiFont
