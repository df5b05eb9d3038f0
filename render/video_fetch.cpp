// Video sources over http: fetching list and playlist texts and whole AVI files with the HTTP client, each under its
// cap, and expanding a source name into the names to play.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "platform/net/http_client.h"
#include "platform/video/video_sources.h"
#include "render/video_texture.h"
#include "render/video_texture_local.h"

namespace {

// An address the client fetches: plain http only (the HTTP client speaks nothing else).
bool Fetchable(const char* url) {
    pnet::HttpUrl parsed;
    return url && pnet::ParseHttpUrl(url, &parsed);
}

pnet::HttpResponse Get(const char* url, size_t cap, uint32_t timeoutMs) {
    pnet::HttpLimits limits;
    limits.maxBody = cap;
    limits.timeoutMs = timeoutMs;
    return pnet::HttpGet(url, limits, nullptr);
}

}  // namespace

// Returns 0 with a terminated copy in text that the caller frees with V3D_Free, 1 for bad
// arguments, an address that can't be reached or a status outside 200-299, and 2 for other
// transfer errors or failed allocation. Both outputs are reset first, so a non-zero result leaves
// null and 0 in those that were given.
int32_t V3D_VideoFetchUrl(const V3DVIDEOSESSION* session, char** text, int32_t* length, const char* url) {
    if (text)
        *text = nullptr;
    if (length)
        *length = 0;
    if (!session || !text || !length || !Fetchable(url))
        return 1;
    pnet::HttpResponse response = Get(url, session->maxText, session->timeoutMs);
    switch (response.error) {
        case pnet::HttpError::kNone:
            break;
        case pnet::HttpError::kBadUrl:
        case pnet::HttpError::kSchemeRefused:
        case pnet::HttpError::kResolve:
        case pnet::HttpError::kConnect:
            return 1;
        default:
            LogPrintf(5, "Video fetch failed: %s\n", pnet::HttpErrorText(response.error));
            return 2;
    }
    if (response.status < 200 || response.status >= 300)
        return 1;
    // One byte more than the body holds the terminator, which length leaves out: a 10-byte body
    // takes 11 bytes and reports 10. An empty body still succeeds, with an empty string and length
    // 0.
    auto* out = static_cast<char*>(V3D_Malloc(response.body.size() + 1));
    if (!out)
        return 2;
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!response.body.empty())
        std::memcpy(out, response.body.data(), response.body.size());
    out[response.body.size()] = 0;
    *text = out;
    *length = int32_t(response.body.size());
    return 0;
}

// Appends the names to play to the list's tail and returns how many; 0 for null arguments, a
// failed fetch or a text that yields none.
int32_t V3D_VideoExpandSource(const char* name, V3DLIST* list) {
    if (!name || !list)
        return 0;
    // A direct source stands for itself and is added without any network access.
    if (video::IsDirectSource(name)) {
        V3D_ListAddTail(list, name, 0, nullptr);
        return 1;
    }
    const V3DVIDEOSESSION session;
    char* text = nullptr;
    int32_t length = 0;
    if (V3D_VideoFetchUrl(&session, &text, &length, name) != 0)
        return 0;
    std::vector<std::string> names;
    // The match is case-sensitive and anywhere in the name: "list.txt?a=1" is read as a list,
    // "LIST.TXT" as a playlist with at most one entry.
    if (std::strstr(name, ".txt")) {
        video::ExpandListText(text, size_t(length), &names);
    } else {
        std::string url;
        if (video::RefHrefUrl(text, size_t(length), false, &url))
            names.push_back(url);
    }
    V3D_Free(text);
    for (const std::string& n : names)
        V3D_ListAddTail(list, n.c_str(), 0, nullptr);
    return int32_t(names.size());
}

namespace video_sources {

// Leaves play untouched when the fetch fails or no address is found, so a value the caller put
// there beforehand stands.
void ResolvePlaylist(const char* name, std::string* play) {
    const V3DVIDEOSESSION session;
    char* text = nullptr;
    int32_t length = 0;
    if (V3D_VideoFetchUrl(&session, &text, &length, name) != 0)
        return;
    std::string url;
    if (video::RefHrefUrl(text, size_t(length), true, &url))
        *play = url;
    V3D_Free(text);
}

bool FetchFile(const char* url, std::vector<uint8_t>* bytes) {
    bytes->clear();
    if (!Fetchable(url))
        return false;
    const V3DVIDEOSESSION session;
    pnet::HttpResponse response = Get(url, session.maxFile, session.timeoutMs);
    // Unlike V3D_VideoFetchUrl, this logs connection failures and refused statuses too.
    if (response.error != pnet::HttpError::kNone || response.status < 200 || response.status >= 300) {
        LogPrintf(5, "Video file fetch failed: %s\n", url);
        return false;
    }
    bytes->swap(response.body);
    // An empty body counts as failure, though it isn't logged.
    return !bytes->empty();
}

bool ReadDirFile(VFDIR* dir, const char* name, std::vector<uint8_t>* bytes) {
    bytes->clear();
    VFFILE* file = dir ? VF_Open(dir, name, "rb") : nullptr;
    if (!file)
        return false;
    const V3DVIDEOSESSION session;
    // Stays -1 if the seek fails, so the size test below rejects the file.
    long size = -1;
    if (VF_Seek(file, 0, SEEK_END) == 0)
        size = VF_Tell(file);
    // The sign is tested before the cast, since a negative size would turn into a huge unsigned
    // one. The seek back is needed because measuring left the position at the end.
    bool ok = size > 0 && size_t(size) <= session.maxFile && VF_Seek(file, 0, SEEK_SET) == 0;
    if (ok) {
        bytes->resize(size_t(size));
        // A short read fails as a whole; the partial bytes are dropped below.
        ok = VF_Read(bytes->data(), 1, bytes->size(), file) == bytes->size();
    }
    VF_Close(file);
    if (!ok)
        bytes->clear();
    return ok;
}

}  // namespace video_sources
