// Saved credentials: the encrypted password store and the reader of the older scrambled form.
#include "app/credentials.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/ini_file.h"
#include "core/log.h"
#include "core/text_scramble.h"

namespace {

// ---- Scrambled form --------------------------------------------------------------------------------------------
constexpr int32_t kModulus = 2147483647;  // 2^31 - 1
// Offset of the first scrambled character; ScramblePassword puts the form marker in byte 0 and the
// seed in bytes 1 to 4, ahead of it.
constexpr size_t kHeaderSize = kScrambleHeaderSize;
// Two digits make a byte, so 100 digits give at most 50 bytes, which sets the buffer size in
// PasswordFromHex.
constexpr size_t kMaxHexDigits = 100;
constexpr size_t kMaxPlainFromHex = 31;

// ---- Encrypted store -------------------------------------------------------------------------------------------
constexpr char kKeyFileName[] = "credential.key";
constexpr char kPasswordFileName[] = "password.bin";
constexpr uint8_t kMagic[4] = {'Z', 'X', 'P', 'W'};
constexpr uint8_t kVersion = 1;
// Binds the ciphertext to its purpose: a blob made for anything else does not decrypt as a password.
constexpr char kAssociatedData[] = "zentrix saved password";
constexpr size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// Stored layout: magic, version, nonce, then ciphertext with its tag. The header takes 4 + 1 + 24
// = 29 bytes, so a 10-character password makes a file of 29 + 10 + 16 = 55 bytes.
constexpr size_t kFileHeader = sizeof(kMagic) + 1 + kNonceBytes;
// This is also the read limit in LoadEncryptedPassword, which keeps the decrypted text within its
// kMaxPasswordLength buffer.
constexpr size_t kMaxFileSize = kFileHeader + kMaxPasswordLength + kTagBytes;

// Empty means no override: GetCredentialFolder then works out the default on each call.
std::string g_folder;

// sodium_init runs once, and a failure is remembered for the rest of the process. A negative
// result is the failure; 1 only means the library was initialised already.
bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string DefaultFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative value is passed over, as it would make the store depend on the working directory.
    // With no usable variable the result is empty, which EnsureFolder refuses.
    if (config && config[0] == '/')
        return std::string(config) + "/zentrix";
    const char* home = std::getenv("HOME");
    if (home && home[0])
        return std::string(home) + "/.config/zentrix";
    return std::string();
}

bool EnsureFolder(const std::string& folder) {
    if (folder.empty())
        return false;
    // Each missing level is made private to the user.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        // For "/home/a/.config" the parts are "/home", "/home/a" and, once no slash is left, the
        // whole path. The search starts at 1 so the root is not taken as an empty part.
        std::string part = folder.substr(0, slash);
        // A level that exists already is fine and keeps its mode; 0700 applies just to the ones
        // made here.
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

// Reads a whole small file; false when missing or larger than limit.
bool ReadSmallFile(const std::string& path, size_t limit, std::vector<uint8_t>* out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out->clear();
    uint8_t buffer[256];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        // Checked before the bytes are appended, so out never grows past limit. On failure it may
        // still hold the part read so far.
        if (n < 0 || out->size() + size_t(n) > limit) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        out->insert(out->end(), buffer, buffer + n);
    }
    ::close(fd);
    return ok;
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped. A result of
// zero counts as failure, which rules out an endless loop.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Writes the file whole through a private temporary file and a rename, so a crash never leaves half a file.
bool WritePrivateFile(const std::string& path, const uint8_t* data, size_t size) {
    // The temporary file sits beside the target because rename replaces a file in one step only
    // within one file system.
    std::string temp = path + ".tmp";
    ::unlink(temp.c_str());
    // O_EXCL needs the name to be free, hence the unlink of a leftover before it. The mode is
    // given at creation, so the contents are at no moment readable by others.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The data must reach the disk before the rename, or a power loss could leave the new name on
    // an incomplete file.
    bool ok = WriteAll(fd, data, size) && ::fsync(fd) == 0;
    // close comes first in the expression so that it runs even when writing failed; its own error
    // counts too.
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// The per-user key: read, or made from the system's random source when there is none yet.
bool GetKey(uint8_t key[kKeyBytes], bool create) {
    std::string folder = GetCredentialFolder();
    std::string path = folder + "/" + kKeyFileName;
    std::vector<uint8_t> bytes;
    if (ReadSmallFile(path, kKeyBytes, &bytes)) {
        // A short key file is reported and left in place, even when create is set: a new key could
        // not decrypt what the old one encrypted.
        if (bytes.size() != kKeyBytes) {
            LogPrintf(1, "Saved password: the key file is damaged\n");
            sodium_memzero(bytes.data(), bytes.size());
            return false;
        }
        std::memcpy(key, bytes.data(), kKeyBytes);
        sodium_memzero(bytes.data(), bytes.size());
        // Whoever loosened the file's mode, only the user may read the key.
        ::chmod(path.c_str(), 0600);
        return true;
    }
    // Loading passes create as false, since a fresh key is useless for an existing password file.
    if (!create || !EnsureFolder(folder))
        return false;
    randombytes_buf(key, kKeyBytes);
    if (!WritePrivateFile(path, key, kKeyBytes)) {
        LogPrintf(1, "Saved password: cannot create the key file in %s\n", folder.c_str());
        // A key that did not reach the disk must not be used: the password encrypted with it could
        // not be read after a restart.
        sodium_memzero(key, kKeyBytes);
        return false;
    }
    return true;
}

}  // namespace

// Returns the number of bytes used, header included, or 0 on failure. Once the size check has
// passed, the record is zeroed first, so the unused tail holds no stale data.
size_t ScramblePassword(uint8_t* record, const char* password, size_t size) {
    if (!record || size < kScrambledRecordSize)
        return 0;
    std::memset(record, 0, kScrambledRecordSize);
    // The loop below has no bounds check of its own and writes up to two bytes per character, so
    // this length limit is what keeps it inside the record.
    if (!password || !SodiumReady() || std::strlen(password) > kMaxScrambledPassword)
        return 0;
    record[0] = 1;
    // Any seed that changes from one save to the next serves; the system's random source is the simplest.
    uint32_t seed = randombytes_uniform(uint32_t(kModulus) - 1) + 1;
    // Lowest byte first: seed 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        record[1 + i] = uint8_t(seed >> (8 * i));
    int32_t state = ScrambleStateFromSeed(seed);
    size_t i = kHeaderSize;
    for (const char* p = password; *p; ++p) {
        uint32_t d = randombytes_uniform(10);
        // Seven draws in ten put a filler byte with value 1 to 7 before the character. It takes a
        // key byte as well, so the key sequence advances once for each byte written.
        if (d >= 1 && d <= 7)
            record[i++] = uint8_t(d ^ ScrambleKeyByte(&state));
        record[i++] = uint8_t(uint8_t(*p) ^ ScrambleKeyByte(&state));
    }
    return i;
}

std::string UnscramblePassword(const uint8_t* record, size_t length) {
    std::string out;
    if (!record || length == 0)
        return out;
    if (length > kScrambledRecordSize)
        length = kScrambledRecordSize;
    // Without the marker the record is plain text that ends at the first zero byte or at length.
    if (record[0] != 1) {
        for (size_t i = 0; i < length && record[i]; ++i)
            out += char(record[i]);
        return out;
    }
    return UnscrambleText(record, length);
}

std::string PasswordFromHex(const char* text) {
    uint8_t bytes[kMaxHexDigits / 2 + 1];
    size_t count = HexToBytes(text, bytes, sizeof(bytes));
    std::string password;
    // A printable first byte means the digits spell the password itself: "4142" gives "AB". A
    // scrambled record starts with 1, which is not printable, so the two forms cannot be confused.
    if (count > 0 && std::isprint(bytes[0])) {
        for (size_t i = 0; i < count && i < kMaxPlainFromHex && bytes[i]; ++i)
            password += char(bytes[i]);
    } else {
        password = UnscramblePassword(bytes, count);
    }
    sodium_memzero(bytes, sizeof(bytes));
    return password;
}

void SetCredentialFolder(const std::string& folder) {
    g_folder = folder;
}

std::string GetCredentialFolder() {
    return g_folder.empty() ? DefaultFolder() : g_folder;
}

bool StoreEncryptedPassword(const std::string& password) {
    std::string path = GetCredentialFolder() + "/" + kPasswordFileName;
    // An empty password means forget it: the password file goes, the key file stays, and a file
    // that was not there still counts as success.
    if (password.empty()) {
        ::unlink(path.c_str());
        return true;
    }
    if (password.size() > kMaxPasswordLength) {
        LogPrintf(1, "Saved password: too long to remember (%zu characters)\n", password.size());
        return false;
    }
    if (!SodiumReady())
        return false;
    uint8_t key[kKeyBytes];
    if (!GetKey(key, true))
        return false;
    uint8_t file[kMaxFileSize];
    std::memcpy(file, kMagic, sizeof(kMagic));
    file[sizeof(kMagic)] = kVersion;
    uint8_t* nonce = file + sizeof(kMagic) + 1;
    // The key is the same for every save, so each save needs a new nonce; at 24 random bytes a
    // repeat is not a practical concern.
    randombytes_buf(nonce, kNonceBytes);
    unsigned long long cipherLength = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        file + kFileHeader, &cipherLength, reinterpret_cast<const uint8_t*>(password.data()), password.size(),
        reinterpret_cast<const uint8_t*>(kAssociatedData), sizeof(kAssociatedData) - 1, nullptr, nonce, key);
    sodium_memzero(key, sizeof(key));
    bool ok = WritePrivateFile(path, file, kFileHeader + size_t(cipherLength));
    if (!ok)
        LogPrintf(1, "Saved password: cannot write %s\n", path.c_str());
    return ok;
}

bool LoadEncryptedPassword(std::string* out) {
    out->clear();
    if (!SodiumReady())
        return false;
    std::vector<uint8_t> file;
    if (!ReadSmallFile(GetCredentialFolder() + "/" + kPasswordFileName, kMaxFileSize, &file))
        return false;
    // The smallest valid file is header plus tag, 29 + 16 = 45 bytes. The size check comes first
    // because the header reads and the subtraction in the decrypt call rely on it.
    if (file.size() < kFileHeader + kTagBytes || std::memcmp(file.data(), kMagic, sizeof(kMagic)) != 0 ||
        file[sizeof(kMagic)] != kVersion) {
        LogPrintf(1, "Saved password: the stored password is damaged\n");
        return false;
    }
    uint8_t key[kKeyBytes];
    if (!GetKey(key, false)) {
        LogPrintf(1, "Saved password: no key to read the stored password\n");
        return false;
    }
    uint8_t plain[kMaxPasswordLength];
    unsigned long long plainLength = 0;
    int result = crypto_aead_xchacha20poly1305_ietf_decrypt(
        plain, &plainLength, nullptr, file.data() + kFileHeader, file.size() - kFileHeader,
        reinterpret_cast<const uint8_t*>(kAssociatedData), sizeof(kAssociatedData) - 1,
        file.data() + sizeof(kMagic) + 1, key);
    sodium_memzero(key, sizeof(key));
    // A changed file, another key or different associated data all end here, with out still empty.
    if (result != 0) {
        LogPrintf(1, "Saved password: the stored password does not verify and is ignored\n");
        return false;
    }
    out->assign(reinterpret_cast<const char*>(plain), size_t(plainLength));
    sodium_memzero(plain, sizeof(plain));
    return true;
}

void ReadSavedPassword(IniFile& file, std::string* out) {
    out->clear();
    // Old entries take precedence over the encrypted store: PASSWORD in LOGIN, then PASSWD there,
    // then PASSWORD outside any section. The store is read only when none of them exists.
    IniEntry* legacy = file.GetEntry("PASSWORD", "LOGIN");
    if (!legacy)
        legacy = file.GetEntry("PASSWD", "LOGIN");
    IniEntry* plain = legacy ? nullptr : file.GetEntry("PASSWORD", nullptr);
    if (legacy) {
        std::string text(legacy->value ? legacy->value : "");
        if (text.size() > kMaxHexDigits - 1)
            text.resize(kMaxHexDigits - 1);
        *out = PasswordFromHex(text.c_str());
        sodium_memzero(text.data(), text.size());
    } else if (plain) {
        // An old file keeps the plain password outside any section.
        out->assign(plain->value ? plain->value : "");
        if (out->size() > kMaxPlainFromHex)
            out->resize(kMaxPlainFromHex);
    } else {
        LoadEncryptedPassword(out);
        return;
    }
    // Read once: from now on the password lives only in the encrypted store. The old form goes only once the
    // store holds it (no home folder, a read-only config folder: the remembered password would be lost).
    if (!out->empty() && !StoreEncryptedPassword(*out)) {
        // The password stays in out, so the caller can still use it now, and the move is tried
        // again at the next read.
        LogPrintf(1, "Saved password: the encrypted store cannot be written; the old entry is kept\n");
        return;
    }
    // Both names go, whichever was read; a remaining one would be taken before the store next
    // time. An entry that yields an empty password is removed without touching the store.
    if (legacy) {
        file.RemoveKey("PASSWD", "LOGIN");
        file.RemoveKey("PASSWORD", "LOGIN");
    } else {
        file.RemoveKey("PASSWORD", nullptr);
    }
    LogPrintf(2, "Saved password: moved to the encrypted store ([redacted])\n");
}

void PasswordFromCommandLine(const char* commandLine, std::string* out) {
    if (!commandLine)
        return;
    const char* start = std::strstr(commandLine, "PASSWORD=");
    if (!start)
        return;
    start += std::strlen("PASSWORD=");
    std::string hex;
    // Stops at the first character that is not a digit or a capital A to F, or after 100 digits:
    // "PASSWORD=4142 -x" yields "4142". Without the option, out keeps its earlier value.
    for (const char* p = start; hex.size() < kMaxHexDigits; ++p) {
        char ch = *p;
        if (!((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F')))
            break;
        hex += ch;
    }
    *out = PasswordFromHex(hex.c_str());
    sodium_memzero(hex.data(), hex.size());
}

bool WriteSavedPassword(const std::string& password, IniFile& file) {
    // No form of the password stays in the settings file, scrambled or not.
    file.RemoveKey("PASSWORD", "LOGIN");
    // The older name must go too, as ReadSavedPassword prefers it to the store and would bring
    // back an outdated password.
    file.RemoveKey("PASSWD", "LOGIN");
    return StoreEncryptedPassword(password);
}
