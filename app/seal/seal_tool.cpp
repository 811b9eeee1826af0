/*
 * Parses one command with its options, gathers the keys it needs, calls the sealing functions and
 * reports the result as text and an exit code. Each command has its own set of allowed option
 * names, checked before the command runs. Commands settle required options, path conflicts and
 * keys before they write, so a refused call leaves existing outputs alone. Errors travel as
 * exceptions to the dispatcher, which turns them into exit code 2; only a failed verification
 * returns 1.
 */
#include "conch_seal/seal_tool.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "conch_seal/seal.h"
#include "engine/io/bundle.h"
#include "shell/script_host/signature.h"
#include "shell/script_host/xxtea.h"

namespace conch_seal {

namespace fs = std::filesystem;
using shell::omvek::AsBytes;

namespace {

// These are read only when the matching file option is absent; the option wins when both are
// given.
constexpr const char* kPrivateKeyEnv = "CONCH_SEAL_PRIVATE_KEY";
constexpr const char* kPublicKeyEnv = "CONCH_SEAL_PUBLIC_KEY";
constexpr const char* kCipherKeyEnv = "CONCH_SEAL_CIPHER_KEY";

// Printed for help, for an empty command line and after an unknown command. A new command or
// option has to be entered here as well as in the dispatcher's allowed names, since neither is
// derived from the other.
constexpr const char* kUsage = R"(usage: conch-seal <command> [options]

commands:
  keygen --public-out F --private-out F [--bits 1024]
      a new RSA key pair: F(public) gets the Base64 PUBLICKEYBLOB text (a key_ras / cfg_ras value),
      F(private) the XML RSAKeyValue key pair (mode 0600)
  secret --out F [--length 64]       a random script key text of letters and digits (mode 0600)
  seal-script --in F --out F         XXTEA under the script key, then the signature
  seal-bundle --in F|DIR --out F     the same for a content bundle (a folder is packed first)
  seal-scripts --src DIR --out DIR   seal-script for every DIR/<path>.lua into DIR/<path>.txt
  seal-version --in F --out F        the signature only (version files)
  bundle --src DIR --out F           pack a folder into a content bundle
  manifest --src DIR --ver V --out F [--url-prefix /files/]
      the content manifest (JSON: path, MD5, size and URL of every file below DIR) of release V;
      seal it with seal-version
  verify --in F [--out F]            check the signature (and decipher with a script key when one is
                                     given); --out writes the payload; exit 1 when it does not hold
  inspect --in F                     sizes, signature state, and a deciphered bundle's assets
  pem [--public-out F] [--private-out F]   a key as PEM, for openssl

keys (never on the command line):
  --private-key-file F   or CONCH_SEAL_PRIVATE_KEY   XML RSAKeyValue key pair
  --public-key-file F    or CONCH_SEAL_PUBLIC_KEY    Base64 PUBLICKEYBLOB text
  --cipher-key-file F    or CONCH_SEAL_CIPHER_KEY    script key text
Key files are read with trailing white space trimmed.
)";

// A mistake in the command line or in a key the user supplied. It derives from runtime_error, so
// its handler must stand before the one for std::exception.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

// Writes an envelope or payload with the ordinary file mode; key files go to WriteWholeFile
// directly, which can ask for the private mode.
void WriteWhole(const fs::path& path, std::span<const uint8_t> bytes) {
  WriteWholeFile(path, shell::omvek::AsText(bytes));
}

// Undoes the newline that keygen and secret put after a key. For "abc\n" the last kept index is 2
// and erasing starts at 3; text of white space alone gives npos and becomes empty.
std::string TrimRight(std::string text) {
  const size_t end = text.find_last_not_of(" \t\r\n\f\v");
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

// The --name value pairs of one command, checked against its allowed names while they are parsed.
// Missing required options show up later, when the command asks for them.
class Options {
 public:
  Options(std::span<const std::string> args, const std::set<std::string>& allowed) {
    for (size_t i = 0; i < args.size(); ++i) {
      // The position counts the command word as 1, so the first element here, index 0, is reported
      // as position 2.
      const std::string& name = args[i];
      // Not echoed: a stray argument may be a key pasted in the wrong place.
      if (name.rfind("--", 0) != 0)
        throw UsageError("unexpected argument at position " + std::to_string(i + 2) +
                         " (not shown: it may be a key); options take the form --name value");
      const std::string key = name.substr(2);
      if (!allowed.count(key)) throw UsageError("unknown option for this command: " + name);
      if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
      // The next argument is taken as the value whatever it looks like, so "--in --out" sets in to
      // "--out". A repeated option keeps its last value.
      values_[key] = args[++i];
    }
  }
  std::optional<std::string> Get(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  std::string Require(const std::string& key) const {
    auto value = Get(key);
    if (!value) throw UsageError("--" + key + " is required");
    return *value;
  }
  // Returns the fallback unchecked when the option is absent; min and max apply only to given
  // text.
  int Number(const std::string& key, int fallback, int min, int max) const {
    auto value = Get(key);
    if (!value) return fallback;
    char* end = nullptr;
    const long n = std::strtol(value->c_str(), &end, 10);
    // Trailing characters such as the "k" in "64k" leave end short of the terminator and are
    // refused. Text without a number parses as 0, and a value too large for long is clamped to its
    // limit; the range check refuses both for the ranges used here.
    if (*end != '\0' || n < min || n > max)
      throw UsageError("--" + key + " must be a number from " + std::to_string(min) + " to " +
                       std::to_string(max));
    return static_cast<int>(n);
  }

 private:
  std::map<std::string, std::string> values_;
};

// A secret from its file option or its environment variable; nullopt when neither is given. The
// file's name is not repeated in errors: a key given where its file belongs would be printed.
std::optional<std::string> Secret(const Options& options, const std::string& file_option, const char* env) {
  // A file that cannot be read is an error even when the environment variable is set; there is no
  // falling back from one to the other.
  if (auto file = options.Get(file_option)) {
    try {
      return TrimRight(ReadWholeFile(*file));
    } catch (const std::exception&) {
      throw UsageError("the file given to --" + file_option + " cannot be read (its name is not shown)");
    }
  }
  if (const char* value = std::getenv(env)) return TrimRight(value);
  return std::nullopt;
}

// For commands that cannot go on without the key. A variable that is set but empty, or a file of
// white space alone, gets its own message instead of counting as absent.
std::string RequireSecret(const Options& options, const std::string& file_option, const char* env,
                          const char* what) {
  auto value = Secret(options, file_option, env);
  if (!value) throw UsageError(std::string(what) + " needed: --" + file_option + " or " + env);
  if (value->empty()) throw UsageError(std::string(what) + " is empty");
  return *value;
}

// Holds the parsed key for as long as the caller keeps the result; the sealing functions get only
// the raw pointer from it, so the result must outlive those calls.
shell::omvek::RsaKey PrivateKey(const Options& options) {
  return shell::omvek::ImportXmlKeyPair(
      RequireSecret(options, "private-key-file", kPrivateKeyEnv, "a private key (XML RSAKeyValue)"));
}

// The cipher takes the first 16 bytes of the key text and fills a shorter one with zero bytes.
constexpr size_t kMinCipherKeyLength = 16;

// Counts the text after trimming, so a file holding "abcde\n" has 5 characters and is refused,
// while exactly 16 pass. Without the check a short key would still work, but with zero bytes in
// place of the missing ones.
std::string CheckedCipherKey(std::string key) {
  if (key.size() < kMinCipherKeyLength)
    throw UsageError("the script key text has " + std::to_string(key.size()) + " characters; at least " +
                     std::to_string(kMinCipherKeyLength) + " are needed (the cipher uses the first 16 bytes)");
  return key;
}

std::string CipherKey(const Options& options) {
  return CheckedCipherKey(RequireSecret(options, "cipher-key-file", kCipherKeyEnv, "a script key text"));
}

// No key at all is fine here and gives nullopt. A key that is present must still pass the length
// check, so a variable set to an empty string is an error and not the same as an unset one.
std::optional<std::string> OptionalCipherKey(const Options& options) {
  auto key = Secret(options, "cipher-key-file", kCipherKeyEnv);
  if (key) return CheckedCipherKey(std::move(*key));
  return key;
}

// Writing an output over an input would destroy the input on the first failure, and two outputs
// on one path would keep only the last (losing a private key to its public half).
void RequireDistinct(const fs::path& a, const char* a_option, const fs::path& b, const char* b_option) {
  if (SameFile(a, b))
    throw UsageError(std::string("--") + a_option + " and --" + b_option + " name the same file: " + a.string());
}

const std::set<std::string> kKeyOptions = {"private-key-file", "public-key-file", "cipher-key-file"};

// Adds all three key options to a command's own names, so a command also accepts key options it
// does not use: seal-version takes --cipher-key-file and ignores it.
std::set<std::string> With(std::set<std::string> names, bool keys = true) {
  if (keys) names.insert(kKeyOptions.begin(), kKeyOptions.end());
  return names;
}

// Generates both halves in memory and writes them only after the paths are known to differ.
int Keygen(const Options& o, std::ostream& out) {
  const fs::path public_out = o.Require("public-out");
  const fs::path private_out = o.Require("private-out");
  const int bits = o.Number("bits", 1024, 512, 16384);
  RequireDistinct(public_out, "public-out", private_out, "private-out");
  KeyPairTexts pair = GenerateKeyPair(bits);
  // The private half goes first: if this write fails, no public key is left behind whose private
  // half is lost. The added newline is trimmed again when the file is read as a key.
  WriteWholeFile(private_out, pair.key_pair + "\n", true);
  WriteWholeFile(public_out, pair.public_key + "\n");
  out << "wrote a " << bits << "-bit public key to " << public_out.string() << " and its key pair to "
      << private_out.string() << "\n";
  return 0;
}

int SecretCommand(const Options& o, std::ostream& out) {
  const fs::path target = o.Require("out");
  // The lower limit equals kMinCipherKeyLength, so a key made here is accepted by the sealing
  // commands.
  const int length = o.Number("length", 64, 16, 4096);
  WriteWholeFile(target, GenerateCipherKey(static_cast<size_t>(length)) + "\n", true);
  out << "wrote a " << length << "-character script key to " << target.string() << "\n";
  return 0;
}

// Serves seal-script and seal-bundle. The two differ only when the input is a folder, which
// seal-bundle packs in memory first; a file that is already a bundle is sealed as it is.
int SealScriptCommand(const Options& o, std::ostream& out, bool bundle) {
  const fs::path in = o.Require("in");
  const fs::path target = o.Require("out");
  RequireDistinct(in, "in", target, "out");
  // Both keys are loaded before the input is read, so a missing key is reported before a large
  // folder is packed.
  const std::string cipher_key = CipherKey(o);
  auto key = PrivateKey(o);
  const std::string plain = bundle && fs::is_directory(in) ? PackFolder(in) : ReadWholeFile(in);
  const Bytes envelope = SealScript(AsBytes(plain), cipher_key, key.get());
  WriteWhole(target, envelope);
  out << "sealed " << in.string() << " (" << plain.size() << " bytes) into " << target.string() << " ("
      << envelope.size() << " bytes)\n";
  return 0;
}

// Needs no distinct-path check: only .lua files are read and only .txt files are written, so
// source and output may be the same folder. Scripts are written one by one, so an error partway
// leaves the earlier ones sealed.
int SealScriptsCommand(const Options& o, std::ostream& out) {
  const fs::path src = o.Require("src");
  const fs::path target = o.Require("out");
  const std::string cipher_key = CipherKey(o);
  auto key = PrivateKey(o);
  const size_t count = SealScriptFolder(src, target, cipher_key, key.get());
  out << "sealed " << count << " scripts from " << src.string() << " into " << target.string() << "\n";
  return 0;
}

// Signs the bytes as they are, so the payload stays readable in the output and no cipher key is
// asked for.
int SealVersionCommand(const Options& o, std::ostream& out) {
  const fs::path in = o.Require("in");
  const fs::path target = o.Require("out");
  RequireDistinct(in, "in", target, "out");
  auto key = PrivateKey(o);
  const std::string payload = ReadWholeFile(in);
  WriteWhole(target, SealVersion(AsBytes(payload), key.get()));
  out << "signed " << in.string() << " into " << target.string() << "\n";
  return 0;
}

// The result is neither enciphered nor signed, which is why this command takes no key options.
// Passing the file to seal-bundle later gives the same envelope as sealing the folder directly.
int BundleCommand(const Options& o, std::ostream& out) {
  const fs::path src = o.Require("src");
  const fs::path target = o.Require("out");
  const std::string bundle = PackFolder(src);
  WriteWholeFile(target, bundle);
  std::string error;
  out << "packed " << engine::Bundle::LoadFromMemory(bundle, error)->Size() << " assets from " << src.string()
      << " into " << target.string() << "\n";
  return 0;
}

int ManifestCommand(const Options& o, std::ostream& out) {
  const fs::path src = o.Require("src");
  const fs::path target = o.Require("out");
  // The prefix is joined to the path without adding a slash, so it should bring its own: "/files/"
  // and "lua/a.txt" give "/files/lua/a.txt_<md5>". An error in any file name is thrown before the
  // target is touched.
  const std::string manifest = ContentManifest(src, o.Require("ver"), o.Get("url-prefix").value_or("/files/"));
  WriteWholeFile(target, manifest);
  out << "wrote the manifest of " << src.string() << " to " << target.string() << "\n";
  return 0;
}

// Exit code 1 means the envelope was read but did not hold; unreadable files and bad keys throw
// and end as 2, so scripts can tell the cases apart.
int VerifyCommand(const Options& o, std::ostream& out) {
  const fs::path in = o.Require("in");
  const std::string public_key = RequireSecret(o, "public-key-file", kPublicKeyEnv, "a public key");
  // A cipher key in the environment counts as given, so with the variable set a signature-only
  // file is put through deciphering as well.
  const std::optional<std::string> cipher_key = OptionalCipherKey(o);
  if (auto target = o.Get("out")) RequireDistinct(in, "in", *target, "out");
  const std::string data = ReadWholeFile(in);
  shell::omvek::Signature signature(public_key);
  std::optional<Bytes> payload = signature.Verify(data);
  if (!payload) {
    out << in.string() << ": signature does not hold\n";
    return 1;
  }
  // Reached only with a signature that holds; from here on payload is replaced by the plain text.
  if (cipher_key) {
    try {
      payload = shell::omvek::XXTEA::Decrypt(*payload, *cipher_key);
    } catch (const shell::omvek::CryptoError& e) {
      out << in.string() << ": signature holds, but the payload cannot be deciphered: " << e.what() << "\n";
      return 1;
    }
  }
  // Written last, after both checks, so a failed verification creates no output and leaves an
  // older one in place.
  if (auto target = o.Get("out")) WriteWhole(*target, *payload);
  out << in.string() << ": signature holds, payload " << payload->size() << " bytes"
      << (cipher_key ? " (deciphered)" : "") << "\n";
  return 0;
}

// Describes a file without judging it: the exit code is 0 even when the signature does not hold or
// deciphering fails. Use verify where the exit code has to decide.
int InspectCommand(const Options& o, std::ostream& out) {
  const fs::path in = o.Require("in");
  const std::string data = ReadWholeFile(in);
  const Inspection result = Inspect(AsBytes(data), Secret(o, "public-key-file", kPublicKeyEnv),
                                    OptionalCipherKey(o));
  out << in.string() << ": " << result.size << " bytes\n";
  if (!result.long_enough) {
    out << "  shorter than the 128-byte signature: not an envelope\n";
    return 0;
  }
  out << "  signature: 128 bytes, payload: " << result.payload_size << " bytes\n";
  // Three states: an unset value means no public key was given, otherwise the inner bool tells
  // whether the signature holds.
  out << "  signature check: "
      << (result.verified ? (*result.verified ? "holds" : "does not hold") : "not checked (no public key)")
      << "\n";
  // Without a cipher key both the deciphered bytes and the error are empty, and neither line is
  // printed.
  if (result.deciphered) {
    out << "  deciphered: " << result.deciphered->size() << " bytes";
    if (result.is_bundle) {
      out << ", a content bundle of " << result.bundle_assets.size() << " assets\n";
      for (const std::string& name : result.bundle_assets) out << "    " << name << "\n";
    } else {
      out << "\n";
    }
  } else if (!result.decipher_error.empty()) {
    out << "  cannot be deciphered: " << result.decipher_error << "\n";
  }
  return 0;
}

// Writes the key into a memory buffer and returns a copy. No cipher or passphrase is passed, so
// the private form is plain text and the caller has to write it as a private file.
std::string Pem(EVP_PKEY* key, bool private_part) {
  std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
  const int ok = private_part
                     ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
                     : PEM_write_bio_PUBKEY(bio.get(), key);
  if (!bio || ok != 1) {
    // Empties OpenSSL's error queue, so that this failure is not reported again by a later call
    // that reads the queue.
    ERR_clear_error();
    throw shell::omvek::CryptoError("cannot write the key as PEM");
  }
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  // The data still belongs to the BIO, which is freed on return, so it must be copied here.
  return std::string(data, static_cast<size_t>(size));
}

int PemCommand(const Options& o, std::ostream& out) {
  const auto public_out = o.Get("public-out");
  const auto private_out = o.Get("private-out");
  if (!public_out && !private_out) throw UsageError("--public-out or --private-out is required");
  if (public_out && private_out) RequireDistinct(*public_out, "public-out", *private_out, "private-out");
  shell::omvek::RsaKey key;
  // A key pair is preferred even when only the public half is wanted, since it holds both. The
  // public key text is enough for --public-out alone.
  if (auto pair = Secret(o, "private-key-file", kPrivateKeyEnv)) {
    key = shell::omvek::ImportXmlKeyPair(*pair);
  } else if (private_out) {
    throw UsageError("a private key is needed for --private-out: --private-key-file or " +
                     std::string(kPrivateKeyEnv));
  } else {
    key = shell::omvek::ImportPublicKeyText(RequireSecret(o, "public-key-file", kPublicKeyEnv, "a key"));
  }
  if (private_out) WriteWholeFile(*private_out, Pem(key.get(), true), true);
  if (public_out) WriteWholeFile(*public_out, Pem(key.get(), false));
  out << "wrote PEM" << (private_out ? " private key to " + *private_out : "")
      << (public_out ? " public key to " + *public_out : "") << "\n";
  return 0;
}

}  // namespace

// Turns exceptions from the commands into a message and exit code 2, so the caller only has to
// pass the code on.
int RunSealTool(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
    (args.empty() ? err : out) << kUsage;
    // Asking for help is a success and prints to out; an empty command line is a mistake and
    // prints the same text to err with code 2.
    return args.empty() ? 2 : 0;
  }
  const std::string& command = args[0];
  const std::span<const std::string> rest = args.subspan(1);
  try {
    // The Options object is built inside the try block, so parse errors get the same message form
    // as errors from the command itself. The allowed names are listed per command, and keygen,
    // secret, bundle and manifest accept no key options.
    if (command == "keygen") return Keygen(Options(rest, {"public-out", "private-out", "bits"}), out);
    if (command == "secret") return SecretCommand(Options(rest, {"out", "length"}), out);
    if (command == "seal-script") return SealScriptCommand(Options(rest, With({"in", "out"})), out, false);
    if (command == "seal-bundle") return SealScriptCommand(Options(rest, With({"in", "out"})), out, true);
    if (command == "seal-scripts") return SealScriptsCommand(Options(rest, With({"src", "out"})), out);
    if (command == "seal-version") return SealVersionCommand(Options(rest, With({"in", "out"})), out);
    if (command == "bundle") return BundleCommand(Options(rest, {"src", "out"}), out);
    if (command == "manifest") return ManifestCommand(Options(rest, {"src", "ver", "out", "url-prefix"}), out);
    if (command == "verify") return VerifyCommand(Options(rest, With({"in", "out"})), out);
    if (command == "inspect") return InspectCommand(Options(rest, With({"in"})), out);
    if (command == "pem") return PemCommand(Options(rest, With({"public-out", "private-out"})), out);
    err << "conch-seal: unknown command " << command << "\n" << kUsage;
    return 2;
  } catch (const UsageError& e) {
    err << "conch-seal " << command << ": " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    err << "conch-seal " << command << ": " << e.what() << "\n";
    return 2;
  }
}

}  // namespace conch_seal
