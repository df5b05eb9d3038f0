// yfstool commands: create, add (through the test encoder), list, cat, verify, repair and compact.
#include "tools/yfstool_commands.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/archive/archive.h"
#include "core/archive/archive_device.h"
#include "core/archive/archive_maintenance.h"
#include "tools/archive_encoder.h"

namespace archive_tools {

namespace {

// Turns a command line into one operation on an archive. YfsToolMain picks the command by its name
// and exact argument count; the command does its work through the library, and Fail turns a
// library code into a message and exit status 1. The paths of add and cat pass through
// AbsolutePath first, so a file is looked up under the same form of name it was stored under.
// Results go to the caller's out stream and messages to err, and this code keeps no state of its
// own between calls.
constexpr int kOpenRead = kYfsOpenMustExist | kYfsOpenReadOnly | kYfsOpenNoHash;
constexpr int kOpenWrite = kYfsOpenMustExist | kYfsOpenNoHash;

const char kUsage[] =
    "usage: yfstool create ARCHIVE\n"
    "       yfstool add ARCHIVE HOSTFILE PATH [--encode plain|cipher|chunked|zlib[,...]]\n"
    "       yfstool list ARCHIVE\n"
    "       yfstool cat ARCHIVE PATH\n"
    "       yfstool verify [-v] ARCHIVE\n"
    "       yfstool repair|compact ARCHIVE\n";

// What each library code means, in words for the person at the terminal.
const char* const kCodeWords[] = {
    "success",
    "the archive file cannot be created",
    "the archive file cannot be opened",
    "the archive file cannot be written (is the disk full?)",
    "the archive file cannot be read or is not an archive",
    "the archive is not open",
    "access denied",
    "the archive is in use by another program",
    "a block number is out of range",
    "a block is not allocated",
    "the archive cannot grow (disk or size limit)",
    "the root directory is full",
    "the directory is full",
    "no such path in the archive",
    "the root block is not block 0",
    "the name exists already",
    "the archive is full",
    "no such entry",
    "the directory is not empty",
    "invalid directory",
    "the entry is a directory",
    "too many open files in the archive",
    "position out of range",
    "invalid file handle",
    "the file is read-only",
    "the root directory cannot be changed",
    "the file is open already",
    "the archive is read-only",
    "invalid entry type",
    "out of memory",
    "the path cache is damaged",
    "the archive must be opened read-only",
    "an encoded file's header is damaged",
    "the data cannot be decompressed",
    "out of memory for decompression",
    "out of memory for opening",
    "unknown compression",
    "the root table is damaged",
    "a directory block's entry count is wrong",
    "a directory entry has an unknown type",
    "a block is used twice",
    "the key does not match the encoding",
};

// Fail looks the text up by the code's number, so the table must follow the order of the library's
// codes. A code inserted before yfsERR_ENCRYPTIONMISMATCH stops the build until its text is added;
// only the count is compared, not the order.
static_assert(std::size(kCodeWords) == yfsERR_ENCRYPTIONMISMATCH + 1);

// "yfstool: cannot open x.yfs: No such file or directory (yfsERR_BLOCKDEVOPEN: 2)"; status 1.
int Fail(FILE* err, int code, const char* action, const char* what) {
    // A code outside the table, negative ones included, reads as "failed"; the library's own name
    // for it is printed behind in either case.
    const char* words = code >= 0 && code < static_cast<int>(std::size(kCodeWords)) ? kCodeWords[code] : "failed";
    // Opening the host file failed: the system's own reason says more.
    bool host = code == yfsERR_BLOCKDEVCREATE || code == yfsERR_BLOCKDEVOPEN || code == yfsERR_BLOCKDEVACCESSDENIED;
    // A host error of 0 means the system has given no reason, and the table's text stays.
    if (host && yfsLastHostError() != 0)
        words = std::strerror(yfsLastHostError());
    std::fprintf(err, "yfstool: cannot %s %s: %s (%s)\n", action, what, words, yfsErrorText(code));
    return 1;
}

// The normalized absolute form of an archive path: the name under which encoded files are keyed.
std::string AbsolutePath(const char* path) {
    // Normalising works in place, so it gets a writable copy, with one byte to spare behind the
    // terminator.
    std::vector<char> buf(std::strlen(path) + 2);
    std::memcpy(buf.data(), path, std::strlen(path) + 1);
    yfsNormalizePath(buf.data());
    std::string out = buf.data();
    // A path typed without its leading slash counts from the root: "data/a.txt" becomes
    // "/data/a.txt", and an empty result becomes "/".
    if (out.empty() || out[0] != '/')
        out = "/" + out;
    return out;
}

// Reads a comma-separated list whose words add up: "cipher,zlib" sets encipher, compress and
// chunked. "plain" sets nothing and so cancels none of the others. An unknown or empty word gives
// false, with the options of the words before it already set.
bool ParseEncoding(const std::string& list, EncodeOptions* o) {
    size_t start = 0;
    // With <= a trailing comma still yields one last, empty word: in "zlib," the comma is at 4,
    // start becomes 5, which equals the size, and the list is refused.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string word = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (word == "cipher") {
            o->encipher = true;
        } else if (word == "chunked") {
            o->chunked = true;
        } else if (word == "zlib") {
            o->compress = true;
            o->chunked = true;
        } else if (word != "plain") {
            return false;
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

// Appends the host file to data in pieces of 64 KB. When the file cannot be opened it returns
// false at once, so that errno still holds the reason for Add's message.
bool ReadHost(const char* path, std::vector<uint8_t>* data) {
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        data->insert(data->end(), buf, buf + n);
    std::fclose(f);
    return true;
}

// Creates every missing directory above `path`.
int MakeParents(yfsArchive* a, const std::string& path) {
    // The search starts at 1 to pass the leading slash, and the part behind the last slash is left
    // to the caller: "/a/b/c.txt" makes "/a", then "/a/b". Parents have to come first, as each
    // directory is made inside the one before. Nothing is undone when a later one fails.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string dir = path.substr(0, slash);
        if (yfsDirExists(a, dir.c_str(), nullptr))
            continue;
        int rc = yfsMkdir(a, dir.c_str());
        if (rc != yfsOK)
            return rc;
    }
    return yfsOK;
}

// Callback of the walk in List, which passes the output stream as user. Deleted slots and the "."
// and ".." entries print nothing. Without a parent the path starts at the root, so a directory
// "data" prints as "/data/". A file's columns are its stored size, its original size and its flags
// in hex.
int ListEntry(yfsArchive*, yfsEntry* e, uint32_t, yfsDirContext* parent, void* user) {
    if (e->type == kYfsTypeDeleted || std::strcmp(e->name, ".") == 0 || std::strcmp(e->name, "..") == 0)
        return 0;
    auto* out = static_cast<FILE*>(user);
    std::string path = std::string(parent ? parent->path : "") + "/" + e->name;
    if (e->type == kYfsTypeDir) {
        std::fprintf(out, "d %10s %10s    %s/\n", "-", "-", path.c_str());
    } else {
        std::fprintf(out, "f %10u %10u %02x %s\n", e->size, yfsEntryOriginalSize(*e), yfsEntryFlags(*e), path.c_str());
    }
    return 0;
}

int Create(const char* archive, FILE* err) {
    int error = yfsOK;
    yfsArchive* a = yfsOpenArchive(archive, kYfsOpenCreate, &error, nullptr);
    if (!a)
        return Fail(err, error, "create", archive);
    // Closing can fail as well, so its code decides the exit status.
    int rc = yfsCloseArchive(a);
    return rc == yfsOK ? 0 : Fail(err, rc, "write", archive);
}

// The encoding is checked and the host file read before the archive is opened, so a mistyped
// option (status 2) or a host file that does not open (status 1) leaves the archive untouched.
int Add(const char* archive, const char* host, const char* path, const std::string& encoding, FILE* err) {
    EncodeOptions o;
    if (!ParseEncoding(encoding, &o)) {
        std::fprintf(err, "yfstool: unknown encoding '%s'\n%s", encoding.c_str(), kUsage);
        return 2;
    }
    std::vector<uint8_t> data;
    if (!ReadHost(host, &data)) {
        std::fprintf(err, "yfstool: cannot read %s: %s\n", host, std::strerror(errno));
        return 1;
    }
    int error = yfsOK;
    yfsArchive* a = yfsOpenArchive(archive, kOpenWrite, &error, nullptr);
    if (!a)
        return Fail(err, error, "open", archive);
    std::string target = AbsolutePath(path);
    // The key must be the very path the entry is stored under: Cat hands the library nothing but
    // that path to decode the file with.
    o.keyPath = target;
    int rc = MakeParents(a, target);
    if (rc == yfsOK)
        rc = AddEncodedFile(a, target.c_str(), data.data(), data.size(), o);
    // The archive is closed whatever happened before; the code of closing counts only when the
    // earlier steps succeeded, so the first failure is the one reported.
    int closeRc = yfsCloseArchive(a);
    if (rc == yfsOK)
        rc = closeRc;
    return rc == yfsOK ? 0 : Fail(err, rc, "add", path);
}

int List(const char* archive, FILE* out, FILE* err) {
    int error = yfsOK;
    yfsArchive* a = yfsOpenArchive(archive, kOpenRead, &error, nullptr);
    if (!a)
        return Fail(err, error, "open", archive);
    int rc = yfsTraverseRoot(a, ListEntry, out, 1);
    yfsCloseArchive(a);
    // A walk ended by kYfsWalkStop counts as success too.
    return rc == yfsOK || rc == kYfsWalkStop ? 0 : Fail(err, rc, "list", archive);
}

int Cat(const char* archive, const char* path, FILE* out, FILE* err) {
    int error = yfsOK;
    yfsArchive* a = yfsOpenArchive(archive, kOpenRead, &error, nullptr);
    if (!a)
        return Fail(err, error, "open", archive);
    std::string target = AbsolutePath(path);
    yfsFile* f = yfsOpenRead(a, target.c_str(), "rb");
    if (!f) {
        // The error is kept in the archive handle, so it has to be fetched before the handle is
        // closed.
        int rc = yfsGetLastError(a);
        yfsCloseArchive(a);
        return Fail(err, rc, "open", path);
    }
    uint8_t buf[65536];
    size_t n;
    while ((n = yfsRead(f, buf, 1, sizeof(buf))) > 0)
        std::fwrite(buf, 1, n, out);
    // A read of 0 bytes ends the loop without telling the end of the file from a failure; the code
    // of closing the file decides the status. What was decoded until then has already gone to out.
    int rc = yfsClose(f);
    yfsCloseArchive(a);
    return rc == yfsOK ? 0 : Fail(err, rc, "read", path);
}

// Per-directory lines only when asked for (-v); problems are printed either way.
int Verify(const char* archive, bool verbose, FILE* out, FILE* err) {
    int rc =
        yfsVerifyFile(archive, kYfsCheckTrackBlocks | (verbose ? kYfsCheckPrintProgress : kYfsCheckQuiet), nullptr);
    // The counters are fetched and printed before the code is looked at, so a damaged archive gets
    // its summary line as well as the message.
    yfsVerifyCounters c = yfsGetVerifyCounters();
    std::fprintf(out, "%d problems, %d blocks examined, %d unreferenced\n", c.problems, c.examined, c.unreferenced);
    return rc == yfsOK ? 0 : Fail(err, rc, "verify", archive);
}

// Works on the file by name, with no handle opened here, and like Verify prints its counters
// before the code is judged.
int Repair(const char* archive, FILE* out, FILE* err) {
    int rc = yfsRepairFile(archive, nullptr);
    yfsVerifyCounters c = yfsGetVerifyCounters();
    std::fprintf(out, "%d problems, %d blocks released\n", c.problems, c.released);
    return rc == yfsOK ? 0 : Fail(err, rc, "repair", archive);
}

int Compact(const char* archive, FILE* err) {
    int error = yfsOK;
    yfsArchive* a = yfsOpenArchive(archive, kOpenWrite, &error, nullptr);
    if (!a)
        return Fail(err, error, "open", archive);
    // The library gets the address of the handle and may change it, so no copy of the old pointer
    // may be used afterwards, and null has to be tested before closing.
    int rc = yfsCompact(&a);
    if (a)
        yfsCloseArchive(a);
    return rc == yfsOK ? 0 : Fail(err, rc, "compact", archive);
}

}  // namespace

int YfsToolMain(int argc, char** argv, FILE* out, FILE* err) {
    // The archive argument is read below before the command is known, so three arguments are the
    // least that can go on.
    if (argc < 3) {
        std::fputs(kUsage, err);
        return 2;
    }
    std::string command = argv[1];
    const char* archive = argv[2];
    if (command == "create" && argc == 3)
        return Create(archive, err);
    // Five arguments stand for no encoding, seven for "--encode" with its list; six would be the
    // option without its value and end at the usage text.
    if (command == "add" && (argc == 5 || argc == 7)) {
        std::string encoding = "plain";
        if (argc == 7) {
            if (std::strcmp(argv[5], "--encode") != 0) {
                std::fputs(kUsage, err);
                return 2;
            }
            encoding = argv[6];
        }
        return Add(archive, argv[3], argv[4], encoding, err);
    }
    if (command == "list" && argc == 3)
        return List(archive, out, err);
    if (command == "cat" && argc == 4)
        return Cat(archive, argv[3], out, err);
    if (command == "verify" && argc == 3)
        return Verify(archive, false, out, err);
    // The option may stand on either side of the archive: for "verify -v x.yfs" the archive is
    // argv[3], for "verify x.yfs -v" it is argv[2].
    if (command == "verify" && argc == 4 && (std::strcmp(argv[2], "-v") == 0 || std::strcmp(argv[3], "-v") == 0))
        return Verify(std::strcmp(argv[2], "-v") == 0 ? argv[3] : argv[2], true, out, err);
    if (command == "repair" && argc == 3)
        return Repair(archive, out, err);
    if (command == "compact" && argc == 3)
        return Compact(archive, err);
    std::fputs(kUsage, err);
    return 2;
}

}  // namespace archive_tools
