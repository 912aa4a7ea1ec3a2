#pragma once

#include <QByteArray>
#include <array>
#include <optional>

struct bignum_st;

// The encryption that carries secrets between this process and the Secret
// Service (credentialstore_unix.cpp), the algorithm named by `algorithm`:
// Diffie-Hellman over the 1024-bit MODP group of RFC 2409 (generator 2)
// agrees on a shared secret, HKDF-SHA256 (no salt, no info) turns it into an
// AES-128 key, and each secret travels in CBC mode with PKCS#7 padding and
// an IV of its own. Linux only (OpenSSL's libcrypto). Key material is wiped
// when the session ends.
class SecretSession
{
public:
    static constexpr const char* algorithm = "dh-ietf1024-sha256-aes128-cbc-pkcs7";

    // Makes this side's key pair; publicKey() is empty when that failed.
    SecretSession();
    ~SecretSession();
    SecretSession(const SecretSession&) = delete;
    SecretSession& operator=(const SecretSession&) = delete;

    // This side's public key, big-endian, as Service.OpenSession takes it.
    QByteArray publicKey() const;
    // Derives the key from the service's public key (OpenSession's output).
    // False when that is no valid public key of the group.
    bool agree(const QByteArray& servicePublicKey);
    // plain encrypted under a fresh IV, which goes into parameters.
    QByteArray encrypt(const QByteArray& plain, QByteArray& parameters) const;
    // value decrypted with the IV in parameters; nothing when it does not
    // decrypt (no key agreed, a wrong IV or padding).
    std::optional<QByteArray> decrypt(const QByteArray& parameters, const QByteArray& value) const;

    // Overwrites bytes that held a secret.
    static void wipe(QByteArray& bytes);

private:
    bignum_st* m_private = nullptr;
    QByteArray m_public;
    std::array<unsigned char, 16> m_key {};
    bool m_agreed = false;
};
