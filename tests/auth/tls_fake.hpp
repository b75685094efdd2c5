#pragma once
// A local stand-in for the identity platform and Graph: an HTTPS server on 127.0.0.1
// whose certificate comes from a certificate authority made for the test.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quillmar::auth::test {

// Deleters so unique_ptr frees OpenSSL keys and certificates with their own free functions instead
// of delete.
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// Generates a fresh EC key on the P-256 curve; the pointer is empty if generation fails.
inline KeyPtr make_key() { return KeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")); }

// Adds one X.509 v3 extension given in OpenSSL's config text form; the context names issuer and
// subject so extensions that refer to either can be built, and the extension is freed after
// X509_add_ext has taken a copy.
inline void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for `key`, signed by `issuer_key` (itself when no issuer).
inline CertPtr make_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, bool ca) {
    CertPtr cert(X509_new());
    // Version value 2 marks an X.509 v3 certificate, which the extensions below need.
    X509_set_version(cert.get(), 2);
    // One counter serves all calls, so each certificate made in the process gets a new serial.
    static long serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    // Valid from an hour ago to a day ahead, so a small clock difference does not make it not yet
    // valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    // With no issuer the certificate signs itself, so its issuer name is its own subject name.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (ca) {
        add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        add_ext(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1");
        add_ext(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    }
    // Signed with SHA-256 by the issuer's key, or by the certificate's own key when self-signed.
    X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256());
    return cert;
}

// Writes the certificate as PEM to the path, replacing any file already there.
inline void write_pem(const std::filesystem::path& path, X509* cert) {
    FILE* f = std::fopen(path.c_str(), "w");
    PEM_write_X509(f, cert);
    std::fclose(f);
}

// What the fake received, in order.
struct Received {
    std::string path;
    std::string body;
    httplib::Params params;
    std::string method;
    std::string target;  // as it stood in the request line, query and all
    httplib::Headers headers;
};

class TlsFake {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // `trusted`: the server's certificate comes from the authority in ca_file();
    // otherwise from another authority nobody trusts.
    TlsFake(const std::filesystem::path& folder, bool trusted = true) {
        // The authority's PEM is written before the server starts, so ca_file() can be used as
        // soon as the constructor returns.
        ca_key_ = make_key();
        ca_ = make_cert(ca_key_.get(), "Quillmar Test CA", nullptr, nullptr, true);
        write_pem(folder / "ca.pem", ca_.get());
        ca_file_ = folder / "ca.pem";
        // The rogue authority is made every time but signs only when trusted is false; its key and
        // certificate are freed at the end of the constructor and never written out.
        KeyPtr rogue_key = make_key();
        CertPtr rogue = make_cert(rogue_key.get(), "Rogue CA", nullptr, nullptr, true);
        server_key_ = make_key();
        server_cert_ = trusted ? make_cert(server_key_.get(), "127.0.0.1", ca_.get(), ca_key_.get(), false)
                               : make_cert(server_key_.get(), "127.0.0.1", rogue.get(), rogue_key.get(), false);
        server_ = std::make_unique<httplib::SSLServer>(server_cert_.get(), server_key_.get());
        // The request is appended and the handler copied under the lock, then the handler runs
        // outside it, so a handler may call on() or received() without deadlocking, and a slow
        // handler does not hold up recording.
        auto record = [this](const httplib::Request& req, httplib::Response& res) {
            Handler handler;
            {
                std::lock_guard guard(lock_);
                received_.push_back({req.path, req.body, req.params, req.method, req.target, req.headers});
                handler = handler_;
            }
            if (handler) handler(req, res);
        };
        // Every path under these three methods goes to record; no other method is routed.
        server_->Post(".*", record);
        server_->Get(".*", record);
        server_->Put(".*", record);
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TlsFake() {
        // Stopping first makes listen_after_bind return, so the join can finish.
        server_->stop();
        thread_.join();
    }

    void on(Handler handler) {
        std::lock_guard guard(lock_);
        handler_ = std::move(handler);
    }
    // Returns a copy, so callers can look through it while requests keep arriving.
    std::vector<Received> received() {
        std::lock_guard guard(lock_);
        return received_;
    }
    // HTTPS base URL of the server, without a trailing slash.
    std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
    const std::filesystem::path& ca_file() const { return ca_file_; }

private:
    // Declared before server_, so these are destroyed after it.
    KeyPtr ca_key_, server_key_;
    CertPtr ca_, server_cert_;
    std::filesystem::path ca_file_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    // Guards handler_ and received_, which the server thread and the test thread both touch.
    std::mutex lock_;
    Handler handler_;
    std::vector<Received> received_;
};

}  // namespace quillmar::auth::test
