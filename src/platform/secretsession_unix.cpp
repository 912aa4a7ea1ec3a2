#include "platform/secretsession.h"

#include <memory>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

namespace {

constexpr int primeBytes = 128;
constexpr int blockBytes = 16;

struct BignumFree
{
    void operator()(BIGNUM* number) const { BN_clear_free(number); }
};
using Bignum = std::unique_ptr<BIGNUM, BignumFree>;

struct ContextFree
{
    void operator()(BN_CTX* context) const { BN_CTX_free(context); }
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
template <typename T>
using Context = std::unique_ptr<T, ContextFree>;

Bignum prime()
{
    return Bignum(BN_get_rfc2409_prime_1024(nullptr));
}

} // namespace

SecretSession::SecretSession()
{
    const Bignum p = prime();
    Bignum range(BN_new());
    Bignum exponent(BN_secure_new());
    Bignum generator(BN_new());
    Bignum pub(BN_new());
    const Context<BN_CTX> context(BN_CTX_secure_new());
    // The exponent in [1, p - 2].
    if (!p || !range || !exponent || !generator || !pub || !context || !BN_sub(range.get(), p.get(), BN_value_one())
        || !BN_sub_word(range.get(), 1) || !BN_priv_rand_range(exponent.get(), range.get())
        || !BN_add_word(exponent.get(), 1) || !BN_set_word(generator.get(), 2))
        return;
    BN_set_flags(exponent.get(), BN_FLG_CONSTTIME);
    if (!BN_mod_exp(pub.get(), generator.get(), exponent.get(), p.get(), context.get()))
        return;
    m_public.resize(BN_num_bytes(pub.get()));
    BN_bn2bin(pub.get(), reinterpret_cast<unsigned char*>(m_public.data()));
    m_private = exponent.release();
}

SecretSession::~SecretSession()
{
    BN_clear_free(m_private);
    OPENSSL_cleanse(m_key.data(), m_key.size());
}

QByteArray SecretSession::publicKey() const
{
    return m_public;
}

bool SecretSession::agree(const QByteArray& servicePublicKey)
{
    if (!m_private)
        return false;
    const Bignum p = prime();
    const Bignum peer(BN_bin2bn(
        reinterpret_cast<const unsigned char*>(servicePublicKey.constData()), int(servicePublicKey.size()), nullptr));
    Bignum highest(BN_new());
    Bignum shared(BN_secure_new());
    const Context<BN_CTX> context(BN_CTX_secure_new());
    if (!p || !peer || !highest || !shared || !context || !BN_sub(highest.get(), p.get(), BN_value_one()))
        return false;
    // 1 and p - 1 (and anything outside the group) would give a known secret.
    if (BN_cmp(peer.get(), BN_value_one()) <= 0 || BN_cmp(peer.get(), highest.get()) >= 0)
        return false;
    if (!BN_mod_exp(shared.get(), peer.get(), m_private, p.get(), context.get()))
        return false;
    std::array<unsigned char, primeBytes> secret;
    bool derived = BN_bn2binpad(shared.get(), secret.data(), int(secret.size())) == primeBytes;
    if (derived) {
        const Context<EVP_PKEY_CTX> kdf(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
        size_t length = m_key.size();
        derived = kdf && EVP_PKEY_derive_init(kdf.get()) > 0 && EVP_PKEY_CTX_set_hkdf_md(kdf.get(), EVP_sha256()) > 0
            && EVP_PKEY_CTX_set1_hkdf_key(kdf.get(), secret.data(), int(secret.size())) > 0
            && EVP_PKEY_derive(kdf.get(), m_key.data(), &length) > 0 && length == m_key.size();
    }
    OPENSSL_cleanse(secret.data(), secret.size());
    m_agreed = derived;
    return derived;
}

QByteArray SecretSession::encrypt(const QByteArray& plain, QByteArray& parameters) const
{
    parameters.resize(blockBytes);
    QByteArray value(plain.size() + blockBytes, Qt::Uninitialized);
    const Context<EVP_CIPHER_CTX> cipher(EVP_CIPHER_CTX_new());
    int length = 0;
    int last = 0;
    if (!m_agreed || !cipher || RAND_bytes(reinterpret_cast<unsigned char*>(parameters.data()), blockBytes) != 1
        || !EVP_EncryptInit_ex(cipher.get(), EVP_aes_128_cbc(), nullptr, m_key.data(),
            reinterpret_cast<const unsigned char*>(parameters.constData()))
        || !EVP_EncryptUpdate(cipher.get(), reinterpret_cast<unsigned char*>(value.data()), &length,
            reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size()))
        || !EVP_EncryptFinal_ex(cipher.get(), reinterpret_cast<unsigned char*>(value.data()) + length, &last))
        return {};
    value.resize(length + last);
    return value;
}

std::optional<QByteArray> SecretSession::decrypt(const QByteArray& parameters, const QByteArray& value) const
{
    if (!m_agreed || parameters.size() != blockBytes || value.isEmpty() || value.size() % blockBytes != 0)
        return std::nullopt;
    QByteArray plain(value.size(), Qt::Uninitialized);
    const Context<EVP_CIPHER_CTX> cipher(EVP_CIPHER_CTX_new());
    int length = 0;
    int last = 0;
    if (!cipher
        || !EVP_DecryptInit_ex(cipher.get(), EVP_aes_128_cbc(), nullptr, m_key.data(),
            reinterpret_cast<const unsigned char*>(parameters.constData()))
        || !EVP_DecryptUpdate(cipher.get(), reinterpret_cast<unsigned char*>(plain.data()), &length,
            reinterpret_cast<const unsigned char*>(value.constData()), int(value.size()))
        || !EVP_DecryptFinal_ex(cipher.get(), reinterpret_cast<unsigned char*>(plain.data()) + length, &last)) {
        wipe(plain);
        return std::nullopt;
    }
    // What follows the text is padding, wiped before it is cut off.
    OPENSSL_cleanse(plain.data() + length + last, size_t(plain.size() - length - last));
    plain.resize(length + last);
    return plain;
}

void SecretSession::wipe(QByteArray& bytes)
{
    // data() of an array shared with another would wipe a copy made for it.
    if (bytes.isDetached())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}
