#include "platform/gbk.h"

#include <cerrno>
#include <iconv.h>

namespace {

// A GB18030 code as a number: 0xA6D9 for two bytes, 0x82359037 for four.
struct Pair
{
    quint32 code;
    char32_t character;
};

// Where the C library and ICU part ways. ICU, which read and wrote GBK for
// the program before, keeps GB18030's 2005 mapping: these two-byte codes stand
// for private-use characters, and the characters the C library's newer
// mapping gives them have four-byte forms. Both directions take these codes
// from here, so the text stays as it was.
constexpr Pair differing[] = {
    { 0xA6D9, 0xE78D },
    { 0xA6DA, 0xE78E },
    { 0xA6DB, 0xE78F },
    { 0xA6DC, 0xE790 },
    { 0xA6DD, 0xE791 },
    { 0xA6DE, 0xE792 },
    { 0xA6DF, 0xE793 },
    { 0xA6EC, 0xE794 },
    { 0xA6ED, 0xE795 },
    { 0xA6F3, 0xE796 },
    { 0xFE51, 0xE816 },
    { 0xFE52, 0xE817 },
    { 0xFE53, 0xE818 },
    { 0xFE59, 0xE81E },
    { 0xFE61, 0xE826 },
    { 0xFE66, 0xE82B },
    { 0xFE67, 0xE82C },
    { 0xFE6C, 0xE831 },
    { 0xFE6D, 0xE832 },
    { 0xFE76, 0xE83B },
    { 0xFE7E, 0xE843 },
    { 0xFE90, 0xE854 },
    { 0xFE91, 0xE855 },
    { 0xFEA0, 0xE864 },
    { 0x82359037, 0x9FB4 },
    { 0x82359038, 0x9FB5 },
    { 0x82359039, 0x9FB6 },
    { 0x82359130, 0x9FB7 },
    { 0x82359131, 0x9FB8 },
    { 0x82359132, 0x9FB9 },
    { 0x82359133, 0x9FBA },
    { 0x82359134, 0x9FBB },
    { 0x84318236, 0xFE10 },
    { 0x84318237, 0xFE11 },
    { 0x84318238, 0xFE12 },
    { 0x84318239, 0xFE13 },
    { 0x84318330, 0xFE14 },
    { 0x84318331, 0xFE15 },
    { 0x84318332, 0xFE16 },
    { 0x84318333, 0xFE17 },
    { 0x84318334, 0xFE18 },
    { 0x84318335, 0xFE19 },
    { 0x95329031, 0x20087 },
    { 0x95329033, 0x20089 },
    { 0x95329730, 0x200CC },
    { 0x9536B937, 0x215D7 },
    { 0x9630BA35, 0x2298F },
    { 0x9635B630, 0x241FE },
};

const Pair* pairForCode(quint32 code)
{
    for (const Pair& pair : differing) {
        if (pair.code == code)
            return &pair;
    }
    return nullptr;
}

const Pair* pairForCharacter(char32_t character)
{
    const bool mayDiffer = (character >= 0x9FB4 && character <= 0x9FBB) || (character >= 0xE78D && character <= 0xE864)
        || (character >= 0xFE10 && character <= 0xFE19) || (character >= 0x20087 && character <= 0x241FE);
    if (!mayDiffer)
        return nullptr;
    for (const Pair& pair : differing) {
        if (pair.character == character)
            return &pair;
    }
    return nullptr;
}

// One iconv conversion between GB18030 and the C library's wide characters
// (UCS-4), which it converts in one step; opened once per thread and kept.
class Converter
{
public:
    Converter(const char* to, const char* from)
        : m_handle(iconv_open(to, from))
    {
    }
    ~Converter()
    {
        if (isOpen())
            iconv_close(m_handle);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool isOpen() const { return m_handle != iconv_t(-1); }

    enum Stop { Done, Full, Refused };
    // Converts until the input ends, the output is full or a code is refused;
    // in and out are moved past what was converted.
    Stop convert(const char*& in, std::size_t& inLeft, char*& out, std::size_t& outLeft)
    {
        if (!isOpen())
            return inLeft == 0 ? Done : Refused;
        if (iconv(m_handle, const_cast<char**>(&in), &inLeft, &out, &outLeft) != std::size_t(-1))
            return Done;
        return errno == E2BIG ? Full : Refused;
    }

private:
    iconv_t m_handle;
};

static_assert(sizeof(wchar_t) == sizeof(char32_t));

Converter& toWide()
{
    thread_local Converter converter("WCHAR_T", "GB18030");
    return converter;
}

Converter& fromWide()
{
    thread_local Converter converter("GB18030", "WCHAR_T");
    return converter;
}

// Characters pass between the converters and the text in pieces of this many.
constexpr int piece = 256;

// The bytes at the start of a GB18030 text, as ICU reads them.
struct Sequence
{
    enum Kind {
        Plain, // a character the C library reads as ICU does
        Differing, // a character from `differing`
        Invalid, // one U+FFFD
        Cut, // a character cut off by the end: dropped
    };
    Kind kind;
    qsizetype length;
    const Pair* pair = nullptr;
};

bool inRange(uchar byte, uchar low, uchar high)
{
    return byte >= low && byte <= high;
}

Sequence sequenceAt(const uchar* at, qsizetype left)
{
    const uchar lead = at[0];
    if (lead < 0x80)
        return { Sequence::Plain, 1 };
    if (lead == 0x80 || lead == 0xFF)
        return { Sequence::Invalid, 1 };
    if (left < 2)
        return { Sequence::Cut, left };
    const uchar second = at[1];
    if (inRange(second, 0x30, 0x39)) {
        // Four bytes. A wrong third or fourth byte spoils the lead alone: the
        // bytes after it are read again.
        if (left < 3)
            return { Sequence::Cut, left };
        if (!inRange(at[2], 0x81, 0xFE))
            return { Sequence::Invalid, 1 };
        if (left < 4)
            return { Sequence::Cut, left };
        if (!inRange(at[3], 0x30, 0x39))
            return { Sequence::Invalid, 1 };
        const quint32 linear
            = (((lead - 0x81u) * 10 + (second - 0x30u)) * 126 + (at[2] - 0x81u)) * 10 + (at[3] - 0x30u);
        // U+0080 to U+FFFF from 0x81308130, U+10000 to U+10FFFF from 0x90308130.
        const bool mapped = linear <= 39419 || (linear >= 189000 && linear <= 189000 + 0xFFFFF);
        if (!mapped)
            return { Sequence::Invalid, 4 };
        const Pair* pair = pairForCode(quint32(lead) << 24 | quint32(second) << 16 | quint32(at[2]) << 8 | at[3]);
        return { pair ? Sequence::Differing : Sequence::Plain, 4, pair };
    }
    if (inRange(second, 0x40, 0x7E) || inRange(second, 0x80, 0xFE)) {
        const Pair* pair = lead == 0xA6 || lead == 0xFE ? pairForCode(quint32(lead) << 8 | second) : nullptr;
        return { pair ? Sequence::Differing : Sequence::Plain, 2, pair };
    }
    // An ASCII byte after the lead is read again; 0xFF goes with it.
    return { Sequence::Invalid, second < 0x80 ? 1 : 2 };
}

// Writes character as one or two code units; returns the end.
char16_t* put(char32_t character, char16_t* out)
{
    if (QChar::requiresSurrogates(character)) {
        *out++ = QChar::highSurrogate(character);
        *out++ = QChar::lowSurrogate(character);
    } else {
        *out++ = char16_t(character);
    }
    return out;
}

// Decodes well-formed GB18030 bytes to out, which has room for one code unit
// per byte. A code this C library does not map becomes U+FFFD.
char16_t* decodeRun(const uchar* bytes, qsizetype length, char16_t* out)
{
    const char* in = reinterpret_cast<const char*>(bytes);
    std::size_t inLeft = std::size_t(length);
    char32_t wide[piece];
    while (inLeft > 0) {
        char* to = reinterpret_cast<char*>(wide);
        std::size_t room = sizeof wide;
        const Converter::Stop stop = toWide().convert(in, inLeft, to, room);
        for (const char32_t* character = wide; character < reinterpret_cast<char32_t*>(to); ++character)
            out = put(*character, out);
        if (stop == Converter::Refused) {
            const qsizetype skip = sequenceAt(reinterpret_cast<const uchar*>(in), qsizetype(inLeft)).length;
            *out++ = 0xFFFD;
            in += skip;
            inLeft -= std::size_t(skip);
        }
    }
    return out;
}

// Encodes text without unpaired surrogates to out, which has room for four
// bytes per code unit. A character this C library cannot write becomes 0x1A.
char* encodeRun(const char16_t* units, qsizetype length, char* out)
{
    std::size_t outLeft = std::size_t(length) * 4;
    char32_t wide[piece];
    qsizetype i = 0;
    while (i < length) {
        int count = 0;
        for (; count < piece && i < length; ++count) {
            const bool pair = QChar::isHighSurrogate(units[i]);
            wide[count] = pair ? QChar::surrogateToUcs4(units[i], units[i + 1]) : units[i];
            i += pair ? 2 : 1;
        }
        const char* in = reinterpret_cast<const char*>(wide);
        std::size_t inLeft = std::size_t(count) * sizeof(char32_t);
        while (fromWide().convert(in, inLeft, out, outLeft) == Converter::Refused) {
            *out++ = '\x1A';
            --outLeft;
            in += sizeof(char32_t);
            inLeft -= sizeof(char32_t);
        }
    }
    return out;
}

} // namespace

bool Gbk::isExact()
{
    return toWide().isOpen() && fromWide().isOpen();
}

QString Gbk::decode(QByteArrayView bytes)
{
    const auto* in = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype size = bytes.size();
    QString text(size, Qt::Uninitialized); // at most one code unit per byte
    char16_t* const begin = reinterpret_cast<char16_t*>(text.data());
    char16_t* out = begin;
    qsizetype run = 0; // where the bytes not yet decoded start
    bool ascii = true; // whether they are ASCII only
    const auto flush = [&](qsizetype end) {
        if (ascii) {
            for (qsizetype i = run; i < end; ++i)
                *out++ = in[i];
        } else {
            out = decodeRun(in + run, end - run, out);
        }
    };
    qsizetype i = 0;
    while (i < size) {
        const uchar lead = in[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The common case first: a two-byte code the C library reads as ICU does.
        if (i + 1 < size && lead >= 0x81 && lead <= 0xFE && lead != 0xA6 && lead != 0xFE) {
            const uchar trail = in[i + 1];
            if (trail >= 0x40 && trail != 0x7F && trail != 0xFF) {
                ascii = false;
                i += 2;
                continue;
            }
        }
        const Sequence sequence = sequenceAt(in + i, size - i);
        if (sequence.kind == Sequence::Plain) {
            ascii = false;
            i += sequence.length;
            continue;
        }
        flush(i);
        if (sequence.kind == Sequence::Invalid) {
            *out++ = 0xFFFD;
        } else if (sequence.kind == Sequence::Differing) {
            out = put(sequence.pair->character, out);
        }
        i += sequence.length;
        run = i;
        ascii = true;
    }
    flush(size);
    text.truncate(out - begin);
    return text;
}

QByteArray Gbk::encode(QStringView text)
{
    const char16_t* in = text.utf16();
    const qsizetype size = text.size();
    QByteArray bytes(size * 4, Qt::Uninitialized); // four bytes at most for each code unit
    char* const begin = bytes.data();
    char* out = begin;
    qsizetype run = 0; // where the text not yet encoded starts
    bool ascii = true; // whether it is ASCII only
    const auto flush = [&](qsizetype end) {
        if (ascii) {
            for (qsizetype i = run; i < end; ++i)
                *out++ = char(in[i]);
        } else {
            out = encodeRun(in + run, end - run, out);
        }
    };
    qsizetype i = 0;
    while (i < size) {
        const char16_t unit = in[i];
        if (unit < 0x80) {
            ++i;
            continue;
        }
        qsizetype length = 1;
        char32_t character = unit;
        if (QChar::isSurrogate(unit)) {
            if (QChar::isHighSurrogate(unit) && i + 1 == size) {
                flush(i); // a high surrogate ending the text is dropped
                run = size;
                break;
            }
            if (!QChar::isHighSurrogate(unit) || !QChar::isLowSurrogate(in[i + 1])) {
                flush(i);
                *out++ = '\x1A';
                run = ++i;
                ascii = true;
                continue;
            }
            length = 2;
            character = QChar::surrogateToUcs4(unit, in[i + 1]);
        }
        const Pair* pair = pairForCharacter(character);
        if (!pair) {
            ascii = false;
            i += length;
            continue;
        }
        flush(i);
        const int count = pair->code > 0xFFFF ? 4 : 2;
        for (int byte = count - 1; byte >= 0; --byte)
            *out++ = char(pair->code >> (8 * byte));
        i += length;
        run = i;
        ascii = true;
    }
    flush(size);
    bytes.truncate(out - begin);
    return bytes;
}
