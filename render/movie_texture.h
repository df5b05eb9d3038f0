// Movie textures: AVI files played into an ordinary texture, with a playlist of video files and a parallel list of
// audio files that the material library plays through the sound owner.
#pragma once

#include <cstdint>

struct V3DFORMAT;
struct V3DLIST;
struct V3DTEXTURE;
namespace video {
struct AviFile;
struct AviStream;
struct AviFrameReader;
}  // namespace video

// The audio track of a file opened with the audio switch on.
struct V3DMOVIEAUDIO {
    uint8_t* data;
    int32_t bytes;
    int32_t rate;
    int32_t channels;
    int32_t bits;
};

struct V3DMOVIE {
    video::AviFile* file;  // file, video, videoFormat and frames are all set or all null
    video::AviStream* video;
    uint8_t* videoFormat;
    int32_t videoFormatSize;
    video::AviFrameReader* frames;
    int32_t wantAudio;
    video::AviStream* audio;
    V3DMOVIEAUDIO audioTrack;  // data null when none
    V3DTEXTURE* texture;       // one 2D level of width x height (owned reference)
    float time;                // milliseconds
    float length;              // milliseconds, 0 when closed
    int32_t frame;             // last sample shown; -1 right after an open, 0 when closed
    int32_t chapters;          // whole 30-second units of length
    int32_t width, height;
    int32_t playing;
    V3DLIST* files;       // playlist: name = path found, value 0
    V3DLIST* audioFiles;  // entry k belongs to playlist entry k
    int32_t current;
    int32_t volume;  // 0..255
    int32_t tag;
    void* sound;  // the sound playing the current audio file (set by the material library)
};

// The movie system flag: movies can be created only while it is set.
void V3D_MovieSystemInit();
void V3D_MovieSystemShutdown();
int V3D_MovieSystemReady();

// A new movie with file `name` added and opened (a file that does not open leaves the movie without video); null
// when the system is not started or no fallback format is given.
V3DMOVIE* V3D_MovieCreate(const V3DFORMAT* fallback, int width, int height, const char* name);
// Closes the file, releases the texture, destroys both lists and frees the record. The caller stops the sound.
void V3D_MovieFree(V3DMOVIE* movie);
// Appends the path the file was found under (as given, then the search paths newest first); nothing when absent.
void V3D_MovieAddFile(V3DMOVIE* movie, const char* name);
void V3D_MovieAddAudioFile(V3DMOVIE* movie, const char* name);
// Opens the name as given, else under each search path; 1 when one opened as a movie.
int V3D_MovieOpen(V3DMOVIE* movie, const char* name, int audio);
int V3D_MovieOpenFile(const char* path, V3DMOVIE* movie);
// Closes the file; time, length, chapters and frame become 0; playing stays.
void V3D_MovieClose(V3DMOVIE* movie);
// Entry index (0 when out of range); nothing when it is already current.
void V3D_MovieSelect(int index, V3DMOVIE* movie);
int V3D_MovieGetIndex(V3DMOVIE* movie);
int V3D_MovieGetCount(V3DMOVIE* movie);
const char* V3D_MovieGetFileName(V3DMOVIE* movie);
const char* V3D_MovieGetAudioFileName(V3DMOVIE* movie);
void V3D_MovieSetVolume(V3DMOVIE* movie, int volume);
int V3D_MovieGetVolume(V3DMOVIE* movie);
void V3D_MovieSetTag(V3DMOVIE* movie, int tag);
int V3D_MovieGetTag(V3DMOVIE* movie);
void V3D_MovieSetSound(V3DMOVIE* movie, void* sound);
void* V3D_MovieGetSound(V3DMOVIE* movie);
const V3DMOVIEAUDIO* V3D_MovieGetAudio(V3DMOVIE* movie);
V3DTEXTURE* V3D_MovieGetTexture(V3DMOVIE* movie);
void V3D_MoviePause(V3DMOVIE* movie, int pause);
int V3D_MovieIsStopped(V3DMOVIE* movie);
void V3D_MovieRewind(V3DMOVIE* movie);
void V3D_MovieSetTime(V3DMOVIE* movie, int milliseconds);
void V3D_MovieSetTimeSeconds(V3DMOVIE* movie, float seconds);
// time = length x chapter / chapters; a file without whole chapters seeks to 0.
void V3D_MovieSeekChapter(V3DMOVIE* movie, int chapter);
// Advances by seconds and shows the frame for the new time; 1 while within the length, 0 when stopped, closed,
// past the end or the frame cannot be decoded.
int V3D_MovieUpdate(float seconds, V3DMOVIE* movie);
