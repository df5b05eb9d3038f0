// yfstool commands: create, add (through the test encoder), list, cat, verify, repair and compact.
#include "tools/yfstool_commands.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/archive/archive.h"
#include "core/archive/archive_maintenance.h"
#include "tools/archive_encoder.h"

namespace archive_tools {

namespace {

constexpr int kOpenRead = kYfsOpenMustExist | kYfsOpenReadOnly | kYfsOpenNoHash;
constexpr int kOpenWrite = kYfsOpenMustExist | kYfsOpenNoHash;

const char kUsage[] =
    "usage: yfstool create ARCHIVE\n"
    "       yfstool add ARCHIVE HOSTFILE PATH [--encode plain|cipher|chunked|zlib[,...]]\n"
    "       yfstool list ARCHIVE\n"
    "       yfstool cat ARCHIVE PATH\n"
    "       yfstool verify|repair|compact ARCHIVE\n";

int Fail(FILE* err, int code, const char* what) {
    std::fprintf(err, "yfstool: %s: %s\n", what, yfsErrorText(code));
    return 1;
}

// The normalized absolute form of an archive path: the name under which encoded files are keyed.
std::string AbsolutePath(const char* path) {
    std::vector<char> buf(std::strlen(path) + 2);
    std::memcpy(buf.data(), path, std::strlen(path) + 1);
    yfsNormalizePath(buf.data());
    std::string out = buf.data();
    if (out.empty() || out[0] != '/')
        out = "/" + out;
    return out;
}

bool ParseEncoding(const std::string& list, EncodeOptions* o) {
    size_t start = 0;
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
        return Fail(err, error, archive);
    int rc = yfsCloseArchive(a);
    return rc == yfsOK ? 0 : Fail(err, rc, archive);
}

int Add(const char* archive, const char* host, const char* path, const std::string& encoding, FILE* err) {
    EncodeOptions o;
    if (!ParseEncoding(encoding, &o)) {
        std::fprintf(err, "yfstool: unknown encoding '%s'\n%s", encoding.c_str(), kUsage);
        return 2;
    }
    std::vector<uint8_t> data;
    if (!ReadHost(host, &data))
        return Fail(err, yfsERR_PATHNOTFOUND, host);
    int error = yfsOK;
    yfsArchive* a = yfsOpenArchive(archive, kOpenWrite, &error, nullptr);
    if (!a)
        return Fail(err, error, archive);
    std::string target = AbsolutePath(path);
    o.keyPath = target;
    int rc = MakeParents(a, target);
    if (rc == yfsOK)
        rc = AddEncodedFile(a, target.c_str(), data.data(), data.size(), o);
    int closeRc = yfsCloseArchive(a);
    if (rc == yfsOK)
        rc = closeRc;
    return rc == yfsOK ? 0 : Fail(err, rc, path);
}

int List(const char* archive, FILE* out, FILE* err) {
    int error = yfsOK;
    yfsArchive* a = yfsOpenArchive(archive, kOpenRead, &error, nullptr);
    if (!a)
        return Fail(err, error, archive);
    int rc = yfsTraverseRoot(a, ListEntry, out, 1);
    yfsCloseArchive(a);
    return rc == yfsOK || rc == kYfsWalkStop ? 0 : Fail(err, rc, archive);
}

int Cat(const char* archive, const char* path, FILE* out, FILE* err) {
    int error = yfsOK;
    yfsArchive* a = yfsOpenArchive(archive, kOpenRead, &error, nullptr);
    if (!a)
        return Fail(err, error, archive);
    std::string target = AbsolutePath(path);
    yfsFile* f = yfsOpenRead(a, target.c_str(), "rb");
    if (!f) {
        int rc = yfsGetLastError(a);
        yfsCloseArchive(a);
        return Fail(err, rc, path);
    }
    uint8_t buf[65536];
    size_t n;
    while ((n = yfsRead(f, buf, 1, sizeof(buf))) > 0)
        std::fwrite(buf, 1, n, out);
    int rc = yfsClose(f);
    yfsCloseArchive(a);
    return rc == yfsOK ? 0 : Fail(err, rc, path);
}

int Verify(const char* archive, FILE* out, FILE* err) {
    int rc = yfsVerifyFile(archive, kYfsCheckTrackBlocks, nullptr);
    yfsVerifyCounters c = yfsGetVerifyCounters();
    std::fprintf(out, "%d problems, %d blocks examined, %d unreferenced\n", c.problems, c.examined, c.unreferenced);
    return rc == yfsOK ? 0 : Fail(err, rc, archive);
}

int Repair(const char* archive, FILE* out, FILE* err) {
    int rc = yfsRepairFile(archive, nullptr);
    yfsVerifyCounters c = yfsGetVerifyCounters();
    std::fprintf(out, "%d problems, %d blocks released\n", c.problems, c.released);
    return rc == yfsOK ? 0 : Fail(err, rc, archive);
}

int Compact(const char* archive, FILE* err) {
    int error = yfsOK;
    yfsArchive* a = yfsOpenArchive(archive, kOpenWrite, &error, nullptr);
    if (!a)
        return Fail(err, error, archive);
    int rc = yfsCompact(&a);
    if (a)
        yfsCloseArchive(a);
    return rc == yfsOK ? 0 : Fail(err, rc, archive);
}

}  // namespace

int YfsToolMain(int argc, char** argv, FILE* out, FILE* err) {
    if (argc < 3) {
        std::fputs(kUsage, err);
        return 2;
    }
    std::string command = argv[1];
    const char* archive = argv[2];
    if (command == "create" && argc == 3)
        return Create(archive, err);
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
        return Verify(archive, out, err);
    if (command == "repair" && argc == 3)
        return Repair(archive, out, err);
    if (command == "compact" && argc == 3)
        return Compact(archive, err);
    std::fputs(kUsage, err);
    return 2;
}

}  // namespace archive_tools
