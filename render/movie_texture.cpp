// Movie textures: playlist search, opening AVI files through the movie-file stand-in, frame selection by time and
// the row-by-row conversion of decoded frames into the movie's texture.
#include "render/movie_texture.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "core/media/pixel_format.h"
#include "platform/os/byte_order.h"
#include "platform/os/path.h"
#include "platform/video/video.h"
#include "render/media_local.h"
#include "render/texture_manager.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"

namespace {

bool g_movieSystem = false;

constexpr float kChapterMs = 30000.0f;
constexpr int kFrameHeaderWords = 3;  // size, width, height lead the decoded frame's header

using media_files::FileReadable;
using media_files::Search;

void AddFound(V3DLIST* list, const char* name) {
    Search(name, [&](const std::string& path) {
        if (!FileReadable(path))
            return false;
        V3D_ListAddTail(list, path.c_str(), 0, nullptr);
        return true;
    });
}

const char* NameAt(V3DLIST* list, int index) {
    if (!list || index < 0 || index >= list->count)
        return nullptr;
    V3DLISTNODE* n = list->head;
    for (int i = 0; i < index && n; ++i)
        n = n->next;
    return n ? n->name : nullptr;
}

void ClearAudio(V3DMOVIE* m) {
    video::StreamRelease(m->audio);
    m->audio = nullptr;
    V3D_Free(m->audioTrack.data);
    m->audioTrack = V3DMOVIEAUDIO{};
}

// Reads the whole first audio track into memory; any failure leaves the movie without audio.
void ReadAudio(V3DMOVIE* m) {
    m->audio = video::FileGetStream(m->file, video::kStreamTypeAudio, 0);
    video::StreamInfo info;
    if (!m->audio || !video::StreamGetInfo(m->audio, &info) || info.rate == 0 || info.scale == 0) {
        ClearAudio(m);
        return;
    }
    const float seconds = float(info.length) * float(info.scale) / float(info.rate);
    // A count past the int32 range (only from a damaged header) cannot be read: it becomes the largest one.
    const float wanted = seconds * float(info.rate / info.scale);
    const int32_t samples = wanted < 2147483520.0f ? int32_t(wanted) : INT32_MAX;
    uint8_t wave[16] = {};
    int32_t size = sizeof wave;
    int32_t bytes = 0;
    if (!video::StreamReadFormat(m->audio, 0, wave, &size) || size < 16 ||
        !video::StreamRead(m->audio, 0, samples, nullptr, 0, &bytes, nullptr) || bytes <= 0) {
        ClearAudio(m);
        return;
    }
    m->audioTrack.data = static_cast<uint8_t*>(V3D_Malloc(size_t(bytes)));
    if (!m->audioTrack.data || !video::StreamRead(m->audio, 0, samples, m->audioTrack.data, bytes, &bytes, nullptr)) {
        ClearAudio(m);
        return;
    }
    m->audioTrack.bytes = bytes;
    m->audioTrack.channels = os::LoadLE16(wave + 2);
    m->audioTrack.rate = int32_t(os::LoadLE32(wave + 4));
    m->audioTrack.bits = os::LoadLE16(wave + 14);
}

// The common case of an X8R8G8B8 texture, written straight from the frame rows: the same nearest columns and
// evenly dropped rows as the converter's resampler, without its per-texel staging.
void ShowRowsXrgb(const uint8_t* rows, size_t stride, int32_t frameWidth, int32_t frameHeight, int32_t width,
                  int32_t targetRows, int32_t texRows, uint8_t* out, int pitch) {
    const uint64_t xStep = (uint64_t(frameWidth) << 16) / uint64_t(width);
    const uint64_t yStep = (uint64_t(targetRows) << 16) / uint64_t(frameHeight);
    // The byte offset of each texel's column, the same on every row. A texel's three bytes come in one four-byte
    // load while that load stays inside the row; the last texels of a row without padding are read byte by byte.
    std::vector<uint32_t> columns(static_cast<size_t>(width));
    int32_t wholeLoads = 0;
    for (int32_t i = 0; i < width; ++i) {
        columns[size_t(i)] = uint32_t(((xStep / 2 + uint64_t(i) * xStep) >> 16) * 3);
        if (columns[size_t(i)] + 4 <= stride)
            wholeLoads = i + 1;
    }
    uint64_t accumulator = yStep / 2;
    int32_t written = 0;
    for (int32_t y = frameHeight - 1; y >= 0 && written < texRows; --y) {
        accumulator += yStep;
        if (accumulator < 65536)
            continue;
        accumulator -= 65536;
        const uint8_t* src = rows + size_t(y) * stride;
        uint32_t* dst = reinterpret_cast<uint32_t*>(out + size_t(written) * size_t(pitch));
        for (int32_t i = 0; i < wholeLoads; ++i)
            dst[i] = 0xFF000000u | (os::LoadLE32(src + columns[size_t(i)]) & 0xFFFFFFu);
        for (int32_t i = wholeLoads; i < width; ++i) {
            const uint8_t* p = src + columns[size_t(i)];
            dst[i] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
        ++written;
    }
}

// Writes a decoded frame (header, then 24-bit rows bottom first, each padded to 4 bytes) into level 0.
void ShowFrame(V3DMOVIE* m, const uint8_t* frame) {
    const int32_t headerSize = int32_t(os::LoadLE32(frame));
    const int32_t frameWidth = int32_t(os::LoadLE32(frame + 4));
    const int32_t frameHeight = int32_t(os::LoadLE32(frame + 8));
    if (headerSize < 4 * kFrameHeaderWords || frameWidth <= 0 || frameHeight <= 0 || !m->texture || !m->texture->format)
        return;
    // Rows step by their padded length: taking them as width x 3 bytes would skew every width not a multiple of 4.
    const size_t stride = (size_t(frameWidth) * 3 + 3) & ~size_t(3);
    const uint8_t* rows = frame + headerSize;
    void* bits = nullptr;
    int pitch = 0;
    const bool xrgb = m->texture->format->code == V3D_FMT_X8R8G8B8 && m->width <= m->texture->width;
    if (!xrgb && !V3D_PixelSelectConverter(V3D_CVT_R8G8B8, nullptr, -1, &m->texture->format->desc))
        return;
    if (!V3D_LockTexture(m->texture, 0, 0, &bits, &pitch, nullptr))
        return;
    // Across always from the frame width; down only when the texture is not taller than the frame (rows dropped
    // evenly), otherwise the frame fills the top rows one to one and the rows below keep their texels.
    const int32_t targetRows = m->height <= frameHeight ? m->height : frameHeight;
    const int32_t texRows = m->texture->height < targetRows ? m->texture->height : targetRows;
    uint8_t* out = static_cast<uint8_t*>(bits);
    if (xrgb) {
        ShowRowsXrgb(rows, stride, frameWidth, frameHeight, m->width, targetRows, texRows, out, pitch);
        V3D_UnlockTexture(m->texture, 0, 0);
        return;
    }
    V3D_PixelSetScale(frameWidth, frameHeight, m->width, targetRows);
    int32_t written = 0;
    for (int32_t y = frameHeight - 1; y >= 0 && written < texRows; --y) {
        if (V3D_PixelConvert(rows + size_t(y) * stride, out, m->width)) {
            out += pitch;
            ++written;
        }
    }
    V3D_UnlockTexture(m->texture, 0, 0);
}

}  // namespace

void V3D_MovieSystemInit() {
    if (g_movieSystem)
        video::FileExit();
    video::FileInit();
    g_movieSystem = true;
}

void V3D_MovieSystemShutdown() {
    if (g_movieSystem)
        video::FileExit();
    g_movieSystem = false;
}

int V3D_MovieSystemReady() {
    return g_movieSystem ? 1 : 0;
}

V3DMOVIE* V3D_MovieCreate(const V3DFORMAT* fallback, int width, int height, const char* name) {
    if (!g_movieSystem || !fallback)
        return nullptr;
    const V3DFORMAT* format = V3D_FindPixelFormat(V3D_FMTKIND_PACKED, 8, 8, 8, 0);
    if (!format)
        format = V3D_FindPixelFormat(V3D_FMTKIND_PACKED, 8, 8, 8, 8);
    if (!format)
        format = fallback;
    auto* m = static_cast<V3DMOVIE*>(V3D_Malloc(sizeof(V3DMOVIE)));
    if (!m)
        return nullptr;
    std::memset(m, 0, sizeof *m);
    // The size comes from a library text: never more than the largest texture the renderer makes.
    const int limit = V3D_GetMaxTextureSize();
    width = std::min(width, limit);
    height = std::min(height, limit);
    m->width = width;
    m->height = height;
    // A texture that cannot be made leaves the movie without output; it is still a movie.
    m->texture = V3D_NewTexture(format);
    if (m->texture)
        V3D_CreateTextureData(m->texture, width, height, 0, 1);
    m->files = V3D_ListCreate();
    m->audioFiles = V3D_ListCreate();
    if (!m->files || !m->audioFiles) {
        V3D_MovieFree(m);
        return nullptr;
    }
    V3D_MovieAddFile(m, name);
    V3D_MovieOpen(m, name, 0);
    return m;
}

void V3D_MovieFree(V3DMOVIE* m) {
    if (!m)
        return;
    V3D_MovieClose(m);
    V3D_ReleaseTexture(m->texture);
    V3D_ListDestroy(m->files);
    V3D_ListDestroy(m->audioFiles);
    V3D_Free(m);
}

void V3D_MovieAddFile(V3DMOVIE* m, const char* name) {
    if (m)
        AddFound(m->files, name);
}

void V3D_MovieAddAudioFile(V3DMOVIE* m, const char* name) {
    if (m)
        AddFound(m->audioFiles, name);
}

int V3D_MovieOpen(V3DMOVIE* m, const char* name, int audio) {
    if (!m)
        return 0;
    m->wantAudio = audio;
    return Search(name, [&](const std::string& path) { return V3D_MovieOpenFile(path.c_str(), m) == 1; }) ? 1 : 0;
}

int V3D_MovieOpenFile(const char* path, V3DMOVIE* m) {
    if (!m || !path)
        return 0;
    V3D_MovieClose(m);
    m->file = video::FileOpen(path);
    m->video = m->file ? video::FileGetStream(m->file, video::kStreamTypeVideo, 0) : nullptr;
    bool ok = m->video != nullptr;
    if (ok) {
        const int32_t start = video::StreamStart(m->video);
        int32_t size = 0;
        ok = video::StreamReadFormat(m->video, start, nullptr, &size) && size > 0;
        if (ok) {
            m->videoFormat = static_cast<uint8_t*>(V3D_Malloc(size_t(size)));
            m->videoFormatSize = size;
            ok = m->videoFormat && video::StreamReadFormat(m->video, start, m->videoFormat, &size);
        }
        if (ok)
            ok = (m->frames = video::StreamGetFrameOpen(m->video)) != nullptr;
    }
    if (!ok) {
        V3D_MovieClose(m);
        return 0;
    }
    if (m->wantAudio)
        ReadAudio(m);
    m->frame = -1;
    m->length = float(
        video::StreamSampleToTime(m->video, int64_t(video::StreamStart(m->video)) + video::StreamLength(m->video)));
    m->chapters = int32_t(m->length / kChapterMs);
    m->playing = 1;
    return 1;
}

void V3D_MovieClose(V3DMOVIE* m) {
    if (!m)
        return;
    ClearAudio(m);
    video::StreamGetFrameClose(m->frames);
    video::StreamRelease(m->video);
    video::FileRelease(m->file);
    V3D_Free(m->videoFormat);
    m->frames = nullptr;
    m->video = nullptr;
    m->file = nullptr;
    m->videoFormat = nullptr;
    m->videoFormatSize = 0;
    m->time = 0.0f;
    m->length = 0.0f;
    m->chapters = 0;
    m->frame = 0;
}

void V3D_MovieSelect(int index, V3DMOVIE* m) {
    if (!m)
        return;
    const int n = index >= 0 && index < V3D_MovieGetCount(m) ? index : 0;
    if (n == m->current)
        return;
    m->current = n;
    V3D_MovieOpen(m, NameAt(m->files, n), m->wantAudio);
}

int V3D_MovieGetIndex(V3DMOVIE* m) {
    return m ? m->current : 0;
}
int V3D_MovieGetCount(V3DMOVIE* m) {
    return m && m->files ? m->files->count : 0;
}
const char* V3D_MovieGetFileName(V3DMOVIE* m) {
    return m ? NameAt(m->files, m->current) : nullptr;
}
const char* V3D_MovieGetAudioFileName(V3DMOVIE* m) {
    return m ? NameAt(m->audioFiles, m->current) : nullptr;
}
void V3D_MovieSetVolume(V3DMOVIE* m, int volume) {
    if (m)
        m->volume = volume;
}
int V3D_MovieGetVolume(V3DMOVIE* m) {
    return m ? m->volume : 0;
}
void V3D_MovieSetTag(V3DMOVIE* m, int tag) {
    if (m)
        m->tag = tag;
}
int V3D_MovieGetTag(V3DMOVIE* m) {
    return m ? m->tag : 0;
}
void V3D_MovieSetSound(V3DMOVIE* m, void* sound) {
    if (m)
        m->sound = sound;
}
void* V3D_MovieGetSound(V3DMOVIE* m) {
    return m ? m->sound : nullptr;
}
const V3DMOVIEAUDIO* V3D_MovieGetAudio(V3DMOVIE* m) {
    return m && m->audioTrack.data ? &m->audioTrack : nullptr;
}
V3DTEXTURE* V3D_MovieGetTexture(V3DMOVIE* m) {
    return m ? m->texture : nullptr;
}
void V3D_MoviePause(V3DMOVIE* m, int pause) {
    if (m)
        m->playing = pause ? 0 : 1;
}
int V3D_MovieIsStopped(V3DMOVIE* m) {
    return !m || !m->playing ? 1 : 0;
}
void V3D_MovieRewind(V3DMOVIE* m) {
    if (m)
        m->time = 0.0f;
}
void V3D_MovieSetTime(V3DMOVIE* m, int milliseconds) {
    if (m)
        m->time = float(milliseconds);
}
void V3D_MovieSetTimeSeconds(V3DMOVIE* m, float seconds) {
    if (m)
        m->time = seconds * 1000.0f;
}

void V3D_MovieSeekChapter(V3DMOVIE* m, int chapter) {
    if (!m)
        return;
    // A file shorter than one chapter has nowhere to seek but its start.
    m->time = m->chapters > 0 ? m->length * float(chapter) / float(m->chapters) : 0.0f;
}

int V3D_MovieUpdate(float seconds, V3DMOVIE* m) {
    if (!m || !m->playing || !m->video)
        return 0;
    m->time += seconds * 1000.0f;
    if (m->time > m->length)
        return 0;
    const int32_t sample = video::StreamTimeToSample(m->video, int32_t(m->time));
    if (sample == m->frame)
        return 1;
    m->frame = sample;
    const uint8_t* frame = video::StreamGetFrame(m->frames, sample);
    if (!frame)
        return 0;
    ShowFrame(m, frame);
    return 1;
}
