/* Exits 0 when the linked OpenSSL offers ML-DSA-87, ML-KEM-1024 and the
 * SecP384r1MLKEM1024 TLS group; prints what is missing otherwise. */
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <stdio.h>

static int has_pkey(const char *name) {
    EVP_PKEY_CTX *c = EVP_PKEY_CTX_new_from_name(NULL, name, NULL);
    int ok = c != NULL && EVP_PKEY_keygen_init(c) == 1;
    EVP_PKEY_CTX_free(c);
    return ok;
}

int main(void) {
    int missing = 0;
    if (!has_pkey("ML-DSA-87")) { puts("missing: ML-DSA-87"); missing = 1; }
    if (!has_pkey("ML-KEM-1024")) { puts("missing: ML-KEM-1024"); missing = 1; }
    SSL_CTX *tls = SSL_CTX_new(TLS_method());
    if (tls == NULL || SSL_CTX_set1_groups_list(tls, "SecP384r1MLKEM1024") != 1) {
        puts("missing: SecP384r1MLKEM1024");
        missing = 1;
    }
    SSL_CTX_free(tls);
    if (!missing) printf("ok: %s\n", OpenSSL_version(OPENSSL_VERSION));
    return missing;
}
