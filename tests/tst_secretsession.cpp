// The encryption between the program and the keyring, without a keyring: two
// sessions agree on a key and each reads what the other wrote, and a service
// key that would force a known shared secret is refused. tst_credentialstore
// checks the same against gnome-keyring and secret-tool.

#include "platform/secretsession.h"

#include <QTest>
#include <openssl/bn.h>

namespace {

// The group's prime plus delta, big-endian.
QByteArray primePlus(int delta)
{
    BIGNUM* p = BN_get_rfc2409_prime_1024(nullptr);
    if (delta < 0)
        BN_sub_word(p, static_cast<BN_ULONG>(-delta));
    else
        BN_add_word(p, static_cast<BN_ULONG>(delta));
    QByteArray bytes(BN_num_bytes(p), Qt::Uninitialized);
    BN_bn2bin(p, reinterpret_cast<unsigned char*>(bytes.data()));
    BN_free(p);
    return bytes;
}

} // namespace

class TestSecretSession : public QObject
{
    Q_OBJECT

private slots:
    void bothSidesReadEachOther_data();
    void bothSidesReadEachOther();
    void degenerateServiceKeysRefused_data();
    void degenerateServiceKeysRefused();
};

void TestSecretSession::bothSidesReadEachOther_data()
{
    QTest::addColumn<QByteArray>("plain");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("1 byte") << QByteArray("x");
    QTest::newRow("15 bytes") << QByteArray("fifteen-bytes..");
    QTest::newRow("16 bytes") << QByteArray("sixteen-bytes..!");
    QTest::newRow("17 bytes") << QByteArray("seventeen-bytes.!");
    QTest::newRow("chinese, 48 bytes") << QStringLiteral("报修中已接单;密码={中文}€€€€!!").toUtf8();
}

void TestSecretSession::bothSidesReadEachOther()
{
    QFETCH(QByteArray, plain);
    SecretSession program;
    SecretSession service;
    QVERIFY(program.agree(service.publicKey()));
    QVERIFY(service.agree(program.publicKey()));

    QByteArray iv;
    const QByteArray value = program.encrypt(plain, iv);
    QCOMPARE(iv.size(), 16);
    // PKCS#7: always padded, by a whole block when the text fills its last one.
    QCOMPARE(value.size(), (plain.size() / 16 + 1) * 16);
    QCOMPARE(service.decrypt(iv, value), std::optional<QByteArray>(plain));

    // Each secret has an IV of its own: the same text never looks the same twice.
    QByteArray secondIv;
    const QByteArray second = service.encrypt(plain, secondIv);
    QVERIFY(secondIv != iv);
    QVERIFY(second != value);
    QCOMPARE(program.decrypt(secondIv, second), std::optional<QByteArray>(plain));
}

void TestSecretSession::degenerateServiceKeysRefused_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("none") << QByteArray() << false;
    QTest::newRow("0") << QByteArray(1, '\0') << false;
    QTest::newRow("1") << QByteArray(1, '\1') << false;
    QTest::newRow("1, padded to 128 bytes") << QByteArray(127, '\0') + '\1' << false;
    QTest::newRow("p - 1") << primePlus(-1) << false;
    QTest::newRow("p") << primePlus(0) << false;
    QTest::newRow("p + 1") << primePlus(1) << false;
    QTest::newRow("129 bytes") << QByteArray(129, '\xff') << false;
    QTest::newRow("2") << QByteArray(1, '\2') << true;
    QTest::newRow("p - 2") << primePlus(-2) << true;
}

void TestSecretSession::degenerateServiceKeysRefused()
{
    QFETCH(QByteArray, key);
    QFETCH(bool, accepted);
    SecretSession session;
    QCOMPARE(session.agree(key), accepted);
    QByteArray iv;
    QCOMPARE(session.encrypt("secret", iv).isEmpty(), !accepted);
}

QTEST_APPLESS_MAIN(TestSecretSession)

#include "tst_secretsession.moc"
