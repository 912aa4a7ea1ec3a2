#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// GBK, the code page of Chinese Windows: the database connection's character
// set and the encoding of config.ini files Notepad saved there. One
// implementation per system: gbk_unix.cpp, gbk_win.cpp.
//
// On Linux the text is read and written as GBK's superset GB18030 through the
// C library's iconv, with the same results as Qt's ICU codec for GB18030 had,
// byte for byte, without loading ICU's converter. Reading, a lead byte whose
// next bytes do not fit it becomes one U+FFFD and those bytes are read again
// (but for an 0xFF right after it, which goes with it); 0x80 and 0xFF alone, and a
// well-formed four-byte code outside GB18030's ranges, are one U+FFFD each.
// Writing, characters GBK lacks take GB18030's four-byte forms and an unpaired
// surrogate becomes 0x1A. Both directions are stateless: a character cut by
// the end of the bytes, or a high surrogate ending the text, is dropped. Each
// thread opens its converters once and keeps them.
//
// On Windows, whose Qt has no GB18030, both use the ANSI code page (GBK on a
// Chinese desk), as Qt's "System" converter, and isExact() is false.
namespace Gbk {

// Whether decode and encode are GB18030 itself here (false: the ANSI code
// page stands in, so the database's text is better converted by its driver).
bool isExact();

QString decode(QByteArrayView bytes);
QByteArray encode(QStringView text);

} // namespace Gbk
