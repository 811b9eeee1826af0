/*
 * Converts RSA keys between their text forms and OpenSSL keys, and signs with them. Both kinds of
 * import take the input apart into big numbers and end in FromNumbers, which builds the key and,
 * for a pair, checks that its halves belong together. Exports read the numbers back with GetBn and
 * write them little-endian for the blob, as big-endian Base64 for the XML. Failures go through
 * Fail, which throws CryptoError, so OpenSSL objects made on the way sit in a unique_ptr with a
 * fitting deleter.
 */
#include "shell/script_host/rsa_key.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace shell::omvek {

void EvpPkeyDeleter::operator()(EVP_PKEY* key) const {
  EVP_PKEY_free(key);
}

namespace {

// Layout of a CryptoAPI PUBLICKEYBLOB (BLOBHEADER + RSAPUBKEY + modulus), little-endian.
constexpr std::uint8_t kPublicKeyBlob = 6;
constexpr std::uint8_t kBlobVersion = 2;
constexpr std::uint32_t kAlgRsaKeyExchange = 0xA400;
constexpr std::uint32_t kAlgRsaSign = 0x2400;
constexpr std::uint32_t kMagicRsa1 = 0x31415352;  // "RSA1"
// An 8-byte BLOBHEADER and a 12-byte RSAPUBKEY: algorithm at 4, magic at 8, bit length at 12,
// exponent at 16. With a 128-byte modulus the blob has 148 bytes.
constexpr std::size_t kBlobHeaderSize = 20;

[[noreturn]] void Fail(const std::string& what) {
  // Empties this thread's OpenSSL error queue, so that a failure already reported as CryptoError
  // does not turn up in a later, unrelated check.
  ERR_clear_error();
  throw CryptoError(what);
}

struct BnDeleter {
  // Wipes the number before freeing it, as it may be a private one.
  void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

struct ParamBldDeleter {
  void operator()(OSSL_PARAM_BLD* bld) const { OSSL_PARAM_BLD_free(bld); }
};
struct ParamsDeleter {
  void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};
struct PkeyCtxDeleter {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Does no bounds check: at + 3 must lie inside `bytes`. The casts come before the shifts because a
// byte shifted by 24 as a plain int could overflow it.
std::uint32_t ReadLe32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

void WriteLe32(Bytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Bn BnFromBigEndian(std::span<const std::uint8_t> bytes) {
  Bn bn(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
  if (!bn) Fail("RSA key: out of memory");
  return bn;
}

// Builds an EVP key from its numbers; `private_part` null for a public key.
struct PrivateNumbers {
  // ImportXmlKeyPair fills these by position, so the order of the members must not change.
  Bn d, p, q, dp, dq, inverse_q;
};

RsaKey FromNumbers(const BIGNUM* n, const BIGNUM* e, const PrivateNumbers* priv) {
  std::unique_ptr<OSSL_PARAM_BLD, ParamBldDeleter> bld(OSSL_PARAM_BLD_new());
  if (!bld) Fail("RSA key: out of memory");
  // The builder keeps pointers to the numbers and reads them in OSSL_PARAM_BLD_to_param, so n, e
  // and priv must live until then.
  bool ok = OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n) &&
            OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e);
  if (priv) {
    ok = ok && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, priv->d.get()) &&
         OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, priv->p.get()) &&
         OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, priv->q.get()) &&
         OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, priv->dp.get()) &&
         OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, priv->dq.get()) &&
         OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, priv->inverse_q.get());
  }
  if (!ok) Fail("RSA key: cannot build parameters");
  std::unique_ptr<OSSL_PARAM, ParamsDeleter> params(OSSL_PARAM_BLD_to_param(bld.get()));
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0) Fail("RSA key: cannot set up import");
  EVP_PKEY* raw = nullptr;
  if (EVP_PKEY_fromdata(ctx.get(), &raw, priv ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) {
    Fail("RSA key: not a usable RSA key");
  }
  RsaKey key(raw);
  if (priv) {
    // An inconsistent pair would sign without complaint and every signature would fail to verify.
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> check(
        EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!check || EVP_PKEY_pairwise_check(check.get()) <= 0) Fail("RSA key: the key pair is not consistent");
  }
  return key;
}

// raw starts null, so OpenSSL allocates the number and the caller owns it. A number the key lacks
// gives null rather than an exception; the exporters turn that into their own messages.
Bn GetBn(const EVP_PKEY* key, const char* name) {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &raw) <= 0) return nullptr;
  return Bn(raw);
}

std::string BnBase64(const BIGNUM* bn, int pad_to) {
  // pad_to is a least width, met with leading zero bytes. With 0 the number takes only the bytes
  // it needs: 65537 is 01 00 01, or "AQAB".
  const int size = std::max(pad_to, BN_num_bytes(bn));
  Bytes bytes(static_cast<std::size_t>(size));
  if (BN_bn2binpad(bn, bytes.data(), size) < 0) Fail("RSA key: cannot write a number");
  return Base64Encode(bytes);
}

// The text between <tag> and </tag>, white space around it removed; nullopt when absent.
std::optional<std::string_view> XmlElement(std::string_view xml, std::string_view tag) {
  // The brackets are part of the search, so "D" finds <D> and does not stop at <DP>.
  const std::string open = "<" + std::string(tag) + ">";
  const std::string close = "</" + std::string(tag) + ">";
  const std::size_t start = xml.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t body = start + open.size();
  const std::size_t end = xml.find(close, body);
  if (end == std::string_view::npos) Fail("RSA key XML: <" + std::string(tag) + "> is not closed");
  // The text comes back just as it stands between the tags; Base64Decode skips any white space in
  // it.
  return xml.substr(body, end - body);
}

Bn XmlNumber(std::string_view xml, std::string_view tag) {
  auto text = XmlElement(xml, tag);
  if (!text) Fail("RSA key XML: <" + std::string(tag) + "> is missing");
  Bytes bytes = Base64Decode(*text);
  if (bytes.empty()) Fail("RSA key XML: <" + std::string(tag) + "> is empty");
  return BnFromBigEndian(bytes);
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string Base64Encode(std::span<const std::uint8_t> bytes) {
  // Four characters for every three bytes begun: 148 bytes give 4 * 50 = 200. EVP_EncodeBlock also
  // writes a closing NUL, which lands on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  if (bytes.empty()) return out;
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                      static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// Works through groups of four, six bits a character. Empty text gives empty bytes without an
// error, which the importers then reject themselves.
Bytes Base64Decode(std::string_view text) {
  // White space is skipped, as key texts may be wrapped; anything else must be the alphabet.
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    clean.push_back(c);
  }
  if (clean.size() % 4 != 0) Fail("Base64: length is not a multiple of four");
  Bytes out;
  out.reserve(clean.size() / 4 * 3);
  for (std::size_t i = 0; i < clean.size(); i += 4) {
    const bool last = i + 4 == clean.size();
    std::array<int, 4> v{};
    int fill = 0;
    for (int j = 0; j < 4; ++j) {
      const char c = clean[i + static_cast<std::size_t>(j)];
      if (c == '=') {
        // Fill may stand only in the last two places of the last group, since one byte takes at
        // least two characters.
        if (!last || j < 2) Fail("Base64: misplaced '='");
        ++fill;
        v[static_cast<std::size_t>(j)] = 0;
        continue;
      }
      if (fill > 0) Fail("Base64: misplaced '='");
      v[static_cast<std::size_t>(j)] = Base64Value(c);
      if (v[static_cast<std::size_t>(j)] < 0) Fail("Base64: invalid character");
    }
    const std::uint32_t triple = static_cast<std::uint32_t>(v[0]) << 18 |
                                 static_cast<std::uint32_t>(v[1]) << 12 |
                                 static_cast<std::uint32_t>(v[2]) << 6 | static_cast<std::uint32_t>(v[3]);
    out.push_back(static_cast<std::uint8_t>(triple >> 16));
    // Each '=' takes one byte off: "AQ==" gives 0, 16, 0, 0, hence 16 << 12 = 65536 and the single
    // byte 01.
    if (fill < 2) out.push_back(static_cast<std::uint8_t>(triple >> 8));
    if (fill < 1) out.push_back(static_cast<std::uint8_t>(triple));
  }
  return out;
}

RsaKey ImportPublicKeyBlob(std::span<const std::uint8_t> blob) {
  // Must come before the reads below, the last of which ends at byte 19.
  if (blob.size() < kBlobHeaderSize) Fail("public key blob: too short");
  if (blob[0] != kPublicKeyBlob || blob[1] != kBlobVersion)
    Fail("public key blob: not a version 2 public key blob");
  const std::uint32_t alg = ReadLe32(blob, 4);
  if (alg != kAlgRsaKeyExchange && alg != kAlgRsaSign) Fail("public key blob: not an RSA key");
  if (ReadLe32(blob, 8) != kMagicRsa1) Fail("public key blob: magic is not RSA1");
  const std::uint32_t bits = ReadLe32(blob, 12);
  // The cap keeps the modulus within 2048 bytes, and the length must be in whole bytes because
  // bits / 8 gives the size to read.
  if (bits == 0 || bits % 8 != 0 || bits > 16384) Fail("public key blob: bad modulus length");
  // An exact match, so bytes after the modulus are refused too.
  if (blob.size() != kBlobHeaderSize + bits / 8)
    Fail("public key blob: size does not match the modulus length");
  const std::uint32_t exponent = ReadLe32(blob, 16);
  if (exponent == 0) Fail("public key blob: zero exponent");
  Bn n(BN_lebin2bn(blob.data() + kBlobHeaderSize, static_cast<int>(bits / 8), nullptr));
  Bn e(BN_new());
  if (!n || !e || !BN_set_word(e.get(), exponent)) Fail("public key blob: out of memory");
  if (BN_is_zero(n.get())) Fail("public key blob: zero modulus");
  return FromNumbers(n.get(), e.get(), nullptr);
}

RsaKey ImportPublicKeyText(std::string_view base64) {
  return ImportPublicKeyBlob(Base64Decode(base64));
}

RsaKey ImportXmlKeyPair(std::string_view xml) {
  if (xml.find("<RSAKeyValue>") == std::string_view::npos) Fail("RSA key XML: no <RSAKeyValue>");
  Bn n = XmlNumber(xml, "Modulus");
  Bn e = XmlNumber(xml, "Exponent");
  // One private element is enough to treat the text as a pair, and then all six must be there: a
  // partly filled text throws instead of passing as a public key.
  const bool has_private = XmlElement(xml, "D") || XmlElement(xml, "P") || XmlElement(xml, "Q") ||
                           XmlElement(xml, "DP") || XmlElement(xml, "DQ") || XmlElement(xml, "InverseQ");
  if (!has_private) return FromNumbers(n.get(), e.get(), nullptr);
  PrivateNumbers priv{XmlNumber(xml, "D"),  XmlNumber(xml, "P"),  XmlNumber(xml, "Q"),
                      XmlNumber(xml, "DP"), XmlNumber(xml, "DQ"), XmlNumber(xml, "InverseQ")};
  return FromNumbers(n.get(), e.get(), &priv);
}

Bytes ExportPublicKeyBlob(const EVP_PKEY* key) {
  Bn n = GetBn(key, OSSL_PKEY_PARAM_RSA_N);
  Bn e = GetBn(key, OSSL_PKEY_PARAM_RSA_E);
  if (!n || !e) Fail("public key blob: not an RSA key");
  // Rounded up to whole bytes: a 1023-bit modulus takes 128 bytes and is recorded as 1024 bits.
  const int bytes = (BN_num_bits(n.get()) + 7) / 8;
  if (BN_num_bits(e.get()) > 32) Fail("public key blob: exponent does not fit 32 bits");
  Bytes out{kPublicKeyBlob, kBlobVersion, 0, 0};
  WriteLe32(out, kAlgRsaKeyExchange);
  WriteLe32(out, kMagicRsa1);
  WriteLe32(out, static_cast<std::uint32_t>(bytes * 8));
  WriteLe32(out, static_cast<std::uint32_t>(BN_get_word(e.get())));
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(bytes));
  if (BN_bn2lebinpad(n.get(), out.data() + at, bytes) < 0) Fail("public key blob: cannot write the modulus");
  return out;
}

std::string ExportPublicKeyText(const EVP_PKEY* key) {
  return Base64Encode(ExportPublicKeyBlob(key));
}

std::string ExportXmlKeyPair(const EVP_PKEY* key) {
  Bn n = GetBn(key, OSSL_PKEY_PARAM_RSA_N);
  Bn e = GetBn(key, OSSL_PKEY_PARAM_RSA_E);
  Bn d = GetBn(key, OSSL_PKEY_PARAM_RSA_D);
  Bn p = GetBn(key, OSSL_PKEY_PARAM_RSA_FACTOR1);
  Bn q = GetBn(key, OSSL_PKEY_PARAM_RSA_FACTOR2);
  Bn dp = GetBn(key, OSSL_PKEY_PARAM_RSA_EXPONENT1);
  Bn dq = GetBn(key, OSSL_PKEY_PARAM_RSA_EXPONENT2);
  Bn iq = GetBn(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
  if (!n || !e) Fail("RSA key XML: not an RSA key");
  // A public key has n and e but lacks the rest, so it ends here.
  if (!d || !p || !q || !dp || !dq || !iq) Fail("RSA key XML: the key has no private part");
  const int size = BN_num_bytes(n.get());
  // Fixed widths keep leading zeros: at 1024 bits the modulus and D take 128 bytes and the primes
  // and CRT numbers 64 each, while the exponent stays as short as it can.
  const int half = (size + 1) / 2;
  std::string xml = "<RSAKeyValue>";
  auto add = [&](const char* tag, const BIGNUM* bn, int pad) {
    xml += "<" + std::string(tag) + ">" + BnBase64(bn, pad) + "</" + tag + ">";
  };
  add("Modulus", n.get(), size);
  add("Exponent", e.get(), 0);
  add("P", p.get(), half);
  add("Q", q.get(), half);
  add("DP", dp.get(), half);
  add("DQ", dq.get(), half);
  add("InverseQ", iq.get(), half);
  add("D", d.get(), size);
  xml += "</RSAKeyValue>";
  return xml;
}

RsaKey GenerateRsaKey(int bits) {
  EVP_PKEY* raw = EVP_RSA_gen(static_cast<unsigned int>(bits));
  if (!raw) Fail("RSA key: generation failed");
  return RsaKey(raw);
}

// A given sha stays the caller's and is set up afresh by EVP_DigestSignInit; otherwise `own` frees
// the new one on every way out, exceptions included.
Bytes SignSha1(std::span<const std::uint8_t> data, EVP_PKEY* key, EVP_MD_CTX* sha) {
  if (!key) Fail("sign: no key");
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> own;
  if (!sha) {
    own.reset(EVP_MD_CTX_new());
    sha = own.get();
    if (!sha) Fail("sign: out of memory");
  }
  EVP_PKEY_CTX* pctx = nullptr;
  if (EVP_DigestSignInit(sha, &pctx, EVP_sha1(), nullptr, key) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) <= 0) {
    Fail("sign: the key cannot make SHA-1 RSA signatures");
  }
  std::size_t size = 0;
  // With a null buffer this asks for the largest possible size; the second call signs and sets the
  // real one, to which the result is trimmed.
  if (EVP_DigestSign(sha, nullptr, &size, data.data(), data.size()) <= 0) Fail("sign: the key cannot sign");
  Bytes signature(size);
  if (EVP_DigestSign(sha, signature.data(), &size, data.data(), data.size()) <= 0) {
    Fail("sign: signing failed (is it a private key?)");
  }
  signature.resize(size);
  return signature;
}

}  // namespace shell::omvek
