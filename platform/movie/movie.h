// The movie player as the client's screens use it, in its smallest form: a movie opens by name only when a native
// movie (code of our own that plays its part) is registered under that name; no movie file is read. Calls into a
// movie ("_root.SetConfig" with a format such as "%s%d") become typed argument lists handed to the native movie,
// which may answer and send commands back through the command handler given at open. The recording backend keeps
// one line per call for tests. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace movie {

// One argument of a call: a string ("%s") or an integer ("%d").
struct MovieValue {
    bool isNumber = false;
    int32_t number = 0;
    std::string text;
};
using MovieArgs = std::vector<MovieValue>;

// A movie's commands to its host: command and argument (the argument may be empty).
using CommandHandler = void (*)(void* context, const char* command, const char* argument);

class Movie;
Movie* OpenMovie(const std::string& name, CommandHandler handler, void* context);

// The code behind a movie name. SendCommand reaches the host's command handler.
class NativeMovie {
public:
    virtual ~NativeMovie() = default;
    virtual void Invoke(const std::string& path, const MovieArgs& args) = 0;

    void SendCommand(const char* command, const char* argument);

private:
    friend Movie* OpenMovie(const std::string& name, CommandHandler handler, void* context);
    Movie* movie_ = nullptr;
};

using NativeMovieFactory = std::unique_ptr<NativeMovie> (*)();

// Registers (or with a null factory removes) the native movie of a name; names compare exactly.
void RegisterNativeMovie(const std::string& name, NativeMovieFactory factory);
void ClearNativeMovies();

// An open movie, or null when no native movie answers the name.
Movie* OpenMovie(const std::string& name, CommandHandler handler, void* context);
void CloseMovie(Movie* movie);

// Calls a movie function. The format holds one "%s" or "%d" per value (other characters are ignored); the values
// are taken in order, each as the kind its conversion asks for. False, with nothing called, for a null movie or
// when the conversions and the values do not match in number.
struct MovieArg {
    const char* text = nullptr;  // for "%s" (null passes as "")
    int32_t number = 0;          // for "%d"
};
bool InvokeMovie(Movie* movie, const char* path, const char* format, const MovieArg* values, size_t count);

// The recording backend: while on, every open, invoke, command and close adds one line.
void SetMovieRecording(bool on);
const std::vector<std::string>& RecordedMovieCalls();
void ClearRecordedMovieCalls();

}  // namespace movie
