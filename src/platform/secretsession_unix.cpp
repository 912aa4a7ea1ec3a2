#include "platform/secretsession.h"

#include <dlfcn.h>
#include <memory>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

namespace {

constexpr int primeBytes = 128;
constexpr int blockBytes = 16;

// libcrypto is some 20 000 relocations: loaded by the first session (on the
// keyring's thread), not at every exec before anything shows. The database
// driver loads the same library.
#define CRYPTO_FUNCTIONS(X)                                                                                            \
    X(BN_CTX_free)                                                                                                     \
    X(BN_CTX_secure_new)                                                                                               \
    X(BN_add_word)                                                                                                     \
    X(BN_bin2bn)                                                                                                       \
    X(BN_bn2bin)                                                                                                       \
    X(BN_bn2binpad)                                                                                                    \
    X(BN_clear_free)                                                                                                   \
    X(BN_cmp)                                                                                                          \
    X(BN_get_rfc2409_prime_1024)                                                                                       \
    X(BN_mod_exp)                                                                                                      \
    X(BN_new)                                                                                                          \
    X(BN_num_bits)                                                                                                     \
    X(BN_priv_rand_range)                                                                                              \
    X(BN_secure_new)                                                                                                   \
    X(BN_set_flags)                                                                                                    \
    X(BN_set_word)                                                                                                     \
    X(BN_sub)                                                                                                          \
    X(BN_sub_word)                                                                                                     \
    X(BN_value_one)                                                                                                    \
    X(EVP_CIPHER_CTX_free)                                                                                             \
    X(EVP_CIPHER_CTX_new)                                                                                              \
    X(EVP_DecryptFinal_ex)                                                                                             \
    X(EVP_DecryptInit_ex)                                                                                              \
    X(EVP_DecryptUpdate)                                                                                               \
    X(EVP_EncryptFinal_ex)                                                                                             \
    X(EVP_EncryptInit_ex)                                                                                              \
    X(EVP_EncryptUpdate)                                                                                               \
    X(EVP_PKEY_CTX_free)                                                                                               \
    X(EVP_PKEY_CTX_new_id)                                                                                             \
    X(EVP_PKEY_CTX_set1_hkdf_key)                                                                                      \
    X(EVP_PKEY_CTX_set_hkdf_md)                                                                                        \
    X(EVP_PKEY_derive)                                                                                                 \
    X(EVP_PKEY_derive_init)                                                                                            \
    X(EVP_aes_128_cbc)                                                                                                 \
    X(EVP_sha256)                                                                                                      \
    X(OPENSSL_cleanse)                                                                                                 \
    X(RAND_bytes)

struct CryptoLibrary
{
#define CRYPTO_DECLARE(name) decltype(&::name) name = nullptr;
    CRYPTO_FUNCTIONS(CRYPTO_DECLARE)
#undef CRYPTO_DECLARE
    bool loaded = false; // every function was found
};

// The library, loaded once; loaded is false when it cannot be (no session
// then: its public key stays empty).
const CryptoLibrary& crypto()
{
    static const CryptoLibrary library = [] {
        CryptoLibrary found;
        // Never unloaded: the driver may hold it too.
        void* handle = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return found;
        found.loaded = true;
#define CRYPTO_RESOLVE(name)                                                                                           \
    found.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                                            \
    found.loaded = found.loaded && found.name;
        CRYPTO_FUNCTIONS(CRYPTO_RESOLVE)
#undef CRYPTO_RESOLVE
        return found;
    }();
    return library;
}

// Overwrites size bytes at data, libcrypto or not.
void cleanse(void* data, size_t size)
{
    if (crypto().loaded) {
        crypto().OPENSSL_cleanse(data, size);
        return;
    }
    volatile unsigned char* bytes = static_cast<unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = 0;
}

struct BignumFree
{
    void operator()(BIGNUM* number) const { crypto().BN_clear_free(number); }
};
using Bignum = std::unique_ptr<BIGNUM, BignumFree>;

struct ContextFree
{
    void operator()(BN_CTX* context) const { crypto().BN_CTX_free(context); }
    void operator()(EVP_CIPHER_CTX* context) const { crypto().EVP_CIPHER_CTX_free(context); }
    void operator()(EVP_PKEY_CTX* context) const { crypto().EVP_PKEY_CTX_free(context); }
};
template <typename T>
using Context = std::unique_ptr<T, ContextFree>;

Bignum prime()
{
    return Bignum(crypto().BN_get_rfc2409_prime_1024(nullptr));
}

} // namespace

SecretSession::SecretSession()
{
    const CryptoLibrary& c = crypto();
    if (!c.loaded)
        return;
    const Bignum p = prime();
    Bignum range(c.BN_new());
    Bignum exponent(c.BN_secure_new());
    Bignum generator(c.BN_new());
    Bignum pub(c.BN_new());
    const Context<BN_CTX> context(c.BN_CTX_secure_new());
    // The exponent in [1, p - 2].
    if (!p || !range || !exponent || !generator || !pub || !context || !c.BN_sub(range.get(), p.get(), c.BN_value_one())
        || !c.BN_sub_word(range.get(), 1) || !c.BN_priv_rand_range(exponent.get(), range.get())
        || !c.BN_add_word(exponent.get(), 1) || !c.BN_set_word(generator.get(), 2))
        return;
    c.BN_set_flags(exponent.get(), BN_FLG_CONSTTIME);
    if (!c.BN_mod_exp(pub.get(), generator.get(), exponent.get(), p.get(), context.get()))
        return;
    m_public.resize((c.BN_num_bits(pub.get()) + 7) / 8);
    c.BN_bn2bin(pub.get(), reinterpret_cast<unsigned char*>(m_public.data()));
    m_private = exponent.release();
}

SecretSession::~SecretSession()
{
    if (m_private)
        crypto().BN_clear_free(m_private);
    cleanse(m_key.data(), m_key.size());
}

QByteArray SecretSession::publicKey() const
{
    return m_public;
}

bool SecretSession::agree(const QByteArray& servicePublicKey)
{
    if (!m_private)
        return false; // no key pair, or no libcrypto
    const CryptoLibrary& c = crypto();
    const Bignum p = prime();
    const Bignum peer(c.BN_bin2bn(
        reinterpret_cast<const unsigned char*>(servicePublicKey.constData()), int(servicePublicKey.size()), nullptr));
    Bignum highest(c.BN_new());
    Bignum shared(c.BN_secure_new());
    const Context<BN_CTX> context(c.BN_CTX_secure_new());
    if (!p || !peer || !highest || !shared || !context || !c.BN_sub(highest.get(), p.get(), c.BN_value_one()))
        return false;
    // 1 and p - 1 (and anything outside the group) would give a known secret.
    if (c.BN_cmp(peer.get(), c.BN_value_one()) <= 0 || c.BN_cmp(peer.get(), highest.get()) >= 0)
        return false;
    if (!c.BN_mod_exp(shared.get(), peer.get(), m_private, p.get(), context.get()))
        return false;
    std::array<unsigned char, primeBytes> secret;
    bool derived = c.BN_bn2binpad(shared.get(), secret.data(), int(secret.size())) == primeBytes;
    if (derived) {
        const Context<EVP_PKEY_CTX> kdf(c.EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
        size_t length = m_key.size();
        derived = kdf && c.EVP_PKEY_derive_init(kdf.get()) > 0
            && c.EVP_PKEY_CTX_set_hkdf_md(kdf.get(), c.EVP_sha256()) > 0
            && c.EVP_PKEY_CTX_set1_hkdf_key(kdf.get(), secret.data(), int(secret.size())) > 0
            && c.EVP_PKEY_derive(kdf.get(), m_key.data(), &length) > 0 && length == m_key.size();
    }
    cleanse(secret.data(), secret.size());
    m_agreed = derived;
    return derived;
}

QByteArray SecretSession::encrypt(const QByteArray& plain, QByteArray& parameters) const
{
    if (!m_agreed)
        return {};
    const CryptoLibrary& c = crypto();
    parameters.resize(blockBytes);
    QByteArray value(plain.size() + blockBytes, Qt::Uninitialized);
    const Context<EVP_CIPHER_CTX> cipher(c.EVP_CIPHER_CTX_new());
    int length = 0;
    int last = 0;
    if (!cipher || c.RAND_bytes(reinterpret_cast<unsigned char*>(parameters.data()), blockBytes) != 1
        || !c.EVP_EncryptInit_ex(cipher.get(), c.EVP_aes_128_cbc(), nullptr, m_key.data(),
            reinterpret_cast<const unsigned char*>(parameters.constData()))
        || !c.EVP_EncryptUpdate(cipher.get(), reinterpret_cast<unsigned char*>(value.data()), &length,
            reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size()))
        || !c.EVP_EncryptFinal_ex(cipher.get(), reinterpret_cast<unsigned char*>(value.data()) + length, &last))
        return {};
    value.resize(length + last);
    return value;
}

std::optional<QByteArray> SecretSession::decrypt(const QByteArray& parameters, const QByteArray& value) const
{
    if (!m_agreed || parameters.size() != blockBytes || value.isEmpty() || value.size() % blockBytes != 0)
        return std::nullopt;
    const CryptoLibrary& c = crypto();
    QByteArray plain(value.size(), Qt::Uninitialized);
    const Context<EVP_CIPHER_CTX> cipher(c.EVP_CIPHER_CTX_new());
    int length = 0;
    int last = 0;
    if (!cipher
        || !c.EVP_DecryptInit_ex(cipher.get(), c.EVP_aes_128_cbc(), nullptr, m_key.data(),
            reinterpret_cast<const unsigned char*>(parameters.constData()))
        || !c.EVP_DecryptUpdate(cipher.get(), reinterpret_cast<unsigned char*>(plain.data()), &length,
            reinterpret_cast<const unsigned char*>(value.constData()), int(value.size()))
        || !c.EVP_DecryptFinal_ex(cipher.get(), reinterpret_cast<unsigned char*>(plain.data()) + length, &last)) {
        wipe(plain);
        return std::nullopt;
    }
    // What follows the text is padding, wiped before it is cut off.
    cleanse(plain.data() + length + last, size_t(plain.size() - length - last));
    plain.resize(length + last);
    return plain;
}

void SecretSession::wipe(QByteArray& bytes)
{
    // data() of an array shared with another would wipe a copy made for it.
    if (bytes.isDetached())
        cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}
