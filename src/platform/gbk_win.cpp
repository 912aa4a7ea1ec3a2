#include "platform/gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

bool Gbk::isExact()
{
    return false;
}

QString Gbk::decode(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringConverter::System, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

QByteArray Gbk::encode(QStringView text)
{
    QStringEncoder encoder(QStringConverter::System, QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}
