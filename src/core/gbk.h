#pragma once

// GBK, the code page of Chinese Windows: the database connection's character
// set and the encoding of config.ini files Notepad saved there. Qt reads and
// writes it through its superset GB18030, which decodes every GBK byte
// sequence to the same characters.
namespace Gbk {

inline constexpr char codecName[] = "GB18030";

} // namespace Gbk
