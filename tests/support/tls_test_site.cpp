/*
 * Serves one fixed https answer from a background thread, to one client at a time. The constructor
 * makes the TLS context and the listener, and starts the thread only when both exist; the thread
 * then accepts, shakes hands, reads a request head and answers. The stop flag and the counters are
 * atomic because the thread and the test's side share them. The destructor must join the thread
 * before it frees the context, which the thread uses for each connection.
 */
#include "tests/support/tls_test_site.hpp"

#include <memory>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace qm_test {

namespace {

// Returns a context the caller must free, or null when the key, certificate, signature or context
// can't be made. The context takes its own references to the key and certificate, so the local
// owners may let go on return.
SSL_CTX* make_context(const std::string& host_name) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert)
        return nullptr;
    // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(host_name.c_str()), -1,
                               -1, 0);
    // Issuer equals subject, and the signature below uses the certificate's own key: self-signed.
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert.get(), cert.get(), nullptr, nullptr, 0);
    const bool dotted = quillmere::platform::parse_ipv4(host_name, 0).has_value();
    const std::string san = "DNS:" + host_name + (dotted ? ",IP:" + host_name : std::string());
    if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, san.c_str())) {
        // X509_add_ext stores a copy, so the original is still freed here.
        X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        return nullptr;
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr)
        return nullptr;
    if (SSL_CTX_use_certificate(ctx, cert.get()) != 1 || SSL_CTX_use_PrivateKey(ctx, key.get()) != 1) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

}  // namespace

tls_test_site::tls_test_site(const std::string& host_name) {
    // SSL_write uses plain writes; a client that gives up must not end the test program.
    quillmere::platform::ignore_sigpipe();
    ctx_ = make_context(host_name);
    // Port 0 lets the system choose a free port, which is then read back for url().
    listener_ = quillmere::platform::tcp_socket::listen_loopback(0, 16);
    port_ = listener_.local_port();
    if (ok())
        thread_ = std::thread([this] { run(); });
}

tls_test_site::~tls_test_site() {
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::string tls_test_site::url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void tls_test_site::run() {
    while (!stopping_) {
        // The short wait lets an idle thread notice the stop flag within about 20 ms.
        if (!listener_.wait_readable(20).readable())
            continue;
        quillmere::platform::tcp_socket client = listener_.accept();
        if (!client)
            continue;
        // Blocking reads, but never for long: a client that stalls only costs a second.
        timeval limit{1, 0};
        ::setsockopt(client.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(client.fd(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(static_cast<SSL_CTX*>(ctx_)), SSL_free);
        if (!ssl || SSL_set_fd(ssl.get(), client.fd()) != 1 || SSL_accept(ssl.get()) != 1)
            continue;
        ++handshakes_;
        std::string head;
        char buffer[4096];
        // The blank line may arrive split over two reads, so the whole head is searched each time.
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            const int n = SSL_read(ssl.get(), buffer, sizeof buffer);
            if (n <= 0)
                break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        if (head.find("\r\n\r\n") == std::string::npos)
            continue;
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        if (SSL_write(ssl.get(), answer.data(), static_cast<int>(answer.size())) > 0)
            ++answers_;
        SSL_shutdown(ssl.get());
    }
}

}  // namespace qm_test
